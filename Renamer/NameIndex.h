#pragma once

// Inside the plan, not for its callers: the names of the plan's entries as their folders compare
// them, and flat hash tables of entry numbers that find an entry by folder and name without a
// copy of the name (a plan of a million names holds each name once).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Renamer/RenamePlan.h"

namespace Rename::PlanDetail {

// The last component of a path, as SplitPath gives it.
inline std::string_view NameOf(std::string_view Path) {
  std::string_view folder;
  std::string_view name;
  SplitPath(Path, folder, name);
  return name;
}

// The names of the plan's entries as their folders compare them, as views: the name itself
// where the folder tells case apart, its fold (made once, kept here) where it does not. The
// entries' names must not change while the views are in use.
class NameKeys {
 public:
  explicit NameKeys(const std::vector<PlanEntry>& Entries) : entries_(Entries) {}
  std::string_view Old(std::size_t Entry) { return Key(Entry, false); }
  std::string_view New(std::size_t Entry) { return Key(Entry, true); }

 private:
  std::string_view Key(std::size_t Entry, bool NewName) {
    const PlanEntry& entry = entries_[Entry];
    const std::string_view name = NewName ? std::string_view(entry.NewName) : NameOf(entry.Path);
    if (!entry.CaseBlind) return name;
    const auto [it, added] = folded_.try_emplace(Entry * 2 + (NewName ? 1 : 0));
    if (added) it->second = FoldCase(std::string(name));
    return it->second;
  }

  const std::vector<PlanEntry>& entries_;
  std::unordered_map<std::size_t, std::string> folded_;
};

inline std::size_t KeyHash(const FileId& Folder, std::string_view Name) {
  std::size_t hash = std::hash<std::string_view>{}(Name);
  hash ^= static_cast<std::size_t>(Folder.Inode) * 0x9E3779B97F4A7C15ULL;
  hash ^= static_cast<std::size_t>(Folder.Device) * 0xFF51AFD7ED558CCDULL;
  return hash;
}

// Numbers (entry indices, positions; fewer than 2^32 - 1) under a hash, for lookups by a key
// that the caller compares: open addressing, so that a table of a million names holds no copy
// of a name and takes 8 bytes a slot.
class IndexTable {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;

  explicit IndexTable(std::size_t Expected) {
    std::size_t capacity = 16;
    while (capacity < Expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
  }

  void Insert(std::size_t Hash, std::size_t Number) {
    std::size_t at = Hash & (slots_.size() - 1);
    while (slots_[at].Number != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = Slot{static_cast<std::uint32_t>(Number + 1), static_cast<std::uint32_t>(Hash)};
  }

  // The first number inserted under Hash that Same accepts; kNone when there is none.
  template <typename Predicate>
  std::size_t Find(std::size_t Hash, Predicate&& Same) const {
    for (std::size_t at = Hash & (slots_.size() - 1); slots_[at].Number != 0;
         at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].Hash == static_cast<std::uint32_t>(Hash) && Same(slots_[at].Number - 1)) {
        return slots_[at].Number - 1;
      }
    }
    return kNone;
  }

 private:
  struct Slot {
    std::uint32_t Number = 0;  // the number + 1; 0 for an empty slot
    std::uint32_t Hash = 0;    // the low bits of its hash
  };
  std::vector<Slot> slots_;
};

// Entries by folder and old name, as their folders compare names: the entries that Add was
// given, of which Find tells the first with a name.
class OldNameIndex {
 public:
  OldNameIndex(const std::vector<PlanEntry>& Entries, NameKeys& Keys, std::size_t Expected)
      : entries_(Entries), keys_(Keys), table_(Expected) {}

  // The first entry added whose old name is Name in Folder; IndexTable::kNone when none is.
  std::size_t Find(const FileId& Folder, std::string_view Name) const {
    return table_.Find(KeyHash(Folder, Name), [&](std::size_t Other) {
      return entries_[Other].FolderId == Folder && keys_.Old(Other) == Name;
    });
  }

  void Add(std::size_t Entry) {
    table_.Insert(KeyHash(entries_[Entry].FolderId, keys_.Old(Entry)), Entry);
  }

  // Adds Entry unless an entry with its folder and old name was added before: that entry, or
  // IndexTable::kNone when Entry was added.
  std::size_t AddFirst(std::size_t Entry) {
    const std::size_t found = Find(entries_[Entry].FolderId, keys_.Old(Entry));
    if (found == IndexTable::kNone) Add(Entry);
    return found;
  }

 private:
  const std::vector<PlanEntry>& entries_;
  NameKeys& keys_;
  IndexTable table_;
};

}  // namespace Rename::PlanDetail
