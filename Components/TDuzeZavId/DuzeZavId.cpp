#include "Components/TDuzeZavId/DuzeZavId.h"

#include <pcre.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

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

namespace {

// Where the next MatchNext begins after a match at Vector (1-based) found by a search from
// From: just after the match, one further after an empty match. A match that \K in an
// assertion reports as ending at or before From would otherwise be found again and again, so
// the next search always begins after From.
int NextSearchStart(const int* Vector, int From) {
  int next = Vector[1] + (Vector[0] == Vector[1] ? 1 : 0);
  return next > From ? next : From + 1;
}

}  // namespace

bool TDuzeZavId::AfterSearch(int From) {
  if (match_result_ <= 0) return false;
  for (int i = 0; i < 2 * match_result_; ++i) offset_vector_[i] += 1;
  search_start_ = NextSearchStart(offset_vector_.data(), From);
  if (on_match_) on_match_(this);
  return true;
}

bool TDuzeZavId::Match() {
  if (!IsCompiled()) Compile();
  match_result_ = Exec(0);
  return AfterSearch(1);
}

bool TDuzeZavId::MatchNext() {
  if (!IsCompiled()) Compile();
  if (search_start_ - 1 > search_stop_)
    match_result_ = PCRE_ERROR_NOMATCH;
  else
    match_result_ = Exec(search_start_ - 1);
  return AfterSearch(search_start_);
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
  // Handlers may read and change the object between the steps, so they get the literal
  // replace-then-search loop; without them the same result is built in one pass.
  if (on_match_ || on_replace_ || !subject_ref_) {
    if (!Match()) return false;
    do {
      Replace();
    } while (MatchNext());
    return true;
  }
  if (!IsCompiled()) Compile();
  return ReplaceAllInOnePass();
}

namespace {

// Reads the current match of a one-pass ReplaceAll. Groups are read from the search window,
// which holds the rewritten text; the subject-text constructs see the rewritten subject:
// Out (everything rewritten so far) followed by the unread original from Rest on.
class WindowMatchSource {
 public:
  WindowMatchSource(const real_pcre* Pattern, const char* Window, const int* Vector, int Count,
                    const std::string& Out, std::string_view Rest, std::size_t MatchStart,
                    std::size_t MatchEnd)
      : pattern_(Pattern), window_(Window), vector_(Vector), count_(Count), out_(Out), rest_(Rest),
        match_start_(MatchStart), match_end_(MatchEnd) {}

  int Count() const { return count_; }
  std::string_view Group(int N) const {
    int from = vector_[2 * N];
    int to = vector_[2 * N + 1];
    if (from < 0 || to <= from) return std::string_view();
    return std::string_view(window_ + from, static_cast<std::size_t>(to - from));
  }
  int Index(const std::string& Name) const {
    return pcre_get_stringnumber(reinterpret_cast<const pcre*>(pattern_), Name.c_str());
  }
  void AppendSubject(std::string& Text) const {
    Text += out_;
    Text += rest_;
  }
  void AppendBefore(std::string& Text) const {
    Text += out_;
    Text += rest_.substr(0, match_start_);
  }
  void AppendAfter(std::string& Text) const { Text += rest_.substr(match_end_); }

 private:
  const real_pcre* pattern_;
  const char* window_;
  const int* vector_;
  int count_;
  const std::string& out_;
  std::string_view rest_;
  std::size_t match_start_;  // both relative to rest_
  std::size_t match_end_;
};

}  // namespace

