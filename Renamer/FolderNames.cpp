/*
 * Tells whether a file is in a folder under one exact spelling. Two lookups by device and inode
 * settle most cases; the whole listing is read only when the flipped spelling finds the same file
 * too. Nothing is remembered between calls.
 */
#include "Renamer/FolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Rename {

std::string FlipAsciiCase(const std::string& Name) {
  std::string flipped = Name;
  for (char& c : flipped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return flipped;
}

bool ForEachName(int Dir, const std::function<bool(const char* Name)>& Visit) {
  // Unlike dup, this gives a read position not shared with Dir.
  const int fd = openat(Dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // On failure fdopendir has not taken fd over, so it is closed here; on success closedir closes
    // it.
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  bool read = true;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call
    // because Visit may set it, tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      read = errno == 0;
      break;
    }
    if (!Visit(entry->d_name)) break;
  }
  const int error = errno;
  closedir(dir);
  errno = error;
  return read;
}

bool ListsName(int Dir, const std::string& Name) {
  bool found = false;
  ForEachName(Dir, [&](const char* Listed) {
    found = Name == Listed;
    return !found;
  });
  return found;
}

bool FindsFile(int Dir, const std::string& Name, const FileId& File) {
  struct stat info {};
  return fstatat(Dir, Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         FileId{info.st_dev, info.st_ino} == File;
}

bool IsAtExactly(int Dir, const std::string& Name, const FileId& File) {
  if (!FindsFile(Dir, Name, File)) return false;
  const std::string flipped = FlipAsciiCase(Name);
  if (flipped == Name || !FindsFile(Dir, flipped, File)) return true;
  // With the file listed as "A.mkv" and Name "a.mkv", both lookups succeed on a case-blind folder,
  // but the listing lacks "a.mkv": false. Two hard links differing in case still give true.
  return ListsName(Dir, Name);
}

}  // namespace Rename
