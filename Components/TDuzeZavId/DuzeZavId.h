#pragma once

// TDuzeZavId: a regular-expression object over the 8-bit PCRE library.
//
//   TDuzeZavId re(nullptr);
//   re.SetRegEx("(?P<year>\\d{4})");
//   re.SetSubject("Title (1999).avi");
//   if (re.Match()) {
//     std::string year = re.SubExpressionText(re.SubExpressionIndex("year"));  // "1999"
//   }
//   re.SetReplacement("[$1]");
//   re.ReplaceAll();  // re.Subject() == "Title ([1999]).avi"
//
// Texts are 8-bit strings in the system's ANSI code page; any byte may occur, NUL included.
// Positions are 1-based byte positions. The pattern is compiled on demand and kept until RegEx
// or Options change. A search that PCRE cannot carry out counts as "no match" and leaves PCRE's
// code in MatchResult; it never raises.
//
// Failures: an operation that cannot be carried out raises Platform::Exception (compile errors,
// the subject growing past MaxSubjectLength); a broken precondition raises
// Platform::EAssertionFailed whose message begins "REQUIRE: ".
//
// Searches and the stack: PCRE's matcher recurses on the machine stack. Every search may go
// 250,000 levels deep (DuzeZavIdDetail::kRecursionBound; «(a|b)*» takes two levels a
// character) and no deeper: a search that needs more ends as a failed search with MatchResult ==
// PCRE_ERROR_RECURSIONLIMIT (-21) instead of overflowing the stack. The result does not depend
// on the calling thread: a search runs on the caller's stack as far as it reaches, and one that
// needs more stack than the caller has left (a thread-pool thread with a small stack, say) runs
// again on a thread of its own with a stack for the whole bound, while the caller waits (should
// no thread be had, the search ends as the caller's stack ended it). Only PCRE runs there;
// handlers always run on the caller's thread. A caller that knows its searches run deep saves
// that second run by calling from a large stack (Platform::RunWithStack with
// Platform::EngineStackSize).
//
// Subjects: at most 2,147,483,647 bytes, since positions are 32-bit; SetSubject rejects a
// longer one.
//
// Not thread-safe: one object is used from one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Components/TDuzeZavId/CaseHelpers.h"
#include "Components/TDuzeZavId/EngineSearch.h"
#include "Components/TDuzeZavId/PcreBinding.h"
#include "Platform/Component.h"
#include "Platform/Exceptions.h"

struct real_pcre;  // PCRE's compiled pattern; opaque here so that users need no PCRE headers

// A small set of up to eight enumeration elements, element k at bit k; built from a braced list.
template <typename E>
class TSmallSet {
 public:
  constexpr TSmallSet() = default;
  constexpr TSmallSet(std::initializer_list<E> Elements) {
    for (E e : Elements) bits_ |= Bit(e);
  }
  constexpr bool Contains(E Element) const { return (bits_ & Bit(Element)) != 0; }
  constexpr TSmallSet& Include(E Element) {
    bits_ |= Bit(Element);
    return *this;
  }
  constexpr TSmallSet& Exclude(E Element) {
    bits_ &= static_cast<std::uint8_t>(~Bit(Element));
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint8_t Bits() const { return bits_; }
  friend constexpr bool operator==(TSmallSet a, TSmallSet b) { return a.bits_ == b.bits_; }
  friend constexpr bool operator!=(TSmallSet a, TSmallSet b) { return a.bits_ != b.bits_; }

 private:
  static constexpr std::uint8_t Bit(E e) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(e));
  }
  std::uint8_t bits_ = 0;
};

enum TDuzeZavIdOption {
  preCaseLess,
  preMultiLine,
  preSingleLine,
  preExtended,
  preAnchored,
  preUnGreedy,
  preNoAutoCapture
};
using TDuzeZavIdOptions = TSmallSet<TDuzeZavIdOption>;

enum TMatchFlag { NotBOL, NotEOL, NotEmpty };
using TMatchFlags = TSmallSet<TMatchFlag>;

using TSearchLimits = DuzeZavIdDetail::TSearchLimits;

// One replacement that ReplaceAll made, in 0-based byte offsets: where the match stood in the
// subject as it was when ReplaceAll began, and where the text that replaced it stands in the
// rewritten Subject.
struct TReplacementSpan {
  std::size_t MatchStart;
  std::size_t MatchEnd;
  std::size_t TextStart;
  std::size_t TextEnd;
};

using TNotifyEvent = std::function<void(Platform::TObject* Sender)>;
using TDuzeZavIdReplaceEvent =
    std::function<void(Platform::TObject* Sender, std::string& ReplaceWith)>;

