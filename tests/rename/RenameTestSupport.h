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

namespace RenameTest {

// A folder of its own for one test, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/kelmo-rename-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = made ? made : "/tmp";
  }
  ~TempFolder() {
    const std::string command = "chattr -R -i '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& Name) const { return path_ + "/" + Name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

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

struct ProcessResult {
  int Status = -1;  // the exit status; -1 when the process did not exit normally
  int Signal = 0;   // the signal that ended it, if one did
  std::string Out;
  std::string Err;
};

// Runs kelmo-regex-rename in Folder with Arguments, Stdin as its standard input and Environment
// ("NAME=value") as its whole environment.
inline ProcessResult RunRename(const std::string& Folder, const std::vector<std::string>& Arguments,
                               const std::vector<std::string>& Environment,
                               const std::string& Stdin = "") {
  TempFolder io;
  const std::string inPath = io.File("stdin");
  const std::string outPath = io.File("stdout");
  const std::string errPath = io.File("stderr");
  WriteFile(inPath, Stdin);

  std::vector<std::string> argvStrings{KELMO_REGEX_RENAME};
  argvStrings.insert(argvStrings.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = Environment;
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  ProcessResult result;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(Folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argvStrings[0].c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "could not run " << argvStrings[0];
    return result;
  }
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.Out = ReadFile(outPath);
  result.Err = ReadFile(errPath);
  return result;
}

}  // namespace RenameTest
