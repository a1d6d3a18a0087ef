// Where the shared evaluation says things stand: every match, the report's groups of the first
// match, the replaced parts of the rewritten text, and the place of a compile error.

#include <string>
#include <vector>

#include "Platform/Stack.h"
#include "TestSupport.h"
#include "Tester/Evaluation.h"

namespace {

using Tester::Mode;

// Spans as "start-end" pairs, 0-based, end excluded, for readable rows.
std::string Text(const std::vector<Tester::Span>& Spans) {
  // No spans give an empty string, which is how the rows say that nothing is expected.
  std::string text;
  for (const Tester::Span& s : Spans)
    text += (text.empty() ? "" : " ") + std::to_string(s.Start) + "-" + std::to_string(s.End);
  return text;
}

std::string Text(const std::vector<Tester::GroupSpan>& Groups) {
  std::string text;
  for (const Tester::GroupSpan& g : Groups)
    text += (text.empty() ? "" : " ") + std::to_string(g.Row) + "@" + std::to_string(g.Line) + ":" +
            std::to_string(g.Where.Start) + "-" + std::to_string(g.Where.End);
  return text;
}

// The expression object and the prepared one live inside the lambda, on the engine's stack; only
// the outcome is assigned to the outside. The prepared object is declared second, so it is
// destroyed before the object it was given.
Tester::Outcome EvaluateWithSpans(const std::string& Memo, const std::string& Subject, Mode M,
                                  const std::string& Template) {
  Tester::Outcome outcome;
  Platform::RunWithStack(Platform::EngineStackSize, [&] {
    TDuzeZavId re(nullptr);
    Tester::PreparedExpression prepared(re, Memo, M, Template);
    // Has to come before Evaluate, as the spans are off unless asked for.
    prepared.CollectSpans(true);
    outcome = prepared.Evaluate(Subject);
  });
  return outcome;
}

struct SpanRow {
  // Also the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  Mode mode;
  std::string memo;
  std::string subject;
  std::string tmpl;
  std::string matches;
  std::string groups;        // Find: "row@line:start-end"
  std::string replacements;  // Replace
};

std::ostream& operator<<(std::ostream& Out, const SpanRow& Row) {
  return Out << Row.name;
}

class MatchSpans : public ::testing::TestWithParam<SpanRow> {};

// All three lists are compared in both modes, so an empty string in a row is a check too: Find
// must report no replacements and Replace no groups.
TEST_P(MatchSpans, AreWhereTheMatchesAre) {
  const SpanRow& row = GetParam();
  const Tester::Outcome outcome = EvaluateWithSpans(row.memo, row.subject, row.mode, row.tmpl);
  EXPECT_EQ(Text(outcome.Matches), row.matches);
  EXPECT_EQ(Text(outcome.ReportGroups), row.groups);
  EXPECT_EQ(Text(outcome.Replacements), row.replacements);
  EXPECT_TRUE(outcome.MatchesComplete);
}

// Replacement spans count in the rewritten text, so earlier changes shift later ones. `<$0>` adds
// two bytes a match: 1-3 becomes 1-5, 4-6 becomes 6-10 and 7-11 becomes 11-17. Deleted parts leave
// empty spans: in "a1b22" the result is "ab", with 1-1 for the first digit and 2-2 for both of the
// others.
INSTANTIATE_TEST_SUITE_P(
    Rows, MatchSpans,
    ::testing::Values(SpanRow{"EveryMatch", Mode::Find, "\\d+", "S01E02 1080p", "", "1-3 4-6 7-11",
                              "", ""},
                      SpanRow{"NoMatch", Mode::Find, "x", "abc", "", "", "", ""},
                      SpanRow{"GroupsInReportOrder", Mode::Find,
                              "(?P<year>\\d{4}) (?P<title>\\w+)(?P<season>S\\d+)?",
                              "x 1999 Film 2008 Show", "", "2-11 12-21", "0@0:7-11 2@1:2-6", ""},
                      SpanRow{"GroupWithoutItsKeyIsNotShown", Mode::Find, "(?'title'\\w+)", "ab",
                              "", "0-2", "", ""},
                      SpanRow{"MemoBlanksAreNotPositions", Mode::Find, " \r\nb\r\n", "abab", "",
                              "1-2 3-4", "", ""},
                      SpanRow{"DoubleByteCharactersAreBytes", Mode::Find, "\x82\xA0",
                              "a\x82\xA0\x82\xA0", "", "1-3 3-5", "", ""},
                      SpanRow{"ReplacedParts", Mode::Replace, "\\d+", "S01E02 1080p", "<$0>",
                              "1-3 4-6 7-11", "", "1-5 6-10 11-17"},
                      SpanRow{"DeletedParts", Mode::Replace, "\\d", "a1b22", "", "1-2 3-4 4-5", "",
                              "1-1 2-2 2-2"},
                      SpanRow{"ReplaceWithoutMatch", Mode::Replace, "x", "abc", "y", "", "", ""}),
    [](const ::testing::TestParamInfo<SpanRow>& Info) { return std::string(Info.param.name); });

// Without CollectSpans nothing is collected: the companion's lines cost one search each.
TEST(MatchSpansOff, NothingIsCollected) {
  TDuzeZavId re(nullptr);
  Tester::PreparedExpression prepared(re, "\\d", Mode::Find, "");
  const Tester::Outcome outcome = prepared.Evaluate("1 2 3");
  EXPECT_EQ(outcome.Result, Tester::Verdict::Matched);
  EXPECT_TRUE(outcome.Matches.empty());
}

// A later search that gives up keeps the first search's verdict and says that the list is short.
TEST(MatchSpansGivenUp, LaterSearchKeepsTheVerdict) {
  // The "x" put in front matches at once as 0-1. The next search starts behind it, where `^x`
  // cannot match, and the text ends in "!" without an "x", so `(\w+\.?)*` tries one split of the
  // words after another.
  const std::string names = "The.Lord.Of.The.Rings.The.Two.Towers.Extended!";
  const Tester::Outcome outcome =
      EvaluateWithSpans("^x|(\\w+\\.?)*!x", "x" + names, Mode::Find, "");
  EXPECT_EQ(outcome.Result, Tester::Verdict::Matched);
  EXPECT_EQ(Text(outcome.Matches), "0-1");
  EXPECT_FALSE(outcome.MatchesComplete);
}

TEST(CompileErrorOffset, CountsInTheTextAsGiven) {
  // The offset includes leading blanks: `(\d+)x(\d+` fails at its end, 10, and four bytes in front
  // make it 14. -1 stands for no error, also for an empty memo.
  const struct {
    std::string memo;
    int offset;
  } rows[] = {
      {"(\\d+)x(\\d+", 10},
      {"  \r\n(\\d+)x(\\d+\r\n", 14},
      {"*a", 0},
      {"\t*a", 1},
      {"a", -1},
      {"", -1},
  };
  // Both ways of evaluating must give the same offset. Each gets its own fresh object, so the
  // second cannot depend on what the first left behind.
  for (const auto& row : rows) {
    TDuzeZavId prepared(nullptr);
    TDuzeZavId evaluated(nullptr);
    EXPECT_EQ(Tester::PreparedExpression(prepared, row.memo, Mode::Find, "")
                  .Evaluate("a")
                  .CompileErrorOffset,
              row.offset)
        << row.memo;
    EXPECT_EQ(Tester::Evaluate(evaluated, row.memo, "a", Mode::Find, "").CompileErrorOffset,
              row.offset)
        << row.memo;
  }
}

}  // namespace
