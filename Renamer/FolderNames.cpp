#include "Renamer/FolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool ListsName(int Dir, const std::string& Name) {
  const int fd = openat(Dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (Name == entry->d_name) {
      found = true;
      break;
    }
  }
  closedir(dir);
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
  return ListsName(Dir, Name);
}

}  // namespace Rename