class TDuzeZavId : public Platform::TComponent {
 public:
  static constexpr int OffsetVectorSize = 300;

  explicit TDuzeZavId(Platform::TComponent* AOwner);
  ~TDuzeZavId() override;

  // --- Published properties ---------------------------------------------------------------
  const std::string& RegEx() const { return regex_; }
  // Setting a different text drops the compiled pattern and the current match; the same text
  // keeps both.
  void SetRegEx(const std::string& Value);

  TDuzeZavIdOptions Options() const { return options_; }
  // Setting a different set recomputes the compile bits (always with PCRE_NEWLINE_ANY) and drops
  // the compiled pattern. A fresh object compiles with option bits 0 until the set first changes.
  void SetOptions(TDuzeZavIdOptions Value);

  const std::string& Replacement() const { return replacement_; }
  void SetReplacement(const std::string& Value) { replacement_ = Value; }

  const TNotifyEvent& OnMatch() const { return on_match_; }
  void SetOnMatch(TNotifyEvent Handler) { on_match_ = std::move(Handler); }

  const TDuzeZavIdReplaceEvent& OnReplace() const { return on_replace_; }
  void SetOnReplace(TDuzeZavIdReplaceEvent Handler) { on_replace_ = std::move(Handler); }

  // --- Other settings ---------------------------------------------------------------------
  TMatchFlags MatchFlags() const { return match_flags_; }
  void SetMatchFlags(TMatchFlags Value) { match_flags_ = Value; }

  // The longest Subject that Replace may produce; default: the longest text that 32-bit
  // positions allow. Replace raises "TDuzeZavId.Replace() - Subject would exceed %d characters"
  // before changing anything when its result would be longer. Without an OnReplace handler the
  // expansion stops as soon as the result must be longer, so a template that multiplies the
  // subject costs memory in proportion to the limit and the subject; a handler is given the
  // whole expansion, since it may shorten it.
  int MaxSubjectLength() const { return max_subject_length_; }
  void SetMaxSubjectLength(int Value) { max_subject_length_ = Value; }

  // How far each search may go before PCRE gives up on it (MatchResult PCRE_ERROR_MATCHLIMIT or
  // PCRE_ERROR_RECURSIONLIMIT); default DuzeZavIdDetail::DefaultSearchLimits(). A deeper bound
  // needs a larger stack: a search that goes deeper than the caller's stack carries runs on a
  // thread of its own whose stack holds the bound.
  TSearchLimits SearchLimits() const { return search_limits_; }
  void SetSearchLimits(TSearchLimits Value) { search_limits_ = Value; }

  // When set, Replace and ReplaceAll record each replacement that they make in *Log, in the
  // order made; ReplaceAll clears it first. Null (the default) records nothing.
  void SetReplacementLog(std::vector<TReplacementSpan>* Log) { replacement_log_ = Log; }

  // --- State ------------------------------------------------------------------------------
  const std::string& Subject() const { return subject_; }
  int SearchStart() const { return search_start_; }
  int SearchStop() const { return search_stop_; }
  int MatchResult() const { return match_result_; }
  bool IsCompiled() const { return compiled_pattern_ != nullptr; }
  int CompileOptions() const { return compile_options_; }
  const std::array<int, OffsetVectorSize>& OffsetVector() const { return offset_vector_; }

  // --- Compiling and searching ------------------------------------------------------------
  // Compiles RegEx now. Raises "TDuzeZavId.Compile() - Please specify a regular expression in
  // RegEx first" for an empty RegEx, and "TDuzeZavId.Compile() - Error in regex at offset %d: %s"
  // (PCRE's 0-based offset and reason) for a pattern that PCRE rejects.
  void Compile();
  // The offset of that last compile error in RegEx; -1 when the last Compile did not fail on
  // the pattern (it compiled, or RegEx was empty).
  int CompileErrorOffset() const { return compile_error_offset_; }

  // Makes Value the subject, to be searched whole from position 1; no match is current after.
  // Raises "TDuzeZavId.SetSubject() - Subject exceeds 2147483647 characters", before anything
  // changes, for a longer Value (CheckSubjectLength).
  void SetSubject(const std::string& Value);
  // Raises SetSubject's error when a subject of Length bytes is too long; does nothing else.
  static void CheckSubjectLength(std::size_t Length);

  // Searches from position 1; true when a match was found (it becomes the current match,
  // SearchStart moves past it, OnMatch fires). Compiles first when needed.
  bool Match();
  // As Match, but from SearchStart. The text before SearchStart stays visible to lookbehind.
  bool MatchNext();

