#include "Renamer/RenamePlan.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Renamer/FolderNames.h"

namespace Rename {

namespace {

using Platform::FileDescriptor;

std::string TemporaryName(std::size_t Number) {
  return ".kelmo-rename-" + std::to_string(getpid()) + "-" + std::to_string(Number) + ".tmp";
}

bool Exists(const std::string& Folder, const std::string& Name) {
  struct stat info {};
  return fstatat(AT_FDCWD, (Folder + "/" + Name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The last component of a path, as SplitPath gives it.
std::string_view NameOf(std::string_view Path) {
  std::string_view folder;
  std::string_view name;
  SplitPath(Path, folder, name);
  return name;
}

std::size_t Depth(const std::string& Folder) {
  return static_cast<std::size_t>(std::count(Folder.begin(), Folder.end(), '/'));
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

std::size_t KeyHash(const FileId& Folder, std::string_view Name) {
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

// The steps of one folder: renames as chains (the end of each chain first) and cycles (one
// member out of the way to a temporary name, the rest as a chain, then the temporary name in).
// Names are compared as the folder compares them, so on a file system that is blind to case a
// rename that changes only the case is a cycle of one: through a temporary name. The members'
// old names are distinct, and so are their new names (the conflicts saw to that).
void OrderFolderSteps(const std::vector<std::size_t>& Members,
                      const std::vector<PlanEntry>& Entries, NameKeys& Keys,
                      std::size_t& TemporaryCount, std::vector<Step>& Steps) {
  const bool blind = Entries[Members.front()].CaseBlind;
  const auto oldKey = [&](std::size_t M) { return Keys.Old(Members[M]); };
  const auto newKey = [&](std::size_t M) { return Keys.New(Members[M]); };
  const auto hash = [](std::string_view Key) { return std::hash<std::string_view>{}(Key); };
  IndexTable bySource(Members.size());  // old name -> position in Members
  IndexTable byTarget(Members.size());  // new name -> position in Members
  for (std::size_t m = 0; m < Members.size(); ++m) {
    bySource.Insert(hash(oldKey(m)), m);
    byTarget.Insert(hash(newKey(m)), m);
  }
  // The member whose old (new) name is Key; IndexTable::kNone when there is none.
  const auto source = [&](std::string_view Key) {
    return bySource.Find(hash(Key), [&](std::size_t M) { return oldKey(M) == Key; });
  };
  const auto target = [&](std::string_view Key) {
    return byTarget.Find(hash(Key), [&](std::size_t M) { return newKey(M) == Key; });
  };
  std::vector<bool> done(Members.size(), false);
  const auto makeStep = [&](std::size_t M, std::string From, std::string To) {
    const PlanEntry& entry = Entries[Members[M]];
    Steps.push_back(Step{Members[M], entry.Folder, entry.FolderId, entry.File, std::move(From),
                         std::move(To), entry.CaseBlind});
  };
  const auto takeRename = [&](std::size_t M) {
    makeStep(M, Entries[Members[M]].OldName(), Entries[Members[M]].NewName);
    done[M] = true;
  };

  // Chains start at a source that no other member renames into.
  std::vector<std::size_t> chain;
  for (std::size_t start = 0; start < Members.size(); ++start) {
    if (target(oldKey(start)) != IndexTable::kNone) continue;
    chain.clear();
    for (std::size_t m = start; m != IndexTable::kNone; m = source(newKey(m))) chain.push_back(m);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) takeRename(*it);
  }
  // What is left are cycles. A temporary name is one that no member has, old or new.
  for (std::size_t start = 0; start < Members.size(); ++start) {
    if (done[start]) continue;
    const PlanEntry& first = Entries[Members[start]];
    std::string temporary;
    std::string temporaryKey;
    do {
      temporary = TemporaryName(++TemporaryCount);
      temporaryKey = blind ? FoldCase(temporary) : temporary;
    } while (source(temporaryKey) != IndexTable::kNone ||
             target(temporaryKey) != IndexTable::kNone || Exists(first.Folder, temporary));
    makeStep(start, first.OldName(), temporary);
    done[start] = true;
    // start's old name is free now: the member that renames into it goes next, and so on back.
    for (std::size_t m = target(oldKey(start)); m != IndexTable::kNone && m != start;
         m = target(oldKey(m))) {
      takeRename(m);
    }
    makeStep(start, temporary, first.NewName);
  }
}

}  // namespace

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
  return std::string(NameOf(Path));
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

// What the plan knows about one folder. It comes through one open descriptor, so that every
// fact is about the same folder, whatever is swapped meanwhile along the path that names it.
struct FolderFacts {
  FileDescriptor Fd;    // O_PATH; -1 when the folder could not be reached
  int OpenError = 0;    // errno when it could not
  std::string Problem;  // a reason that makes every rename in it a conflict
  struct stat Info {};
  SharedPath Real;  // the real absolute path; empty when unknown
  bool ThroughLink = false;
  long MaxName = NAME_MAX;
  std::string CannotRename;  // read-only, immutable, no permission to write: empty when none
  uid_t User = geteuid();
  bool CaseBlind = false;
  bool Listed = false;  // Names holds the folder's listing
  std::unordered_set<std::string> Names;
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

void PushComponents(const std::string& Path, std::vector<std::string>& Pending) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= Path.size()) {
    std::size_t slash = Path.find('/', start);
    if (slash == std::string::npos) slash = Path.size();
    std::string part = Path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  Pending.insert(Pending.end(), parts.rbegin(), parts.rend());
}

// Why the link Name in the folder Holder lets another user choose the folder that root's run
// renames in; empty when it does not. A sticky folder keeps others from replacing a link that
// root owns.
std::string LinkOthersChoose(const std::string& Name, const struct stat& Link,
                             const struct stat& Holder) {
  const uid_t user = geteuid();
  if (Link.st_uid != user) {
    return "the folder is reached through the link \"" + Name + "\", which user " +
           std::to_string(Link.st_uid) + " owns";
  }
  const bool othersWrite = Holder.st_uid != user || (Holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (othersWrite && (Holder.st_mode & S_ISVTX) == 0) {
    return "the folder is reached through the link \"" + Name +
           "\" in a folder that others can write";
  }
  return std::string();
}

// Opens Folder (O_PATH) one component at a time, following its symbolic links by hand, so that
// the plan knows whether a link was on the way and, for root, who could have put it there.
void WalkToFolder(const std::string& Folder, FolderFacts& Facts) {
  const bool root = geteuid() == 0;
  std::vector<std::string> pending;  // the components still to walk, the next one last
  PushComponents(Folder, pending);
  FileDescriptor dir(open(Folder[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  int links = 0;
  while (dir.Get() >= 0 && !pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    struct stat info {};
    if (fstatat(dir.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      Facts.OpenError = errno;
      return;
    }
    if (!S_ISLNK(info.st_mode)) {
      dir = FileDescriptor(
          openat(dir.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      continue;
    }
    Facts.ThroughLink = true;
    struct stat holder {};
    if (root && Facts.Problem.empty() && fstat(dir.Get(), &holder) == 0) {
      Facts.Problem = LinkOthersChoose(name, info, holder);
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlinkat(dir.Get(), name.c_str(), target.data(), target.size());
    if (length < 0 || ++links > 40) {
      Facts.OpenError = length < 0 ? errno : ELOOP;
      return;
    }
    target.resize(static_cast<std::size_t>(length));
    if (!target.empty() && target[0] == '/') {
      dir = FileDescriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    PushComponents(target, pending);
  }
  if (dir.Get() < 0) Facts.OpenError = errno;
  Facts.Fd = std::move(dir);
}

// The inode flags of an open file (immutable, append-only); 0 when the file system has none.
int InodeFlags(int Fd) {
  int flags = 0;
  if (ioctl(Fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags;
}

// Whether the folder lists Name byte for byte (read once, then kept).
bool FolderListsName(FolderFacts& Facts, const std::string& Name) {
  if (!Facts.Listed) {
    Facts.Listed = true;
    ForEachName(Facts.Fd.Get(), [&Facts](const char* Name) {
      Facts.Names.insert(Name);
      return true;
    });
  }
  return Facts.Names.count(Name) != 0;
}

// A name's hash for Facts.ListedHashes: never 0, which marks an empty slot.
std::uint64_t ListedHash(std::string_view Name) {
  const std::uint64_t hash = std::hash<std::string_view>{}(Name);
  return hash == 0 ? 1 : hash;
}

// Reads the hashes of the names that the folder lists into Facts.ListedHashes, when the folder
// tells names apart by case (where a lookup finds a file only under the name it lists) and gives
// Paths paths, enough that one reading of the listing costs less than a lookup for each new name.
// A listing that cannot be read, or that holds far more names than the paths, is left unread:
// each new name is then looked up.
void ReadListedHashes(FolderFacts& Facts, std::size_t Paths) {
  constexpr std::size_t kWorthReading = 256;  // paths in the folder
  constexpr std::size_t kNamesAPath = 64;     // the most names read for each path
  if (Facts.Fd.Get() < 0 || Facts.CaseBlind || Paths < kWorthReading) return;
  // Straight into the table, which doubles when it is two thirds full.
  std::vector<std::uint64_t>& table = Facts.ListedHashes;
  std::size_t count = 0;
  const auto insert = [&table](std::uint64_t Hash) {
    std::size_t slot = Hash & (table.size() - 1);
    while (table[slot] != 0 && table[slot] != Hash) slot = (slot + 1) & (table.size() - 1);
    const bool added = table[slot] == 0;
    table[slot] = Hash;
    return added;
  };
  std::size_t capacity = 16;
  while (capacity < Paths * 3 / 2) capacity *= 2;
  table.assign(capacity, 0);
  bool complete = true;
  const bool read = ForEachName(Facts.Fd.Get(), [&](const char* Name) {
    if (count >= Paths * kNamesAPath) {
      complete = false;
      return false;
    }
    if ((count + 1) * 3 > table.size() * 2) {
      std::vector<std::uint64_t> old(table.size() * 2, 0);
      old.swap(table);
      for (const std::uint64_t hash : old) {
        if (hash != 0) insert(hash);
      }
    }
    if (insert(ListedHash(Name))) ++count;
    return true;
  });
  if (!read) complete = false;
  if (!complete) std::vector<std::uint64_t>().swap(table);
}

// Whether Name may be in the folder: false only when the listing was read and lacks it.
bool MayBeListed(const FolderFacts& Facts, const std::string& Name) {
  const std::vector<std::uint64_t>& table = Facts.ListedHashes;
  if (table.empty()) return true;
  const std::uint64_t hash = ListedHash(Name);
  for (std::size_t slot = hash & (table.size() - 1); table[slot] != 0;
       slot = (slot + 1) & (table.size() - 1)) {
    if (table[slot] == hash) return true;
  }
  return false;
}

// Whether the folder finds its files under names in another case: asked of the folder itself
// with a name of its own in flipped case, so that a folder that folds case on a file system
// that does not (ext4's casefold) is seen too. The flipped name finds the same file, or a file
// that the folder does not list under that name (a file system that numbers its files by the
// name they were looked up with, as FUSE ones may). Without such a name, the file system's type.
bool IgnoresCase(FolderFacts& Facts, const std::vector<std::string>& Names) {
  const int dir = Facts.Fd.Get();
  for (const std::string& name : Names) {
    const std::string flipped = FlipAsciiCase(name);
    if (flipped == name) continue;
    struct stat plain {};
    struct stat other {};
    if (fstatat(dir, name.c_str(), &plain, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (fstatat(dir, flipped.c_str(), &other, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return (plain.st_dev == other.st_dev && plain.st_ino == other.st_ino) ||
           !FolderListsName(Facts, flipped);
  }
  struct statfs fs {};
  if (fstatfs(dir, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case 0x2011BAB0UL:  // exfat
    case 0xFF534D42UL:  // cifs
    case 0xFE534D42UL:  // smb2
      return true;
    default:
      return false;
  }
}

// The folder-level facts, each asked once of the open folder.
void LookAtFolder(const std::string& Folder, const std::vector<std::string>& Names,
                  FolderFacts& Facts) {
  WalkToFolder(Folder, Facts);
  const int dir = Facts.Fd.Get();
  if (dir < 0) return;
  if (fstat(dir, &Facts.Info) != 0) {
    Facts.OpenError = errno;
    Facts.Fd = FileDescriptor();
    return;
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  std::string real(PATH_MAX, '\0');
  const ssize_t length = readlink(link, real.data(), real.size());
  if (length > 0 && real[0] == '/') {
    real.resize(static_cast<std::size_t>(length));
    Facts.Real = std::move(real);
  }
  errno = 0;
  Facts.MaxName = fpathconf(dir, _PC_NAME_MAX);
  if (Facts.MaxName < 0) Facts.MaxName = NAME_MAX;
  Facts.CaseBlind = IgnoresCase(Facts, Names);

  // Root passes access() on every folder, so the checks that hold for root too come first: a
  // read-only mount, and the immutable and append-only attributes.
  struct statvfs fs {};
  FileDescriptor readable(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fstatvfs(dir, &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    Facts.CannotRename = "cannot be renamed: the folder is on a read-only file system";
  } else if (readable.Get() >= 0 &&
             (InodeFlags(readable.Get()) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
    Facts.CannotRename = "cannot be renamed: the folder is immutable or append-only";
  } else if (faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    Facts.CannotRename = "cannot be renamed: no permission to write the folder (" +
                         Platform::SystemReason(errno) + ")";
  }
}

// Why the file cannot be renamed inside its folder, empty when nothing stands in the way that
// can be seen beforehand.
std::string CannotRenameReason(const FolderFacts& Facts, const std::string& Name,
                               const struct statx& File) {
  if (!Facts.CannotRename.empty()) return Facts.CannotRename;
  constexpr std::uint64_t kLocked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  bool locked = false;
  if ((File.stx_attributes_mask & kLocked) == kLocked) {
    locked = (File.stx_attributes & kLocked) != 0;
  } else {
    // The file system does not say: ask the file, when it takes a descriptor that takes ioctl
    // (not a symbolic link, a socket, or a file without read permission).
    const FileDescriptor fd(
        openat(Facts.Fd.Get(), Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    locked = fd.Get() >= 0 && (InodeFlags(fd.Get()) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  }
  if (locked) return "cannot be renamed: the file is immutable or append-only";
  const uid_t user = Facts.User;
  if ((Facts.Info.st_mode & S_ISVTX) != 0 && user != 0 && user != File.stx_uid &&
      user != Facts.Info.st_uid) {
    return "cannot be renamed: the folder is sticky and the file belongs to another user";
  }
  return std::string();
}

// The rewritten name's verdict on an entry.
void TakeRewrite(NameRewrite&& Rewrite, PlanEntry& Entry) {
  switch (Rewrite.Result) {
    case NameRewrite::Unchanged:
      Entry.Reason = "no match";
      break;
    case NameRewrite::Failed:
      Entry.State = PlanEntry::Conflict;
      Entry.Reason = "the expression failed: " + Rewrite.Reason;
      break;
    case NameRewrite::LostCharacters:
      Entry.NewName = std::move(Rewrite.NewName);
      Entry.State = PlanEntry::Conflict;
      Entry.Reason = Rewrite.Reason.empty()
                         ? "the code page cannot hold every character of the name"
                         : std::move(Rewrite.Reason);
      break;
    case NameRewrite::Renamed:
      Entry.NewName = std::move(Rewrite.NewName);
      if (Entry.NewName == NameOf(Entry.Path)) {
        Entry.Reason = "same name";
        break;
      }
      Entry.State = PlanEntry::Rename;
      break;
  }
}

// Phase 1, for one path whose folder is open: the file's facts, the rewritten name and what
// stands in the way of the rename. Occupant receives what stands at the new name when the new
// name is taken and not renamed away.
void LookAtFile(FolderFacts& Facts, const Rewriter& Rewrite, PlanEntry& Entry, Occupied& Occupant) {
  const auto conflict = [&Entry](std::string Reason) {
    Entry.State = PlanEntry::Conflict;
    Entry.Reason = std::move(Reason);
  };
  if (Facts.Fd.Get() < 0) {
    conflict("the file does not exist or cannot be seen (" +
             Platform::SystemReason(Facts.OpenError) + ")");
    return;
  }
  std::string& oldName = Facts.OldName;
  oldName.assign(NameOf(Entry.Path));
  struct statx file {};
  if (statx(Facts.Fd.Get(), oldName.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
            STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE | STATX_MTIME,
            &file) != 0) {
    conflict("the file does not exist or cannot be seen (" + Platform::SystemReason(errno) + ")");
    return;
  }
  Entry.File = FileId{makedev(file.stx_dev_major, file.stx_dev_minor), file.stx_ino};
  Entry.Facts.Known = (file.stx_mask & (STATX_SIZE | STATX_MTIME)) == (STATX_SIZE | STATX_MTIME);
  Entry.Facts.Size = file.stx_size;
  Entry.Facts.ModTimeSeconds = file.stx_mtime.tv_sec;
  Entry.Facts.ModTimeNanoseconds = file.stx_mtime.tv_nsec;
  Entry.FolderId = FileId{Facts.Info.st_dev, Facts.Info.st_ino};
  Entry.Folder = Facts.Real;
  Entry.ThroughLink = Facts.ThroughLink;
  Entry.CaseBlind = Facts.CaseBlind;
  TakeRewrite(Rewrite(oldName), Entry);
  if (Entry.State != PlanEntry::Rename) return;
  if (!Facts.Problem.empty()) return conflict(Facts.Problem);
  if (Entry.Folder.empty()) return conflict("the folder's real path cannot be found");
  // A drive for another system counts the length in UTF-16 units, not in bytes.
  std::string reason =
      InvalidNameReason(Entry.NewName, Facts.Drive.Name.empty() ? Facts.MaxName : 0);
  if (reason.empty()) reason = DriveNameReason(Entry.NewName, Facts.Drive);
  if (reason.empty()) reason = CannotRenameReason(Facts, oldName, file);
  if (!reason.empty()) return conflict(std::move(reason));
  if (!MayBeListed(Facts, Entry.NewName)) return;
  struct stat occupant {};
  if (fstatat(Facts.Fd.Get(), Entry.NewName.c_str(), &occupant, AT_SYMLINK_NOFOLLOW) == 0) {
    Entry.Occupant = FileId{occupant.st_dev, occupant.st_ino};
    if (Facts.CaseBlind && FoldCase(Entry.NewName) == FoldCase(oldName)) {
      // A folder blind to case holds one name a fold: the file itself (a case-only rename),
      // whatever number a file system gives it under the other spelling.
      Entry.Occupant = Entry.File;
      return;
    }
    Occupant =
        Facts.CaseBlind && Entry.Occupant != Entry.File && !FolderListsName(Facts, Entry.NewName)
            ? Occupied::ExistsInOtherCase
            : Occupied::Exists;
  }
}

// Whether the open folder holds Name as a regular file (a link is not followed).
bool IsRegularFile(const FolderFacts& Facts, const std::string& Name) {
  struct stat info {};
  return fstatat(Facts.Fd.Get(), Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

// Path with its last component replaced by Name: the path of a file beside it.
std::string PathBeside(const std::string& Path, const std::string& Name) {
  std::string path = Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? Name : path.substr(0, slash + 1) + Name;
}

// Phase 1, with companions, for the entries of one open folder: each video among Members that
// is renamed to another stem takes along the companions that the folder lists, each an entry of
// its own appended to the plan, with the same checks as any rename. A companion that the paths
// give too is settled afterwards (SettleGivenCompanions), when every folder has been seen.
void AddCompanions(FolderFacts& Facts, const std::vector<std::size_t>& Members, Plan& ThePlan,
                   std::vector<Occupied>& OccupiedReasons) {
  std::unordered_map<std::string, std::vector<std::size_t>> videos;  // old stem -> entries
  for (std::size_t i : Members) {
    const PlanEntry& entry = ThePlan.Entries[i];
    if (entry.State != PlanEntry::Rename) continue;
    const std::string oldName = entry.OldName();
    if (!IsVideoName(oldName)) continue;
    const std::string stem = NameStem(oldName);
    if (NameStem(entry.NewName) == stem || !IsRegularFile(Facts, oldName)) continue;
    videos[stem].push_back(i);
  }
  if (videos.empty()) return;
  FolderListsName(Facts, std::string());  // reads the listing into Facts.Names
  std::vector<std::string> names(Facts.Names.begin(), Facts.Names.end());
  std::sort(names.begin(), names.end());  // one plan whatever order the folder lists them in
  for (const std::string& name : names) {
    if (!IsCompanionName(name)) continue;
    // The longest stem that is a video's: the last dot first.
    auto video = videos.end();
    for (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0;
         dot = name.rfind('.', dot - 1)) {
      video = videos.find(name.substr(0, dot));
      if (video != videos.end()) break;
    }
    if (video == videos.end() || !IsRegularFile(Facts, name)) continue;
    const std::string tail = name.substr(video->first.size());
    const std::vector<std::size_t>& followed = video->second;
    const PlanEntry& first = ThePlan.Entries[followed.front()];
    const std::string newName = NameStem(first.NewName) + tail;
    PlanEntry companion;
    companion.Path = PathBeside(first.Path, name);
    companion.NewName = name;
    companion.Follows = followed.front();
    Occupied occupied = Occupied::Free;
    LookAtFile(
        Facts,
        [&newName](const std::string&) {
          NameRewrite rewrite;
          rewrite.Result = NameRewrite::Renamed;
          rewrite.NewName = newName;
          return rewrite;
        },
        companion, occupied);
    // Two videos with one stem ("a.mkv", "a.avi") that give their companions two stems.
    for (std::size_t other : followed) {
      const PlanEntry& second = ThePlan.Entries[other];
      if (NameStem(second.NewName) + tail == newName) continue;
      companion.State = PlanEntry::Conflict;
      companion.Reason = "it follows both \"" + first.Path + "\" and \"" + second.Path +
                         "\", which give it different names";
      break;
    }
    ThePlan.Entries.push_back(std::move(companion));
    OccupiedReasons.push_back(occupied);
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
  std::map<std::string, std::vector<std::size_t>, std::less<>> byFolder;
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
  for (const auto& [folder, members] : byFolder) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < members.size() && i < 16; ++i) {
      names.push_back(ThePlan.Entries[members[i]].OldName());
    }
    FolderFacts facts;
    LookAtFolder(folder, names, facts);
    if (facts.Fd.Get() >= 0) {
      const auto [drive, added] = drives.emplace(facts.Info.st_dev, DriveRules());
      if (added) drive->second = Probe ? Probe(facts.Fd.Get()) : DriveRulesOf(facts.Fd.Get());
      facts.Drive = drive->second;
    }
    ReadListedHashes(facts, members.size());
    for (std::size_t i : members) {
      LookAtFile(facts, Rewrite, ThePlan.Entries[i], OccupiedReasons[i]);
    }
    if (Options.Companions) AddCompanions(facts, members, ThePlan, OccupiedReasons);
  }
}

// Phase 2: conflicts between entries: a file given twice, two files with one new name, and a
// new name that exists already and is not renamed away. The new names are taken in the order of
// their folders and names, which decides which reason an entry gets when one conflict leads to
// another.
void FindConflictsBetweenEntries(std::vector<PlanEntry>& Entries,
                                 const std::vector<Occupied>& OccupiedReasons) {
  NameKeys keys(Entries);
  IndexTable sources(Entries.size());  // every entry whose file exists, by folder and old name
  // The entry whose file exists and whose old name is Name in Folder; IndexTable::kNone if none.
  const auto sourceOf = [&](const FileId& Folder, std::string_view Name) {
    return sources.Find(KeyHash(Folder, Name), [&](std::size_t Other) {
      return Entries[Other].FolderId == Folder && keys.Old(Other) == Name;
    });
  };
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    PlanEntry& entry = Entries[i];
    if (entry.File == FileId{}) continue;
    const std::size_t found = sourceOf(entry.FolderId, keys.Old(i));
    if (found == IndexTable::kNone) {
      sources.Insert(KeyHash(entry.FolderId, keys.Old(i)), i);
      continue;
    }
    PlanEntry& first = Entries[found];
    entry.State = PlanEntry::Conflict;
    entry.Reason = "the file is given twice (also as \"" + first.Path + "\")";
    first.State = PlanEntry::Conflict;
    first.Reason = "the file is given twice (also as \"" + entry.Path + "\")";
  }
  // When no new name is the old name of an entry in its folder, no conflict leads to another
  // and the order does not matter: the common case of new names that nothing in the plan holds.
  bool chained = false;
  for (std::size_t i = 0; i < Entries.size() && !chained; ++i) {
    chained = Entries[i].State == PlanEntry::Rename &&
              sourceOf(Entries[i].FolderId, keys.New(i)) != IndexTable::kNone;
  }
  // "\"Other\" gets the same new name" for Entry.
  const auto sameNewName = [&Entries](std::size_t Entry, std::size_t Other) {
    PlanEntry& entry = Entries[Entry];
    const PlanEntry& other = Entries[Other];
    entry.State = PlanEntry::Conflict;
    entry.Reason = "\"" + other.Path + "\" gets the same new name";
    if (other.NewName != entry.NewName) {
      entry.Reason += " but for case, which this file system does not tell apart";
    }
  };
  if (!chained) {
    // Each entry whose new name an earlier one has names the first one; the first one names
    // the second.
    IndexTable byNewName(Entries.size());
    std::unordered_map<std::size_t, std::size_t> secondOf;  // first entry of a new name -> second
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      if (Entries[i].State != PlanEntry::Rename) continue;
      const FileId& folder = Entries[i].FolderId;
      const std::string_view name = keys.New(i);
      const std::size_t hash = KeyHash(folder, name);
      const std::size_t first = byNewName.Find(hash, [&](std::size_t Other) {
        return Entries[Other].FolderId == folder && keys.New(Other) == name;
      });
      if (first == IndexTable::kNone) {
        byNewName.Insert(hash, i);
        continue;
      }
      secondOf.try_emplace(first, i);
      sameNewName(i, first);
    }
    for (const auto& [first, second] : secondOf) sameNewName(first, second);
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      PlanEntry& entry = Entries[i];
      if (entry.State == PlanEntry::Rename && entry.Occupant != FileId{}) {
        entry.State = PlanEntry::Conflict;
        entry.Reason = OccupiedReason(OccupiedReasons[i]);
      }
    }
    return;
  }
  // The renames by folder and new name; one new name's entries side by side, in plan order.
  std::vector<std::size_t> targets;
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    if (Entries[i].State == PlanEntry::Rename) targets.push_back(i);
  }
  const auto before = [&](std::size_t A, std::size_t B) {
    if (Entries[A].FolderId != Entries[B].FolderId)
      return Entries[A].FolderId < Entries[B].FolderId;
    const int order = keys.New(A).compare(keys.New(B));
    return order != 0 ? order < 0 : A < B;
  };
  std::sort(targets.begin(), targets.end(), before);
  // The end of the group of entries with the new name of targets[First]: one past its last.
  const auto groupEnd = [&](std::size_t First) {
    std::size_t last = First + 1;
    while (last < targets.size() &&
           Entries[targets[last]].FolderId == Entries[targets[First]].FolderId &&
           keys.New(targets[last]) == keys.New(targets[First])) {
      ++last;
    }
    return last;
  };
  for (std::size_t first = 0, last = 0; first < targets.size(); first = last) {
    last = groupEnd(first);
    if (last - first > 1) {
      for (std::size_t at = first; at < last; ++at) {
        const std::size_t i = targets[at];
        sameNewName(i, targets[i == targets[first] ? first + 1 : first]);
      }
      continue;
    }
    const std::size_t i = targets[first];
    PlanEntry& entry = Entries[i];
    const std::size_t source = sourceOf(entry.FolderId, keys.New(i));
    const bool renamedAway =
        source != IndexTable::kNone && Entries[source].State == PlanEntry::Rename;
    if (!renamedAway && entry.Occupant != FileId{}) {
      entry.State = PlanEntry::Conflict;
      entry.Reason = OccupiedReason(OccupiedReasons[i]);
    }
  }
  // A file whose name another file is to take, but which itself cannot move, blocks that one.
  for (std::size_t first = 0; first < targets.size(); first = groupEnd(first)) {
    const std::size_t i = targets[first];
    PlanEntry& entry = Entries[i];
    if (entry.State != PlanEntry::Rename) continue;
    const std::size_t source = sourceOf(entry.FolderId, keys.New(i));
    if (source != IndexTable::kNone && Entries[source].State == PlanEntry::Conflict) {
      entry.State = PlanEntry::Conflict;
      entry.Reason =
          "the new name is taken by \"" + Entries[source].Path + "\", which cannot be renamed";
    }
  }
}

// Phase 1, last: a companion that the paths give too keeps the given entry, and its appended
// entry goes. It follows its video when the expression does not match it (it takes the
// companion's new name) or gives it that same name; when the expression gives it another name,
// the two disagree: a conflict.
void SettleGivenCompanions(std::size_t Given, Plan& ThePlan,
                           std::vector<Occupied>& OccupiedReasons) {
  std::vector<PlanEntry>& entries = ThePlan.Entries;
  // The given entries by folder and name (the first of a name). Their names stay as they are
  // below: a given entry that takes a companion's entry keeps its own path.
  NameKeys keys(entries);
  IndexTable given(Given);
  // The given entry whose file exists and whose name is Name in Folder; IndexTable::kNone if none.
  const auto givenAs = [&](const FileId& Folder, std::string_view Name) {
    return given.Find(KeyHash(Folder, Name), [&](std::size_t Other) {
      return entries[Other].FolderId == Folder && keys.Old(Other) == Name;
    });
  };
  for (std::size_t i = 0; i < Given; ++i) {
    if (entries[i].File == FileId{}) continue;
    if (givenAs(entries[i].FolderId, keys.Old(i)) == IndexTable::kNone) {
      given.Insert(KeyHash(entries[i].FolderId, keys.Old(i)), i);
    }
  }
  std::size_t kept = Given;
  for (std::size_t c = Given; c < entries.size(); ++c) {
    PlanEntry& companion = entries[c];
    const std::string oldName = companion.OldName();
    const std::size_t found =
        givenAs(companion.FolderId, companion.CaseBlind ? FoldCase(oldName) : oldName);
    if (found == IndexTable::kNone) {
      if (kept != c) {
        entries[kept] = std::move(companion);
        OccupiedReasons[kept] = OccupiedReasons[c];
      }
      ++kept;
      continue;
    }
    PlanEntry& entry = entries[found];
    if (entry.State == PlanEntry::Unchanged && entry.Reason == "no match") {
      std::string path = std::move(entry.Path);
      entry = std::move(companion);
      entry.Path = std::move(path);
      OccupiedReasons[found] = OccupiedReasons[c];
      continue;
    }
    entry.Follows = companion.Follows;
    if (entry.State != PlanEntry::Conflict && entry.NewName != companion.NewName) {
      entry.State = PlanEntry::Conflict;
      entry.Reason = "the expression gives it \"" + entry.NewName + "\", but as a companion of \"" +
                     entries[*companion.Follows].Path + "\" it gets \"" + companion.NewName + "\"";
    }
  }
  entries.resize(kept);
  OccupiedReasons.resize(kept);
}

// Phase 2, last: a companion whose video cannot be renamed stays where it is.
void HoldCompanionsOfConflicts(std::vector<PlanEntry>& Entries) {
  for (PlanEntry& entry : Entries) {
    if (!entry.Follows || entry.State != PlanEntry::Rename) continue;
    const PlanEntry& video = Entries[*entry.Follows];
    if (video.State != PlanEntry::Conflict) continue;
    entry.State = PlanEntry::Conflict;
    entry.Reason = "the video it follows, \"" + video.Path + "\", cannot be renamed";
  }
}

// Phase 3: the counts.
void CountEntries(Plan& ThePlan) {
  for (const PlanEntry& entry : ThePlan.Entries) {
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

// Phase 4: the steps, folder by folder, the deepest folders first.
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
    OrderFolderSteps(byFolder[folder], ThePlan.Entries, keys, temporaryCount, ThePlan.Steps);
  }
}

// Phases 1 to 4 (see LookAtPaths for PathList).
template <typename PathList>
Plan BuildPlanOf(PathList& Paths, const Rewriter& Rewrite, const PlanOptions& Options) {
  Plan plan;
  const std::size_t given = Paths.size();
  std::vector<Occupied> occupiedReasons;
  LookAtPaths(Paths, Rewrite, plan, occupiedReasons, Options);
  if (Options.Companions) SettleGivenCompanions(given, plan, occupiedReasons);
  FindConflictsBetweenEntries(plan.Entries, occupiedReasons);
  if (Options.Companions) HoldCompanionsOfConflicts(plan.Entries);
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

namespace {

// Whether the last extension of Name, compared without regard to ASCII case, is in List.
template <std::size_t N>
bool HasExtensionIn(const std::string& Name, const char* const (&List)[N]) {
  const std::size_t dot = Name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = Name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find_if(std::begin(List), std::end(List), [&extension](const char* Known) {
           return extension == Known;
         }) != std::end(List);
}

}  // namespace

bool IsVideoName(const std::string& Name) {
  return HasExtensionIn(Name, kVideoExtensions);
}

bool IsCompanionName(const std::string& Name) {
  return HasExtensionIn(Name, kCompanionExtensions);
}

std::string NameStem(const std::string& Name) {
  const std::size_t dot = Name.rfind('.');
  return dot == std::string::npos ? Name : Name.substr(0, dot);
}

}  // namespace Rename