// ReplaceAll without handlers, in time linear in the subject plus the result.
//
// The rewritten subject at any moment is `out` (the text up to the end of the last replacement)
// followed by the original subject from `p` on. A search needs the rewritten text before its
// start only as far back as the pattern can look (its longest lookbehind, with \b and \A
// counted; a few bytes more for multi-byte newlines), so each search runs over a window: the
// unread original, in place, with the last bytes of `out` copied just before it, over original
// bytes that are already used up. Only while fewer bytes are used up than that tail needs does
// the unread original move, once, to a buffer with room in front.
bool TDuzeZavId::ReplaceAllInOnePass() {
  int lookBehind = 0;
  pcre_fullinfo(compiled_pattern_, nullptr, PCRE_INFO_MAXLOOKBEHIND, &lookBehind);
  const std::size_t keep = static_cast<std::size_t>(lookBehind) + 16;

  const std::size_t total = subject_.size();
  const std::size_t stop = static_cast<std::size_t>(search_stop_);  // end of the searched part
  std::string source = std::move(subject_);  // Subject is built anew from `out` at the end
  subject_.clear();
  char* data = source.data();  // original byte i is at data[offset + i]
  std::size_t offset = 0;
  auto original = [&](std::size_t i) { return data + offset + i; };

  // The result's storage is kept from call to call: a tester replaces in a subject of the same
  // size at every keystroke, and fresh memory of that size costs a page fault per page.
  std::string& out = spare_;
  out.clear();
  out.reserve(total);  // the common case: the result is about as long as the subject
  std::string replacement;
  std::size_t p = 0;     // first original byte not yet copied to `out`
  std::size_t skip = 0;  // 1 after an empty match: the next search starts one byte later
  const int execBits = ExecBits(match_flags_);
  int* vector = offset_vector_.data();
  int rc = 0;
  bool settled = false;

  // Puts the object into the state that the replace-then-search loop has at this point.
  auto settle = [&](std::size_t tail, bool matchCurrent) {
    const long shift = static_cast<long>(out.size()) - static_cast<long>(tail);  // window -> subject
    search_stop_ = static_cast<int>(stop + out.size() - p);
    if (matchCurrent) {
      for (int i = 0; i < 2 * rc; ++i) vector[i] = vector[i] < 0 ? 0 : static_cast<int>(vector[i] + shift + 1);
      search_start_ = NextSearchStart(vector, static_cast<int>(out.size() + skip + 1));
    } else {
      search_start_ = static_cast<int>(out.size() + skip + 1);
    }
    out.append(original(p), total - p);
    subject_.swap(out);
    subject_ref_ = subject_.data();
    match_result_ = rc;
    settled = true;
    // The original's storage serves the next call, sized for a result like this one.
    out = std::move(source);
    out.clear();
    out.reserve(subject_.size());
  };

  try {
    bool found = false;
    for (;;) {
      if (p + skip > stop) {  // the window is empty
        rc = PCRE_ERROR_NOMATCH;
        break;
      }
      const std::size_t tail = std::min(keep, out.size());
      if (offset + p < tail) {
        // Not yet enough used-up bytes in front of the unread original for the tail: move the
        // unread original behind room enough for any tail. Happens at most once.
        work_.assign(keep, '\0');
        work_.append(original(p), total - p);
        data = work_.data();
        offset = keep - p;
      }
      char* window = original(p) - tail;
      if (tail) std::memcpy(window, out.data() + out.size() - tail, tail);

      pcre_extra extra{};
      extra.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
      extra.match_limit_recursion = RecursionLimitForStack();
      rc = pcre_exec(compiled_pattern_, &extra, window, static_cast<int>(tail + stop - p),
                     static_cast<int>(tail + skip), execBits, vector, OffsetVectorSize);
      if (rc <= 0) {
        if (!found) {  // the first search found nothing: Subject stays as it was
          subject_ = std::move(source);  // nothing has been written into it
          subject_ref_ = subject_.data();
          match_result_ = rc;
          return false;
        }
        settle(tail, false);
        return true;
      }
      found = true;

      if (vector[0] < static_cast<int>(tail + skip) || vector[1] < vector[0]) {
        // A match reported to start before the search start or to end before it starts (\K in
        // an assertion) may edit text that is already rewritten: go on step by step from here.
        settle(tail, true);
        do {
          Replace();
        } while (MatchNext());
        return true;
      }

      const std::size_t matchStart = static_cast<std::size_t>(vector[0]) - tail;  // relative to p
      const std::size_t matchEnd = static_cast<std::size_t>(vector[1]) - tail;
      replacement.clear();
      DuzeZavIdDetail::ExpandTemplate(
          replacement_,
          WindowMatchSource(compiled_pattern_, window, vector, rc - 1, out,
                            std::string_view(original(p), total - p), matchStart, matchEnd),
          replacement);

      const std::size_t length = out.size() + (total - p) - (matchEnd - matchStart) + replacement.size();
      if (length > static_cast<std::size_t>(std::max(max_subject_length_, 0))) {
        settle(tail, true);
        char message[96];
        std::snprintf(message, sizeof message,
                      "TDuzeZavId.Replace() - Subject would exceed %d characters", max_subject_length_);
        throw Exception(message);
      }
      out.append(original(p), matchStart);
      out += replacement;
      p += matchEnd;
      skip = matchStart == matchEnd ? 1 : 0;
    }
    settle(0, false);
    return true;
  } catch (...) {
    // Out of memory half-way: keep the replacements made so far rather than lose the subject.
    if (!settled) {
      rc = 0;
      try {
        settle(0, false);
      } catch (...) {
      }
    }
    throw;
  }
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
