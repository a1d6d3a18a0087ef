// Any pattern, subject, template, Options and MatchFlags through Match, MatchNext, the accessors
// and ReplaceAll, with a low MaxSubjectLength. Besides the sanitizers, it checks:
//   - after each successful search, every reported group lies inside the subject
//     (1 <= position <= length + 1, or 0 and 0 for a group that took no part), the groups' texts
//     are those positions' text, and SearchStart has moved forward;
//   - the accessors raise only the documented REQUIRE messages, and only when they should;
//   - ReplaceAll returns (or raises the length error), and the step-by-step path (a handler that
//     changes nothing) ends in exactly the state of the one-pass path.
//
// Input: byte 0 the MatchFlags bits (bits 0-2) and a frame for the pattern (bits 3-5), byte 1
// the Options bits, then (FuzzedDataProvider) the pattern and the template, each ended by a
// backslash and any other byte (two backslashes stand for one), and the rest as the subject.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Exceptions.h"
#include "TemplateFixtures.h"

namespace {

constexpr int kMaxSubject = 4096;
// The subject handed in is kept shorter, so that a backtracking pattern costs a bounded time per
// input; replacements may still grow it up to kMaxSubject.
constexpr std::size_t kSubjectCap = 1024;

const char kNoMatch[] = "REQUIRE: There must be a successful match first";
const char kIndex[] = "REQUIRE: Index <= SubExpressionCount";

[[noreturn]] void Finding(const char* What, const TDuzeZavId& Re) {
  std::fprintf(stderr,
               "FINDING: %s\n pattern: %s\n subject: %s\n template: %s\n flags %d options %d\n",
               What, KelmoReference::Visible(Re.RegEx()).c_str(),
               KelmoReference::Visible(Re.Subject()).c_str(),
               KelmoReference::Visible(Re.Replacement()).c_str(), Re.MatchFlags().Bits(),
               Re.Options().Bits());
  std::abort();
}

// Runs Call, which must raise EAssertionFailed with Message (or nothing when Message is null).
template <typename F>
void ExpectAssertion(const TDuzeZavId& Re, const char* Message, F&& Call, const char* What) {
  try {
    Call();
  } catch (const Platform::EAssertionFailed& e) {
    if (Message && e.Message() == Message) return;
    std::fprintf(stderr, "%s raised \"%s\"\n", What, e.what());
    Finding("unexpected assertion message", Re);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s raised \"%s\"\n", What, e.what());
    Finding("accessor raised something other than an assertion", Re);
  }
  if (Message) {
    std::fprintf(stderr, "%s raised nothing, expected \"%s\"\n", What, Message);
    Finding("accessor did not raise", Re);
  }
}

void CheckNoMatchAccessors(const TDuzeZavId& Re) {
  if (Re.FoundMatch()) Finding("FoundMatch true after a failed search", Re);
  ExpectAssertion(
      Re, kNoMatch, [&] { (void)Re.SubExpressionCount(); }, "SubExpressionCount");
  ExpectAssertion(
      Re, kNoMatch, [&] { (void)Re.SubExpressionOffset(0); }, "SubExpressionOffset(0)");
  ExpectAssertion(
      Re, kNoMatch, [&] { (void)Re.SubExpressionLength(-1); }, "SubExpressionLength(-1)");
  ExpectAssertion(
      Re, kNoMatch, [&] { (void)Re.SubExpressionText(0); }, "SubExpressionText(0)");
  ExpectAssertion(
      Re, kNoMatch, [&] { (void)Re.MatchedOffset(); }, "MatchedOffset");
  ExpectAssertion(
      Re, nullptr,
      [&] {
        (void)Re.TextBeforeMatch();
        (void)Re.TextAfterMatch();
      },
      "TextBefore/AfterMatch");
  ExpectAssertion(
      Re, nullptr, [&] { (void)Re.SubExpressionIndex("name"); }, "SubExpressionIndex");
}

