#pragma once

// Inside the plan, not for its callers: the plan's look at the file system (phase 1). A folder
// is opened once, and what the plan knows about it and about its files comes through that open
// folder.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/FileDescriptor.h"
#include "Renamer/DriveNames.h"
#include "Renamer/RenamePlan.h"

namespace Rename::PlanDetail {

// What the plan knows about one folder. It comes through one open descriptor, so that every
// fact is about the same folder, whatever is swapped meanwhile along the path that names it.
struct FolderFacts {
  Platform::FileDescriptor Fd;  // O_PATH; -1 when the folder could not be reached
  int OpenError = 0;            // errno when it could not
  std::string Problem;          // a reason that makes every rename in it a conflict
  struct stat Info {};
  SharedPath Real;  // the real absolute path; empty when unknown
  bool ThroughLink = false;
  long MaxName = NAME_MAX;
  std::string CannotRename;  // read-only, immutable, no permission to write: empty when none
  uid_t User = geteuid();
  bool CaseBlind = false;
  bool Listed = false;       // Names holds the folder's listing
  bool ListingRead = false;  // and the whole listing could be read
  std::unordered_set<std::string> Names;
  // Case-blind: the listed names by their fold (FoldCase), made from Names when a name is given
  // in another case than the folder lists it.
  std::unordered_map<std::string, std::string> NamesByFold;
  DriveRules Drive;  // the names its file system refuses
  // The hashes of the names that the folder lists (ReadListedHashes), an open-addressing table
  // with 0 for an empty slot; empty when not read. A name whose hash is not there is not in the
  // folder, so that a new name needs no lookup of its own to be known free.
  std::vector<std::uint64_t> ListedHashes;
  std::string OldName;  // LookAtFile's copy of the name it looks at, kept for its room
};

// What stands at an entry's new name before the run, kept until the conflicts between entries
// are known: the conflict to report when that file is not renamed away.
enum class Occupied : unsigned char { Free, Exists, ExistsInOtherCase };

// The folder-level facts, each asked once of the open folder. DriveOf tells the rules of its
// file system (FolderFacts::Drive). Names are a few of the names that the paths give in it, to
// ask whether it tells names apart by case (FolderIgnoresCase).
void LookAtFolder(const std::string& Folder, const std::vector<std::string>& Names,
                  const std::function<DriveRules(const FolderFacts&)>& DriveOf, FolderFacts& Facts);

// Whether the open folder does not tell names apart by case: told by its file system where that
// never does (Facts.Drive: FAT, exFAT and SMB, also through FUSE), else asked of the folder
// itself with one of Names in flipped ASCII case; a folder where none of them has an ASCII
// letter tells case apart. The plan's one answer, which each step carries to the apply
// (Step::CaseBlind).
bool FolderIgnoresCase(FolderFacts& Facts, const std::vector<std::string>& Names);

// Path with its last component replaced by Name: the path of a file beside it.
std::string PathBeside(const std::string& Path, const std::string& Name);

// Reads the hashes of the names that the folder lists into Facts.ListedHashes when that saves
// a lookup for each of the Paths paths in it (see FolderFacts::ListedHashes).
void ReadListedHashes(FolderFacts& Facts, std::size_t Paths);

// Whether the folder lists Name byte for byte (read once, then kept in Facts.Names).
bool FolderListsName(FolderFacts& Facts, const std::string& Name);

// Whether the open folder holds Name as a regular file (a link is not followed).
bool IsRegularFile(const FolderFacts& Facts, const std::string& Name);

// Phase 1, for one path whose folder is open: the file's facts, the rewritten name and what
// stands in the way of the rename. Occupant receives what stands at the new name when the new
// name is taken and not renamed away.
void LookAtFile(FolderFacts& Facts, const Rewriter& Rewrite, PlanEntry& Entry, Occupied& Occupant);

}  // namespace Rename::PlanDetail
