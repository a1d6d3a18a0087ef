#include "Renamer/RenamePlan.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Renamer/Companions.h"
#include "Renamer/NameIndex.h"
#include "Renamer/PlanConflicts.h"
#include "Renamer/PlanLook.h"
#include "Renamer/StepOrder.h"

// The plan in phases: the look at the file system, folder by folder, with the companions
// (PlanLook.cpp, Companions.cpp); the conflicts between entries (PlanConflicts.cpp); the counts;
// and the order of the steps (StepOrder.cpp).

namespace Rename {

void SplitPath(std::string_view Path, std::string_view& Folder, std::string_view& Name) {
  std::string_view path = Path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") {
    Folder = path;
    Name = std::string_view();
    return;
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    Folder = ".";
    Name = path;
  } else {
    Folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    Name = path.substr(slash + 1);
  }
}

void SplitPath(const std::string& Path, std::string& Folder, std::string& Name) {
  std::string_view folder;
  std::string_view name;
  SplitPath(std::string_view(Path), folder, name);
  Folder = std::string(folder);
  Name = std::string(name);
}

std::string PlanEntry::OldName() const {
  return std::string(PlanDetail::NameOf(Path));
}

std::string InvalidNameReason(const std::string& Name, long MaxLength) {
  if (Name.empty()) return "the new name is empty";
  if (Name == "." || Name == "..") return "the new name is \"" + Name + "\"";
  if (Name.find('/') != std::string::npos) return "the new name holds a \"/\"";
  if (Name.find('\0') != std::string::npos) return "the new name holds a zero byte";
  if (MaxLength > 0 && Name.size() > static_cast<std::size_t>(MaxLength)) {
    return "the new name is " + std::to_string(Name.size()) +
           " bytes long; the file system allows " + std::to_string(MaxLength);
  }
  return std::string();
}

std::string FoldCase(const std::string& Name) {
  std::string folded;
  folded.reserve(Name.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Name.data());
  const auto length = static_cast<std::int32_t>(Name.size());
  std::int32_t at = 0;
  while (at < length) {
    if (bytes[at] < 0x80) {
      const char c = Name[static_cast<std::size_t>(at++)];
      folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      continue;
    }
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) {  // not UTF-8: the bytes as they are
      folded.append(Name, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
      continue;
    }
    c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    char utf8[U8_MAX_LENGTH];
    std::int32_t written = 0;
    U8_APPEND_UNSAFE(utf8, written, c);
    folded.append(utf8, static_cast<std::size_t>(written));
  }
  return folded;
}

namespace {

using PlanDetail::AddCompanions;
using PlanDetail::FindConflictsBetweenEntries;
using PlanDetail::FolderFacts;
using PlanDetail::HoldCompanionsOfConflicts;
using PlanDetail::LeaveOutCompanions;
using PlanDetail::LeaveOutEntry;
using PlanDetail::LookAtFile;
using PlanDetail::LookAtFolder;
using PlanDetail::Occupied;
using PlanDetail::OrderSteps;
using PlanDetail::ReadListedHashes;
using PlanDetail::SettleGivenCompanions;

using FoldersAsWritten = std::map<std::string, std::vector<std::size_t>, std::less<>>;

// The folders as the paths write them, grouped by what they are (device and inode, following
// links), so that "d" and "./d" are one folder; in the order of the first of each group. A
// folder that cannot be reached is a group of its own.
std::vector<std::vector<const FoldersAsWritten::value_type*>> SameFolders(
    const FoldersAsWritten& Folders) {
  std::vector<std::vector<const FoldersAsWritten::value_type*>> groups;
  std::map<FileId, std::size_t> byIdentity;
  for (const auto& written : Folders) {
    struct stat info {};
    if (stat(written.first.c_str(), &info) == 0) {
      const auto [group, added] =
          byIdentity.emplace(FileId{info.st_dev, info.st_ino}, groups.size());
      if (!added) {
        groups[group->second].push_back(&written);
        continue;
      }
    }
    groups.push_back({&written});
  }
  return groups;
}

using DriveOf = std::function<DriveRules(const FolderFacts&)>;

// Phase 1 for the paths of one folder as they write it (Written): the folder's facts into Facts,
// then each of its entries. With RewriteEach, the entry's number goes along with its name.
void LookAtWrittenFolder(const FoldersAsWritten::value_type& Written, const DriveOf& Drive,
                         const Rewriter& Rewrite, const PlanOptions& Options, Plan& ThePlan,
                         std::vector<Occupied>& OccupiedReasons, FolderFacts& Facts) {
  const std::vector<std::size_t>& members = Written.second;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < members.size() && i < 16; ++i) {
    names.push_back(ThePlan.Entries[members[i]].OldName());
  }
  LookAtFolder(Written.first, names, Drive, Facts);
  ReadListedHashes(Facts, members.size());
  std::size_t current = 0;
  const Rewriter byNumber = [&](const std::string& OldName) {
    return Options.RewriteEach(current, OldName);
  };
  const Rewriter& rewrite = Options.RewriteEach ? byNumber : Rewrite;
  for (std::size_t i : members) {
    current = i;
    LookAtFile(Facts, rewrite, ThePlan.Entries[i], OccupiedReasons[i]);
  }
}

