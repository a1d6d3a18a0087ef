/*
 * Compiles a pattern, searches one subject with it and replaces matches, with match_result_
 * linking the steps: positive means a current match, and Replace and the offset and length
 * accessors raise otherwise. A search compiles if needed and lets PCRE fill offset_vector_;
 * AfterSearch then makes the positions 1-based and moves search_start_ past the match. Replace
 * edits subject_ at those positions and shifts search_start_ and search_stop_ so that MatchNext
 * can go on. ReplaceAll repeats that pair or hands the state to a one-pass routine. Whatever
 * changes subject_ must renew subject_ref_ as well.
 */
#include "Components/TDuzeZavId/DuzeZavId.h"

#include <pcre.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "Components/TDuzeZavId/EngineSearch.h"
#include "Components/TDuzeZavId/OnePassReplace.h"
#include "Components/TDuzeZavId/TemplateExpansion.h"

using DuzeZavIdDetail::NextSearchStart;
using Platform::EAssertionFailed;
using Platform::Exception;

namespace {

const char kNoMatchMessage[] = "REQUIRE: There must be a successful match first";
const char kIndexMessage[] = "REQUIRE: Index <= SubExpressionCount";

int ExecBits(TMatchFlags Flags) {
  int bits = 0;
  if (Flags.Contains(NotBOL)) bits |= PCRE_NOTBOL;
  if (Flags.Contains(NotEOL)) bits |= PCRE_NOTEOL;
  // Set by default, since match_flags_ starts as NotEmpty: a* then finds nothing in "bbb" until
  // the caller clears the flag.
  if (Flags.Contains(NotEmpty)) bits |= PCRE_NOTEMPTY;
  return bits;
}

Exception LengthError(int MaxSubjectLength) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "TDuzeZavId.Replace() - Subject would exceed %d characters",
                MaxSubjectLength);
  return Exception(buffer);
}

}  // namespace

TDuzeZavId::TDuzeZavId(Platform::TComponent* AOwner) : TComponent(AOwner) {
  Pcre::LoadPcreLibrary();
  char_tables_.reset(pcre_maketables());
}

TDuzeZavId::~TDuzeZavId() {
  // Members die in reverse order of declaration, which would release char_tables_ first. Dropping
  // the pattern here keeps it from outliving the tables it was compiled with.
  CleanUp();
}  // the tables go back to PCRE with char_tables_

void TDuzeZavId::CleanUp() {
  compiled_pattern_.reset();
  // offset_vector_ keeps its old numbers; only this zero marks them as stale. The subject and
  // search_start_ stay too, so MatchNext with a new pattern goes on from the same place.
  match_result_ = 0;
}

void TDuzeZavId::SetRegEx(const std::string& Value) {
  if (Value == regex_) return;
  // The text is not checked here: a malformed pattern raises only from Compile, which the next
  // search calls.
  regex_ = Value;
  CleanUp();
}

void TDuzeZavId::SetOptions(TDuzeZavIdOptions Value) {
  if (Value == options_) return;
  options_ = Value;
  // The bits are rebuilt from nothing, so going back to the empty set leaves PCRE_NEWLINE_ANY and
  // not the 0 of a fresh object.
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
  // Reset ahead of the check for an empty RegEx, so that this failure does not report the offset
  // of an earlier one.
  compile_error_offset_ = -1;
  if (regex_.empty())
    throw Exception("TDuzeZavId.Compile() - Please specify a regular expression in RegEx first");
  CleanUp();
  const char* error = nullptr;
  int offset = 0;
  compiled_pattern_.reset(
      pcre_compile(regex_.c_str(), compile_options_, &error, &offset, char_tables_.get()));
  if (!compiled_pattern_) {
    // Stored before the throw, so a handler can read CompileErrorOffset. No pattern is held at
    // this point, so the next search compiles again and raises again.
    compile_error_offset_ = offset;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d", offset);
    throw Exception(std::string("TDuzeZavId.Compile() - Error in regex at offset ") + buffer +
                    ": " + (error ? error : ""));
  }
}

void TDuzeZavId::CheckSubjectLength(std::size_t Length) {
  if (Length > static_cast<std::size_t>(INT_MAX))
    throw Exception("TDuzeZavId.SetSubject() - Subject exceeds 2147483647 characters");
}

void TDuzeZavId::SetSubject(const std::string& Value) {
  CheckSubjectLength(Value.size());
  subject_ = Value;
  // PCRE reads through this pointer, and the assignment above may have moved the characters.
  subject_ref_ = subject_.data();
  search_start_ = 1;
  search_stop_ = static_cast<int>(subject_.size());
  match_result_ = 0;
}

// Returns PCRE's raw result: the highest group set plus one, 0 when the vector was too small, or a
// negative code. PCRE keeps a third of the vector as workspace, so 300 elements hold 100 pairs,
// for groups 0 to 99.
int TDuzeZavId::Exec(int StartOffset) {
  return DuzeZavIdDetail::Search(compiled_pattern_.get(), subject_ref_, search_stop_, StartOffset,
                                 ExecBits(match_flags_), offset_vector_.data(), OffsetVectorSize,
                                 search_limits_);
}