// The invariants of a current match.
// From: the 1-based position that the search began at.
void CheckMatch(const TDuzeZavId& Re, int From) {
  const int result = Re.MatchResult();
  if (result < 1 || result > 100) Finding("MatchResult out of 1..100 during a match", Re);
  const int count = Re.SubExpressionCount();
  if (count != result - 1) Finding("SubExpressionCount != MatchResult - 1", Re);
  const int length = static_cast<int>(Re.Subject().size());
  const auto& v = Re.OffsetVector();
  for (int i = 0; i <= count; ++i) {
    const int start = v[2 * i], end = v[2 * i + 1];
    const bool absent = start == 0 && end == 0;
    if (absent && i == 0) Finding("the whole match took no part", Re);
    if (!absent && (start < 1 || start > length + 1 || end < 1 || end > length + 1))
      Finding("group position outside the subject", Re);
    if (!absent && i > 0 && end < start) Finding("group ends before it starts", Re);
    int offset = 0, len = 0;
    ExpectAssertion(
        Re, nullptr,
        [&] {
          offset = Re.SubExpressionOffset(i);
          len = Re.SubExpressionLength(i);
        },
        "SubExpressionOffset/Length in range");
    if (offset != start || len != end - start)
      Finding("SubExpressionOffset/Length disagree with the vector", Re);
    const std::string text = Re.SubExpressionText(i);
    const std::string expected =
        (!absent && end > start) ? Re.Subject().substr(start - 1, end - start) : std::string();
    if (text != expected) Finding("SubExpressionText differs from the positions' text", Re);
  }
  for (int index : {-1, count + 1, 100, -2147483647 - 1, 2147483647}) {
    ExpectAssertion(
        Re, kIndex, [&] { (void)Re.SubExpressionOffset(index); },
        "SubExpressionOffset out of range");
    ExpectAssertion(
        Re, kIndex, [&] { (void)Re.SubExpressionLength(index); },
        "SubExpressionLength out of range");
    if (!Re.SubExpressionText(index).empty())
      Finding("SubExpressionText out of range not empty", Re);
  }
  const int start = v[0], end = v[1];
  if (end >= start) {
    if (Re.TextBeforeMatch() + Re.SubExpressionText(0) + Re.TextAfterMatch() != Re.Subject())
      Finding("before + match + after != Subject", Re);
  }
  // Just after the match (one further after an empty one), and always past where the search
  // began, even for a match that \K reports as ending there.
  int expectedStart = end + (start == end ? 1 : 0);
  if (expectedStart <= From) expectedStart = From + 1;
  if (Re.SearchStart() != expectedStart) Finding("SearchStart not just after the match", Re);
}

// Frames that the fuzzed pattern P is put in ('%' stands for P), so that \K in lookaheads and
// lookbehinds and lookbehinds nested in lookbehinds come up often: matches that end before they
// start, that start before the search start, and that look back past the one-pass window.
const char* const kFrames[8] = {
    "%",
    "%(?=%\\K)|%",
    "(?<=\\K%)%|%",
    "(?<=(?<=%)%)%|%",
    "^([ab]+)|(?<=(?<=a{20})%)%",
    "(?<=(?<=(?<=a{4})%)b{4})%|(%)",
    "%(?=(?<=%\\K))",
    "(?<=\\K(?<=%)%)%|(.)",
};

std::string Framed(const std::string& Pattern, unsigned Frame) {
  std::string out;
  for (const char* f = kFrames[Frame % 8]; *f; ++f) {
    if (*f == '%')
      out += Pattern;
    else
      out += *f;
  }
  return out;
}

struct TOutcome {
  bool Returned = false;
  bool Result = false;
  std::string Error;
  std::string Subject;
  int SearchStart = 0, SearchStop = 0, MatchResult = 0;
  bool operator==(const TOutcome& o) const {
    return Returned == o.Returned && Result == o.Result && Error == o.Error &&
           Subject == o.Subject && SearchStart == o.SearchStart && SearchStop == o.SearchStop &&
           MatchResult == o.MatchResult;
  }
};

bool AllowedError(const std::string& Message) {
  return Message.rfind("TDuzeZavId.Compile() - ", 0) == 0 ||
         Message == "TDuzeZavId.Replace() - Subject would exceed 4096 characters";
}

// The object's properties as the input gives them, the subject apart.
void Configure(TDuzeZavId& Re, const std::string& Pattern, TDuzeZavIdOptions Options,
               TMatchFlags Flags, const std::string& Template) {
  Re.SetOptions(Options);
  Re.SetMatchFlags(Flags);
  Re.SetRegEx(Pattern);
  Re.SetReplacement(Template);
  Re.SetMaxSubjectLength(kMaxSubject);
}

TOutcome RunReplaceAll(const std::string& Pattern, TDuzeZavIdOptions Options, TMatchFlags Flags,
                       const std::string& Template, const std::string& Subject, bool WithHandler) {
  TDuzeZavId re(nullptr);
  Configure(re, Pattern, Options, Flags, Template);
  long calls = 0;
  if (WithHandler) {
    re.SetOnReplace([&](Platform::TObject*, std::string&) {
      // Every replacement uses up at least one character of the subject that follows.
      if (++calls > 4 * kMaxSubject + 16) Finding("ReplaceAll does not end", re);
    });
  }
  re.SetSubject(Subject);
  TOutcome o;
  try {
    o.Result = re.ReplaceAll();
    o.Returned = true;
  } catch (const Platform::Exception& e) {
    o.Error = e.Message();
    if (!AllowedError(o.Error)) {
      std::fprintf(stderr, "ReplaceAll raised \"%s\"\n", e.what());
      Finding("ReplaceAll raised an unexpected error", re);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ReplaceAll raised \"%s\"\n", e.what());
    Finding("ReplaceAll raised an unexpected exception type", re);
  }
  if (re.Subject().size() > static_cast<std::size_t>(kMaxSubject) && Subject.size() <= kMaxSubject)
    Finding("ReplaceAll grew Subject past MaxSubjectLength", re);
  if (o.Returned && re.FoundMatch()) Finding("a match is current after ReplaceAll", re);
  o.Subject = re.Subject();
  o.SearchStart = re.SearchStart();
  o.SearchStop = re.SearchStop();
  o.MatchResult = re.MatchResult();
  return o;
}

