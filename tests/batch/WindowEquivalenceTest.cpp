// For a set of expressions, templates and test strings, kelmo-regex-batch's output equals what
// the window's evaluation gives through the library: the memo text trimmed into RegEx, the test
// string to SetSubject, then Match and the find report, or the template in Replacement,
// ReplaceAll and Subject; each with one object for all test strings, as the window keeps one.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "BatchProcess.h"
#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"
#include "Tester/Evaluation.h"

namespace {

// The field escaping that the batch output promises, written out here on its own.
std::string Escape(const std::string& Utf8) {
  std::string out;
  for (char c : Utf8) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// The batch output that the window's evaluations give for these test strings (UTF-8, as typed).
std::string WindowOutput(const std::string& MemoText, const std::optional<std::string>& Template,
                         const std::vector<std::string>& TestStrings) {
  TDuzeZavId testerRegEx(nullptr);
  std::ostringstream out;
  int number = 0;
  for (const std::string& testString : TestStrings) {
    out << ++number;
    testerRegEx.SetRegEx(Tester::TrimExpression(Platform::Utf8ToAnsi(MemoText)));
    testerRegEx.SetSubject(Platform::Utf8ToAnsi(testString));
    if (Template) {
      testerRegEx.SetReplacement(Platform::Utf8ToAnsi(*Template));
      const bool replaced = testerRegEx.ReplaceAll();
      out << (replaced ? "\tmatch\t" : "\tnomatch\t")
          << Escape(Platform::AnsiToUtf8(testerRegEx.Subject())) << "\n";
    } else if (testerRegEx.Match()) {
      out << "\tmatch";
      for (const std::string& line : Tester::FindReportLines(testerRegEx)) {
        out << "\t" << Escape(Platform::AnsiToUtf8(line));
      }
      out << "\n";
    } else {
      out << "\tnomatch\n";
    }
  }
  return out.str();
}

const std::vector<std::string> kTestStrings = {
    "The.Title.2008.S01E02.720p.mkv",
    "Title (1999).avi",
    "Show Name - S03E11 - Episode Title.mp4",
    "show.name.s02e05.mkv",
    "Amélie (2001).mkv",
    "Тест 2008",
    "Test - Тест 2008",
    "Le Fabuleux Destin - Amélie Poulain (2001)",
    "tab\there and back\\slash",
    "",
    "nothing to see",
};

const struct {
  const char* memo;
  std::optional<std::string> replacement;
} kEvaluations[] = {
    {"^(?P<title>.+?)[. ]+(?:\\(?(?P<year>\\d{4})\\)?|[Ss](?P<season>\\d+)[Ee](?P<episode>\\d+))",
     std::nullopt},
    {"(?P<title>\\w+)(?: \\((?P<year>\\d+)\\))?", std::nullopt},
    {"  (?<eptitle>[^-]+) - (?<origtitle>.+)\r\n", std::nullopt},
    {"(?P<title>[А-Яа-яЁё]+)", std::nullopt},
    {"<title>|\\d", std::nullopt},
    {"[a-zA-Z\\d]+\\b\r\n", std::nullopt},
    {"[a-zA-Z\\d]+\\b\r\n", ""},
    {"^(.+?) \\((\\d{4})\\)", "$2 - $1"},
    {"(\\w+)", "\\U1"},
    {"([а-яё]+)", "\\F1!"},
    {"(?P<title>[^.]+)\\.", "[${title}]$$"},
    {"\\d+", "<$&|$`|$'>"},
    {"\\s", "→"},  // not in the code page: "?"
    {"e", "\t\\\\"},
};

TEST(WindowEquivalence, BatchOutputEqualsTheWindowsEvaluation) {
  TempDir dir;
  std::string input;
  for (const std::string& s : kTestStrings) input += s + "\n";
  const std::string inputFile = dir.Write("strings.txt", input);

  const struct {
    const char* locale;
    int codePage;
  } locales[] = {{"en_US.UTF-8", 1252}, {"ru_RU.UTF-8", 1251}};
  for (const auto& locale : locales) {
    CodePageScope codePage(locale.codePage);
    for (const auto& e : kEvaluations) {
      std::vector<std::string> args = {"-e", e.memo};
      if (e.replacement) {
        args.push_back("-r");
        args.push_back(*e.replacement);
      }
      args.push_back(inputFile);
      const BatchResult batch = RunBatch(args, "", locale.locale);
      const std::string where =
          std::string(locale.locale) + ", " + e.memo + ", " + e.replacement.value_or("(find)");
      EXPECT_EQ(batch.Status, 0) << where << "\n" << batch.Err;
      EXPECT_EQ(batch.Out, WindowOutput(e.memo, e.replacement, kTestStrings)) << where;
    }
  }
}

}  // namespace
