#include "Components/TDuzeZavId/EngineSearch.h"

#include <pcre.h>

#include <algorithm>
#include <system_error>

#include "Platform/Stack.h"

namespace DuzeZavIdDetail {

namespace {

// Stack kept back for the frames between here and PCRE and for a signal handler.
constexpr std::size_t kReserve = 32 * 1024;

// Bytes of stack that one level of PCRE's recursive matcher may take. PCRE's own estimate
// undercounts (some opcodes call helpers with frames of their own), so it is doubled.
unsigned long FrameBytes() {
  static const unsigned long bytes = [] {
    int estimate = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    if (estimate < 500) estimate = 500;
    return 2ul * static_cast<unsigned long>(estimate);
  }();
  return bytes;
}

// The recursion depth that the stack left to the calling thread carries.
unsigned long DepthHere() {
  const std::size_t remaining = Platform::RemainingStack();  // 0 when unknown
  return remaining > kReserve ? static_cast<unsigned long>((remaining - kReserve) / FrameBytes())
                              : 0;
}

int Exec(const real_pcre* Pattern, const char* Subject, int Length, int Start, int Bits,
         int* Vector, int VectorSize, unsigned long Steps, unsigned long Depth, void* CalloutData) {
  pcre_extra extra{};
  extra.flags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit = Steps;
  extra.match_limit_recursion = Depth;
  if (CalloutData) {
    extra.flags |= PCRE_EXTRA_CALLOUT_DATA;
    extra.callout_data = CalloutData;
  }
  return pcre_exec(Pattern, &extra, Subject, Length, Start, Bits, Vector, VectorSize);
}

}  // namespace

TSearchLimits DefaultSearchLimits() {
  static const unsigned long steps = [] {
    unsigned long limit = 10000000;  // PCRE's documented default, should the library not say
    pcre_config(PCRE_CONFIG_MATCH_LIMIT, &limit);
    return limit;
  }();
  return {steps, kRecursionBound};
}

int Search(const real_pcre* Pattern, const char* Subject, int Length, int Start, int Bits,
           int* Vector, int VectorSize, const TSearchLimits& Limits, void* CalloutData) {
  const unsigned long here = DepthHere();
  int rc = PCRE_ERROR_RECURSIONLIMIT;
  if (here > 0)
    rc = Exec(Pattern, Subject, Length, Start, Bits, Vector, VectorSize, Limits.Steps,
              std::min(here, Limits.Depth), CalloutData);
  if (rc != PCRE_ERROR_RECURSIONLIMIT || here >= Limits.Depth) return rc;
  // The caller's stack ran out first. pcre_exec has no effect but on Vector, so the search
  // starts over on a stack that holds the bound; the caller is blocked meanwhile.
  try {
    Platform::RunWithStack(Limits.Depth * FrameBytes() + kReserve, [&] {
      rc = Exec(Pattern, Subject, Length, Start, Bits, Vector, VectorSize, Limits.Steps,
                Limits.Depth, CalloutData);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the search ends where the caller's stack ended it.
  }
  return rc;
}

int NextSearchStart(const int* Vector, int From) {
  const int next = Vector[1] + (Vector[0] == Vector[1] ? 1 : 0);
  return next > From ? next : From + 1;
}

}  // namespace DuzeZavIdDetail
