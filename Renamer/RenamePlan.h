#pragma once

// The plan of a rename run: for each path, its new name, "unchanged", or a conflict with its
// reason, and, when nothing conflicts, the ordered renames (steps) that carry it out.
//
//   Rename::Plan plan = Rename::BuildPlan(paths, rewrite);
//   if (plan.Conflicts == 0) Rename::Apply(plan, Rename::NewJournalPath(), {});
//
// Only the last component of a path is rewritten; the folder stays. Folders are compared by
// device and inode, so "a/x" and "./a/y" are known to share a folder. On a file system that does
// not tell names apart by case, names are compared folded, a name given in another case than the
// folder lists it is planned under the listed name (PlanEntry::GivenAs keeps it as given), and a
// rename that changes only the case of a name goes through a temporary name.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Renamer/DriveNames.h"
#include "Renamer/FileIdentity.h"

namespace Rename {

// What the rewriting of one file name gave. NewName is meaningful for Renamed (and is then
// different from the old name); Reason for Failed, LostCharacters and Refused. Refused makes the
// path a conflict for Reason as it is (a list of new names that names it wrongly).
struct NameRewrite {
  enum Kind { Renamed, Unchanged, Failed, LostCharacters, Refused };
  Kind Result = Unchanged;
  std::string NewName;
  std::string Reason;
};

// Rewrites a file name (bytes, as the file system holds them).
using Rewriter = std::function<NameRewrite(const std::string& OldName)>;

// A folder's path, one copy for every entry of the plan in that folder (a plan of a million
// names in one folder holds it once). It reads as the const std::string it holds; a default one
// is empty.
class SharedPath {
 public:
  SharedPath() = default;
  SharedPath(std::string Path)  // NOLINT: a path converts implicitly, as a string would
      : text_(Path.empty() ? nullptr : std::make_shared<const std::string>(std::move(Path))) {}
  SharedPath(const char* Path) : SharedPath(std::string(Path)) {}  // NOLINT: as above

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT: reads as its string
  bool empty() const { return str().empty(); }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }
  char operator[](std::size_t At) const { return str()[At]; }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }

  friend bool operator==(const SharedPath& A, const SharedPath& B) { return A.str() == B.str(); }
  friend bool operator==(const SharedPath& A, const std::string& B) { return A.str() == B; }
  friend bool operator==(const std::string& A, const SharedPath& B) { return A == B.str(); }
  friend bool operator==(const SharedPath& A, const char* B) { return A.str() == B; }
  friend bool operator!=(const SharedPath& A, const SharedPath& B) { return !(A == B); }
  friend bool operator!=(const SharedPath& A, const std::string& B) { return !(A == B); }
  friend bool operator!=(const std::string& A, const SharedPath& B) { return !(A == B); }
  friend bool operator!=(const SharedPath& A, const char* B) { return !(A == B); }
  friend std::string operator+(const SharedPath& A, const std::string& B) { return A.str() + B; }
  friend std::string operator+(const SharedPath& A, const char* B) { return A.str() + B; }
  friend std::string operator+(const SharedPath& A, char B) { return A.str() + B; }
  friend std::ostream& operator<<(std::ostream& Out, const SharedPath& Path) {
    return Out << Path.str();
  }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;
};

struct PlanEntry {
  enum Status { Rename, Unchanged, Conflict };
  // As given; in a folder that does not tell names apart by case, a name given in another case
  // than the folder lists it is replaced by the listed one, and GivenAs keeps the path as given.
  std::string Path;
  std::string GivenAs;  // the path as given when Path differs from it; empty otherwise
  SharedPath Folder;    // the folder's real absolute path, "/" for the root; empty when unknown
  std::string NewName;  // Rename: the new name; Unchanged: OldName(); Conflict: as rewritten
  std::string Reason;   // Conflict: why; Unchanged: "no match" or "same name"
  Status State = Unchanged;
  // The path reaches its folder through a symbolic link: Folder is not where Path seems to be.
  bool ThroughLink = false;
  // The folder's file system does not tell names apart by case ("a" finds "A").
  bool CaseBlind = false;
  // Left out of the run (PlanOptions::LeaveOut, LeaveOutConflicts): Unchanged, NewName is
  // OldName(), and Reason begins with "left out".
  bool LeftOut = false;
  FileId File;  // the file itself (not followed when it is a symbolic link)
  FileId FolderId;
  // The file that the folder finds under NewName before the run; {} when there is none. On a
  // file system that is blind to case it may be the file itself (a case-only rename).
  FileId Occupant;
  // A companion file (PlanOptions::Companions): the index of the entry of the video it follows.
  std::optional<std::size_t> Follows;
  FileStamp Facts{};  // the file's size and modification time

  // The last component of Path (as SplitPath gives it), the name that is renamed. Taken from
  // Path each time, so that a plan of a million paths does not hold every name twice.
  std::string OldName() const;
};

// One rename inside one folder. Entry is the index of the plan entry whose file it moves.
struct Step {
  std::size_t Entry = 0;
  SharedPath Folder;  // the plan entry's, shared by the steps of a folder
  FileId FolderId;
  FileId File;
  std::string From;
  std::string To;
  bool CaseBlind = false;  // the folder does not tell names apart by case
  FileFacts Facts{};       // as the journal records them; Apply takes them from the plan entry
};

