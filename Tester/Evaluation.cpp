#include "Tester/Evaluation.h"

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

// The evaluation proper, on Re whose RegEx is the trimmed expression and, in Replace mode, whose
// Replacement is the template. Raises what the object raises.
Outcome EvaluateSet(TDuzeZavId& Re, const std::string& TestString, Mode EvaluationMode) {
  Outcome outcome;
  Re.SetSubject(TestString);
  if (EvaluationMode == Mode::Find) {
    if (Re.Match()) {
      outcome.Result = Verdict::Matched;
      outcome.ReportLines = FindReportLines(Re);
    }
  } else {
    if (Re.ReplaceAll()) outcome.Result = Verdict::Matched;
    outcome.Rewritten = Re.Subject();
  }
  // Match and ReplaceAll report a search that PCRE gave up on as "no more matches" and leave
  // the code in MatchResult: a rewritten text cut short there, or a "no match", would be wrong.
  // So is a match that sets a group above 99: it matched, but the object cannot report it.
  if (Re.SearchGaveUp()) return FailedOutcome(TDuzeZavId::GivenUpReason(Re.MatchResult()));
  return outcome;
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
  return Guarded([&] {
    // The window evaluates on every change with the same expression: no copy when unchanged.
    const std::string_view expression = Trimmed(ExpressionText);
    if (expression != Re.RegEx()) Re.SetRegEx(std::string(expression));
    if (EvaluationMode == Mode::Replace && Template != Re.Replacement()) {
      Re.SetReplacement(std::string(Template));
    }
    return EvaluateSet(Re, TestString, EvaluationMode);
  });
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
  }
}

Outcome PreparedExpression::Evaluate(const std::string& TestString) const {
  if (!Ready()) return FailedOutcome(compile_failure_);
  return Guarded([&] { return EvaluateSet(re_, TestString, mode_); });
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
