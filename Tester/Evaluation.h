#pragma once

// The tester's evaluation, free of any GUI: what the window (and the command-line companion)
// do with the expression text, the test string and the replacement template.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TDuzeZavId;

namespace Tester {

// One row of the find report: when Key occurs in the expression, the line Prefix + the text of
// the group named Group is reported.
struct FindReportRow {
  const char* Key;
  const char* Group;
  const char* Prefix;
};

// The six rows, in report order: title, origtitle, year, eptitle, season, episode.
extern const FindReportRow FindReportRows[6];

// The memo's text as the expression: every leading and trailing byte of code 32 or below
// removed; the bytes between stay as they are.
std::string TrimExpression(std::string_view MemoText);

// The find report for the current (first) match of Re, whose RegEx is the trimmed expression:
// one line for each row whose key occurs in RegEx, without line breaks.
std::vector<std::string> FindReportLines(const TDuzeZavId& Re);

// Each CR LF kept, each lone CR and each lone LF made a CR LF.
std::string NormalizeLineBreaks(std::string_view Text);

// The text up to its first zero byte, as a memo holds it.
std::string_view UpToFirstNul(std::string_view Text);

// The result memo's capacity in bytes of text (8 MiB).
constexpr std::size_t MemoCapacity = 8u * 1024u * 1024u;

}  // namespace Tester
