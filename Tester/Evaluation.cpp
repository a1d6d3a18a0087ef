#include "Tester/Evaluation.h"

#include <pcre.h>

#include <exception>

#include "Components/TDuzeZavId/DuzeZavId.h"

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

std::string_view Trimmed(std::string_view MemoText) {
  std::size_t first = 0;
  std::size_t last = MemoText.size();
  while (first < last && static_cast<unsigned char>(MemoText[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(MemoText[last - 1]) <= 32) --last;
  return MemoText.substr(first, last - first);
}

}  // namespace

std::string GivenUpReason(int MatchResult) {
  switch (MatchResult) {
    case PCRE_ERROR_MATCHLIMIT:
      return "the search took more steps than the engine allows (match limit)";
    case PCRE_ERROR_RECURSIONLIMIT:
      return "the search went deeper than the engine allows (recursion limit)";
    case PCRE_ERROR_NOMEMORY:
      return "the engine ran out of memory during the search";
    case 0:
      return "the match sets a group numbered above 99, more than a match reports";
    default:
      return "the engine gave up on the search (PCRE error " + std::to_string(MatchResult) + ")";
  }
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

Outcome Evaluate(TDuzeZavId& Re, std::string_view ExpressionText, const std::string& TestString,
                 Mode EvaluationMode, std::string_view Template) {
  Outcome outcome;
  try {
    // The companion evaluates line after line with the same expression: no copy when unchanged.
    const std::string_view expression = Trimmed(ExpressionText);
    if (expression != Re.RegEx()) Re.SetRegEx(std::string(expression));
    Re.SetSubject(TestString);
    if (EvaluationMode == Mode::Find) {
      if (Re.Match()) {
        outcome.Result = Verdict::Matched;
        outcome.ReportLines = FindReportLines(Re);
      }
    } else {
      if (Template != Re.Replacement()) Re.SetReplacement(std::string(Template));
      if (Re.ReplaceAll()) outcome.Result = Verdict::Matched;
      outcome.Rewritten = Re.Subject();
    }
    // Match and ReplaceAll report a search that PCRE gave up on as "no more matches" and leave
    // the code in MatchResult: a rewritten text cut short there, or a "no match", would be wrong.
    // So is a match that sets a group above 99, which PCRE reports as 0: it matched, but the
    // object cannot report it.
    if (Re.MatchResult() < PCRE_ERROR_NOMATCH || Re.MatchResult() == 0) {
      outcome = Outcome();
      outcome.Result = Verdict::Failed;
      outcome.Reason = GivenUpReason(Re.MatchResult());
    }
  } catch (const std::exception& Failure) {
    outcome = Outcome();
    outcome.Result = Verdict::Failed;
    outcome.Reason = Failure.what();
  } catch (...) {
    outcome = Outcome();
    outcome.Result = Verdict::Failed;
    outcome.Reason = "Unknown exception";
  }
  return outcome;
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