  bool FoundMatch() const { return match_result_ > 0; }

  // Whether the last search gave no answer although it was carried out: PCRE gave up on it
  // (MatchResult negative and not "no match": match limit, recursion limit, memory), or the
  // match set a group numbered above 99, which PCRE reports as 0. Match and ReplaceAll count
  // either as "no (more) matches"; a caller that shows the result should not. Meaningful right
  // after Match, MatchNext or ReplaceAll.
  bool SearchGaveUp() const;
  // What such a MatchResult means to the person who typed the expression: "the search took more
  // steps than the engine allows (match limit)", and so on; a code without a text of its own is
  // named by its number.
  static std::string GivenUpReason(int MatchResult);

  // --- The current match (REQUIRES: FoundMatch()) -------------------------------------------
  int SubExpressionCount() const;
  int SubExpressionOffset(int Index) const;  // REQUIRES: 0 <= Index <= SubExpressionCount()
  int SubExpressionLength(int Index) const;  // REQUIRES: 0 <= Index <= SubExpressionCount()
  // Empty for a group that took no part and for an Index outside 0..SubExpressionCount().
  std::string SubExpressionText(int Index) const;
  int MatchedOffset() const { return SubExpressionOffset(0); }
  int MatchedLength() const { return SubExpressionLength(0); }
  // The text before and after the current match (no precondition; meaningful only while a
  // match is current).
  std::string TextBeforeMatch() const;
  std::string TextAfterMatch() const;

  // The number of the named group of the compiled pattern; negative when the pattern has no
  // group of that name or nothing is compiled. Does not compile.
  int SubExpressionIndex(const std::string& Name) const;

  // --- Replacing ----------------------------------------------------------------------------
  // Expands Replacement for the current match ($1, ${name}, \U1, $_, ...). Changes nothing.
  // A number with a width, "${1:03}" or "${name:03}", is the group's digits padded with zeros to
  // at least 3 digits, or without their leading zeros ("${1:01}"); a group that is not all
  // digits is written as it is. A width adds at most MaxSubjectLength + 1 zeros: such a text
  // never fits, and Replace fails with its length error as for any result too long (without a
  // handler it does so before writing the zeros).
  std::string ExpandReplacement() const;
  // Replaces the current match in Subject by the expanded template (after OnReplace had its
  // say), shifts the search window, drops the match and returns the text that went in.
  // A match that ends before it starts (\K in a lookahead) removes nothing: the text goes in
  // at its start, and the window shifts by the length of that text.
  // REQUIRES: FoundMatch().
  std::string Replace();
  // Replaces every match from the start of Subject; false when the first search found nothing.
  // Without handlers the result is built in one pass, which leaves exactly the state of
  // Replace and MatchNext in a loop.
  bool ReplaceAll();

 protected:
  // Drops the compiled pattern and the current match.
  void CleanUp();

 private:
  void RequireMatch() const;
  void RequireIndex(int Index) const;
  int Exec(int StartOffset);
  bool AfterSearch(int From);
  bool ExpandWithin(std::size_t Limit, std::string& Result) const;
  bool ReplaceInOnePass();
  bool ReplaceStepByStep();

  TDuzeZavIdOptions options_;
  TMatchFlags match_flags_{NotEmpty};
  std::string regex_;
  std::string replacement_;
  std::string subject_;
  int search_start_ = 0;
  int search_stop_ = 0;
  TNotifyEvent on_match_;
  TDuzeZavIdReplaceEvent on_replace_;
  std::array<int, OffsetVectorSize> offset_vector_{};
  int match_result_ = 0;
  int compile_options_ = 0;
  std::unique_ptr<real_pcre, Pcre::TRelease> compiled_pattern_;
  std::unique_ptr<const unsigned char, Pcre::TRelease> char_tables_;
  const char* subject_ref_ = nullptr;  // the characters handed to PCRE; null before SetSubject
  int max_subject_length_ = INT32_MAX;
  int compile_error_offset_ = -1;
  TSearchLimits search_limits_ = DuzeZavIdDetail::DefaultSearchLimits();
  std::vector<TReplacementSpan>* replacement_log_ = nullptr;
  // Text added by ReplaceAll so far, less text removed: takes a position in the rewritten
  // Subject back to the subject as it was.
  long long replaced_growth_ = 0;
  // Working storage of the one-pass ReplaceAll, kept between calls.
  std::string work_;
  std::string spare_;
};