struct Plan {
  std::vector<PlanEntry> Entries;
  // In order; empty when anything conflicts. A cycle goes through a temporary name in its
  // folder; folders deeper in the tree come first, so that a renamed folder never moves a path
  // that a later step uses.
  std::vector<Step> Steps;
  std::size_t Renames = 0;
  std::size_t Unchanged = 0;  // the entries left out among them
  std::size_t Conflicts = 0;
  std::size_t LeftOut = 0;
};

// Companion files: when a video is renamed, the files beside it whose names begin with the
// video's name without its extension, followed by a dot, get its new stem and keep their own
// tail ("Film.mkv" -> "Movie.mkv" takes "Film.en.srt" to "Movie.en.srt"). A video is a regular
// file with one of kVideoExtensions; a companion a regular file whose last extension is one of
// kCompanionExtensions. Extensions are compared without regard to ASCII case.
//
// Companions are looked up in the folder's listing, given among the paths or not. Each one the
// paths do not give is an entry of its own after the paths' entries, with Follows set; a
// companion given among the paths keeps its entry: it follows its video when the expression
// gives it the same new name or does not match it, and is a conflict when the expression gives
// it another name. A file belongs to the video with the longest stem that it begins with among
// every video in its folder, renamed or not, and follows it only when that one is renamed.
// Nothing follows a video whose stem stays. A folder is one folder however the paths write it.
inline constexpr const char* kVideoExtensions[] = {"3gp",  "avi", "divx", "flv",  "m2ts", "m4v",
                                                   "mkv",  "mov", "mp4",  "mpeg", "mpg",  "ogv",
                                                   "rmvb", "ts",  "vob",  "webm", "wmv"};
inline constexpr const char* kCompanionExtensions[] = {"ass", "idx", "jpeg", "jpg", "nfo",
                                                       "png", "srt", "ssa",  "sub", "vtt"};

struct PlanOptions {
  bool Companions = false;  // companion files follow their video
  DriveProbe Probe;         // tells a folder's file system; empty: DriveRulesOf
  // Order the steps (Plan::Steps) when nothing conflicts. A plan that is only shown, never
  // applied, can do without them.
  bool Steps = true;
  // Entries left out, by their number in the plan (the paths' entries come first, in the order
  // of the paths; then the companions): each keeps its name, and that name stands for the other
  // entries as a name that exists and stays, so that a chain or a cycle that loses a member is
  // judged again. A companion whose video is left out is left out with it. Empty: none.
  std::vector<bool> LeaveOut;
  // Leave out every entry in conflict, and again every entry that this puts in conflict (in
  // a->b, b->c where b->c conflicts, a->b conflicts once b stays), until no entry that is kept
  // is in conflict. A left-out entry's reason tells its conflict.
  bool LeaveOutConflicts = false;
  // When set, rewrites the name of the path with the given number (its place among the paths)
  // in place of the Rewriter: new names that a list gives path by path.
  std::function<NameRewrite(std::size_t Path, const std::string& OldName)> RewriteEach;
};

// Whether Name is a video's or a companion's name by its extension (not whether it is a file).
bool IsVideoName(const std::string& Name);
bool IsCompanionName(const std::string& Name);

// The name without its last extension: "a.en.srt" gives "a.en", ".mkv" gives ""; a name without
// a dot is its own stem.
std::string NameStem(const std::string& Name);

// Looks at the file system and rewrites every path's name; changes nothing. Each folder is
// opened once, and what the plan knows about it and about its files comes through that open
// folder. When root runs it, a folder reached through a symbolic link that another user owns,
// or through a link in a folder that others can write, is a conflict: they could choose it.
// With Options.Companions, the companion files of each renamed video follow it (see above).
// A new name that the folder's file system cannot hold (a drive made for another system, see
// DriveNames.h) is a conflict that names the character and the file system; Options.Probe
// tells the file system (empty: DriveRulesOf), asked once a device.
Plan BuildPlan(const std::vector<std::string>& Paths, const Rewriter& Rewrite,
               const PlanOptions& Options = {});
// The same, with the paths moved into the plan's entries rather than copied.
Plan BuildPlan(std::vector<std::string>&& Paths, const Rewriter& Rewrite,
               const PlanOptions& Options = {});
// The same with Probe in place of the default options' probe.
Plan BuildPlan(const std::vector<std::string>& Paths, const Rewriter& Rewrite,
               const DriveProbe& Probe);

// A name as a file system that is blind to case compares it: its UTF-8 case-folded (bytes that
// are not UTF-8 stay as they are). Two names are one name there when their folds are equal.
std::string FoldCase(const std::string& Name);

// Splits a path into folder ("." when it has none) and last component; trailing slashes are
// dropped ("a/b/" gives "a" and "b"; "/" gives "/" and "").
void SplitPath(const std::string& Path, std::string& Folder, std::string& Name);
// The same as views into Path.
void SplitPath(std::string_view Path, std::string_view& Folder, std::string_view& Name);

// Why Name cannot be a file name in a folder whose names may be MaxLength bytes long; empty
// when it can.
std::string InvalidNameReason(const std::string& Name, long MaxLength);

}  // namespace Rename
