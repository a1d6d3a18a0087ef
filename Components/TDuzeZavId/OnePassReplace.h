#pragma once

// ReplaceAll without handlers, built in one pass in time linear in the subject plus the result.
// It leaves the object in exactly the state that the replace-then-search loop leaves, or hands
// over to that loop where it cannot.

#include <cstddef>
#include <string>
#include <vector>

#include "Components/TDuzeZavId/EngineSearch.h"

struct real_pcre;
struct TReplacementSpan;

namespace DuzeZavIdDetail {

// The parts of the object that the one-pass ReplaceAll reads and writes.
struct TOnePassObject {
  const real_pcre* Pattern;
  const std::string& Template;
  int ExecBits;
  std::size_t MaxLength;  // MaxSubjectLength, not below 0
  std::string& Subject;
  int& SearchStart;
  int& SearchStop;
  int& MatchResult;
  int* Vector;
  int VectorSize;
  const TSearchLimits& Limits;
  std::vector<TReplacementSpan>* Log;  // null: nothing recorded
  std::string& Work;                   // working storage, kept between calls
  std::string& Spare;
};

enum class TOnePassEnd {
  NothingFound,  // the first search found nothing; nothing has changed
  Done,          // every match is replaced and no match is current
  TooLong,       // the replacement of the current match would take Subject past MaxLength
  StepByStep,    // the current match starts before its search start or ends before it starts:
                 // the replace-then-search loop goes on from here
};

// Whether the one-pass search window sees every byte that the pattern can look back at. The
// window keeps the longest single lookbehind that PCRE reports, and a little more; a lookbehind
// nested in another one (directly, or through a subroutine call) reaches back by the sum of
// both. The test is on the pattern's text and errs on the safe side: two lookbehinds, or a
// lookbehind and any subroutine call or recursion, count as a possible nesting.
bool WindowSeesLookbehind(const std::string& Pattern);

// Replaces every match from the start of Subject as the loop would, up to where the result says.
TOnePassEnd ReplaceAllInOnePass(const TOnePassObject& Object);

}  // namespace DuzeZavIdDetail
