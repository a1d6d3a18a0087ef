#include "Renamer/PlanLook.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>

#include "Platform/SystemError.h"
#include "Renamer/FolderNames.h"
#include "Renamer/NameIndex.h"

namespace Rename::PlanDetail {

namespace {

using Platform::FileDescriptor;

// Adds the components of Path to Pending, which takes them from its back: the first one last.
// Empty components and "." are left out.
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

// A name's hash for Facts.ListedHashes: never 0, which marks an empty slot.
std::uint64_t ListedHash(std::string_view Name) {
  const std::uint64_t hash = std::hash<std::string_view>{}(Name);
  return hash == 0 ? 1 : hash;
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

// Why the file cannot be renamed inside its folder, empty when nothing stands in the way that
// can be seen beforehand.
std::string CannotRenameReason(const FolderFacts& Facts, const std::string& Name,
                               const struct statx& File) {
  if (!Facts.CannotRename.empty()) return Facts.CannotRename;
  constexpr std::uint64_t kLocked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  bool locked = false;
  if ((File.stx_attributes_mask & kLocked) == kLocked) {
    locked = (File.stx_attributes & kLocked) != 0;
  } else if (Facts.Drive.Name != "FAT" && Facts.Drive.Name != "exFAT") {
    // The file system does not say: ask the file, when it takes a descriptor that takes ioctl
    // (not a symbolic link, a socket, or a file without read permission). FAT and exFAT have
    // no such attributes, and are not asked (on FUSE, three calls to the driver a file).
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

// The listed names of a folder that does not tell case apart, by their fold (read once).
const std::unordered_map<std::string, std::string>& ListedByFold(FolderFacts& Facts) {
  if (Facts.NamesByFold.empty()) {
    FolderListsName(Facts, std::string());  // reads the listing into Facts.Names
    for (const std::string& listed : Facts.Names)
      Facts.NamesByFold.emplace(FoldCase(listed), listed);
  }
  return Facts.NamesByFold;
}

// In a folder that does not tell case apart, what stands at the new name, from the listing: no
// lookup in a spelling that the folder does not list (see FolderIgnoresCase), and none at all
// for a name that is free.
void LookAtListedOccupant(FolderFacts& Facts, PlanEntry& Entry, const std::string& OldName,
                          Occupied& Occupant) {
  const auto& byFold = ListedByFold(Facts);
  const auto listed = byFold.find(FoldCase(Entry.NewName));
  if (listed == byFold.end()) return;
  if (listed->first == FoldCase(OldName)) {
    // A folder blind to case holds one name a fold: the file itself (a case-only rename).
    Entry.Occupant = Entry.File;
    return;
  }
  struct stat occupant {};
  if (fstatat(Facts.Fd.Get(), listed->second.c_str(), &occupant, AT_SYMLINK_NOFOLLOW) != 0) return;
  Entry.Occupant = FileId{occupant.st_dev, occupant.st_ino};
  Occupant = listed->second == Entry.NewName ? Occupied::Exists : Occupied::ExistsInOtherCase;
}

// What stands at the new name, looked up (unless the listing read into a table lacks it).
void LookUpOccupant(FolderFacts& Facts, PlanEntry& Entry, const std::string& OldName,
                    Occupied& Occupant) {
  if (!MayBeListed(Facts, Entry.NewName)) return;
  struct stat occupant {};
  if (fstatat(Facts.Fd.Get(), Entry.NewName.c_str(), &occupant, AT_SYMLINK_NOFOLLOW) != 0) return;
  Entry.Occupant = FileId{occupant.st_dev, occupant.st_ino};
  if (Facts.CaseBlind && FoldCase(Entry.NewName) == FoldCase(OldName)) {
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

// In a folder that does not tell case apart, a name given in another case than the folder lists
// it (Name): the entry takes the listed name, so that its steps name the file as the folder
// holds it, and GivenAs keeps the path as given. False when no listed name is Name but for case.
bool TakeListedName(FolderFacts& Facts, PlanEntry& Entry, std::string& Name) {
  const auto& byFold = ListedByFold(Facts);
  const auto listed = byFold.find(FoldCase(Name));
  if (listed == byFold.end()) return false;
  Entry.GivenAs = std::move(Entry.Path);
  Entry.Path = PathBeside(Entry.GivenAs, listed->second);
  Entry.NewName = listed->second;
  Name = listed->second;
  return true;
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
    case NameRewrite::Refused:
      if (!Rewrite.NewName.empty()) Entry.NewName = std::move(Rewrite.NewName);
      Entry.State = PlanEntry::Conflict;
      Entry.Reason = std::move(Rewrite.Reason);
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

}  // namespace

// Whether the folder lists Name byte for byte (read once, then kept).
bool FolderListsName(FolderFacts& Facts, const std::string& Name) {
  if (!Facts.Listed) {
    Facts.Listed = true;
    Facts.ListingRead = ForEachName(Facts.Fd.Get(), [&Facts](const char* Name) {
      Facts.Names.insert(Name);
      return true;
    });
  }
  return Facts.Names.count(Name) != 0;
}

// Whether the folder finds its files under names in another case. A file system that never
// tells case apart (FAT, exFAT, SMB, also through FUSE) says so without a lookup: on a FUSE one,
// a lookup in another spelling leaves the kernel a name of its own, which finds the file for a
// while after it is renamed away. Any other folder is asked itself, with a name of its own in
// flipped case, so that a folder that folds case on a file system that does not (ext4's
// casefold) is seen too: the flipped name finds the same file, or a file that the folder does
// not list under that name (a file system that numbers its files by the spelling they were
// looked up with). Without such a name, it tells case apart.
bool FolderIgnoresCase(FolderFacts& Facts, const std::vector<std::string>& Names) {
  if (Facts.Drive.IgnoresCase) return true;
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
  return false;
}

std::string PathBeside(const std::string& Path, const std::string& Name) {
  std::string path = Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? Name : path.substr(0, slash + 1) + Name;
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

// The folder-level facts, each asked once of the open folder.
void LookAtFolder(const std::string& Folder, const std::vector<std::string>& Names,
                  const std::function<DriveRules(const FolderFacts&)>& DriveOf,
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
  Facts.Drive = DriveOf(Facts);
  Facts.CaseBlind = FolderIgnoresCase(Facts, Names);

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

// Whether the open folder holds Name as a regular file (a link is not followed).
bool IsRegularFile(const FolderFacts& Facts, const std::string& Name) {
  struct stat info {};
  return fstatat(Facts.Fd.Get(), Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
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
  const auto look = [&] {
    if (statx(Facts.Fd.Get(), oldName.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE | STATX_MTIME,
              &file) == 0) {
      return true;
    }
    conflict("the file does not exist or cannot be seen (" + Platform::SystemReason(errno) + ")");
    return false;
  };
  // A name given in another case than the folder lists it: the listed name, which is looked up
  // in its place (see FolderIgnoresCase).
  if (Facts.CaseBlind) FolderListsName(Facts, oldName);  // reads the listing, once
  const bool listing = Facts.CaseBlind && Facts.ListingRead;
  if (listing && !FolderListsName(Facts, oldName) && !TakeListedName(Facts, Entry, oldName)) {
    if (!look()) return;
    return conflict(
        "the folder does not list the name as it is given, nor in another case, and this file "
        "system does not tell names apart by case");
  }
  if (!look()) return;
  Entry.File = FileId{makedev(file.stx_dev_major, file.stx_dev_minor), file.stx_ino};
  Entry.Facts.Known = (file.stx_mask & (STATX_SIZE | STATX_MTIME)) == (STATX_SIZE | STATX_MTIME);
  Entry.Facts.Size = file.stx_size;
  Entry.Facts.ModTimeSeconds = file.stx_mtime.tv_sec;
  Entry.Facts.ModTimeNanoseconds = file.stx_mtime.tv_nsec;
  Entry.Facts.Owner = file.stx_uid;
  Entry.Facts.OwnerKnown = (file.stx_mask & STATX_UID) != 0;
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
  if (listing) return LookAtListedOccupant(Facts, Entry, oldName, Occupant);
  LookUpOccupant(Facts, Entry, oldName, Occupant);
}

}  // namespace Rename::PlanDetail
