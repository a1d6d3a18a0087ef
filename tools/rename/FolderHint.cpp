#include "tools/rename/FolderHint.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace Rename {

namespace {

// Path as the shell reads it: as it is when it holds nothing the shell takes apart, in single
// quotes otherwise.
std::string ShellWord(const std::string& Path) {
  const bool plain = std::all_of(Path.begin(), Path.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' ||
           c == ',' || c == ':' || c == '@' || c >= 0x80;
  });
  if (plain && !Path.empty()) return Path;
  std::string word = "'";
  for (const char c : Path) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

// Whether an entry that is not renamed may be a folder given for its files.
bool MayBeFolderForItsFiles(const PlanEntry& Entry) {
  if (Entry.State == PlanEntry::Unchanged) return Entry.Reason == "no match";
  return Entry.Reason.find("it names no file inside a folder") != std::string::npos;
}

}  // namespace

std::string FolderHint(const Plan& ThePlan, const std::string& Program) {
  for (const PlanEntry& entry : ThePlan.Entries) {
    struct stat info {};
    if (!MayBeFolderForItsFiles(entry) || stat(entry.Path.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
      continue;
    }
    const std::string folder = ShellWord(entry.Path);
    const std::string files =
        entry.Path == "." ? "*" : folder + (folder.back() == '/' ? "*" : "/*");
    return "hint: \"" + entry.Path +
           "\" is a folder: a folder given is renamed itself, not its "
           "files; for the files in it give " +
           files + ", or the whole tree: find " + folder + " -type f -print0 | " + Program +
           " -0 ...";
  }
  return std::string();
}

}  // namespace Rename
