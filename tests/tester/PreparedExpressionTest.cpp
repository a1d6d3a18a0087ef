/*
 * Checks that an expression prepared once gives the same outcome as a fresh evaluation of each
 * test string. Rows of memo text, mode and template are prepared on an engine object, and the
 * verdict, report lines, rewritten name and reason are then compared with Tester::Evaluate or with
 * fixed values. The expression is compiled while it is being prepared, so the tests can ask the
 * engine object afterwards what it holds. The last test prepares one object three times, to show
 * that nothing of an earlier template or mode stays behind.
 */
#include <string>
#include <vector>

#include "Platform/Stack.h"
#include "TestSupport.h"
#include "Tester/Evaluation.h"

namespace {

using Tester::Mode;
using Tester::Verdict;

void ExpectSameOutcome(const Tester::Outcome& Prepared, const Tester::Outcome& Evaluated,
                       const std::string& Where) {
  EXPECT_EQ(Prepared.Result, Evaluated.Result) << Where;
  EXPECT_EQ(Prepared.ReportLines, Evaluated.ReportLines) << Where;
  EXPECT_EQ(Prepared.Rewritten, Evaluated.Rewritten) << Where;
  EXPECT_EQ(Prepared.Reason, Evaluated.Reason) << Where;
}

// Prepared once, evaluated line after line: each outcome is the one Tester::Evaluate gives.
TEST(PreparedExpression, EachTestStringGetsTheOutcomeOfEvaluate) {
  // The nested repeat in `(\w+\.?)*!x` can split this text in a great many ways. As no `x` follows
  // the `!`, each way ends in failure, which drives the search into the engine's limit.
  const std::string names = "The.Lord.Of.The.Rings.The.Two.Towers.Extended!";
  const struct {
    std::string memo;
    Mode mode;
    std::string tmpl;
  } rows[] = {
      {"  (?P<title>\\w+) (?P<year>\\d+)\r\n", Mode::Find, ""},
      {"(\\w+) (\\d+)", Mode::Replace, "$2 - $1"},
      {"\\d", Mode::Replace, ""},
      {"^x|(\\w+\\.?)*!x", Mode::Replace, "y"},  // the search gives up on some lines
      {"(", Mode::Find, ""},
      {"\t\r\n", Mode::Replace, "x"},
  };
  const std::vector<std::string> lines = {"Alien 1979", "notes", "", "x" + names, names, "b 2 c 3"};
  for (const auto& row : rows) {
    // Two objects, so that Tester::Evaluate cannot profit from what the prepared expression left
    // in its own. The last line follows two hard ones, so anything a failed search left behind
    // would show there.
    TDuzeZavId prepared(nullptr);
    TDuzeZavId evaluated(nullptr);
    Platform::RunWithStack(Platform::EngineStackSize, [&] {
      const Tester::PreparedExpression expression(prepared, row.memo, row.mode, row.tmpl);
      for (const std::string& line : lines) {
        ExpectSameOutcome(expression.Evaluate(line),
                          Tester::Evaluate(evaluated, row.memo, line, row.mode, row.tmpl),
                          row.memo + " on " + line);
      }
    });
  }
}

TEST(PreparedExpression, CompileFailureIsKeptWithTheObjectsMessage) {
  const struct {
    const char* memo;
    const char* message;  // the start of the object's message; empty: the expression compiles
  } rows[] = {
      {"(", "TDuzeZavId.Compile() - Error in regex at offset 1: "},
      {"a{2,1}", "TDuzeZavId.Compile() - Error in regex at offset "},
      {"", "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first"},
      {" \r\n\t", "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first"},
      {" a+ \r\n", ""},
  };
  for (const auto& row : rows) {
    TDuzeZavId re(nullptr);
    const Tester::PreparedExpression expression(re, row.memo, Mode::Find, "");
    const std::string where = row.memo;
    EXPECT_EQ(expression.Ready(), *row.message == '\0') << where;
    // rfind from position 0 is a test for a prefix. An empty message is a prefix of anything, so
    // for the expression that compiles it is Ready() above that decides.
    EXPECT_EQ(expression.CompileFailure().rfind(row.message, 0), 0u)
        << where << ": " << expression.CompileFailure();
    // Compiled now, not on the first test string; the object holds the trimmed text.
    EXPECT_EQ(re.IsCompiled(), expression.Ready()) << where;
    EXPECT_EQ(re.RegEx(), Tester::TrimExpression(row.memo)) << where;
    const Tester::Outcome outcome = expression.Evaluate("aaa");
    EXPECT_EQ(outcome.Result, expression.Ready() ? Verdict::Matched : Verdict::Failed) << where;
    EXPECT_EQ(outcome.Reason, expression.CompileFailure()) << where;
  }
}

// The window's engine prepares on every change with one object: a template or mode that changes
// while the expression stays is taken.
TEST(PreparedExpression, OneObjectPreparedAgainTakesTheNewTemplate) {
  TDuzeZavId re(nullptr);
  const Tester::Outcome first =
      Tester::PreparedExpression(re, "(\\d+)", Mode::Replace, "<$1>").Evaluate("a 12");
  EXPECT_EQ(first.Rewritten, "a <12>");
  // The leading blank is trimmed before compiling, so the object holds `(\d+)` as before and the
  // template is the one thing that differs: "a 12" must now give "a [12]".
  const Tester::Outcome second =
      Tester::PreparedExpression(re, " (\\d+)", Mode::Replace, "[$1]").Evaluate("a 12");
  EXPECT_EQ(second.Rewritten, "a [12]");
  const Tester::Outcome find =
      Tester::PreparedExpression(re, "(\\d+)", Mode::Find, "").Evaluate("a 12");
  EXPECT_EQ(find.Result, Verdict::Matched);
  EXPECT_EQ(find.Rewritten, "");
}

}  // namespace
