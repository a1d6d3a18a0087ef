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

// A stretch of a text in 0-based byte offsets; End is the offset just after it.
struct Span {
  std::size_t Start = 0;
  std::size_t End = 0;
  friend bool operator==(const Span& A, const Span& B) {
    return A.Start == B.Start && A.End == B.End;
  }
};

// A group of the first match that a line of the find report shows: the report's row (0 for
// title ... 5 for episode, in report order), the line that shows it (0 for the first line of
// ReportLines) and where the group's text stands in the test string.
struct GroupSpan {
  int Row = 0;
  int Line = 0;
  Span Where;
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
  // Failed because PCRE rejected the pattern: the offset that the message names, counted in the
  // expression text as given (untrimmed, as the memo holds it); -1 otherwise.
  int CompileErrorOffset = -1;
  // Failed because PCRE gave up on a search (a limit, or a group above 99): Reason says which.
  bool SearchGaveUp = false;

  // Where things stand, when the evaluation was asked for them (PreparedExpression::
  // CollectSpans); empty otherwise and when nothing matched.
  // Every match in the test string, in order (Find: from the first search on; Replace: each
  // match that was replaced).
  std::vector<Span> Matches;
  // Find mode: false when a search after the first gave up, so that Matches holds only the
  // matches before it (the verdict is the first search's).
  bool MatchesComplete = true;
  // Find mode: the groups of the first match that the report's lines show and that took part
  // in it, in report order.
  std::vector<GroupSpan> ReportGroups;
  // Replace mode: where the text that replaced each match stands in Rewritten (before its line
  // breaks are touched), in the order of Matches.
  std::vector<Span> Replacements;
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

// An expression made ready once for many test strings, as the command-line programs evaluate
// line after line or name after name: the expression text trimmed as the window trims the memo's
// text, set into Re and compiled, and the template set (Replace mode). Each Evaluate then gives
// exactly what Tester::Evaluate gives for the same texts, without trimming and comparing the
// expression again.
//
//   Tester::PreparedExpression prepared(re, memoText, Tester::Mode::Find, "");
//   if (!prepared.Ready()) return Fail(prepared.CompileFailure());
//   for (const std::string& line : lines) Show(prepared.Evaluate(line));
//
// Re must outlive the prepared expression and is changed by nothing else meanwhile.
class PreparedExpression {
 public:
  // Compiles unless Re holds the same expression compiled already. A compile failure (an empty
  // expression, a pattern that PCRE rejects) is kept, not raised; other failures (memory) raise.
  PreparedExpression(TDuzeZavId& Re, std::string_view ExpressionText, Mode EvaluationMode,
                     std::string_view Template);

  bool Ready() const { return compile_failure_.empty(); }
  // The object's message when the expression did not compile ("TDuzeZavId.Compile() - ...");
  // empty when Ready.
  const std::string& CompileFailure() const { return compile_failure_; }

  // One evaluation of TestString (in the ANSI code page). Raises nothing; when the expression did
  // not compile, the outcome is Failed with CompileFailure as its reason.
  Outcome Evaluate(const std::string& TestString) const;

  TDuzeZavId& Object() const { return re_; }
  Mode EvaluationMode() const { return mode_; }

  // Whether each Evaluate also gives where every match stands (Outcome::Matches and the spans
  // beside it). Off by default: in Find mode it costs a search through the whole test string.
  void CollectSpans(bool Collect) { collect_spans_ = Collect; }

 private:
  TDuzeZavId& re_;
  Mode mode_;
  std::string compile_failure_;
  int compile_error_offset_ = -1;  // in the expression text as given
  bool collect_spans_ = false;
};

// TDuzeZavId::GivenUpReason: what a search that PCRE gave up on means to the person who typed
// the expression.
std::string GivenUpReason(int MatchResult);

// The memo's text as the expression: every leading and trailing byte of code 32 or below
// removed; the bytes between stay as they are.
std::string TrimExpression(std::string_view MemoText);

// The find report for the current (first) match of Re, whose RegEx is the trimmed expression:
// one line for each row whose key occurs in RegEx, without line breaks.
std::vector<std::string> FindReportLines(const TDuzeZavId& Re);

// The groups of the current match of Re that FindReportLines shows and that took part in it.
std::vector<GroupSpan> FindReportGroups(const TDuzeZavId& Re);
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