bool TDuzeZavId::AfterSearch(int From) {
  if (match_result_ <= 0) return false;
  // In "Title (1999).avi" the match 1999 comes back as 7 and 11 and becomes 8 and 12. A group that
  // took no part has -1 and -1 and becomes 0 and 0, which SubExpressionText relies on.
  for (int i = 0; i < 2 * match_result_; ++i) offset_vector_[i] += 1;
  // Needs the 1-based positions, so it follows the loop; the handler comes last and sees the
  // finished state.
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
  // An empty match at the end of a 3-byte subject sets search_start_ to 5, and offset 4 lies
  // beyond the text. PCRE would answer with an error, which SearchGaveUp would count as giving up;
  // this way the search ends as an ordinary "no match". Offset 3 is still searched, since an empty
  // match may stand there.
  if (search_start_ - 1 > search_stop_)
    match_result_ = PCRE_ERROR_NOMATCH;
  else
    match_result_ = Exec(search_start_ - 1);
  return AfterSearch(search_start_);
}

bool TDuzeZavId::SearchGaveUp() const {
  return match_result_ < PCRE_ERROR_NOMATCH || match_result_ == 0;
}

// Meant for a result that SearchGaveUp accepts; the default branch would describe even a plain "no
// match" as giving up.
std::string TDuzeZavId::GivenUpReason(int MatchResult) {
  switch (MatchResult) {
    case PCRE_ERROR_MATCHLIMIT:
      return "the search took more steps than the engine allows (match limit)";
    case PCRE_ERROR_RECURSIONLIMIT:
      return "the search went deeper than the engine allows (recursion limit)";
    case PCRE_ERROR_NOMEMORY:
      return "the engine ran out of memory during the search";
    case 0:
      return "the match sets a group numbered above 99, more than a match reports";
    default:
      return "the engine gave up on the search (PCRE error " + std::to_string(MatchResult) + ")";
  }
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
  // This is the highest group that took part, not the number of groups in the pattern: (a)|(b)|(c)
  // on "b" gives 3 - 1 = 2.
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
  // Start 0 is a group that took no part; a length below zero comes from \K in a lookahead.
  if (start < 1 || length <= 0) return std::string();
  return subject_.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}

// Both read the vector as it stands; the clamping only keeps a stale vector (no current match)
// from reading outside Subject.
std::string TDuzeZavId::TextBeforeMatch() const {
  // For 1999 at 8 to 12 in "Title (1999).avi" this takes 7 bytes, "Title ("; TextAfterMatch starts
  // at offset 11 and gives ").avi".
  std::size_t count = offset_vector_[0] > 1 ? static_cast<std::size_t>(offset_vector_[0] - 1) : 0;
  return subject_.substr(0, std::min(count, subject_.size()));
}

std::string TDuzeZavId::TextAfterMatch() const {
  std::size_t from = offset_vector_[1] > 1 ? static_cast<std::size_t>(offset_vector_[1] - 1) : 0;
  return from < subject_.size() ? subject_.substr(from) : std::string();
}

int TDuzeZavId::SubExpressionIndex(const std::string& Name) const {
  // SubExpressionText turns a negative number into an empty text, whereas SubExpressionOffset and
  // SubExpressionLength raise for it.
  return pcre_get_stringnumber(compiled_pattern_.get(), Name.c_str());
}

// --- Replacement templates ---------------------------------------------------------------------

