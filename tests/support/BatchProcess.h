#pragma once

// Runs a program of the project (kelmo-regex-batch, kelmo-regex-rename) as a child process with a
// given environment, standard input and arguments, and collects what it wrote and how it ended.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct BatchResult {
  int Status = -1;  // the exit status; -1 when the process did not exit normally
  int Signal = 0;   // the signal that ended it, if one did
  std::string Out;
  std::string Err;
};

// A folder of its own for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kelmo-batch-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = made ? made : "/tmp";
  }
  ~TempDir() {
    // Tests may leave immutable files behind (chattr +i), which rm alone cannot remove.
    const std::string command = "chattr -R -i '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& Name) const { return path_ + "/" + Name; }

  // Writes Content to the named file in the folder and returns its path.
  std::string Write(const std::string& Name, const std::string& Content) const {
    const std::string path = File(Name);
    std::ofstream(path, std::ios::binary) << Content;
    return path;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Runs Program with Arguments in Folder (empty: the current one); Stdin is its standard input
// and Environment ("NAME=value") its whole environment.
inline BatchResult RunProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                              const std::vector<std::string>& Environment,
                              const std::string& Stdin = "", const std::string& Folder = "") {
  TempDir dir;
  const std::string inPath = dir.Write("stdin", Stdin);
  const std::string outPath = dir.File("stdout");
  const std::string errPath = dir.File("stderr");

  std::vector<std::string> argvStrings{Program};
  argvStrings.insert(argvStrings.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = Environment;
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  BatchResult result;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    if (!Folder.empty() && chdir(Folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(Program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "could not run " << Program;
    return result;
  }
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.Out = ReadFile(outPath);
  result.Err = ReadFile(errPath);
  return result;
}

// Runs Program with Arguments; Stdin is its standard input; Locale, when not empty, its LC_ALL
// (the environment holds nothing else).
inline BatchResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                              const std::string& Stdin = "",
                              const std::string& Locale = "C.UTF-8") {
  std::vector<std::string> environment;
  if (!Locale.empty()) environment.push_back("LC_ALL=" + Locale);
  return RunProcess(Program, Arguments, environment, Stdin);
}

#ifdef KELMO_REGEX_BATCH
inline BatchResult RunBatch(const std::vector<std::string>& Arguments,
                            const std::string& Stdin = "", const std::string& Locale = "C.UTF-8") {
  return RunProgram(KELMO_REGEX_BATCH, Arguments, Stdin, Locale);
}
#endif
