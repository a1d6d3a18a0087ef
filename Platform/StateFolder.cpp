#include "Platform/StateFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace Platform {

namespace {

bool AbsolutePath(const char* Path) {
  return Path != nullptr && Path[0] == '/';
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

}  // namespace Platform
