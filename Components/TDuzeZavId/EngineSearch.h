#pragma once

// Every search of the object goes through Search: pcre_exec with a recursion bound that does not
// depend on the thread that calls it.

struct real_pcre;

namespace DuzeZavIdDetail {

// The deepest recursion of PCRE's matcher that a search may reach, on whatever thread it runs.
// «(a|b)*» takes two levels a character, so it runs through 125,000 characters.
constexpr unsigned long kRecursionBound = 250000;

// pcre_exec(Pattern, extra data with the recursion limit kRecursionBound, Subject, Length,
// Start, Bits, Vector, VectorSize). The search runs on the calling thread as far as its stack
// left carries it; when that runs out before kRecursionBound, the same search runs again, on a
// thread of its own whose stack holds kRecursionBound levels, while the caller waits. So the
// result is the same on every thread, and PCRE_ERROR_RECURSIONLIMIT means that the search went
// deeper than kRecursionBound (or that no thread could be started for it).
int Search(const real_pcre* Pattern, const char* Subject, int Length, int Start, int Bits,
           int* Vector, int VectorSize);

// Where the next MatchNext begins after a match at Vector (1-based positions) found by a search
// from From: just after the match, one further after an empty match. A match that \K in an
// assertion reports as ending at or before From would otherwise be found again and again, so the
// next search always begins after From.
int NextSearchStart(const int* Vector, int From);

}  // namespace DuzeZavIdDetail
