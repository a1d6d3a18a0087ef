#include "app/MatchHighlights.h"

#include <algorithm>

#include "Platform/AnsiConversion.h"

TCharacterMap::TCharacterMap(std::string_view Text, bool Memo)
    : size_(Text.size()), sources_(Platform::AnsiToUnicodeSources(Text)) {
  if (!Memo) return;
  // CR and LF are single bytes and single characters in every code page.
  for (std::size_t i = Text.find("\r\n"); i != std::string_view::npos; i = Text.find("\r\n", i + 2))
    joined_.push_back(i + 1);
}

// The UTF-16 unit where the character holding byte Offset begins; with After, the first unit
// of the characters after the one holding byte Offset - 1.
int TCharacterMap::Unit(std::size_t Offset, bool After) const {
  if (Offset >= size_) Offset = size_;
  if (sources_.empty()) return static_cast<int>(Offset);
  if (Offset >= size_) return static_cast<int>(sources_.size());
  if (After) {
    // The first unit that comes from byte Offset or later, unless byte Offset is inside a
    // character: then the one after that character.
    if (Offset == 0) return 0;
    const auto holder = std::upper_bound(sources_.begin(), sources_.end(), Offset - 1);
    return static_cast<int>(std::upper_bound(holder, sources_.end(), *(holder - 1)) -
                            sources_.begin());
  }
  const auto next = std::upper_bound(sources_.begin(), sources_.end(), Offset);
  if (next == sources_.begin()) return 0;
  return static_cast<int>(std::lower_bound(sources_.begin(), next, *(next - 1)) - sources_.begin());
}

int TCharacterMap::At(std::size_t Offset) const {
  const std::size_t joinedBefore = static_cast<std::size_t>(
      std::lower_bound(joined_.begin(), joined_.end(), std::min(Offset, size_)) - joined_.begin());
  return Unit(Offset, false) - static_cast<int>(joinedBefore);
}

TCharSpan TCharacterMap::Of(const Tester::Span& Bytes) const {
  const std::size_t end = std::min(Bytes.End, size_);
  const auto joinedBefore = [this](std::size_t Offset) {
    return static_cast<int>(std::lower_bound(joined_.begin(), joined_.end(), Offset) -
                            joined_.begin());
  };
  TCharSpan span;
  span.Start = At(Bytes.Start);
  span.End = std::max(span.Start, Unit(end, true) - joinedBefore(end));
  return span;
}

THighlights MapHighlights(const Tester::Outcome& Outcome, std::string_view Expression,
                          std::string_view Subject) {
  THighlights marks;
  if (Outcome.CompileErrorOffset >= 0)
    marks.CompileErrorAt =
        TCharacterMap(Expression, true).At(static_cast<std::size_t>(Outcome.CompileErrorOffset));
  if (Outcome.Matches.empty()) return marks;
  const TCharacterMap subject(Subject, false);
  marks.Matches.reserve(Outcome.Matches.size());
  for (const Tester::Span& match : Outcome.Matches) marks.Matches.push_back(subject.Of(match));
  for (const Tester::GroupSpan& group : Outcome.ReportGroups)
    marks.Groups.push_back({group.Row, group.Line, subject.Of(group.Where)});
  if (!Outcome.Replacements.empty()) {
    const TCharacterMap result(Outcome.Rewritten, true);
    marks.Replacements.reserve(Outcome.Replacements.size());
    for (const Tester::Span& replaced : Outcome.Replacements)
      marks.Replacements.push_back(result.Of(replaced));
  }
  return marks;
}
