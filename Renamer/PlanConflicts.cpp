#include "Renamer/PlanConflicts.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Renamer/NameIndex.h"

namespace Rename::PlanDetail {

namespace {

std::string OccupiedReason(Occupied What) {
  switch (What) {
    case Occupied::Free:
      break;
    case Occupied::Exists:
      return "the new name exists already";
    case Occupied::ExistsInOtherCase:
      return "the new name exists already, in another case, and this file "
             "system does not tell names apart by case";
  }
  return std::string();
}

// The passes of phase 2 over one plan's entries, in the order that Run takes them.
class ConflictFinder {
 public:
  ConflictFinder(std::vector<PlanEntry>& Entries, const std::vector<Occupied>& OccupiedReasons)
      : entries_(Entries),
        occupiedReasons_(OccupiedReasons),
        keys_(Entries),
        sources_(Entries, keys_, Entries.size()) {}

  void Run() {
    FindGivenTwice();
    // When no new name is the old name of an entry in its folder, no conflict leads to another
    // and the order does not matter: the common case of new names that nothing in the plan
    // holds.
    if (!AnyChained()) {
      FindSameNewNames();
      FindOccupied();
      return;
    }
    SortTargets();
    FindChainedNewNames();
    FindBlocked();
  }

 private:
  // A file given twice: both of its entries are conflicts. Fills sources_ with every entry
  // whose file exists, the first of each file.
  void FindGivenTwice() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      PlanEntry& entry = entries_[i];
      if (entry.File == FileId{}) continue;
      const std::size_t found = sources_.AddFirst(i);
      if (found == IndexTable::kNone) continue;
      PlanEntry& first = entries_[found];
      // A left-out entry stays out; the other one of the pair is a conflict all the same.
      if (!entry.LeftOut) {
        entry.State = PlanEntry::Conflict;
        entry.Reason = "the file is given twice (also as \"" + first.Path + "\")";
      }
      if (!first.LeftOut) {
        first.State = PlanEntry::Conflict;
        first.Reason = "the file is given twice (also as \"" + entry.Path + "\")";
      }
    }
  }

  // Whether the new name of a rename is the old name of an entry in its folder.
  bool AnyChained() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].State == PlanEntry::Rename &&
          sources_.Find(entries_[i].FolderId, keys_.New(i)) != IndexTable::kNone) {
        return true;
      }
    }
    return false;
  }

  // "\"Other\" gets the same new name" for Entry.
  void MarkSameNewName(std::size_t Entry, std::size_t Other) {
    PlanEntry& entry = entries_[Entry];
    const PlanEntry& other = entries_[Other];
    entry.State = PlanEntry::Conflict;
    entry.Reason = "\"" + other.Path + "\" gets the same new name";
    if (other.NewName != entry.NewName) {
      entry.Reason += " but for case, which this file system does not tell apart";
    }
  }

  // What stands at the new name of Entry, as the conflict of Entry.
  void MarkOccupied(std::size_t Entry) {
    entries_[Entry].State = PlanEntry::Conflict;
    entries_[Entry].Reason = OccupiedReason(occupiedReasons_[Entry]);
  }

  // Without chains: each entry whose new name an earlier one has names the first one; the first
  // one names the second.
  void FindSameNewNames() {
    IndexTable byNewName(entries_.size());
    std::unordered_map<std::size_t, std::size_t> secondOf;  // first entry of a new name -> second
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].State != PlanEntry::Rename) continue;
      const FileId& folder = entries_[i].FolderId;
      const std::string_view name = keys_.New(i);
      const std::size_t hash = KeyHash(folder, name);
      const std::size_t first = byNewName.Find(hash, [&](std::size_t Other) {
        return entries_[Other].FolderId == folder && keys_.New(Other) == name;
      });
      if (first == IndexTable::kNone) {
        byNewName.Insert(hash, i);
        continue;
      }
      secondOf.try_emplace(first, i);
      MarkSameNewName(i, first);
    }
    for (const auto& [first, second] : secondOf) MarkSameNewName(first, second);
  }

  // Without chains: a new name that exists already, since nothing renames it away.
  void FindOccupied() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].State == PlanEntry::Rename && entries_[i].Occupant != FileId{}) {
        MarkOccupied(i);
      }
    }
  }

  // The renames by folder and new name into targets_; one new name's entries side by side, in
  // plan order.
  void SortTargets() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].State == PlanEntry::Rename) targets_.push_back(i);
    }
    std::sort(targets_.begin(), targets_.end(), [&](std::size_t A, std::size_t B) {
      if (entries_[A].FolderId != entries_[B].FolderId) {
        return entries_[A].FolderId < entries_[B].FolderId;
      }
      const int order = keys_.New(A).compare(keys_.New(B));
      return order != 0 ? order < 0 : A < B;
    });
  }

  // The end of the group of targets_ with the new name of targets_[First]: one past its last.
  std::size_t GroupEnd(std::size_t First) {
    const std::size_t entry = targets_[First];
    std::size_t last = First + 1;
    while (last < targets_.size() &&
           entries_[targets_[last]].FolderId == entries_[entry].FolderId &&
           keys_.New(targets_[last]) == keys_.New(entry)) {
      ++last;
    }
    return last;
  }

  // With chains, in the order of targets_: the entries of one new name name each other (the
  // first one the second), and a new name that exists already is a conflict unless the file
  // that holds it is renamed away, as far as the groups before have left it to be.
  void FindChainedNewNames() {
    for (std::size_t first = 0, last = 0; first < targets_.size(); first = last) {
      last = GroupEnd(first);
      if (last - first > 1) {
        for (std::size_t at = first; at < last; ++at) {
          const std::size_t i = targets_[at];
          MarkSameNewName(i, targets_[i == targets_[first] ? first + 1 : first]);
        }
        continue;
      }
      const std::size_t i = targets_[first];
      const std::size_t source = sources_.Find(entries_[i].FolderId, keys_.New(i));
      const bool renamedAway =
          source != IndexTable::kNone && entries_[source].State == PlanEntry::Rename;
      if (!renamedAway && entries_[i].Occupant != FileId{}) MarkOccupied(i);
    }
  }

  // A file whose name another file is to take, but which itself cannot move, blocks that one.
  void FindBlocked() {
    for (std::size_t first = 0; first < targets_.size(); first = GroupEnd(first)) {
      const std::size_t i = targets_[first];
      PlanEntry& entry = entries_[i];
      if (entry.State != PlanEntry::Rename) continue;
      const std::size_t source = sources_.Find(entry.FolderId, keys_.New(i));
      if (source != IndexTable::kNone && entries_[source].State == PlanEntry::Conflict) {
        entry.State = PlanEntry::Conflict;
        entry.Reason =
            "the new name is taken by \"" + entries_[source].Path + "\", which cannot be renamed";
      }
    }
  }

  std::vector<PlanEntry>& entries_;
  const std::vector<Occupied>& occupiedReasons_;
  NameKeys keys_;
  OldNameIndex sources_;  // every entry whose file exists, by folder and old name
  std::vector<std::size_t> targets_;
};

}  // namespace

void LeaveOutEntry(PlanEntry& Entry, std::string Reason) {
  Entry.State = PlanEntry::Unchanged;
  Entry.LeftOut = true;
  Entry.NewName = Entry.OldName();
  Entry.Reason = std::move(Reason);
}

void FindConflictsBetweenEntries(std::vector<PlanEntry>& Entries,
                                 const std::vector<Occupied>& OccupiedReasons) {
  ConflictFinder(Entries, OccupiedReasons).Run();
}

}  // namespace Rename::PlanDetail
