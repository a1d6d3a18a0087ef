#include "Platform/StateFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Platform/SystemError.h"

namespace Platform {

namespace {

bool AbsolutePath(const char* Path) {
  return Path != nullptr && Path[0] == '/';
}

[[noreturn]] void CannotCreate(const std::string& Path, int ErrorNumber) {
  const std::string reason = SystemReason(ErrorNumber);
  throw StateFolderError("cannot create the state folder \"" + Path + "\": " + reason, Path,
                         ErrorNumber, reason);
}

[[noreturn]] void Refuse(const std::string& Path, const std::string& Why) {
  throw StateFolderError("refusing the state folder \"" + Path + "\": " + Why, Path, 0, Why);
}

// Raises StateFolderError when the folder at Path, which exists, may not be used.
void Check(const std::string& Path, const struct stat& St) {
  if (S_ISLNK(St.st_mode)) Refuse(Path, "it is a symbolic link, not a real folder");
  if (!S_ISDIR(St.st_mode)) Refuse(Path, "it is not a folder");
  if (St.st_uid != ::geteuid())
    Refuse(Path, "it belongs to another user (uid " + std::to_string(St.st_uid) + ")");
  if ((St.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(St.st_mode & 07777));
    Refuse(Path, std::string("group or others can write it (mode ") + mode + ")");
  }
}

// Creates Folder and the folders above it that are missing, each with mode 0700. Raises
// StateFolderError for the first folder that cannot be made.
void MakeFolders(const std::string& Folder) {
  struct stat st {};
  if (::stat(Folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) CannotCreate(Folder, ENOTDIR);
    return;
  }
  const std::size_t slash = Folder.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(Folder.substr(0, slash));
  if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) CannotCreate(Folder, errno);
}

}  // namespace

std::string UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (AbsolutePath(state)) return state;
  std::string home;
  const char* variable = std::getenv("HOME");
  if (AbsolutePath(variable)) {
    home = variable;
  } else {
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr || !AbsolutePath(user->pw_dir)) return std::string();
    home = user->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? std::string() : home) + "/.local/state";
}

std::string ProgramStateFolder() {
  const std::string base = UserStateFolder();
  return base.empty() ? base : base + "/" + ProgramStateFolderName;
}

std::string MakeProgramStateFolder() {
  const std::string folder = ProgramStateFolder();
  if (folder.empty()) {
    throw StateFolderError("cannot tell where the state folder is: no home folder", folder, 0,
                           "no home folder");
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    MakeFolders(folder);
    if (::lstat(folder.c_str(), &st) != 0) CannotCreate(folder, errno);
  }
  Check(folder, st);
  return folder;
}

FileDescriptor OpenProgramStateFolder() {
  const std::string folder = ProgramStateFolder();
  if (folder.empty()) {
    throw StateFolderError("cannot tell where the state folder is: no home folder", folder, 0,
                           "no home folder");
  }
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.Get() < 0) {
    const int error = errno;
    // A link or a file in its place is refused for what it is.
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(folder.c_str(), &st) == 0)
      Check(folder, st);
    const std::string reason = SystemReason(error);
    throw StateFolderError("cannot open the state folder \"" + folder + "\": " + reason, folder,
                           error, reason);
  }
  if (::fstat(fd.Get(), &st) != 0) {
    const int error = errno;
    const std::string reason = SystemReason(error);
    throw StateFolderError("cannot open the state folder \"" + folder + "\": " + reason, folder,
                           error, reason);
  }
  Check(folder, st);
  return fd;
}

std::string CheckProgramStateFolder() {
  const std::string folder = ProgramStateFolder();
  struct stat st {};
  if (folder.empty() || ::lstat(folder.c_str(), &st) != 0) return std::string();
  Check(folder, st);
  return folder;
}

}  // namespace Platform
