#include "Components/TDuzeZavId/OnePassReplace.h"

#include <pcre.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Components/TDuzeZavId/EngineSearch.h"
#include "Components/TDuzeZavId/TemplateExpansion.h"

namespace DuzeZavIdDetail {

namespace {

// Counts the lookbehinds that open in Pattern and tells whether it calls a group or recurses.
bool MayNestLookbehinds(std::string_view Pattern) {
  int lookbehinds = 0;
  bool calls = false;
  for (std::size_t i = 0; i + 2 < Pattern.size(); ++i) {
    if (Pattern[i] == '\\' && Pattern[i + 1] == 'g' &&
        (Pattern[i + 2] == '<' || Pattern[i + 2] == '\''))
      calls = true;  // \g<name>, \g'1'
    if (Pattern[i] != '(' || Pattern[i + 1] != '?') continue;
    const char c = Pattern[i + 2];
    const char d = i + 3 < Pattern.size() ? Pattern[i + 3] : '\0';
    if (c == '<' && (d == '=' || d == '!')) ++lookbehinds;
    const bool digit = c >= '0' && c <= '9';
    const bool signedDigit = (c == '+' || c == '-') && d >= '0' && d <= '9';
    if (digit || signedDigit || c == 'R' || c == '&' || (c == 'P' && d == '>')) calls = true;
  }
  return lookbehinds >= 2 || (lookbehinds == 1 && calls);
}

// Reads the current match of a one-pass ReplaceAll. Groups are read from the search window,
// which holds the rewritten text; the subject-text constructs see the rewritten subject:
// Out (everything rewritten so far) followed by the unread original, Rest.
class WindowMatchSource {
 public:
  WindowMatchSource(const real_pcre* Pattern, const char* Window, const int* Vector, int Count,
                    const std::string& Out, std::string_view Rest, std::size_t MatchStart,
                    std::size_t MatchEnd)
      : pattern_(Pattern),
        window_(Window),
        vector_(Vector),
        count_(Count),
        out_(Out),
        rest_(Rest),
        match_start_(MatchStart),
        match_end_(MatchEnd) {}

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

// The rewritten subject at any moment is `out_` (the text up to the end of the last
// replacement) followed by the original subject from `p_` on. A search needs the rewritten text
// before its start only as far back as the pattern can look (its longest lookbehind, with \b and
// \A counted; a few bytes more for multi-byte newlines), so each search runs over a window: the
// unread original, in place, with the last bytes of `out_` copied just before it, over original
// bytes that are already used up. Only while fewer bytes are used up than that tail needs does
// the unread original move, once, to a buffer with room in front.
class OnePassReplacer {
 public:
  explicit OnePassReplacer(const TOnePassObject& Object);
  TOnePassEnd Run();

 private:
  enum class TStep { Replaced, NothingFound, Done, TooLong, StepByStep };
  TStep Step();
  char* PlaceWindow();
  bool Expand(const char* Window);
  void Settle(bool MatchCurrent);
  const char* Original(std::size_t I) const { return data_ + offset_ + I; }