namespace {

// Reads the current match through the object's own accessors, so that a construct that needs a
// match fails with the accessors' message when there is none.
class ObjectMatchSource {
 public:
  explicit ObjectMatchSource(const TDuzeZavId& Re) : re_(Re) {}
  int Count() const { return re_.SubExpressionCount(); }
  // The view points into held_, so it holds only until the next call of Group.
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
  ExpandWithin(std::string::npos, result);
  return result;
}

// The expansion into Result, cut short once it is longer than Limit; false when it does not fit.
// A width ("${1:05}") adds at most MaxSubjectLength + 1 zeros: more could never go into Subject.
bool TDuzeZavId::ExpandWithin(std::size_t Limit, std::string& Result) const {
  // A negative maximum is raised to 0 before the cast, which would otherwise make it huge; adding
  // 1 after the cast keeps INT_MAX from overflowing.
  const std::size_t padCap = static_cast<std::size_t>(std::max(max_subject_length_, 0)) + 1;
  return DuzeZavIdDetail::ExpandTemplate(replacement_, ObjectMatchSource(*this), Result, Limit,
                                         padCap);
}

// --- Replacing in the subject ------------------------------------------------------------------

std::string TDuzeZavId::Replace() {
  RequireMatch();
  const int offset = MatchedOffset();
  // A match that ends before it starts (\K in a lookahead) removes nothing.
  const std::size_t removed = static_cast<std::size_t>(std::max(MatchedLength(), 0));
  const std::size_t limit = static_cast<std::size_t>(std::max(max_subject_length_, 0));
  const std::size_t rest = subject_.size() - removed;  // what stays of Subject
  std::string replaceWith;
  bool fits = true;
  if (on_replace_) {
    replaceWith = ExpandReplacement();  // the handler sees the whole text and may shorten it
    on_replace_(this, replaceWith);
  } else if (rest <= limit) {
    fits = ExpandWithin(limit - rest, replaceWith);
  }
  // rest > limit is tested first because limit - rest would wrap around. With a limit of 20, a
  // 16-byte subject and a 4-byte match, rest is 12 and at most 8 bytes may go in.
  if (rest > limit || !fits || replaceWith.size() > limit - rest)
    throw LengthError(max_subject_length_);
  subject_.replace(static_cast<std::size_t>(offset - 1), removed, replaceWith);
  subject_ref_ = subject_.data();
  // Replacing 1999 by [1999] gives 6 - 4 = 2: search_start_ goes from 12 to 14, still at the
  // closing parenthesis, and search_stop_ from 16 to 18.
  const int delta = static_cast<int>(replaceWith.size()) - static_cast<int>(removed);
  if (replacement_log_) {
    // With a growth of 2 so far, a match now at offset 20 is logged as having stood at 18. The
    // growth is therefore updated only after the entry is made.
    const auto start = static_cast<long long>(offset - 1);
    replacement_log_->push_back(
        {static_cast<std::size_t>(start - replaced_growth_),
         static_cast<std::size_t>(start - replaced_growth_ + static_cast<long long>(removed)),
         static_cast<std::size_t>(start), static_cast<std::size_t>(start) + replaceWith.size()});
    replaced_growth_ += delta;
  }
  search_start_ += delta;
  search_stop_ += delta;
  // The vector describes the old text, so another Replace needs a new search first.
  match_result_ = 0;
  return replaceWith;
}

bool TDuzeZavId::ReplaceAll() {
  if (replacement_log_) replacement_log_->clear();
  replaced_growth_ = 0;
  // Handlers may read and change the object between the steps, so they get the literal
  // replace-then-search loop; so do patterns whose lookbehind the one-pass window may not hold.
  // Otherwise the same result is built in one pass.
  if (on_match_ || on_replace_ || !subject_ref_ || !DuzeZavIdDetail::WindowSeesLookbehind(regex_)) {
    if (!Match()) return false;
    return ReplaceStepByStep();
  }
  // Has to come first, because the one pass is handed the compiled pattern itself.
  if (!IsCompiled()) Compile();
  return ReplaceInOnePass();
}

// Replace, then MatchNext, while MatchNext finds a match. REQUIRES: FoundMatch().
bool TDuzeZavId::ReplaceStepByStep() {
  // Text just inserted is not searched again, since Replace moves search_start_ along with it: a
  // replaced by aa turns "aa" into "aaaa" and stops. If Replace raises midway, the replacements
  // already made stay in Subject.
  do {
    Replace();
  } while (MatchNext());
  return true;
}

bool TDuzeZavId::ReplaceInOnePass() {
  using DuzeZavIdDetail::TOnePassEnd;
  // The values are matched by position, so their order must follow the members of TOnePassObject.
  const DuzeZavIdDetail::TOnePassObject object{
      compiled_pattern_.get(),
      replacement_,
      ExecBits(match_flags_),
      static_cast<std::size_t>(std::max(max_subject_length_, 0)),
      subject_,
      search_start_,
      search_stop_,
      match_result_,
      offset_vector_.data(),
      OffsetVectorSize,
      search_limits_,
      replacement_log_,
      work_,
      spare_};
  TOnePassEnd end = TOnePassEnd::NothingFound;
  try {
    end = DuzeZavIdDetail::ReplaceAllInOnePass(object);
  } catch (...) {
    // The pass works on subject_ itself, so the pointer is renewed even when it throws; a later
    // search would otherwise read through the old one.
    subject_ref_ = subject_.data();
    throw;
  }
  subject_ref_ = subject_.data();
  switch (end) {
    case TOnePassEnd::NothingFound:
      return false;
    case TOnePassEnd::Done:
      return true;
    case TOnePassEnd::TooLong:
      throw LengthError(max_subject_length_);
    case TOnePassEnd::StepByStep:
      // The loop takes over the rewritten subject: its positions go back by what the one pass
      // changed.
      if (replacement_log_ && !replacement_log_->empty()) {
        const TReplacementSpan& last = replacement_log_->back();
        // A last match that ended at 11 and whose text now ends at 13 gives a growth of 2. Without
        // a log Replace does not use the growth, and with an empty one it stays 0.
        replaced_growth_ =
            static_cast<long long>(last.TextEnd) - static_cast<long long>(last.MatchEnd);
      }
      // The loop opens with Replace, so this outcome must leave a current match behind.
      return ReplaceStepByStep();
  }
  return true;
}
