// Where an expression stopped in a subject that it does not match: the expression compiled with
// a callout before each of its items (PCRE_AUTO_CALLOUT), one search through the subject, and
// for each place in the expression the furthest place in the subject where the search got to it.

#include <pcre.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Components/TDuzeZavId/PcreBinding.h"
#include "Platform/AnsiConversion.h"
#include "Tester/ExpressionParts.h"

namespace Explain {

namespace {

// For each byte offset in the expression, the furthest subject offset at which the search
// reached the item there; -1 where it never did.
struct Reached {
  std::vector<long> At;
};

// PCRE's one callout function. Only searches of WhereItStopped hand it their data; every other
// search (and a callout that the expression names itself) goes on as if there were none.
int RecordCallout(pcre_callout_block* Block) {
  if (Block->callout_data == nullptr || Block->callout_number != 255) return 0;
  Reached& reached = *static_cast<Reached*>(Block->callout_data);
  const auto where = static_cast<std::size_t>(Block->pattern_position);
  if (where < reached.At.size())
    reached.At[where] = std::max(reached.At[where], static_cast<long>(Block->current_position));
  return 0;
}

void InstallCallout() {
  static std::once_flag once;
  std::call_once(once, [] { pcre_callout = RecordCallout; });
}

bool PassedOver(const Tree& TheTree, std::string_view Expression, int Index) {
  const Part& part = TheTree.Parts[Index];
  switch (part.Kind) {
    case PartKind::Spacing:
    case PartKind::Comment:
    case PartKind::OptionSetting:
    case PartKind::StartSetting:
    case PartKind::Condition:
    case PartKind::Error:
      return true;
    case PartKind::Quoted: {
      const std::string_view text = Expression.substr(part.Start, part.End - part.Start);
      return text == "\\E" || text == "\\Q\\E";
    }
    default:
      return false;
  }
}

// The parts of Container that the search goes through one after another.
std::vector<int> Sequence(const Tree& TheTree, std::string_view Expression, int Container) {
  std::vector<int> steps;
  for (int child : TheTree.Parts[Container].Children)
    if (!PassedOver(TheTree, Expression, child)) steps.push_back(child);
  return steps;
}

// A group whose parts follow one another (no alternatives), which the answer may look into.
bool LooksInto(const Tree& TheTree, int Index) {
  const Part& part = TheTree.Parts[Index];
  if (part.Kind != PartKind::CapturingGroup && part.Kind != PartKind::NonCapturingGroup &&
      part.Kind != PartKind::OptionGroup && part.Kind != PartKind::AtomicGroup)
    return false;
  return std::none_of(part.Children.begin(), part.Children.end(), [&](int Child) {
    return TheTree.Parts[Child].Kind == PartKind::Alternation;
  });
}

// The furthest subject offset at which the search entered the part: at the first place in its
// span that the search reached at all; -1 when it never entered it.
long Entered(const Part& ThePart, const Reached& Search) {
  const std::size_t end = std::min(ThePart.End, Search.At.size());
  for (std::size_t i = ThePart.Start; i < end; ++i)
    if (Search.At[i] >= 0) return Search.At[i];
  return -1;
}

// The last of Steps that the search entered; -1 for none.
int LastEntered(const Tree& TheTree, const std::vector<int>& Steps, const Reached& Search) {
  for (std::size_t k = Steps.size(); k-- > 0;)
    if (Entered(TheTree.Parts[Steps[k]], Search) >= 0) return static_cast<int>(k);
  return -1;
}

}  // namespace

}  // namespace Explain