void Describe(const char* Label, const TOutcome& o) {
  std::fprintf(stderr,
               " %s: returned %d result %d error \"%s\" SearchStart %d SearchStop %d MatchResult "
               "%d subject %s\n",
               Label, o.Returned, o.Result, o.Error.c_str(), o.SearchStart, o.SearchStop,
               o.MatchResult, KelmoReference::Visible(o.Subject).c_str());
}

// The expansion of the template must agree with the reference on whatever match the search
// found.
void CheckExpansion(TDuzeZavId& Re, const std::string& Template) {
  if (Re.OffsetVector()[1] < Re.OffsetVector()[0]) return;
  KelmoReference::TMatch m;
  m.Subject = Re.Subject();
  m.Offset = Re.OffsetVector()[0];
  m.Length = Re.OffsetVector()[1] - Re.OffsetVector()[0];
  for (int i = 0; i <= Re.SubExpressionCount(); ++i) m.Groups.push_back(Re.SubExpressionText(i));
  m.Lookup = [&Re](const std::string& Name) { return Re.SubExpressionIndex(Name); };
  m.MaxSubjectLength = kMaxSubject;
  if (Re.ExpandReplacement() != KelmoReference::Expand(Template, m))
    Finding("expansion differs from the reference", Re);
}

// Searching: Match, then MatchNext until nothing more is found. False when the pattern does
// not compile (checked to fail as it should), which ends the input.
bool CheckSearches(const std::string& Pattern, TDuzeZavIdOptions Options, TMatchFlags Flags,
                   const std::string& Template, const std::string& Subject) {
  TDuzeZavId re(nullptr);
  Configure(re, Pattern, Options, Flags, Template);
  re.SetSubject(Subject);
  if (re.SearchStart() != 1 || re.SearchStop() != static_cast<int>(Subject.size()) ||
      re.MatchResult() != 0)
    Finding("SetSubject did not reset the search window", re);
  CheckNoMatchAccessors(re);
  bool found = false;
  try {
    found = re.Match();
  } catch (const Platform::Exception& e) {
    if (e.Message().rfind("TDuzeZavId.Compile() - ", 0) != 0)
      Finding("Match raised an unexpected error", re);
    if (re.IsCompiled() || re.FoundMatch())
      Finding("compiled or matched after a compile error", re);
    return false;
  }
  int searches = 0;
  int from = 1;
  while (found) {
    CheckMatch(re, from);
    CheckExpansion(re, Template);
    const int before = re.SearchStart();
    from = before;
    found = re.MatchNext();
    if (found && re.SearchStart() <= before) Finding("SearchStart did not move forward", re);
    if (++searches > 2 * kMaxSubject + 16) Finding("MatchNext keeps finding matches", re);
  }
  if (!found) {
    CheckNoMatchAccessors(re);
    ExpectAssertion(
        re, kNoMatch, [&] { (void)re.Replace(); }, "Replace without a match");
  }
  return true;
}

// Replacing: the one-pass path against the step-by-step path.
void CheckReplacePaths(const std::string& Pattern, TDuzeZavIdOptions Options, TMatchFlags Flags,
                       const std::string& Template, const std::string& Subject) {
  const TOutcome onePass = RunReplaceAll(Pattern, Options, Flags, Template, Subject, false);
  const TOutcome stepwise = RunReplaceAll(Pattern, Options, Flags, Template, Subject, true);
  if (onePass == stepwise) return;
  Describe("one pass", onePass);
  Describe("step by step", stepwise);
  TDuzeZavId re(nullptr);
  re.SetRegEx(Pattern);
  re.SetReplacement(Template);
  re.SetSubject(Subject);
  re.SetMatchFlags(Flags);
  re.SetOptions(Options);
  Finding("ReplaceAll paths differ", re);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2) return 0;
  const std::uint8_t flagBits = Data[0];
  const std::uint8_t optionBits = Data[1];
  FuzzedDataProvider in(Data + 2, Size - 2);
  const std::string pattern = Framed(in.ConsumeRandomLengthString(256), (flagBits >> 3) & 7u);
  const std::string tmpl = in.ConsumeRandomLengthString(128);
  std::string subject = in.ConsumeRemainingBytesAsString();
  if (subject.size() > kSubjectCap) subject.resize(kSubjectCap);

  TMatchFlags flags;
  for (int k = 0; k < 3; ++k)
    if (flagBits & (1u << k)) flags.Include(static_cast<TMatchFlag>(k));
  TDuzeZavIdOptions options;
  for (int k = 0; k < 7; ++k)
    if (optionBits & (1u << k)) options.Include(static_cast<TDuzeZavIdOption>(k));

  if (!CheckSearches(pattern, options, flags, tmpl, subject)) return 0;
  CheckReplacePaths(pattern, options, flags, tmpl, subject);
  return 0;
}
