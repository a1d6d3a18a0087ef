#pragma once

// Where the window marks an evaluation's outcome, in the characters that its controls show.
//
// The outcome gives byte positions in the code page (Tester::Span). The controls hold Unicode:
// a character of a double-byte code page is one character on screen for two bytes, and a memo
// keeps each line break (CR LF, or a lone CR or LF) as one block break. The engine thread works
// the positions out, so that the GUI thread only draws the marks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tester/Evaluation.h"

// Character positions in a control's text; End is the position just after the span.
struct TCharSpan {
  int Start = 0;
  int End = 0;
  friend bool operator==(const TCharSpan& A, const TCharSpan& B) {
    return A.Start == B.Start && A.End == B.End;
  }
};

// A group of the first match: the find report's row, the report line that shows it, and its
// place in the test string.
struct TGroupMark {
  int Row = 0;
  int Line = 0;
  TCharSpan Where;
};

struct THighlights {
  std::vector<TCharSpan> Matches;       // in the test string, in order
  std::vector<TGroupMark> Groups;       // in the test string, in report order
  std::vector<TCharSpan> Replacements;  // in the result memo
  int CompileErrorAt = -1;              // in the expression memo; -1: no compile error
};

// Character positions of byte offsets in a text as a control shows it.
class TCharacterMap {
 public:
  // Text: the control's text in the code page in force. Memo: each CR LF is one position, as a
  // memo's block break (a lone CR or LF is one anyway).
  TCharacterMap(std::string_view Text, bool Memo);

  // The span of the characters that hold any byte of Bytes: a span that starts or ends inside a
  // double-byte character takes the whole character.
  TCharSpan Of(const Tester::Span& Bytes) const;
  // The position of the character that holds byte Offset; the end for Offset past the text.
  int At(std::size_t Offset) const;

 private:
  int Unit(std::size_t Offset, bool After) const;

  std::size_t size_;
  std::vector<std::uint32_t> sources_;  // byte of each UTF-16 unit; empty: unit i is byte i
  std::vector<std::size_t> joined_;     // the LF of each CR LF, when counted as one position
};

// The marks for Outcome: Expression is the expression memo's text and Subject the test string
// that it was evaluated with; Outcome.Rewritten must still be as the evaluation gave it.
THighlights MapHighlights(const Tester::Outcome& Outcome, std::string_view Expression,
                          std::string_view Subject);
