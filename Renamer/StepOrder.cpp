#include "Renamer/StepOrder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Renamer/NameIndex.h"

namespace Rename::PlanDetail {

namespace {

std::string TemporaryName(std::size_t Number) {
  return ".kelmo-rename-" + std::to_string(getpid()) + "-" + std::to_string(Number) + ".tmp";
}

bool Exists(const std::string& Folder, const std::string& Name) {
  struct stat info {};
  return fstatat(AT_FDCWD, (Folder + "/" + Name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::size_t Depth(const std::string& Folder) {
  return static_cast<std::size_t>(std::count(Folder.begin(), Folder.end(), '/'));
}

std::size_t NameHash(std::string_view Key) {
  return std::hash<std::string_view>{}(Key);
}

// The steps of one folder: renames as chains (the end of each chain first) and cycles (one
// member out of the way to a temporary name, the rest as a chain, then the temporary name in).
// Names are compared as the folder compares them, so on a file system that is blind to case a
// rename that changes only the case is a cycle of one: through a temporary name. The members'
// old names are distinct, and so are their new names (the conflicts saw to that).
class FolderSteps {
 public:
  FolderSteps(const std::vector<std::size_t>& Members, const std::vector<PlanEntry>& Entries,
              NameKeys& Keys, std::vector<Step>& Steps)
      : members_(Members),
        entries_(Entries),
        keys_(Keys),
        steps_(Steps),
        bySource_(Members.size()),
        byTarget_(Members.size()),
        done_(Members.size(), false) {
    for (std::size_t m = 0; m < members_.size(); ++m) {
      bySource_.Insert(NameHash(OldKey(m)), m);
      byTarget_.Insert(NameHash(NewKey(m)), m);
    }
  }

  // Chains start at a source that no other member renames into.
  void TakeChains() {
    std::vector<std::size_t> chain;
    for (std::size_t start = 0; start < members_.size(); ++start) {
      if (Target(OldKey(start)) != IndexTable::kNone) continue;
      chain.clear();
      for (std::size_t m = start; m != IndexTable::kNone; m = Source(NewKey(m))) chain.push_back(m);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) TakeRename(*it);
    }
  }

  // What is left are cycles. A temporary name is one that no member has, old or new.
  void TakeCycles(std::size_t& TemporaryCount) {
    const bool blind = entries_[members_.front()].CaseBlind;
    for (std::size_t start = 0; start < members_.size(); ++start) {
      if (done_[start]) continue;
      const PlanEntry& first = entries_[members_[start]];
      std::string temporary;
      std::string temporaryKey;
      do {
        temporary = TemporaryName(++TemporaryCount);
        temporaryKey = blind ? FoldCase(temporary) : temporary;
      } while (Source(temporaryKey) != IndexTable::kNone ||
               Target(temporaryKey) != IndexTable::kNone || Exists(first.Folder, temporary));
      MakeStep(start, first.OldName(), temporary);
      done_[start] = true;
      // start's old name is free now: the member that renames into it goes next, and so on back.
      for (std::size_t m = Target(OldKey(start)); m != IndexTable::kNone && m != start;
           m = Target(OldKey(m))) {
        TakeRename(m);
      }
      MakeStep(start, temporary, first.NewName);
    }
  }

 private:
  std::string_view OldKey(std::size_t M) { return keys_.Old(members_[M]); }
  std::string_view NewKey(std::size_t M) { return keys_.New(members_[M]); }

  // The member whose old (new) name is Key; IndexTable::kNone when there is none.
  std::size_t Source(std::string_view Key) {
    return bySource_.Find(NameHash(Key), [&](std::size_t M) { return OldKey(M) == Key; });
  }
  std::size_t Target(std::string_view Key) {
    return byTarget_.Find(NameHash(Key), [&](std::size_t M) { return NewKey(M) == Key; });
  }

  void MakeStep(std::size_t M, std::string From, std::string To) {
    const PlanEntry& entry = entries_[members_[M]];
    steps_.push_back(Step{members_[M], entry.Folder, entry.FolderId, entry.File, std::move(From),
                          std::move(To), entry.CaseBlind});
  }

  void TakeRename(std::size_t M) {
    MakeStep(M, entries_[members_[M]].OldName(), entries_[members_[M]].NewName);
    done_[M] = true;
  }

  const std::vector<std::size_t>& members_;
  const std::vector<PlanEntry>& entries_;
  NameKeys& keys_;
  std::vector<Step>& steps_;
  IndexTable bySource_;  // old name -> position in members_
  IndexTable byTarget_;  // new name -> position in members_
  std::vector<bool> done_;
};

}  // namespace

void OrderSteps(Plan& ThePlan) {
  std::map<FileId, std::vector<std::size_t>> byFolder;
  for (std::size_t i = 0; i < ThePlan.Entries.size(); ++i) {
    const PlanEntry& entry = ThePlan.Entries[i];
    if (entry.State == PlanEntry::Rename) byFolder[entry.FolderId].push_back(i);
  }
  std::vector<FileId> folders;
  for (const auto& [folder, members] : byFolder) folders.push_back(folder);
  std::stable_sort(folders.begin(), folders.end(), [&](const FileId& A, const FileId& B) {
    return Depth(ThePlan.Entries[byFolder[A][0]].Folder) >
           Depth(ThePlan.Entries[byFolder[B][0]].Folder);
  });
  NameKeys keys(ThePlan.Entries);
  std::size_t temporaryCount = 0;
  ThePlan.Steps.reserve(ThePlan.Renames);
  for (const FileId& folder : folders) {
    FolderSteps steps(byFolder[folder], ThePlan.Entries, keys, ThePlan.Steps);
    steps.TakeChains();
    steps.TakeCycles(temporaryCount);
  }
}

}  // namespace Rename::PlanDetail
