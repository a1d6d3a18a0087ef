#include "Renamer/RunFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Renamer/FolderNames.h"

namespace Rename {

namespace {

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

}  // namespace

std::string VolumeId(dev_t Device) {
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
  std::string line;
  while (std::getline(mounts, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source;
    if (!(tail >> type >> source) || source.compare(0, 5, "/dev/") != 0) return std::string();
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

std::string QuotedPath(const std::string& Folder, const std::string& Name) {
  return "\"" + (Folder == "/" ? Folder : Folder + "/") + Name + "\"";
}

}  // namespace Rename
