#include "Tester/Evaluation.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Exceptions.h"

namespace Tester {
namespace {

// One row of the find report: when Key occurs in the expression, the line Prefix + the text of
// the group named Group is reported.
struct FindReportRow {
  const char* Key;
  const char* Group;
  const char* Prefix;
};

// The six rows, in report order: title, origtitle, year, eptitle, season, episode.
constexpr FindReportRow FindReportRows[] = {
    {"<title>", "title", "Title: "},    {"<origtitle>", "origtitle", "Original Title: "},
    {"<year>", "year", "Year: "},       {"<eptitle>", "eptitle", "Episode Title: "},
    {"<season>", "season", "Season: "}, {"<episode>", "episode", "Episode: "},
};

}  // namespace

namespace {

Outcome FailedOutcome(std::string Reason) {
  Outcome outcome;
  outcome.Result = Verdict::Failed;
  outcome.Reason = std::move(Reason);
  return outcome;
}

Outcome GivenUpOutcome(const TDuzeZavId& Re) {
  Outcome outcome = FailedOutcome(TDuzeZavId::GivenUpReason(Re.MatchResult()));
  outcome.SearchGaveUp = true;
  return outcome;
}

std::string_view Trimmed(std::string_view MemoText) {
  std::size_t first = 0;
  std::size_t last = MemoText.size();
  while (first < last && static_cast<unsigned char>(MemoText[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(MemoText[last - 1]) <= 32) --last;
  return MemoText.substr(first, last - first);
}

}  // namespace

std::string GivenUpReason(int MatchResult) {
  return TDuzeZavId::GivenUpReason(MatchResult);
}

std::string TrimExpression(std::string_view MemoText) {
  return std::string(Trimmed(MemoText));
}

std::vector<std::string> FindReportLines(const TDuzeZavId& Re) {
  std::vector<std::string> lines;
  const std::string& expression = Re.RegEx();
  for (const FindReportRow& row : FindReportRows) {
    if (expression.find(row.Key) == std::string::npos) continue;
    // A name the pattern lacks gives a negative number, whose text is empty.
    lines.push_back(row.Prefix + Re.SubExpressionText(Re.SubExpressionIndex(row.Group)));
  }
  return lines;
}

std::vector<GroupSpan> FindReportGroups(const TDuzeZavId& Re) {
  std::vector<GroupSpan> groups;
  const std::string& expression = Re.RegEx();
  int row = 0;
  int line = 0;
  for (const FindReportRow& reportRow : FindReportRows) {
    if (expression.find(reportRow.Key) != std::string::npos) {
      const int index = Re.SubExpressionIndex(reportRow.Group);
      // Offsets are 1-based; a group that took no part starts at 0.
      if (index >= 0 && index <= Re.SubExpressionCount() && Re.SubExpressionOffset(index) > 0) {
        const auto start = static_cast<std::size_t>(Re.SubExpressionOffset(index) - 1);
        const auto length = static_cast<std::size_t>(std::max(Re.SubExpressionLength(index), 0));
        groups.push_back({row, line, {start, start + length}});
      }
      ++line;
    }
    ++row;
  }
  return groups;
}

std::string_view ReportRowGroup(int Row) {
  return Row >= 0 && Row < ReportRowCount ? FindReportRows[Row].Group : "";
}

std::string_view ReportRowPrefix(int Row) {
  return Row >= 0 && Row < ReportRowCount ? FindReportRows[Row].Prefix : "";
}

std::vector<int> ReportRowsOf(std::string_view ExpressionText) {
  static_assert(sizeof FindReportRows / sizeof FindReportRows[0] == ReportRowCount);
  const std::string_view expression = Trimmed(ExpressionText);
  std::vector<int> rows;
  for (int row = 0; row < ReportRowCount; ++row)
    if (expression.find(FindReportRows[row].Key) != std::string_view::npos) rows.push_back(row);
  return rows;
}

std::string_view ReportLineValue(std::string_view Line, int Row) {
  const std::string_view prefix = ReportRowPrefix(Row);
  if (Line.substr(0, prefix.size()) == prefix) Line.remove_prefix(prefix.size());
  return Line;
}

namespace {

Span CurrentMatch(const TDuzeZavId& Re) {
  const auto start = static_cast<std::size_t>(Re.MatchedOffset() - 1);
  return {start, start + static_cast<std::size_t>(std::max(Re.MatchedLength(), 0))};
}

// Find mode: the first search decides the verdict; with Spans, the searches after it collect
// every further match.
Outcome EvaluateFind(TDuzeZavId& Re, bool Spans) {
  Outcome outcome;
  const bool found = Re.Match();
  if (Re.SearchGaveUp()) return GivenUpOutcome(Re);
  if (!found) return outcome;
  outcome.Result = Verdict::Matched;
  outcome.ReportLines = FindReportLines(Re);
  if (!Spans) return outcome;
  outcome.ReportGroups = FindReportGroups(Re);
  do {
    outcome.Matches.push_back(CurrentMatch(Re));
  } while (Re.MatchNext());
  outcome.MatchesComplete = !Re.SearchGaveUp();
  return outcome;
}

// Replace mode: with Spans, the object logs each replacement as it makes it.
Outcome EvaluateReplace(TDuzeZavId& Re, bool Spans) {
  Outcome outcome;
  std::vector<TReplacementSpan> log;
  struct LogGuard {
    TDuzeZavId& Re;
    ~LogGuard() { Re.SetReplacementLog(nullptr); }
  } guard{Re};
  if (Spans) Re.SetReplacementLog(&log);
  if (Re.ReplaceAll()) outcome.Result = Verdict::Matched;
  outcome.Rewritten = Re.Subject();
  // A search that PCRE gave up on ends ReplaceAll as "no more matches": a rewritten text cut
  // short there would be wrong. So is a match that sets a group above 99: it matched, but the
  // object cannot report it.
  if (Re.SearchGaveUp()) return GivenUpOutcome(Re);
  outcome.Matches.reserve(log.size());
  outcome.Replacements.reserve(log.size());
  for (const TReplacementSpan& replaced : log) {
    outcome.Matches.push_back({replaced.MatchStart, replaced.MatchEnd});
    outcome.Replacements.push_back({replaced.TextStart, replaced.TextEnd});
  }
  return outcome;
}

// The evaluation proper, on Re whose RegEx is the trimmed expression and, in Replace mode, whose
// Replacement is the template. Raises what the object raises.
Outcome EvaluateSet(TDuzeZavId& Re, const std::string& TestString, Mode EvaluationMode,
                    bool Spans) {
  Re.SetSubject(TestString);
  return EvaluationMode == Mode::Find ? EvaluateFind(Re, Spans) : EvaluateReplace(Re, Spans);
}

// Where a compile error of Re stands in ExpressionText, which trims to Re's RegEx.
int CompileErrorOffsetIn(const TDuzeZavId& Re, std::string_view ExpressionText) {
  if (Re.CompileErrorOffset() < 0) return -1;
  const std::ptrdiff_t leading = Trimmed(ExpressionText).data() - ExpressionText.data();
  return static_cast<int>(leading) + Re.CompileErrorOffset();
}

// Runs Evaluation; whatever it raises becomes a Failed outcome with the failure's message.
template <typename F>
Outcome Guarded(F&& Evaluation) {
  try {
    return Evaluation();
  } catch (const std::exception& Failure) {
    return FailedOutcome(Failure.what());
  } catch (...) {
    return FailedOutcome("Unknown exception");
  }
}

}  // namespace

Outcome Evaluate(TDuzeZavId& Re, std::string_view ExpressionText, const std::string& TestString,
                 Mode EvaluationMode, std::string_view Template) {
  Outcome outcome = Guarded([&] {
    // The window evaluates on every change with the same expression: no copy when unchanged.
    const std::string_view expression = Trimmed(ExpressionText);
    if (expression != Re.RegEx()) Re.SetRegEx(std::string(expression));
    if (EvaluationMode == Mode::Replace && Template != Re.Replacement()) {
      Re.SetReplacement(std::string(Template));
    }
    return EvaluateSet(Re, TestString, EvaluationMode, false);
  });
  if (outcome.Result == Verdict::Failed)
    outcome.CompileErrorOffset = CompileErrorOffsetIn(Re, ExpressionText);
  return outcome;
}

PreparedExpression::PreparedExpression(TDuzeZavId& Re, std::string_view ExpressionText,
                                       Mode EvaluationMode, std::string_view Template)
    : re_(Re), mode_(EvaluationMode) {
  const std::string_view expression = Trimmed(ExpressionText);
  if (expression != Re.RegEx()) Re.SetRegEx(std::string(expression));
  if (EvaluationMode == Mode::Replace && Template != Re.Replacement()) {
    Re.SetReplacement(std::string(Template));
  }
  try {
    if (!Re.IsCompiled()) Re.Compile();
  } catch (const Platform::Exception& Failure) {
    compile_failure_ = Failure.what();
    compile_error_offset_ = CompileErrorOffsetIn(Re, ExpressionText);
  }
}

Outcome PreparedExpression::Evaluate(const std::string& TestString) const {
  if (!Ready()) {
    Outcome outcome = FailedOutcome(compile_failure_);
    outcome.CompileErrorOffset = compile_error_offset_;
    return outcome;
  }
  return Guarded([&] { return EvaluateSet(re_, TestString, mode_, collect_spans_); });
}

std::string NormalizeLineBreaks(std::string_view Text) {
  std::string result;
  result.reserve(Text.size() + Text.size() / 16);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (c == '\r') {
      result += "\r\n";
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      result += "\r\n";
    } else {
      result += c;
    }
  }
  return result;
}

std::string_view UpToFirstNul(std::string_view Text) {
  std::size_t nul = Text.find('\0');
  return nul == std::string_view::npos ? Text : Text.substr(0, nul);
}

}  // namespace Tester
