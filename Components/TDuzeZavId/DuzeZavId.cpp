#include "Components/TDuzeZavId/DuzeZavId.h"

#include <pcre.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "Components/TDuzeZavId/PcreBinding.h"
#include "Components/TDuzeZavId/TemplateExpansion.h"
#include "Platform/CodePage.h"
#include "Platform/Stack.h"

using Platform::EAssertionFailed;
using Platform::Exception;

namespace {

const char kNoMatchMessage[] = "REQUIRE: There must be a successful match first";
const char kIndexMessage[] = "REQUIRE: Index <= SubExpressionCount";

int ExecBits(TMatchFlags Flags) {
  int bits = 0;
  if (Flags.Contains(NotBOL)) bits |= PCRE_NOTBOL;
  if (Flags.Contains(NotEOL)) bits |= PCRE_NOTEOL;
  if (Flags.Contains(NotEmpty)) bits |= PCRE_NOTEMPTY;
  return bits;
}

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

// The recursion depth that the stack left to this thread can carry, keeping a reserve for the
// frames between here and PCRE and for whatever a signal handler needs.
unsigned long RecursionLimitForStack() {
  constexpr std::size_t kReserve = 256 * 1024;
  constexpr unsigned long kCeiling = 10000000;  // PCRE's own default
  std::size_t remaining = Platform::RemainingStack();
  if (remaining == 0) remaining = 1024 * 1024;  // unknown: assume a small stack
  if (remaining <= kReserve) return 1;
  return std::min(kCeiling, static_cast<unsigned long>((remaining - kReserve) / FrameBytes()));
}

}  // namespace

const std::bitset<256> WordSeparators = [] {
  std::bitset<256> set;
  for (int c = 0; c <= 32; ++c) set.set(c);
  for (int c = 33; c <= 38; ++c) set.set(c);
  for (int c = 40; c <= 46; ++c) set.set(c);
  for (unsigned char c : {'<', '?', '[', '{'}) set.set(c);
  set.set(0xB7);
  return set;
}();

TDuzeZavId::TDuzeZavId(Platform::TComponent* AOwner) : TComponent(AOwner) {
  Pcre::LoadPcreLibrary();
  char_tables_ = pcre_maketables();
}

TDuzeZavId::~TDuzeZavId() {
  CleanUp();
  Pcre::PcreFree(const_cast<unsigned char*>(char_tables_));
}

void TDuzeZavId::CleanUp() {
  if (compiled_pattern_) {
    Pcre::PcreFree(compiled_pattern_);
    compiled_pattern_ = nullptr;
  }
  match_result_ = 0;
}

void TDuzeZavId::SetRegEx(const std::string& Value) {
  if (Value == regex_) return;
  regex_ = Value;
  CleanUp();
}

void TDuzeZavId::SetOptions(TDuzeZavIdOptions Value) {
  if (Value == options_) return;
  options_ = Value;
  int bits = PCRE_NEWLINE_ANY;
  if (Value.Contains(preCaseLess)) bits |= PCRE_CASELESS;
  if (Value.Contains(preMultiLine)) bits |= PCRE_MULTILINE;
  if (Value.Contains(preSingleLine)) bits |= PCRE_DOTALL;
  if (Value.Contains(preExtended)) bits |= PCRE_EXTENDED;
  if (Value.Contains(preAnchored)) bits |= PCRE_ANCHORED;
  if (Value.Contains(preUnGreedy)) bits |= PCRE_UNGREEDY;
  if (Value.Contains(preNoAutoCapture)) bits |= PCRE_NO_AUTO_CAPTURE;
  compile_options_ = bits;
  CleanUp();
}

void TDuzeZavId::Compile() {
  if (regex_.empty())
    throw Exception("TDuzeZavId.Compile() - Please specify a regular expression in RegEx first");
  CleanUp();
  const char* error = nullptr;
  int offset = 0;
  compiled_pattern_ = pcre_compile(regex_.c_str(), compile_options_, &error, &offset, char_tables_);
  if (!compiled_pattern_) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d", offset);
    throw Exception(std::string("TDuzeZavId.Compile() - Error in regex at offset ") + buffer + ": " +
                    (error ? error : ""));
  }
}

void TDuzeZavId::SetSubject(const std::string& Value) {
  subject_ = Value;
  subject_ref_ = subject_.data();
  search_start_ = 1;
  search_stop_ = static_cast<int>(std::min<std::size_t>(subject_.size(), INT_MAX));
  match_result_ = 0;
}

int TDuzeZavId::Exec(int StartOffset) {
  pcre_extra extra{};
  extra.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit_recursion = RecursionLimitForStack();
  return pcre_exec(compiled_pattern_, &extra, subject_ref_, search_stop_, StartOffset,
                   ExecBits(match_flags_), offset_vector_.data(), OffsetVectorSize);
}

bool TDuzeZavId::AfterSearch() {
  if (match_result_ <= 0) return false;
  for (int i = 0; i < 2 * match_result_; ++i) offset_vector_[i] += 1;
  search_start_ = offset_vector_[1];
  if (offset_vector_[0] == offset_vector_[1]) ++search_start_;
  if (on_match_) on_match_(this);
  return true;
}

bool TDuzeZavId::Match() {
  if (!IsCompiled()) Compile();
  match_result_ = Exec(0);
  return AfterSearch();
}

