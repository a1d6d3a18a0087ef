/*
 * Works out where the user's state and config folders are, makes missing folders and refuses those
 * that others could control. Paths come from the environment or the password database as plain
 * strings, where empty means no home folder. The functions for the programs' own folder turn that
 * into an error or, when only checking, an empty answer. Otherwise they pass the path to the
 * functions for any folder, which put what they find or make through one check, by path or by open
 * descriptor.
 */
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

// getenv gives null for an unset variable; an empty one fails too, its first character being the
// terminator.
bool AbsolutePath(const char* Path) {
  return Path != nullptr && Path[0] == '/';
}

[[noreturn]] void CannotCreate(const std::string& Path, int ErrorNumber, const char* Kind) {
  const std::string reason = SystemReason(ErrorNumber);
  throw StateFolderError(std::string("cannot create ") + Kind + " \"" + Path + "\": " + reason,
                         Path, ErrorNumber, reason);
}

[[noreturn]] void Refuse(const std::string& Path, const std::string& Why, const char* Kind) {
  throw StateFolderError(std::string("refusing ") + Kind + " \"" + Path + "\": " + Why, Path, 0,
                         Why);
}

// Raises StateFolderError when the folder at Path, which exists, may not be used.
void Check(const std::string& Path, const struct stat& St, const char* Kind) {
  // Seen only when St comes from lstat; stat would describe the link's target and let it pass.
  if (S_ISLNK(St.st_mode)) Refuse(Path, "it is a symbolic link, not a real folder", Kind);
  if (!S_ISDIR(St.st_mode)) Refuse(Path, "it is not a folder", Kind);
  if (St.st_uid != ::geteuid())
    Refuse(Path, "it belongs to another user (uid " + std::to_string(St.st_uid) + ")", Kind);
  // Being readable by others is allowed: 0755 passes, while 0775 has the group's write bit and is
  // refused.
  if ((St.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    // The mask drops the file type bits, leaving at most four octal digits: 040775 prints as
    // "0775".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(St.st_mode & 07777));
    Refuse(Path, std::string("group or others can write it (mode ") + mode + ")", Kind);
  }
}

// Creates Folder and the folders above it that are missing, each with mode 0700. Raises
// StateFolderError for the first folder that cannot be made.
void MakeFolders(const std::string& Folder, const char* Kind) {
  struct stat st {};
  // stat follows links, so a folder above may be a link to a folder; only the final one meets
  // Check.
  if (::stat(Folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) CannotCreate(Folder, ENOTDIR, Kind);
    return;
  }
  const std::size_t slash = Folder.rfind('/');
  // Parents come first: for "/h/.local/state" with only "/h" present, "/h/.local" is made before
  // "/h/.local/state". A slash at index 0 ends the climb.
  if (slash != std::string::npos && slash > 0) MakeFolders(Folder.substr(0, slash), Kind);
  // EEXIST is no failure, since another process may have made the folder after the stat above; the
  // callers examine what is there.
  if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) CannotCreate(Folder, errno, Kind);
}

constexpr char kStateFolder[] = "the state folder";

// The user's home folder: $HOME when that is an absolute path, else the password database's;
// empty for none, and for "/" (so that "<home>/..." never begins with "//").
bool HomeFolder(std::string& Home) {
  const char* variable = std::getenv("HOME");
  if (AbsolutePath(variable)) {
    Home = variable;
  } else {
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr || !AbsolutePath(user->pw_dir)) return false;
    Home = user->pw_dir;
  }
  while (Home.size() > 1 && Home.back() == '/') Home.pop_back();
  // An empty Home returned with true still means a home: UserConfigFolder then gives "/.config".
  // Only false means none.
  if (Home == "/") Home.clear();
  return true;
}

}  // namespace

std::string UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (AbsolutePath(config)) return config;
  std::string home;
  if (!HomeFolder(home)) return std::string();
  return home + "/.config";
}

std::string MakeOwnFolder(const std::string& Folder, const char* Kind) {
  struct stat st {};
  if (::lstat(Folder.c_str(), &st) != 0) {
    MakeFolders(Folder, Kind);
    if (::lstat(Folder.c_str(), &st) != 0) CannotCreate(Folder, errno, Kind);
  }
  Check(Folder, st, Kind);
  return Folder;
}

std::string CheckOwnFolder(const std::string& Folder, const char* Kind) {
  struct stat st {};
  if (Folder.empty() || ::lstat(Folder.c_str(), &st) != 0) return std::string();
  Check(Folder, st, Kind);
  return Folder;
}

std::string UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (AbsolutePath(state)) return state;
  std::string home;
  if (!HomeFolder(home)) return std::string();
  return home + "/.local/state";
}

std::string ProgramStateFolder() {
  const std::string base = UserStateFolder();
  return base.empty() ? base : base + "/" + ProgramStateFolderName;
}

namespace {

// ProgramStateFolder(); raises StateFolderError when there is no home folder.
std::string StateFolderPath() {
  const std::string folder = ProgramStateFolder();
  if (folder.empty()) {
    throw StateFolderError("cannot tell where the state folder is: no home folder", folder, 0,
                           "no home folder");
  }
  return folder;
}

}  // namespace

std::string MakeProgramStateFolder() {
  return MakeOwnFolder(StateFolderPath(), kStateFolder);
}

FileDescriptor OpenProgramStateFolder() {
  return OpenOwnFolder(StateFolderPath(), kStateFolder, false);
}

FileDescriptor MakeAndOpenProgramStateFolder() {
  return OpenOwnFolder(StateFolderPath(), kStateFolder, true);
}

FileDescriptor OpenOwnFolder(const std::string& Folder, const char* Kind, bool Make) {
  const auto open = [&Folder] {
    return FileDescriptor(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  };
  FileDescriptor fd = open();
  // Only a missing folder is worth making; other errors keep errno for the report below.
  if (fd.Get() < 0 && errno == ENOENT && Make) {
    MakeFolders(Folder, Kind);
    fd = open();
  }
  struct stat st {};
  const auto cannotOpen = [&](int Error) {
    const std::string reason = SystemReason(Error);
    return StateFolderError(std::string("cannot open ") + Kind + " \"" + Folder + "\": " + reason,
                            Folder, Error, reason);
  };
  if (fd.Get() < 0) {
    // Saved because the lstat below may change errno.
    const int error = errno;
    // A link or a file in its place is refused for what it is.
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(Folder.c_str(), &st) == 0)
      Check(Folder, st, Kind);
    // Also reached when Check finds nothing to refuse, as when a proper folder has since taken the
    // place.
    throw cannotOpen(error);
  }
  if (::fstat(fd.Get(), &st) != 0) throw cannotOpen(errno);
  Check(Folder, st, Kind);
  return fd;
}

std::string CheckProgramStateFolder() {
  return CheckOwnFolder(ProgramStateFolder(), kStateFolder);
}

}  // namespace Platform