// Phase 1: one entry a path, from what its open folder says about the folder and the file and
// from the rewritten name. Paths are taken folder by folder, each folder opened once. With
// companions, the companions of the renamed videos come after the paths' entries.
// Paths is const when the paths are copied into the entries, and not when they are moved.
template <typename PathList>
void LookAtPaths(PathList& Paths, const Rewriter& Rewrite, Plan& ThePlan,
                 std::vector<Occupied>& OccupiedReasons, const PlanOptions& Options) {
  const DriveProbe& Probe = Options.Probe;
  ThePlan.Entries.resize(Paths.size());
  OccupiedReasons.assign(Paths.size(), Occupied::Free);
  // Folder as given -> entries.
  FoldersAsWritten byFolder;
  std::map<dev_t, DriveRules> drives;  // by device
  for (std::size_t i = 0; i < Paths.size(); ++i) {
    PlanEntry& entry = ThePlan.Entries[i];
    if constexpr (std::is_const_v<PathList>) {
      entry.Path = Paths[i];
    } else {
      entry.Path = std::move(Paths[i]);
    }
    std::string_view folder;
    std::string_view name;
    SplitPath(std::string_view(entry.Path), folder, name);
    entry.NewName = name;
    if (name.empty() || name == "." || name == "..") {
      entry.State = PlanEntry::Conflict;
      entry.Reason = "cannot rename \"" + entry.Path + "\": it names no file inside a folder";
      continue;
    }
    auto members = byFolder.find(folder);
    if (members == byFolder.end()) {
      members = byFolder.emplace(std::string(folder), std::vector<std::size_t>()).first;
    }
    members->second.push_back(i);
  }
  // Moved into the entries: the list itself is of no more use.
  if constexpr (!std::is_const_v<PathList>) std::vector<std::string>().swap(Paths);
  const DriveOf driveOf = [&](const FolderFacts& Facts) {
    const auto [drive, added] = drives.emplace(Facts.Info.st_dev, DriveRules());
    if (added) drive->second = Probe ? Probe(Facts.Fd.Get()) : DriveRulesOf(Facts.Fd.Get());
    return drive->second;
  };
  for (const auto& same : SameFolders(byFolder)) {
    // The companions of one folder are found once, however many ways the paths write it.
    FolderFacts first;
    std::vector<std::size_t> all;
    for (const auto* written : same) {
      FolderFacts facts;
      LookAtWrittenFolder(*written, driveOf, Rewrite, Options, ThePlan, OccupiedReasons, facts);
      all.insert(all.end(), written->second.begin(), written->second.end());
      if (written == same.front()) first = std::move(facts);
    }
    std::sort(all.begin(), all.end());  // in the order of the paths
    if (Options.Companions && first.Fd.Get() >= 0) {
      AddCompanions(first, all, ThePlan, OccupiedReasons);
    }
  }
}

