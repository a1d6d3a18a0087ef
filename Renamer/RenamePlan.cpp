#include "Renamer/RenamePlan.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "Platform/SystemError.h"

namespace Rename {

namespace {

// The inode flags of an open file (immutable, append-only); 0 when the file system has none.
int InodeFlags(int Fd) {
  int flags = 0;
  if (ioctl(Fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags;
}

// Why the file cannot be renamed inside its folder, empty when nothing stands in the way that
// can be seen beforehand. Root passes access() on every folder, so the checks that hold for
// root too come first: a read-only mount, and the immutable and append-only attributes.
std::string CannotRenameReason(const std::string& Folder, const struct stat& FolderInfo, int FileFd,
                               const struct stat& FileInfo) {
  struct statvfs fs {};
  if (statvfs(Folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    return "cannot be renamed: the folder is on a read-only file system";
  }
  const int folderFd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    const int flags = InodeFlags(folderFd);
    close(folderFd);
    if ((flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
      return "cannot be renamed: the folder is immutable or append-only";
    }
  }
  if (FileFd >= 0 && (InodeFlags(FileFd) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
    return "cannot be renamed: the file is immutable or append-only";
  }
  if (faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "cannot be renamed: no permission to write the folder (" +
           Platform::SystemReason(errno) + ")";
  }
  const uid_t user = geteuid();
  if ((FolderInfo.st_mode & S_ISVTX) != 0 && user != 0 && user != FileInfo.st_uid &&
      user != FolderInfo.st_uid) {
    return "cannot be renamed: the folder is sticky and the file belongs to another user";
  }
  return std::string();
}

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

// The steps of one folder: renames as chains (the end of each chain first) and cycles (one
// member out of the way to a temporary name, the rest as a chain, then the temporary name in).
void OrderFolderSteps(const std::vector<std::size_t>& Members,
                      const std::vector<PlanEntry>& Entries, std::set<std::string>& TakenNames,
                      std::size_t& TemporaryCount, std::vector<Step>& Steps) {
  std::map<std::string, std::size_t> bySource;  // old name -> entry
  for (std::size_t index : Members) bySource[Entries[index].OldName] = index;
  std::set<std::string> targets;
  for (std::size_t index : Members) targets.insert(Entries[index].NewName);

  const auto makeStep = [&](std::size_t Index, const std::string& From, const std::string& To) {
    const PlanEntry& entry = Entries[Index];
    Steps.push_back(Step{Index, entry.Folder, entry.FolderId, entry.File, From, To});
  };

  std::set<std::string> done;  // sources already placed
  // Chains start at a source that no other member renames into.
  for (std::size_t start : Members) {
    if (targets.count(Entries[start].OldName) != 0) continue;
    std::vector<std::size_t> chain;
    for (auto it = bySource.find(Entries[start].OldName); it != bySource.end();
         it = bySource.find(Entries[it->second].NewName)) {
      chain.push_back(it->second);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      makeStep(*it, Entries[*it].OldName, Entries[*it].NewName);
      done.insert(Entries[*it].OldName);
    }
  }
  // What is left are cycles.
  for (std::size_t start : Members) {
    if (done.count(Entries[start].OldName) != 0) continue;
    std::string temporary;
    do {
      temporary = TemporaryName(++TemporaryCount);
    } while (TakenNames.count(temporary) != 0 || Exists(Entries[start].Folder, temporary));
    TakenNames.insert(temporary);
    makeStep(start, Entries[start].OldName, temporary);
    done.insert(Entries[start].OldName);
    // start's old name is free now: the member that renames into it goes next, and so on back.
    std::vector<std::size_t> cycle;
    std::string free = Entries[start].OldName;
    std::map<std::string, std::size_t> byTarget;
    for (std::size_t index : Members) byTarget[Entries[index].NewName] = index;
    for (auto it = byTarget.find(free); it != byTarget.end() && it->second != start;
         it = byTarget.find(free)) {
      makeStep(it->second, Entries[it->second].OldName, Entries[it->second].NewName);
      done.insert(Entries[it->second].OldName);
      free = Entries[it->second].OldName;
    }
    makeStep(start, temporary, Entries[start].NewName);
  }
}

}  // namespace

void SplitPath(const std::string& Path, std::string& Folder, std::string& Name) {
  std::string path = Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") {
    Folder = "/";
    Name.clear();
    return;
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    Folder = ".";
    Name = path;
  } else {
    Folder = slash == 0 ? "/" : path.substr(0, slash);
    Name = path.substr(slash + 1);
  }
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

Plan BuildPlan(const std::vector<std::string>& Paths, const Rewriter& Rewrite) {
  Plan plan;
  plan.Entries.reserve(Paths.size());
  for (const std::string& path : Paths) {
    PlanEntry entry;
    entry.Path = path;
    std::string folder;
    SplitPath(path, folder, entry.OldName);
    entry.NewName = entry.OldName;
    const auto conflict = [&entry](std::string Reason) {
      entry.State = PlanEntry::Conflict;
      entry.Reason = std::move(Reason);
    };

    struct stat fileInfo {};
    struct stat folderInfo {};
    if (entry.OldName.empty() || entry.OldName == "." || entry.OldName == "..") {
      conflict("cannot rename \"" + path + "\": it names no file inside a folder");
    } else if (fstatat(AT_FDCWD, (folder + "/" + entry.OldName).c_str(), &fileInfo,
                       AT_SYMLINK_NOFOLLOW) != 0) {
      conflict("the file does not exist or cannot be seen (" + Platform::SystemReason(errno) + ")");
    } else if (stat(folder.c_str(), &folderInfo) != 0) {
      conflict("the folder cannot be seen (" + Platform::SystemReason(errno) + ")");
    } else {
      entry.File = FileId{fileInfo.st_dev, fileInfo.st_ino};
      entry.FolderId = FileId{folderInfo.st_dev, folderInfo.st_ino};
      char* real = realpath(folder.c_str(), nullptr);
      if (real != nullptr) {
        entry.Folder = real;
        std::free(real);
      }
      const NameRewrite rewrite = Rewrite(entry.OldName);
      switch (rewrite.Result) {
        case NameRewrite::Unchanged:
          entry.Reason = "no match";
          break;
        case NameRewrite::Failed:
          conflict("the expression failed: " + rewrite.Reason);
          break;
        case NameRewrite::LostCharacters:
          entry.NewName = rewrite.NewName;
          conflict(rewrite.Reason.empty() ? "the code page cannot hold every character of the name"
                                          : rewrite.Reason);
          break;
        case NameRewrite::Renamed:
          entry.NewName = rewrite.NewName;
          if (entry.NewName == entry.OldName) {
            entry.Reason = "same name";
            break;
          }
          entry.State = PlanEntry::Rename;
          break;
      }
      if (entry.State == PlanEntry::Rename && entry.Folder.empty()) {
        conflict("the folder's real path cannot be found");
      }
      if (entry.State == PlanEntry::Rename) {
        errno = 0;
        long maxLength = pathconf(entry.Folder.c_str(), _PC_NAME_MAX);
        if (maxLength < 0) maxLength = NAME_MAX;
        std::string reason = InvalidNameReason(entry.NewName, maxLength);
        if (!reason.empty()) conflict(std::move(reason));
      }
      if (entry.State == PlanEntry::Rename) {
        // The file's own attributes need a descriptor that takes ioctl; a file that cannot be
        // opened (a symbolic link, a socket, no read permission) is not looked at.
        const int flagsFd = open((folder + "/" + entry.OldName).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        std::string reason = CannotRenameReason(entry.Folder, folderInfo, flagsFd, fileInfo);
        if (flagsFd >= 0) close(flagsFd);
        if (!reason.empty()) conflict(std::move(reason));
      }
    }
    plan.Entries.push_back(std::move(entry));
  }

  // Conflicts between entries: a file given twice, two files with one new name, and a new name
  // that exists already and is not renamed away.
  using Key = std::pair<FileId, std::string>;  // folder, name
  std::map<Key, std::size_t> sources;          // every entry whose file exists
  std::map<Key, std::vector<std::size_t>> targets;
  for (std::size_t i = 0; i < plan.Entries.size(); ++i) {
    PlanEntry& entry = plan.Entries[i];
    if (entry.File == FileId{}) continue;
    const auto [it, added] = sources.emplace(Key{entry.FolderId, entry.OldName}, i);
    if (!added) {
      PlanEntry& first = plan.Entries[it->second];
      entry.State = PlanEntry::Conflict;
      entry.Reason = "the file is given twice (also as \"" + first.Path + "\")";
      first.State = PlanEntry::Conflict;
      first.Reason = "the file is given twice (also as \"" + entry.Path + "\")";
    }
  }
  for (std::size_t i = 0; i < plan.Entries.size(); ++i) {
    const PlanEntry& entry = plan.Entries[i];
    if (entry.State == PlanEntry::Rename) targets[Key{entry.FolderId, entry.NewName}].push_back(i);
  }
  for (const auto& [key, indices] : targets) {
    if (indices.size() > 1) {
      for (std::size_t i : indices) {
        PlanEntry& entry = plan.Entries[i];
        const std::size_t other = indices[i == indices[0] ? 1 : 0];
        entry.State = PlanEntry::Conflict;
        entry.Reason = "\"" + plan.Entries[other].Path + "\" gets the same new name";
      }
      continue;
    }
    PlanEntry& entry = plan.Entries[indices[0]];
    const auto source = sources.find(key);
    const bool renamedAway =
        source != sources.end() && plan.Entries[source->second].State == PlanEntry::Rename;
    if (!renamedAway && Exists(entry.Folder, entry.NewName)) {
      entry.State = PlanEntry::Conflict;
      entry.Reason = "the new name exists already";
    }
  }
  // A file whose name another file is to take, but which itself cannot move, blocks that one.
  for (const auto& [key, indices] : targets) {
    PlanEntry& entry = plan.Entries[indices[0]];
    if (entry.State != PlanEntry::Rename) continue;
    const auto source = sources.find(key);
    if (source != sources.end() && plan.Entries[source->second].State == PlanEntry::Conflict) {
      entry.State = PlanEntry::Conflict;
      entry.Reason = "the new name is taken by \"" + plan.Entries[source->second].Path +
                     "\", which cannot be renamed";
    }
  }

  for (const PlanEntry& entry : plan.Entries) {
    switch (entry.State) {
      case PlanEntry::Rename:
        ++plan.Renames;
        break;
      case PlanEntry::Unchanged:
        ++plan.Unchanged;
        break;
      case PlanEntry::Conflict:
        ++plan.Conflicts;
        break;
    }
  }
  if (plan.Conflicts != 0) return plan;

  // Steps, folder by folder, the deepest folders first.
  std::map<FileId, std::vector<std::size_t>> byFolder;
  std::map<FileId, std::set<std::string>> namesByFolder;
  for (std::size_t i = 0; i < plan.Entries.size(); ++i) {
    const PlanEntry& entry = plan.Entries[i];
    if (entry.State != PlanEntry::Rename) continue;
    byFolder[entry.FolderId].push_back(i);
    namesByFolder[entry.FolderId].insert(entry.OldName);
    namesByFolder[entry.FolderId].insert(entry.NewName);
  }
  std::vector<FileId> folders;
  for (const auto& [folder, members] : byFolder) folders.push_back(folder);
  std::stable_sort(folders.begin(), folders.end(), [&](const FileId& A, const FileId& B) {
    return Depth(plan.Entries[byFolder[A][0]].Folder) > Depth(plan.Entries[byFolder[B][0]].Folder);
  });
  std::size_t temporaryCount = 0;
  for (const FileId& folder : folders) {
    OrderFolderSteps(byFolder[folder], plan.Entries, namesByFolder[folder], temporaryCount,
                     plan.Steps);
  }
  return plan;
}

}  // namespace Rename