bool TDuzeZavId::MatchNext() {
  if (!IsCompiled()) Compile();
  if (search_start_ - 1 > search_stop_)
    match_result_ = PCRE_ERROR_NOMATCH;
  else
    match_result_ = Exec(search_start_ - 1);
  return AfterSearch();
}

void TDuzeZavId::RequireMatch() const {
  if (!FoundMatch()) throw EAssertionFailed(kNoMatchMessage);
}

void TDuzeZavId::RequireIndex(int Index) const {
  RequireMatch();
  if (Index < 0 || Index > match_result_ - 1) throw EAssertionFailed(kIndexMessage);
}

int TDuzeZavId::SubExpressionCount() const {
  RequireMatch();
  return match_result_ - 1;
}

int TDuzeZavId::SubExpressionOffset(int Index) const {
  RequireIndex(Index);
  return offset_vector_[2 * Index];
}

int TDuzeZavId::SubExpressionLength(int Index) const {
  RequireIndex(Index);
  return offset_vector_[2 * Index + 1] - offset_vector_[2 * Index];
}

std::string TDuzeZavId::SubExpressionText(int Index) const {
  RequireMatch();
  if (Index < 0 || Index > match_result_ - 1) return std::string();
  int start = offset_vector_[2 * Index];
  int length = offset_vector_[2 * Index + 1] - start;
  if (start < 1 || length <= 0) return std::string();
  return subject_.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}

// Both read the vector as it stands; the clamping only keeps a stale vector (no current match)
// from reading outside Subject.
std::string TDuzeZavId::TextBeforeMatch() const {
  std::size_t count = offset_vector_[0] > 1 ? static_cast<std::size_t>(offset_vector_[0] - 1) : 0;
  return subject_.substr(0, std::min(count, subject_.size()));
}

std::string TDuzeZavId::TextAfterMatch() const {
  std::size_t from = offset_vector_[1] > 1 ? static_cast<std::size_t>(offset_vector_[1] - 1) : 0;
  return from < subject_.size() ? subject_.substr(from) : std::string();
}

int TDuzeZavId::SubExpressionIndex(const std::string& Name) const {
  return pcre_get_stringnumber(compiled_pattern_, Name.c_str());
}

// --- Replacement templates ---------------------------------------------------------------------

namespace {

// Reads the current match through the object's own accessors, so that a construct that needs a
// match fails with the accessors' message when there is none.
class ObjectMatchSource {
 public:
  explicit ObjectMatchSource(const TDuzeZavId& Re) : re_(Re) {}
  int Count() const { return re_.SubExpressionCount(); }
  std::string_view Group(int N) const {
    held_ = re_.SubExpressionText(N);
    return held_;
  }
  int Index(const std::string& Name) const { return re_.SubExpressionIndex(Name); }
  void AppendSubject(std::string& Out) const { Out += re_.Subject(); }
  void AppendBefore(std::string& Out) const { Out += re_.TextBeforeMatch(); }
  void AppendAfter(std::string& Out) const { Out += re_.TextAfterMatch(); }

 private:
  const TDuzeZavId& re_;
  mutable std::string held_;
};

}  // namespace

std::string TDuzeZavId::ExpandReplacement() const {
  std::string result;
  DuzeZavIdDetail::ExpandTemplate(replacement_, ObjectMatchSource(*this), result);
  return result;
}

// --- Replacing in the subject ------------------------------------------------------------------

std::string TDuzeZavId::Replace() {
  RequireMatch();
  std::string replaceWith = ExpandReplacement();
  if (on_replace_) on_replace_(this, replaceWith);
  int offset = MatchedOffset();
  int length = MatchedLength();
  std::size_t newLength = subject_.size() - static_cast<std::size_t>(length) + replaceWith.size();
  if (newLength > static_cast<std::size_t>(std::max(max_subject_length_, 0))) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "TDuzeZavId.Replace() - Subject would exceed %d characters",
                  max_subject_length_);
    throw Exception(buffer);
  }
  subject_.replace(static_cast<std::size_t>(offset - 1), static_cast<std::size_t>(length), replaceWith);
  subject_ref_ = subject_.data();
  int delta = static_cast<int>(replaceWith.size()) - length;
  search_start_ += delta;
  search_stop_ += delta;
  match_result_ = 0;
  return replaceWith;
}

bool TDuzeZavId::ReplaceAll() {
  if (!Match()) return false;
  do {
    Replace();
  } while (MatchNext());
  return true;
}

// --- Case helpers ------------------------------------------------------------------------------

std::string FirstCapital(const std::string& S) {
  if (S.empty()) return std::string();
  std::string result = Platform::AnsiLowerCase(S);
  Platform::AnsiUpperInPlace(&result[0], 1);
  return result;
}

std::string InitialCapitals(const std::string& S) {
  std::string result = Platform::AnsiLowerCase(S);
  const bool farEast = Platform::SysLocaleFarEast();
  bool wordStart = true;
  std::size_t i = 0;
  while (i < result.size()) {
    unsigned char c = static_cast<unsigned char>(result[i]);
    if (farEast && Platform::IsLeadByte(c)) {
      i += 2;  // a double-byte character neither starts nor ends a word
      continue;
    }
    if (WordSeparators.test(c)) {
      wordStart = true;
    } else if (wordStart && c != '\'') {
      Platform::AnsiUpperInPlace(&result[i], 1);
      wordStart = false;
    }
    ++i;
  }
  return result;
}