// Phase 2 with entries left out (PlanOptions::LeaveOut, LeaveOutConflicts): those asked for
// first, with their companions; then the conflicts between the others, and, with
// LeaveOutConflicts, again and again without the entries in conflict until none is left. A
// left-out entry is one that stays, so that the passes judge the others against its name.
void FindConflictsLeavingOut(Plan& ThePlan, const std::vector<Occupied>& OccupiedReasons,
                             const PlanOptions& Options) {
  std::vector<PlanEntry>& entries = ThePlan.Entries;
  for (std::size_t i = 0; i < entries.size() && i < Options.LeaveOut.size(); ++i) {
    if (Options.LeaveOut[i]) LeaveOutEntry(entries[i], "left out");
  }
  if (Options.Companions) LeaveOutCompanions(entries);
  for (;;) {
    FindConflictsBetweenEntries(entries, OccupiedReasons);
    if (Options.Companions) HoldCompanionsOfConflicts(entries);
    if (!Options.LeaveOutConflicts) return;
    // Phase 2 only turns entries into conflicts: every other entry is as phase 1 left it, ready
    // to be judged again.
    bool any = false;
    for (PlanEntry& entry : entries) {
      if (entry.State != PlanEntry::Conflict) continue;
      LeaveOutEntry(entry, "left out: " + entry.Reason);
      any = true;
    }
    if (!any) return;
  }
}

// Phase 3: the counts.
void CountEntries(Plan& ThePlan) {
  for (const PlanEntry& entry : ThePlan.Entries) {
    if (entry.LeftOut) ++ThePlan.LeftOut;
    switch (entry.State) {
      case PlanEntry::Rename:
        ++ThePlan.Renames;
        break;
      case PlanEntry::Unchanged:
        ++ThePlan.Unchanged;
        break;
      case PlanEntry::Conflict:
        ++ThePlan.Conflicts;
        break;
    }
  }
}

// Phases 1 to 4, phase 2 with the entries left out when any are (see LookAtPaths for PathList).
template <typename PathList>
Plan BuildPlanOf(PathList& Paths, const Rewriter& Rewrite, const PlanOptions& Options) {
  Plan plan;
  const std::size_t given = Paths.size();
  std::vector<Occupied> occupiedReasons;
  LookAtPaths(Paths, Rewrite, plan, occupiedReasons, Options);
  if (Options.Companions) SettleGivenCompanions(given, plan, occupiedReasons);
  if (Options.LeaveOut.empty() && !Options.LeaveOutConflicts) {
    FindConflictsBetweenEntries(plan.Entries, occupiedReasons);
    if (Options.Companions) HoldCompanionsOfConflicts(plan.Entries);
  } else {
    FindConflictsLeavingOut(plan, occupiedReasons, Options);
  }
  CountEntries(plan);
  if (plan.Conflicts == 0 && Options.Steps) OrderSteps(plan);
  return plan;
}

}  // namespace

Plan BuildPlan(const std::vector<std::string>& Paths, const Rewriter& Rewrite,
               const PlanOptions& Options) {
  return BuildPlanOf(Paths, Rewrite, Options);
}

Plan BuildPlan(std::vector<std::string>&& Paths, const Rewriter& Rewrite,
               const PlanOptions& Options) {
  std::vector<std::string> paths = std::move(Paths);
  return BuildPlanOf(paths, Rewrite, Options);
}

Plan BuildPlan(const std::vector<std::string>& Paths, const Rewriter& Rewrite,
               const DriveProbe& Probe) {
  PlanOptions options;
  options.Probe = Probe;
  return BuildPlan(Paths, Rewrite, options);
}

}  // namespace Rename
