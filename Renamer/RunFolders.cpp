#include "Renamer/RunFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Renamer/FolderNames.h"

namespace Rename {

using Platform::FileDescriptor;

namespace {

// statx's unique mount id (Linux 6.8), which older headers do not name.
#ifdef STATX_MNT_ID_UNIQUE
constexpr unsigned kMountIdUnique = STATX_MNT_ID_UNIQUE;
#else
constexpr unsigned kMountIdUnique = 0x4000U;
#endif

// The name in /dev/disk/by-uuid of the block device Device (a real path); empty when none.
std::string UuidOf(const std::string& Device) {
  const std::string folder = "/dev/disk/by-uuid";
  const Platform::FileDescriptor uuids(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string uuid;
  if (uuids.Get() < 0) return uuid;
  ForEachName(uuids.Get(), [&](const char* Name) {
    const std::string name = Name;
    if (name == "." || name == "..") return true;
    char* target = realpath((folder + "/" + name).c_str(), nullptr);
    if (target != nullptr && Device == target) uuid = name;
    std::free(target);
    return uuid.empty();
  });
  return uuid;
}

// A mount point as /proc/self/mountinfo writes it, with its octal escapes (\040 for a blank)
// undone.
std::string UnescapeMountPoint(const std::string& Field) {
  std::string out;
  for (std::size_t i = 0; i < Field.size(); ++i) {
    const bool escape = Field[i] == '\\' && i + 3 < Field.size() &&
                        Field.find_first_not_of("01234567", i + 1) >= i + 4;
    if (!escape) {
      out += Field[i];
      continue;
    }
    out += static_cast<char>(std::stoi(Field.substr(i + 1, 3), nullptr, 8));
    i += 3;
  }
  return out;
}

// The identity of a volume without a block device (tmpfs, a network share): its type with the
// file system id that statfs gives and its mount source, or with the source alone where it
// names a server ("server:/export", "//server/share"). Empty when neither tells the volume
// apart from others.
std::string VolumeWithoutDevice(const std::string& Type, const std::string& Source,
                                const std::string& MountPoint) {
  struct statfs info {};
  if (statfs(MountPoint.c_str(), &info) == 0) {
    int id[2] = {};
    static_assert(sizeof id == sizeof info.f_fsid, "f_fsid holds two ints");
    std::memcpy(id, &info.f_fsid, sizeof id);
    if (id[0] != 0 || id[1] != 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(id[0]),
                    static_cast<unsigned>(id[1]));
      return Type + " fsid " + text + " source " + Source;
    }
  }
  if (Source.find(':') != std::string::npos || Source.compare(0, 2, "//") == 0) {
    return Type + " source " + Source;
  }
  return std::string();
}

}  // namespace

std::string VolumeId(dev_t Device) {
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
  std::string line;
  while (std::getline(mounts, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    std::istringstream fields(line);
    std::string id, parent, numbers, root, mountPoint;
    if (!(fields >> id >> parent >> numbers >> root >> mountPoint) || numbers != wanted) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source;
    if (!(tail >> type >> source)) return std::string();
    if (source.compare(0, 5, "/dev/") != 0) {
      return VolumeWithoutDevice(type, source, UnescapeMountPoint(mountPoint));
    }
    char* real = realpath(source.c_str(), nullptr);
    if (real == nullptr) return std::string();
    const std::string device = real;
    std::free(real);
    // A UUID stays when the drive comes back under another device name.
    const std::string uuid = UuidOf(device);
    if (!uuid.empty()) return type + " uuid " + uuid;
    return type + " device " + device;
  }
  return std::string();
}

std::uint64_t MountOf(int Fd) {
  struct statx info {};
  if (statx(Fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kMountIdUnique, &info) != 0 ||
      (info.stx_mask & kMountIdUnique) == 0) {
    return 0;
  }
  return info.stx_mnt_id;
}

std::uint64_t MountCache::Of(const std::string& Folder, const FileId& Id) {
  const auto it = ids_.find(Folder);
  if (it != ids_.end()) return it->second;
  const FileDescriptor dir(open(Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  const bool same =
      dir.Get() >= 0 && fstat(dir.Get(), &info) == 0 && FileId{info.st_dev, info.st_ino} == Id;
  return ids_.emplace(Folder, same ? MountOf(dir.Get()) : 0).first->second;
}

const std::string& VolumeCache::Of(dev_t Device) {
  const auto it = ids_.find(Device);
  return it != ids_.end() ? it->second : ids_.emplace(Device, VolumeId(Device)).first->second;
}

int OpenRunFolder(const std::string& Folder, const FileId& Expected, std::string& Problem) {
  const int dir = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    Problem = "cannot open the folder \"" + Folder + "\" (" + Platform::SystemReason(errno) + ")";
    return -1;
  }
  struct stat info {};
  if (fstat(dir, &info) != 0 || FileId{info.st_dev, info.st_ino} != Expected) {
    close(dir);
    Problem = "the folder \"" + Folder + "\" is no longer the one the run saw";
    return -1;
  }
  return dir;
}

FileDescriptor OpenReplugFolder(const std::string& Folder, const std::string& Volume,
                                VolumeCache& Volumes, std::string& Why) {
  Why.clear();
  FileDescriptor dir(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t start = 1; dir.Get() >= 0 && start < Folder.size();) {
    const std::size_t slash = std::min(Folder.find('/', start), Folder.size());
    const std::string name = Folder.substr(start, slash - start);
    const bool last = slash == Folder.size();
    struct stat info {};
    if (fstatat(dir.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      Why = "a symbolic link is on its path (\"" + Folder.substr(0, slash) + "\")";
      return FileDescriptor();
    }
    // O_NOFOLLOW: a link put there since is not followed either.
    dir = FileDescriptor(openat(dir.Get(), name.c_str(),
                                (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    start = slash + 1;
  }
  struct stat info {};
  if (dir.Get() < 0 || fstat(dir.Get(), &info) != 0) return FileDescriptor();
  if (Volumes.Of(info.st_dev) != Volume) {
    Why = "it is not on the volume the run renamed on";
  } else if (geteuid() == 0 && (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    // Root takes no file that another user could have put there.
    Why = "other users can write it";
  } else {
    return dir;
  }
  return FileDescriptor();
}

std::string QuotedPath(const std::string& Folder, const std::string& Name) {
  return "\"" + (Folder == "/" ? Folder : Folder + "/") + Name + "\"";
}

}  // namespace Rename
