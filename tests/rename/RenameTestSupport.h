#pragma once

// Temporary folders, snapshots of what a folder tree holds, and kelmo-regex-rename run as a
// child process.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BatchProcess.h"

namespace RenameTest {

// Temporary folders and files, and running a program, as the companion's tests do.
using TempFolder = ::TempDir;
using ::ReadFile;

inline void WriteFile(const std::string& Path, const std::string& Content) {
  std::ofstream(Path, std::ios::binary) << Content;
}

// One file in a snapshot: its inode and, for a regular file, its content.
struct Seen {
  ino_t Inode = 0;
  std::string Content;
  friend bool operator==(const Seen& A, const Seen& B) {
    return A.Inode == B.Inode && A.Content == B.Content;
  }
};

inline void PrintTo(const Seen& S, std::ostream* Out) {
  *Out << "#" << S.Inode << " \"" << S.Content << "\"";
}

// Every name under Folder (relative paths, folders included, recursively) with what it holds.
inline void Snapshot(const std::string& Folder, const std::string& Prefix,
                     std::map<std::string, Seen>& Out) {
  DIR* dir = opendir(Folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = Folder + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) continue;
    Seen seen{info.st_ino, S_ISREG(info.st_mode) ? ReadFile(path) : std::string()};
    Out[Prefix + name] = seen;
    if (S_ISDIR(info.st_mode)) Snapshot(path, Prefix + name + "/", Out);
  }
  closedir(dir);
}

inline std::map<std::string, Seen> Snapshot(const std::string& Folder) {
  std::map<std::string, Seen> out;
  Snapshot(Folder, "", out);
  return out;
}

// The inodes of a snapshot with their contents, whatever their names.
inline std::multimap<ino_t, std::string> Inodes(const std::map<std::string, Seen>& Snap) {
  std::multimap<ino_t, std::string> out;
  for (const auto& [name, seen] : Snap) out.emplace(seen.Inode, seen.Content);
  return out;
}

inline std::string Describe(const std::map<std::string, Seen>& Snap) {
  std::string text;
  for (const auto& [name, seen] : Snap)
    text += "  " + name + " #" + std::to_string(seen.Inode) + "\n";
  return text;
}

using ProcessResult = ::BatchResult;

#ifdef KELMO_REGEX_RENAME  // the program's path, where the test target knows it
// Runs kelmo-regex-rename in Folder with Arguments, Stdin as its standard input and Environment
// ("NAME=value") as its whole environment.
inline ProcessResult RunRename(const std::string& Folder, const std::vector<std::string>& Arguments,
                               const std::vector<std::string>& Environment,
                               const std::string& Stdin = "") {
  return RunProcess(KELMO_REGEX_RENAME, Arguments, Environment, Stdin, Folder);
}
#endif

// A folder made under Parent for one test case, removed with what it holds.
class FolderIn {
 public:
  explicit FolderIn(const std::string& Parent) {
    std::string pattern = Parent + "/case-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) ADD_FAILURE() << "mkdtemp in " << Parent << " failed";
    path_ = made ? made : Parent;
  }
  ~FolderIn() {
    if (std::system(("rm -rf '" + path_ + "'").c_str()) != 0) ADD_FAILURE() << "rm " << path_;
  }
  FolderIn(const FolderIn&) = delete;
  FolderIn& operator=(const FolderIn&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& Name) const { return path_ + "/" + Name; }

 private:
  std::string path_;
};

// An exFAT file system, the usual one of USB drives and SD cards: an image file on a loop
// device, mounted through FUSE for the object's life. Skip() says why when it cannot be made
// (not root, no FUSE, a tool missing); the destructor unmounts, detaches and removes whatever
// was made, after a failed test too. Options are mount options ("umask=022"), none when empty.
class ExfatMount {
 public:
  explicit ExfatMount(const std::string& Options = std::string()) : options_(Options) {
    if (geteuid() != 0) {
      skip_ = "a loop device and a FUSE mount need root";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      skip_ = "there is no /dev/fuse";
      return;
    }
    for (const char* tool : {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse",
                             "/usr/sbin/losetup", "/usr/bin/umount"}) {
      if (access(tool, X_OK) != 0) {
        skip_ = std::string(tool) + " is not installed (exfatprogs, exfat-fuse, mount)";
        return;
      }
    }
    char pattern[] = "/var/tmp/kelmo-exfat-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      skip_ = "cannot make a folder in /var/tmp";
      return;
    }
    base_ = pattern;
    const std::string image = base_ + "/image";
    path_ = base_ + "/mnt";
    if (mkdir(path_.c_str(), 0755) != 0 || !MakeImage(image)) {
      skip_ = "cannot make the image file";
      return;
    }
    const auto mkfs = Run("/usr/sbin/mkfs.exfat", {image});
    if (mkfs.Status != 0) {
      skip_ = "mkfs.exfat failed: " + mkfs.Err;
      return;
    }
    const auto loop = Run("/usr/sbin/losetup", {"-f", "--show", image});
    if (loop.Status != 0 || loop.Out.empty()) {
      skip_ = "no loop device: " + loop.Err;
      return;
    }
    device_ = loop.Out.substr(0, loop.Out.find('\n'));
    const auto mount = Run("/usr/sbin/mount.exfat-fuse", MountArguments());
    if (mount.Status != 0) {
      skip_ = "the FUSE mount failed: " + mount.Err;
      return;
    }
    mounted_ = true;
  }
  ~ExfatMount() {
    if (mounted_ && Run("/usr/bin/umount", {path_}).Status != 0) {
      Run("/usr/bin/umount", {"-l", path_});
    }
    if (!device_.empty()) Run("/usr/sbin/losetup", {"-d", device_});
    if (!base_.empty()) std::system(("rm -rf '" + base_ + "'").c_str());
  }
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  const std::string& Skip() const { return skip_; }
  const std::string& Path() const { return path_; }

  // Unmounts the file system and mounts the same image again, as a drive that is unplugged and
  // plugged back: its files get new inode numbers. False, with the reason in Why, when it fails.
  bool Remount(std::string& Why) {
    const auto unmount = Run("/usr/bin/umount", {path_});
    if (unmount.Status != 0) {
      Why = "umount failed: " + unmount.Err;
      return false;
    }
    mounted_ = false;
    const auto mount = Run("/usr/sbin/mount.exfat-fuse", MountArguments());
    if (mount.Status != 0) {
      Why = "the FUSE mount failed: " + mount.Err;
      return false;
    }
    mounted_ = true;
    return true;
  }

 private:
  std::vector<std::string> MountArguments() const {
    if (options_.empty()) return {device_, path_};
    return {"-o", options_, device_, path_};
  }
  static ProcessResult Run(const std::string& Program, const std::vector<std::string>& Arguments) {
    return RunProcess(Program, Arguments, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, "", "/");
  }
  static bool MakeImage(const std::string& Image) {
    const int fd = open(Image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ftruncate(fd, 64 << 20) == 0;
    if (fd >= 0) close(fd);
    return made;
  }

  std::string options_;
  std::string skip_;
  std::string base_;
  std::string path_;
  std::string device_;
  bool mounted_ = false;
};

// The names a folder lists, byte for byte.
inline std::set<std::string> Listing(const std::string& Folder) {
  std::set<std::string> names;
  DIR* dir = opendir(Folder.c_str());
  while (dir != nullptr) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  if (dir != nullptr) closedir(dir);
  return names;
}

}  // namespace RenameTest
