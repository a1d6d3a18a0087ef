#include "Platform/StateFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Platform/SystemError.h"

namespace Platform {

namespace {

bool AbsolutePath(const char* Path) {
  return Path != nullptr && Path[0] == '/';
}

[[noreturn]] void CannotCreate(const std::string& Path, int ErrorNumber) {
  throw StateFolderError(
      "cannot create the state folder \"" + Path + "\": " + SystemReason(ErrorNumber), Path,
      ErrorNumber);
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
    throw StateFolderError("cannot tell where the state folder is: no home folder", folder, 0);
  }
  MakeFolders(folder);
  return folder;
}

}  // namespace Platform
