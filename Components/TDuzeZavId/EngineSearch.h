#pragma once

// Every search of the object goes through Search: pcre_exec with a step limit and a recursion
// bound that do not depend on the thread that calls it.

struct real_pcre;

namespace DuzeZavIdDetail {

// The deepest recursion of PCRE's matcher that a search may reach, on whatever thread it runs.
// «(a|b)*» takes two levels a character, so it runs through 125,000 characters.
constexpr unsigned long kRecursionBound = 250000;

// How far one search may go before PCRE gives up on it: steps of its matcher (PCRE's match
// limit; PCRE_ERROR_MATCHLIMIT beyond) and levels of its recursion (PCRE_ERROR_RECURSIONLIMIT
// beyond).
struct TSearchLimits {
  unsigned long Steps;
  unsigned long Depth;
};

// PCRE's own match limit and kRecursionBound: what every search gets unless told otherwise.
TSearchLimits DefaultSearchLimits();

// pcre_exec(Pattern, extra data with Limits, Subject, Length, Start, Bits, Vector, VectorSize).
// The search runs on the calling thread as far as its stack left carries it; when that runs out
// before Limits.Depth, the same search runs again, on a thread of its own whose stack holds
// Limits.Depth levels, while the caller waits. So the result is the same on every thread, and
// PCRE_ERROR_RECURSIONLIMIT means that the search went deeper than Limits.Depth (or that no
// thread with such a stack could be started for it).
// CalloutData, when not null, goes to PCRE's callout function (pcre_callout) with every callout
// of the search, on whichever thread the search runs.
int Search(const real_pcre* Pattern, const char* Subject, int Length, int Start, int Bits,
           int* Vector, int VectorSize, const TSearchLimits& Limits, void* CalloutData = nullptr);

// Where the next MatchNext begins after a match at Vector (1-based positions) found by a search
// from From: just after the match, one further after an empty match. A match that \K in an
// assertion reports as ending at or before From would otherwise be found again and again, so the
// next search always begins after From.
int NextSearchStart(const int* Vector, int From);

}  // namespace DuzeZavIdDetail
