#pragma once

// The tester's evaluation, free of any GUI: what the window and the command-line companion do
// with the expression text, the test string and the replacement template. Evaluate gives the
// outcome; the window paints it (the colour of "RegEx:", the result memo) and the companion
// prints it (one record a line).
//
//   Tester::Outcome outcome;
//   Platform::RunWithStack(Platform::EngineStackSize, [&] {
//     outcome = Tester::Evaluate(re, memoText, testString, Tester::Mode::Find, "");
//   });
//   if (outcome.Result == Tester::Verdict::Matched) ... outcome.ReportLines ...

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TDuzeZavId;

namespace Tester {

enum class Mode { Find, Replace };

enum class Verdict {
  Matched,  // Find: the expression matched; Replace: at least one match was replaced
  NoMatch,  // nothing matched
  Failed,   // the evaluation could not be carried out; Reason says why
};

// What one evaluation gave. Further facts about a result (a reason kept with another verdict, a
// mark that the texts lost characters on their way in) go here as fields of their own, so that
// both renderings see them.
struct Outcome {
  Verdict Result = Verdict::NoMatch;
  // Find mode, Matched: the find report, one entry a line, without line breaks.
  std::vector<std::string> ReportLines;
  // Replace mode, Matched or NoMatch: the test string with every match replaced by the expanded
  // template (unchanged when nothing matched), line breaks as the template gave them.
  std::string Rewritten;
  // Failed: the message of the failure.
  std::string Reason;
};

// One evaluation as the window does it on every change: the trimmed ExpressionText (the memo's
// text) into Re's RegEx, TestString to SetSubject, then Match and the find report (Find), or
// Template into Replacement, ReplaceAll and the Subject (Replace). Texts are in the ANSI code
// page. Re is reused: an unchanged expression is not compiled again. Raises nothing; a failure
// becomes a Failed outcome, and so does a search that PCRE gave up on (GivenUpReason), in either
// mode, though Re's own contract counts it as "no match". Searches recurse on the machine stack:
// run it on a big one (Platform::RunWithStack).
Outcome Evaluate(TDuzeZavId& Re, std::string_view ExpressionText, const std::string& TestString,
                 Mode EvaluationMode, std::string_view Template);

// What a search that PCRE gave up on (MatchResult negative and not PCRE_ERROR_NOMATCH) means to
// the person who typed the expression: "the search took more steps than the engine allows (match
// limit)", and so on; a code without a text of its own is named by its number.
std::string GivenUpReason(int MatchResult);

// The memo's text as the expression: every leading and trailing byte of code 32 or below
// removed; the bytes between stay as they are.
std::string TrimExpression(std::string_view MemoText);

// The find report for the current (first) match of Re, whose RegEx is the trimmed expression:
// one line for each row whose key occurs in RegEx, without line breaks.
std::vector<std::string> FindReportLines(const TDuzeZavId& Re);

// The find report's rows (Tester::FindReportLines): six of them, in report order.
constexpr int ReportRowCount = 6;
// Row's group name ("title", ..., "episode") and its line prefix ("Title: ", ...).
std::string_view ReportRowGroup(int Row);
std::string_view ReportRowPrefix(int Row);

// The rows that the find report gives for this expression memo text, in report order: those whose
// key ("<title>", ...) occurs in the trimmed expression. A Matched outcome's ReportLines hold one
// line for each, in the same order.
std::vector<int> ReportRowsOf(std::string_view ExpressionText);

// The group's text in a report line: the line without its row's prefix.
std::string_view ReportLineValue(std::string_view Line, int Row);

// Each CR LF kept, each lone CR and each lone LF made a CR LF.
std::string NormalizeLineBreaks(std::string_view Text);

// The text up to its first zero byte, as a memo holds it.
std::string_view UpToFirstNul(std::string_view Text);

// The result memo's capacity in bytes of text (8 MiB).
constexpr std::size_t MemoCapacity = 8u * 1024u * 1024u;

}  // namespace Tester