  const TOnePassObject& o_;
  std::size_t keep_ = 16;  // bytes of rewritten text kept before each search start
  std::size_t total_;      // length of the original subject
  std::size_t stop_;       // end of its searched part
  std::string source_;     // the original subject; Subject is built anew from `out_`
  char* data_;             // original byte i is at data_[offset_ + i]
  std::size_t offset_ = 0;
  std::string& out_;
  std::string replacement_;
  std::size_t p_ = 0;     // first original byte not yet copied to `out_`
  std::size_t skip_ = 0;  // 1 after an empty match: the next search starts one byte later
  std::size_t tail_ = 0;  // bytes of `out_` in front of the current window
  int rc_ = 0;
  bool found_ = false;
  bool settled_ = false;
};

OnePassReplacer::OnePassReplacer(const TOnePassObject& Object)
    : o_(Object),
      total_(Object.Subject.size()),
      stop_(static_cast<std::size_t>(Object.SearchStop)),
      source_(std::move(Object.Subject)),
      data_(source_.data()),
      out_(Object.Spare) {
  int lookBehind = 0;
  pcre_fullinfo(reinterpret_cast<const pcre*>(o_.Pattern), nullptr, PCRE_INFO_MAXLOOKBEHIND,
                &lookBehind);
  keep_ += static_cast<std::size_t>(lookBehind);
  o_.Subject.clear();
  // The result's storage is kept from call to call: a tester replaces in a subject of the same
  // size at every keystroke, and fresh memory of that size costs a page fault per page.
  out_.clear();
  out_.reserve(total_);  // the common case: the result is about as long as the subject
}

TOnePassEnd OnePassReplacer::Run() {
  try {
    for (;;) {
      switch (Step()) {
        case TStep::Replaced:
          continue;
        case TStep::NothingFound:
          return TOnePassEnd::NothingFound;
        case TStep::Done:
          return TOnePassEnd::Done;
        case TStep::TooLong:
          return TOnePassEnd::TooLong;
        case TStep::StepByStep:
          return TOnePassEnd::StepByStep;
      }
    }
  } catch (...) {
    // Out of memory half-way: keep the replacements made so far rather than lose the subject.
    if (!settled_) {
      rc_ = 0;
      tail_ = 0;
      try {
        Settle(false);
      } catch (...) {
      }
    }
    throw;
  }
}

// One search in the window and, for a match, its replacement.
OnePassReplacer::TStep OnePassReplacer::Step() {
  if (p_ + skip_ > stop_) {  // the window is empty
    rc_ = PCRE_ERROR_NOMATCH;
    tail_ = 0;
    Settle(false);
    return TStep::Done;
  }
  char* window = PlaceWindow();
  int* vector = o_.Vector;
  rc_ = Search(o_.Pattern, window, static_cast<int>(tail_ + stop_ - p_),
               static_cast<int>(tail_ + skip_), o_.ExecBits, vector, o_.VectorSize, o_.Limits);
  if (rc_ <= 0) {
    if (found_) {
      Settle(false);
      return TStep::Done;
    }
    o_.Subject = std::move(source_);  // nothing has been written into it
    o_.MatchResult = rc_;
    return TStep::NothingFound;
  }
  found_ = true;
  if (vector[0] < static_cast<int>(tail_ + skip_) || vector[1] < vector[0]) {
    // A match reported to start before the search start or to end before it starts (\K in an
    // assertion) may edit text that is already rewritten: the loop goes on from here.
    Settle(true);
    return TStep::StepByStep;
  }
  if (!Expand(window)) {
    Settle(true);
    return TStep::TooLong;
  }
  const std::size_t matchStart = static_cast<std::size_t>(vector[0]) - tail_;  // relative to p_
  const std::size_t matchEnd = static_cast<std::size_t>(vector[1]) - tail_;
  out_.append(Original(p_), matchStart);
  if (o_.Log)
    o_.Log->push_back(
        {p_ + matchStart, p_ + matchEnd, out_.size(), out_.size() + replacement_.size()});
  out_ += replacement_;
  p_ += matchEnd;
  skip_ = matchStart == matchEnd ? 1 : 0;
  return TStep::Replaced;
}

// Puts the last bytes of `out_` in front of the unread original and returns where they begin.
char* OnePassReplacer::PlaceWindow() {
  tail_ = std::min(keep_, out_.size());
  if (offset_ + p_ < tail_) {
    // Not yet enough used-up bytes in front of the unread original for the tail: move the
    // unread original behind room enough for any tail. Happens at most once.
    o_.Work.assign(keep_, '\0');
    o_.Work.append(Original(p_), total_ - p_);
    data_ = o_.Work.data();
    offset_ = keep_ - p_;
  }
  char* window = data_ + offset_ + p_ - tail_;
  if (tail_) std::memcpy(window, out_.data() + out_.size() - tail_, tail_);
  return window;
}

// Expands the template for the current match into `replacement_`; false, with the expansion
// cut short, when the rewritten subject would be longer than MaxLength.
bool OnePassReplacer::Expand(const char* Window) {
  const int* vector = o_.Vector;
  const std::size_t matchStart = static_cast<std::size_t>(vector[0]) - tail_;
  const std::size_t matchEnd = static_cast<std::size_t>(vector[1]) - tail_;
  const std::size_t rest = out_.size() + (total_ - p_) - (matchEnd - matchStart);
  if (rest > o_.MaxLength) return false;
  replacement_.clear();
  return ExpandTemplate(
      o_.Template,
      WindowMatchSource(o_.Pattern, Window, vector, rc_ - 1, out_,
                        std::string_view(Original(p_), total_ - p_), matchStart, matchEnd),
      replacement_, o_.MaxLength - rest);
}

// Puts the object into the state that the replace-then-search loop has at this point.
void OnePassReplacer::Settle(bool MatchCurrent) {
  const long shift =
      static_cast<long>(out_.size()) - static_cast<long>(tail_);  // window -> subject
  int* vector = o_.Vector;
  o_.SearchStop = static_cast<int>(stop_ + out_.size() - p_);
  const int from = static_cast<int>(out_.size() + skip_ + 1);
  if (MatchCurrent) {
    for (int i = 0; i < 2 * rc_; ++i)
      vector[i] = vector[i] < 0 ? 0 : static_cast<int>(vector[i] + shift + 1);
    o_.SearchStart = NextSearchStart(vector, from);
  } else {
    o_.SearchStart = from;
  }
  out_.append(Original(p_), total_ - p_);
  o_.Subject.swap(out_);
  o_.MatchResult = rc_;
  settled_ = true;
  // The original's storage serves the next call, sized for a result like this one.
  out_ = std::move(source_);
  out_.clear();
  out_.reserve(o_.Subject.size());
}

}  // namespace

bool WindowSeesLookbehind(const std::string& Pattern) {
  return !MayNestLookbehinds(Pattern);
}

TOnePassEnd ReplaceAllInOnePass(const TOnePassObject& Object) {
  return OnePassReplacer(Object).Run();
}

}  // namespace DuzeZavIdDetail