namespace Explain {

namespace {

// The search of the expression through Subject with a callout before every item. Gives PCRE's
// result: non-negative for a match, PCRE_ERROR_NOMATCH, or why it gave up.
int SearchWithCallouts(const std::string& Text, const std::string& Subject,
                       const DuzeZavIdDetail::TSearchLimits& Limits, Reached& Search) {
  InstallCallout();
  std::unique_ptr<const unsigned char, Pcre::TRelease> tables(pcre_maketables());
  const char* message = nullptr;
  int offset = 0;
  std::unique_ptr<real_pcre, Pcre::TRelease> compiled(
      pcre_compile(Text.c_str(), PCRE_AUTO_CALLOUT, &message, &offset, tables.get()));
  if (!compiled) return PCRE_ERROR_NULL;
  Search.At.assign(Text.size() + 1, -1);
  int vector[30];
  // Without the start optimizations, the search is tried at every start, so that a subject
  // without some required character still shows how far the expression got.
  return DuzeZavIdDetail::Search(compiled.get(), Subject.data(), static_cast<int>(Subject.size()),
                                 0, PCRE_NO_START_OPTIMIZE, vector, 30, Limits, &Search);
}

// The part that failed: the last part that the search entered, looked into as long as the
// search got past the first part inside it.
int FailedPart(const Tree& TheTree, std::string_view Expression, const Reached& Search,
               bool& FirstOfAll) {
  int container = 0;
  FirstOfAll = true;
  for (;;) {
    const std::vector<int> steps = Sequence(TheTree, Expression, container);
    const int k = LastEntered(TheTree, steps, Search);
    if (k < 0) return -1;
    const int part = steps[k];
    if (k > 0) FirstOfAll = false;
    if (LooksInto(TheTree, part)) {
      const std::vector<int> inner = Sequence(TheTree, Expression, part);
      if (LastEntered(TheTree, inner, Search) > 0) {
        FirstOfAll = false;
        container = part;
        continue;
      }
    }
    return part;
  }
}

std::string Utf8(std::string_view Ansi) {
  return Platform::AnsiToUtf8(Ansi);
}

void Describe(const Tree& TheTree, std::string_view Expression, const std::string& Subject,
              bool FirstOfAll, Stop& Result) {
  for (int up = Result.FailedPart; up >= 0; up = TheTree.Parts[up].Parent)
    if (TheTree.Parts[up].Kind == PartKind::CapturingGroup) {
      Result.Group = TheTree.Parts[up].Group;
      Result.Name = TheTree.Parts[up].Name;
      break;
    }
  const std::string failed =
      "`" + Utf8(Expression.substr(Result.FailedStart, Result.FailedEnd - Result.FailedStart)) +
      "`";
  if (FirstOfAll) {
    Result.Text = failed + " matched nowhere in «" + Utf8(Subject) + "»";
    return;
  }
  Result.Text = "matched up to `" + Utf8(Expression.substr(0, Result.MatchedEnd)) + "`; " + failed +
                " failed at «" + Utf8(std::string_view(Subject).substr(0, Result.Position)) + "▸" +
                Utf8(std::string_view(Subject).substr(Result.Position)) + "»";
}

}  // namespace

Stop WhereItStopped(const Tree& TheTree, std::string_view Expression, const std::string& Subject,
                    const DuzeZavIdDetail::TSearchLimits& Limits) {
  Stop result;
  const std::string text(Expression.substr(0, TheTree.Length));
  if (TheTree.Failed || TheTree.Parts.empty() || Subject.size() > INT_MAX) return result;
  Reached search;
  const int rc = SearchWithCallouts(text, Subject, Limits, search);
  if (rc != PCRE_ERROR_NOMATCH) {
    if (rc < 0 && rc != PCRE_ERROR_NULL) result.Reason = TDuzeZavId::GivenUpReason(rc);
    return result;
  }
  bool firstOfAll = true;
  result.FailedPart = FailedPart(TheTree, text, search, firstOfAll);
  if (result.FailedPart < 0) return result;
  const Part& failed = TheTree.Parts[result.FailedPart];
  result.Found = true;
  result.FailedStart = result.MatchedEnd = failed.Start;
  result.FailedEnd = failed.End;
  result.Position = static_cast<std::size_t>(std::max(0L, Entered(failed, search)));
  Describe(TheTree, text, Subject, firstOfAll, result);
  return result;
}

}  // namespace Explain
