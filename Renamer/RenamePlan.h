#pragma once

// The plan of a rename run: for each path, its new name, "unchanged", or a conflict with its
// reason, and, when nothing conflicts, the ordered renames (steps) that carry it out.
//
//   Rename::Plan plan = Rename::BuildPlan(paths, rewrite);
//   if (plan.Conflicts == 0) Rename::Apply(plan, Rename::NewJournalPath(), {});
//
// Only the last component of a path is rewritten; the folder stays. Folders are compared by
// device and inode, so "a/x" and "./a/y" are known to share a folder. On a file system that does
// not tell names apart by case, names are compared folded, and a rename that changes only the
// case of a name goes through a temporary name.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Renamer/DriveNames.h"

namespace Rename {

// What the rewriting of one file name gave. NewName is meaningful for Renamed (and is then
// different from the old name); Reason for Failed and LostCharacters.
struct NameRewrite {
  enum Kind { Renamed, Unchanged, Failed, LostCharacters };
  Kind Result = Unchanged;
  std::string NewName;
  std::string Reason;
};

// Rewrites a file name (bytes, as the file system holds them).
using Rewriter = std::function<NameRewrite(const std::string& OldName)>;

struct FileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  friend bool operator==(const FileId& A, const FileId& B) {
    return A.Device == B.Device && A.Inode == B.Inode;
  }
  friend bool operator!=(const FileId& A, const FileId& B) { return !(A == B); }
  friend bool operator<(const FileId& A, const FileId& B) {
    return A.Device != B.Device ? A.Device < B.Device : A.Inode < B.Inode;
  }
};

struct PlanEntry {
  enum Status { Rename, Unchanged, Conflict };
  std::string Path;     // as given
  std::string Folder;   // the folder's real absolute path, "/" for the root; empty when unknown
  std::string OldName;  // the last component of Path
  std::string NewName;  // Rename: the new name; Unchanged: OldName; Conflict: as rewritten
  Status State = Unchanged;
  std::string Reason;  // Conflict: why; Unchanged: "no match" or "same name"
  FileId File;         // the file itself (not followed when it is a symbolic link)
  FileId FolderId;
  // The path reaches its folder through a symbolic link: Folder is not where Path seems to be.
  bool ThroughLink = false;
  // The folder's file system does not tell names apart by case ("a" finds "A").
  bool CaseBlind = false;
  // The file that the folder finds under NewName before the run; {} when there is none. On a
  // file system that is blind to case it may be the file itself (a case-only rename).
  FileId Occupant;
};

// One rename inside one folder. Entry is the index of the plan entry whose file it moves.
struct Step {
  std::size_t Entry = 0;
  std::string Folder;
  FileId FolderId;
  FileId File;
  std::string From;
  std::string To;
  bool CaseBlind = false;  // the folder does not tell names apart by case
};

struct Plan {
  std::vector<PlanEntry> Entries;
  // In order; empty when anything conflicts. A cycle goes through a temporary name in its
  // folder; folders deeper in the tree come first, so that a renamed folder never moves a path
  // that a later step uses.
  std::vector<Step> Steps;
  std::size_t Renames = 0;
  std::size_t Unchanged = 0;
  std::size_t Conflicts = 0;
};

// Looks at the file system and rewrites every path's name; changes nothing. Each folder is
// opened once, and what the plan knows about it and about its files comes through that open
// folder. When root runs it, a folder reached through a symbolic link that another user owns,
// or through a link in a folder that others can write, is a conflict: they could choose it.
// A new name that the folder's file system cannot hold (a drive made for another system, see
// DriveNames.h) is a conflict that names the character and the file system; Probe tells the
// file system (empty: DriveRulesOf), asked once a device.
Plan BuildPlan(const std::vector<std::string>& Paths, const Rewriter& Rewrite,
               const DriveProbe& Probe = {});

// A name as a file system that is blind to case compares it: its UTF-8 case-folded (bytes that
// are not UTF-8 stay as they are). Two names are one name there when their folds are equal.
std::string FoldCase(const std::string& Name);

// Splits a path into folder ("." when it has none) and last component; trailing slashes are
// dropped ("a/b/" gives "a" and "b"; "/" gives "/" and "").
void SplitPath(const std::string& Path, std::string& Folder, std::string& Name);

// Why Name cannot be a file name in a folder whose names may be MaxLength bytes long; empty
// when it can.
std::string InvalidNameReason(const std::string& Name, long MaxLength);

}  // namespace Rename
