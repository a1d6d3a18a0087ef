/*
 * Tests the evaluation behind the tester: trimming the expression, unifying line breaks, listing
 * the report and turning a search into a verdict, a rewritten text or a reason. Tables of rows run
 * through one loop per test, mostly against a real TDuzeZavId. The tests of Evaluate keep one
 * object for all their rows, so anything a failed row leaves behind would show in the next. The
 * last two tests hold that a search the engine could not finish or fully report counts as Failed,
 * with no partial text.
 */
#include <string>
#include <vector>

#include "Platform/Stack.h"
#include "TestSupport.h"
#include "Tester/Evaluation.h"

namespace {

// Bytes up to 32, zero bytes included, go from both ends, while a line break inside the expression
// stays. The row with zero bytes passes its length, 4, because a plain literal would end at the
// first one.
TEST(Evaluation, TrimExpressionRemovesControlCharactersAtBothEnds) {
  const struct {
    std::string memo;
    std::string expected;
  } rows[] = {
      {"[a-zA-Z\\d]+\\b\r\n", "[a-zA-Z\\d]+\\b"},
      {"  a b\t", "a b"},
      {"a b  ", "a b"},
      {"a\r\nb\r\n", "a\r\nb"},
      {std::string("\0 x\0", 4), "x"},
      {" \r\n\t ", ""},
      {"", ""},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // bytes above 32 stay
  };
  for (const auto& r : rows) EXPECT_EQ(Tester::TrimExpression(r.memo), r.expected);
}

// The rows pin that a line depends on the text "<title>" standing in the expression and not on a
// group: the quoted group syntax gives no line, and a literal "<title>" gives one with an empty
// value. The order of the lines is fixed, whatever the order of the groups, and a group that took
// no part still has its line.
TEST(Evaluation, FindReport) {
  const struct {
    const char* name;
    const char* pattern;
    const char* subject;
    std::vector<std::string> lines;
  } rows[] = {
      {"key in the group syntax", "(?P<title>\\w+) x", "Film x", {"Title: Film"}},
      {"group without the key", "(?'title'\\w+) x", "Film x", {}},
      {"literal tag, no group", "<title>", "a <title> b", {"Title: "}},
      {"report order",
       "(?P<episode>\\d+)-(?P<season>\\d+)-(?P<year>\\d+)-(?P<title>\\w+)",
       "1-2-2008-T",
       {"Title: T", "Year: 2008", "Season: 2", "Episode: 1"}},
      {"optional group absent",
       "(?P<title>\\w+)(?: \\((?P<year>\\d+)\\))?",
       "Film",
       {"Title: Film", "Year: "}},
      {"all six",
       "(?P<title>a)(?P<origtitle>b)(?P<year>c)(?P<eptitle>d)(?P<season>e)(?P<episode>f)",
       "abcdef",
       {"Title: a", "Original Title: b", "Year: c", "Episode Title: d", "Season: e", "Episode: f"}},
      {"no keys", "[a-z]+", "abc", {}},
  };
  for (const auto& r : rows) {
    TDuzeZavId re(nullptr);
    re.SetRegEx(r.pattern);
    re.SetSubject(r.subject);
    // The report is read from the object's current match, so the search has to come first.
    ASSERT_TRUE(re.Match()) << r.name;
    EXPECT_EQ(Tester::FindReportLines(re), r.lines) << r.name;
  }
}

TEST(Evaluation, NormalizeLineBreaks) {
  // CR LF is one break but LF CR is two, which is why the input's closing "\n\r" becomes two CR LF
  // pairs.
  EXPECT_EQ(Tester::NormalizeLineBreaks("a\nb\rc\r\nd\n\r"), "a\r\nb\r\nc\r\nd\r\n\r\n");
  EXPECT_EQ(Tester::NormalizeLineBreaks(""), "");
  // The explicit length carries the zero byte into the view; made from the literal alone, the view
  // would already end at "ab".
  EXPECT_EQ(Tester::UpToFirstNul(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(Tester::UpToFirstNul("abc"), "abc");
}

// In Replace mode a text without a match comes back unchanged as Rewritten ("Alien"), whereas a
// failure leaves Rewritten empty and gives a Reason.
TEST(Evaluation, EvaluateGivesTheOutcomeOfEachMode) {
  using Tester::Mode;
  using Tester::Verdict;
  const struct {
    const char* memo;
    const char* test;
    Mode mode;
    const char* tmpl;
    Verdict verdict;
    std::vector<std::string> report;
    const char* rewritten;
    const char* reason;  // the start of the failure's message
  } rows[] = {
      {"  (?P<title>\\w+) (?P<year>\\d+)\r\n",
       "Alien 1979",
       Mode::Find,
       "",
       Verdict::Matched,
       {"Title: Alien", "Year: 1979"},
       "",
       ""},
      {"\\d+", "1979", Mode::Find, "", Verdict::Matched, {}, "", ""},
      {"\\d+", "Alien", Mode::Find, "", Verdict::NoMatch, {}, "", ""},
      {"(\\w+) (\\d+)", "Al 1979", Mode::Replace, "$2 - $1", Verdict::Matched, {}, "1979 - Al", ""},
      {"\\d+", "Alien", Mode::Replace, "<$&>", Verdict::NoMatch, {}, "Alien", ""},
      {"(",
       "Alien",
       Mode::Find,
       "",
       Verdict::Failed,
       {},
       "",
       "TDuzeZavId.Compile() - Error in regex"},
      {" \r\n",
       "Alien",
       Mode::Replace,
       "x",
       Verdict::Failed,
       {},
       "",
       "TDuzeZavId.Compile() - Please specify"},
      {"a",
       "aaaaaa",
       Mode::Replace,
       "$_$_",
       Verdict::Failed,
       {},
       "",
       "TDuzeZavId.Replace() - Subject would exceed 10 characters"},
  };
  // One object for all rows, as the window keeps one.
  TDuzeZavId re(nullptr);
  // Ten characters just hold the longest subject here, "Alien 1979". In the last row the first "a"
  // of "aaaaaa" would become the subject twice, 12 characters, which passes the limit.
  re.SetMaxSubjectLength(10);
  for (const auto& row : rows) {
    const Tester::Outcome outcome = Tester::Evaluate(re, row.memo, row.test, row.mode, row.tmpl);
    const std::string where = std::string(row.memo) + " on " + row.test;
    EXPECT_EQ(outcome.Result, row.verdict) << where;
    EXPECT_EQ(outcome.ReportLines, row.report) << where;
    EXPECT_EQ(outcome.Rewritten, row.rewritten) << where;
    // rfind from position 0 tests for a prefix, so a row with an empty reason accepts any message.
    EXPECT_EQ(outcome.Reason.rfind(row.reason, 0), 0u) << where << ": " << outcome.Reason;
  }
}

// A search that PCRE gives up on is no "no match", nor a rewritten text cut short where it gave up.
TEST(Evaluation, SearchThatTheEngineGivesUpOnFails) {
  using Tester::Mode;
  // The names end in "!" with no "x" after it, so the nested repeats in the first alternative are
  // tried in a huge number of ways. The second alternative would find "Extended", but the match
  // limit strikes before it is reached.
  const std::string names = "The.Lord.Of.The.Rings.The.Two.Towers.Extended!";
  const std::string backtracking = "^(?:(\\w+\\.?)*!x|.*?(?P<title>Extended))";
  const std::string matchLimit = "the search took more steps than the engine allows (match limit)";
  const std::string recursionLimit =
      "the search went deeper than the engine allows (recursion limit)";
  const struct {
    std::string expression;
    std::string test;
    Mode mode;
    std::string reason;
  } rows[] = {
      {backtracking, names, Mode::Find, matchLimit},
      {backtracking, names, Mode::Replace, matchLimit},
      // The first match is replaced, the search after it gives up.
      {"^x|(\\w+\\.?)*!x", "x" + names, Mode::Replace, matchLimit},
      // Two levels a character, past the object's recursion bound.
      {"(a|b)*c", std::string(200000, 'a'), Mode::Find, recursionLimit},
      {"(a|b)*c", std::string(200000, 'a'), Mode::Replace, recursionLimit},
  };
  TDuzeZavId re(nullptr);
  for (const auto& row : rows) {
    Tester::Outcome outcome;
    // PCRE's matcher can recurse on the machine stack, so the deep rows run on a stack of the
    // engine's size, where the recursion limit is to be met before the stack ends.
    Platform::RunWithStack(Platform::EngineStackSize, [&] {
      outcome = Tester::Evaluate(re, row.expression, row.test, row.mode, "[$&]");
    });
    const std::string where = row.expression + (row.mode == Mode::Find ? " (find)" : " (replace)");
    EXPECT_EQ(outcome.Result, Tester::Verdict::Failed) << where;
    EXPECT_EQ(outcome.Reason, row.reason) << where;
    // In the third expression "^x" has already matched once, so a text begun with "[x]" must not
    // come out.
    EXPECT_EQ(outcome.Rewritten, "") << where;
    // PCRE's -1 is an ordinary "no match"; its errors lie below that.
    EXPECT_LT(re.MatchResult(), -1) << where;  // the object's own contract: the code is kept
  }
  // A code without wording of its own is reported by its number.
  EXPECT_EQ(Tester::GivenUpReason(-27), "the engine gave up on the search (PCRE error -27)");
}

// A match that sets group 100 or above (PCRE's result 0) is no "no match", nor a rewritten text
// cut short after the matches before it.
TEST(Evaluation, MatchThatSetsAGroupAbove99Fails) {
  using Tester::Mode;
  // PCRE returns 0 when a match sets more groups than the offset vector can hold. Here all 100
  // groups take part, one more than the 99 that a match reports.
  std::string hundredGroups;
  for (int i = 0; i < 100; ++i) hundredGroups += "(a)";
  const std::string hundredA(100, 'a');
  const struct {
    std::string expression;
    std::string test;
    Mode mode;
  } rows[] = {
      {hundredGroups, hundredA, Mode::Find},
      {hundredGroups, hundredA, Mode::Replace},
      // The first match («b») is replaced, the next one sets group 100.
      {"b|" + hundredGroups, "b" + hundredA + "b", Mode::Replace},
  };
  TDuzeZavId re(nullptr);
  for (const auto& row : rows) {
    const Tester::Outcome outcome = Tester::Evaluate(re, row.expression, row.test, row.mode, "X");
    const std::string where = row.expression + (row.mode == Mode::Find ? " (find)" : " (replace)");
    EXPECT_EQ(outcome.Result, Tester::Verdict::Failed) << where;
    EXPECT_EQ(outcome.Reason, "the match sets a group numbered above 99, more than a match reports")
        << where;
    // For the third row this rules out a text with only the leading "b" turned into "X".
    EXPECT_EQ(outcome.Rewritten, "") << where;
    EXPECT_EQ(re.MatchResult(), 0) << where;  // the object's own contract: the code is kept
  }
}

}  // namespace
