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

// Runs kelmo-regex-rename in Folder with Arguments, Stdin as its standard input and Environment
// ("NAME=value") as its whole environment.
inline ProcessResult RunRename(const std::string& Folder, const std::vector<std::string>& Arguments,
                               const std::vector<std::string>& Environment,
                               const std::string& Stdin = "") {
  return RunProcess(KELMO_REGEX_RENAME, Arguments, Environment, Stdin, Folder);
}

}  // namespace RenameTest
