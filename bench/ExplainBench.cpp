// The expression parser and "where it stopped", side by side with what PCRE itself does with the
// same texts in the same run:
//   - explaining a 10 KB expression (Explain::Parse, which also asks PCRE for its verdict, and
//     the text form) against PCRE's compile of it alone, and one keystroke more (the expression
//     with one character added, explained again);
//   - "where it stopped" for a 250-character name with an expression of 40 parts, against one
//     plain search of the same expression through the same name.
// Each figure is the median of RUNS runs (default 200). Prints one table, the budgets of the
// Explain window beside the figures (16 ms for an explanation on the GUI thread, 5 ms for where
// it stopped), and one line "figure KEY VALUE" each, for scripts.
//
//   explain_bench [RUNS]

#include <pcre.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Stack.h"
#include "Tester/ExpressionParts.h"

namespace {

double MedianMs(int Runs, const std::function<void()>& Body) {
  std::vector<double> times;
  for (int i = 0; i < Runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Body();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// About 10 KB of the kinds of parts a naming rule is made of, each alternative a few groups.
std::string TenKilobyteExpression() {
  std::string expression = "^(?:";
  for (int i = 0; expression.size() < 10 * 1024; ++i) {
    if (i > 0) expression += '|';
    expression += "(?P<t" + std::to_string(i) +
                  ">[A-Za-z0-9]+?)[._ ](?:\\(?(?:19|20)\\d\\d\\)?|[Ss]\\d{1,2}[Ee]\\d{1,3})"
                  "(?i:[._ -](?:720p|1080p|x264|hevc|web-?dl))*(?:\\.[a-z]{2,3})?";
  }
  return expression + ")$";
}

// 40 parts at the top, the way a long rule reads, and a 250-character name that gets through
// most of them before one fails.
std::string FortyPartExpression() {
  std::string expression = "^";
  for (int i = 0; i < 13; ++i) expression += "(?P<w" + std::to_string(i) + ">[A-Za-z]+)[._ ]\\d?";
  return expression + "$";
}

std::string LongName() {
  std::string name;
  for (int i = 0; name.size() < 240; ++i) name += "Word" + std::string(1, 'a' + i % 26) + ".";
  name.resize(246);
  return name + ".mkv";
}

void Row(const char* What, double Ms, double BaselineMs, const char* Baseline, double Budget) {
  std::printf("%-46s %9.3f ms  %7.1fx %-26s budget %5.1f ms\n", What, Ms, Ms / BaselineMs, Baseline,
              Budget);
}

void ExplainFigures(int Runs) {
  const std::string expression = TenKilobyteExpression();
  const Explain::Tree once = Explain::Parse(expression);
  std::printf("10 KB expression: %zu bytes, %zu parts, %d groups%s\n", expression.size(),
              once.Parts.size(), once.GroupCount, once.Failed ? " (REFUSED by PCRE)" : "");
  std::unique_ptr<const unsigned char, Pcre::TRelease> tables(pcre_maketables());
  const double compile = MedianMs(Runs, [&] {
    const char* error = nullptr;
    int offset = 0;
    Pcre::PcreFree(pcre_compile(expression.c_str(), 0, &error, &offset, tables.get()));
  });
  const double parse = MedianMs(Runs, [&] { (void)Explain::Parse(expression); });
  const double text = MedianMs(Runs, [&] {
    const Explain::Tree tree = Explain::Parse(expression);
    (void)Explain::TextForm(tree, expression);
  });
  std::string typed = expression;
  typed.insert(typed.size() - 2, "x");
  const double key = MedianMs(Runs, [&] { (void)Explain::Parse(typed); });
  Row("explain (parse, PCRE's verdict included)", parse, compile, "of PCRE's compile", 16);
  Row("explain and its text form", text, compile, "of PCRE's compile", 16);
  Row("a key typed: the expression explained again", key, compile, "of PCRE's compile", 16);
  std::printf(
      "figure compile_ms %.3f\nfigure explain_ms %.3f\nfigure explain_text_ms %.3f\n"
      "figure keystroke_ms %.3f\n",
      compile, parse, text, key);
}

void StopFigures(int Runs) {
  const std::string expression = FortyPartExpression();
  const std::string name = LongName();
  const Explain::Tree tree = Explain::Parse(expression);
  std::size_t parts = tree.Parts[0].Children.size();
  const auto limits = DuzeZavIdDetail::DefaultSearchLimits();
  const Explain::Stop stop = Explain::WhereItStopped(tree, expression, name, limits);
  std::printf("40-part expression: %zu parts at the top; %zu-character name; %s\n", parts,
              name.size(), stop.Found ? "it stopped" : "NO ANSWER");
  TDuzeZavId re(nullptr);
  re.SetRegEx(expression);
  re.SetSubject(name);
  const double search = MedianMs(Runs, [&] { (void)re.Match(); });
  const double where =
      MedianMs(Runs, [&] { (void)Explain::WhereItStopped(tree, expression, name, limits); });
  Row("where it stopped", where, search, "of one plain search", 5);
  std::printf("figure search_ms %.3f\nfigure where_ms %.3f\n", search, where);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  Platform::RunWithStack(Platform::EngineStackSize, [&] {
    ExplainFigures(runs);
    StopFigures(runs);
  });
  return 0;
}
