#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "Tester/Evaluation.h"
#include "Tester/ExpressionFile.h"

namespace {

using ExpressionFile::Use;

// The user the permission cases run as: nobody when the tests run as the superuser (who may
// write every folder), else the user running them.
const uid_t TestUser = geteuid() == 0 ? 65534 : geteuid();
const gid_t TestGroup = geteuid() == 0 ? 65534 : getegid();

// A folder of its own for one test that TestUser may enter, removed with what it holds.
class Scratch {
 public:
  Scratch() {
    std::string pattern = testing::TempDir() + "kelmo-expression-file-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
  }
  ~Scratch() {
    // Folders made read-only by a test are opened again so that their contents can go.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
        ::chmod(entry.path().c_str(), 0700);
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string operator/(const std::string& Name) const { return path_ + "/" + Name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A folder or file for TestUser with the given mode.
void MakeFolder(const std::string& Path, mode_t Mode) {
  ASSERT_EQ(::mkdir(Path.c_str(), 0700), 0) << Path;
  ASSERT_EQ(::chown(Path.c_str(), TestUser, TestGroup), 0) << Path;
  ASSERT_EQ(::chmod(Path.c_str(), Mode), 0) << Path;
}

void MakeFile(const std::string& Path, const std::string& Content, mode_t Mode) {
  std::ofstream(Path, std::ios::binary) << Content;
  ASSERT_EQ(::chown(Path.c_str(), TestUser, TestGroup), 0) << Path;
  ASSERT_EQ(::chmod(Path.c_str(), Mode), 0) << Path;
}

struct ChildResult {
  bool Ran = false;       // false: the child could not become TestUser
  bool TimedOut = false;  // the child was stopped by its alarm
  std::string Output;
};

// Runs Body in a child process as TestUser and returns what it wrote. The child gives up after
// TimeoutSeconds (a wide bound: it stands for "blocked", not for "slow").
ChildResult RunAsTestUser(const std::function<std::string()>& Body, unsigned TimeoutSeconds = 60) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(TestGroup) != 0 || ::setuid(TestUser) != 0))
      _exit(2);
    ::alarm(TimeoutSeconds);
    std::string out;
    try {
      out = Body();
    } catch (const std::exception& e) {
      out = std::string("raised: ") + e.what();
    }
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  ::close(pipe_fds[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    result.Output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "fork or waitpid failed";
    return result;
  }
  result.TimedOut = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
  result.Ran = !(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  if (result.Ran && !result.TimedOut) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  return result;
}

TEST(ExpressionFileModule, MemoTextEndsAtTheFirstZeroByte) {
  const struct {
    std::string loaded;
    std::string memo;
  } rows[] = {
      {"a\r\nb", "a\r\nb"},
      {std::string("ab\0\r\ncd", 7), "ab"},
      {std::string("\0x", 2), ""},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(ExpressionFile::MemoText(row.loaded), row.memo);
}

// The capacity holds the text as the memo gets it: after LF-only line breaks became CR LF.
TEST(ExpressionFileRead, CapacityCountsLineBreaksAsCrLf) {
  Scratch scratch;
  const struct {
    std::size_t lineFeeds;
    std::string outcome;
  } rows[] = {
      {Tester::MemoCapacity / 2, "read " + std::to_string(Tester::MemoCapacity)},
      {Tester::MemoCapacity / 2 + 1, "raised: Text exceeds memo capacity"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lineFeeds);
    const std::string path = scratch / "lastexp.txt";
    std::ofstream(path, std::ios::binary) << std::string(row.lineFeeds, '\n');
    std::string outcome;
    try {
      const std::string text = ExpressionFile::Read(path);
      outcome = "read " + std::to_string(text.size());
      if (text != Tester::NormalizeLineBreaks(std::string(row.lineFeeds, '\n')))
        outcome += ", other text";
    } catch (const ExpressionFile::Failure& e) {
      outcome = std::string("raised: ") + e.what();
    }
    EXPECT_EQ(outcome, row.outcome);
  }
}

TEST(ExpressionFileModule, ProgramFolderIsTheFolderOfThisProgram) {
  const std::string folder = ExpressionFile::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
  EXPECT_EQ(access((folder + "/kelmo_tester_tests").c_str(), X_OK), 0) << folder;
}

// --- Where lastexp.txt lives ------------------------------------------------------------------

enum class Folder { Writable, ReadOnly, Missing };
enum class File { None, Writable, ReadOnly };
enum class StateHome { Absolute, Missing, Unset, Empty, Relative, AFile };

// Where a path lies, as the table names it.
std::string Place(const std::string& Path, const Scratch& Scratch) {
  if (Path == Scratch / "program/lastexp.txt") return "beside";
  if (Path == Scratch / "state/kelmo-regex-tester/lastexp.txt") return "state";
  if (Path == Scratch / "new/deeper/state/kelmo-regex-tester/lastexp.txt") return "new state";
  if (Path == Scratch / "home/.local/state/kelmo-regex-tester/lastexp.txt") return "home state";
  return Path;
}

TEST(ExpressionFileLocation, ProgramFolderWhenWritableElseTheUsersStateFolder) {
  const struct {
    const char* name;
    Folder folder;
    File file;
    bool state_file;  // a lastexp.txt in the state folder already
    StateHome state_home;
    const char* read;   // where reading looks
    const char* write;  // where writing goes
    const char* saved;  // what Write then reports: "ok" or the failure
  } rows[] = {
      {"writable program folder", Folder::Writable, File::None, false, StateHome::Absolute,
       "beside", "beside", "ok"},
      {"writable program folder, read-only file: refused as before", Folder::Writable,
       File::ReadOnly, false, StateHome::Absolute, "beside", "beside",
       "Cannot create file \"beside\". Permission denied"},
      {"writable program folder, state file ignored", Folder::Writable, File::None, true,
       StateHome::Absolute, "beside", "beside", "ok"},
      {"read-only program folder without the file", Folder::ReadOnly, File::None, false,
       StateHome::Absolute, "state", "state", "ok"},
      {"read-only program folder with a writable file: written in place", Folder::ReadOnly,
       File::Writable, false, StateHome::Absolute, "beside", "beside", "ok"},
      {"read-only folder and file, no state file yet: read beside, write state", Folder::ReadOnly,
       File::ReadOnly, false, StateHome::Absolute, "beside", "state", "ok"},
      {"read-only folder and file, state file there: state", Folder::ReadOnly, File::ReadOnly, true,
       StateHome::Absolute, "state", "state", "ok"},
      {"missing program folder", Folder::Missing, File::None, false, StateHome::Absolute, "state",
       "state", "ok"},
      {"missing state folder and parents are created", Folder::ReadOnly, File::None, false,
       StateHome::Missing, "new state", "new state", "ok"},
      {"XDG_STATE_HOME unset: ~/.local/state", Folder::ReadOnly, File::None, false,
       StateHome::Unset, "home state", "home state", "ok"},
      {"XDG_STATE_HOME empty: ~/.local/state", Folder::ReadOnly, File::None, false,
       StateHome::Empty, "home state", "home state", "ok"},
      {"XDG_STATE_HOME relative: ~/.local/state", Folder::ReadOnly, File::None, false,
       StateHome::Relative, "home state", "home state", "ok"},
      {"XDG_STATE_HOME a regular file", Folder::ReadOnly, File::None, false, StateHome::AFile,
       "raised", "raised",
       "Cannot create file \"<file>/kelmo-regex-tester/lastexp.txt\". Not a directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch scratch;
    const std::string program = scratch / "program";
    const std::string beside = program + "/lastexp.txt";
    MakeFolder(scratch / "home", 0755);
    MakeFolder(scratch / "new", 0755);
    MakeFolder(scratch / "state", 0755);
    MakeFile(scratch / "file", "", 0644);
    if (row.state_file) {
      MakeFolder(scratch / "state/kelmo-regex-tester", 0700);
      MakeFile(scratch / "state/kelmo-regex-tester/lastexp.txt", "state expression", 0644);
    }
    if (row.folder != Folder::Missing) {
      MakeFolder(program, 0755);
      if (row.file != File::None)
        MakeFile(beside, "shipped expression",
                 row.file == File::Writable ? mode_t{0644} : mode_t{0444});
      if (row.folder == Folder::ReadOnly) {
        ASSERT_EQ(::chmod(program.c_str(), 0555), 0);
      }
    }
    std::string state_home;
    switch (row.state_home) {
      case StateHome::Absolute:
        state_home = scratch / "state";
        break;
      case StateHome::Missing:
        state_home = scratch / "new/deeper/state";
        break;
      case StateHome::Empty:
        state_home = "";
        break;
      case StateHome::Relative:
        state_home = "state";
        break;
      case StateHome::AFile:
        state_home = scratch / "file";
        break;
      case StateHome::Unset:
        break;
    }
    const std::string home = scratch / "home";
    const ChildResult child = RunAsTestUser([&] {
      if (row.state_home == StateHome::Unset)
        ::unsetenv("XDG_STATE_HOME");
      else
        ::setenv("XDG_STATE_HOME", state_home.c_str(), 1);
      ::setenv("HOME", home.c_str(), 1);
      if (::chdir(home.c_str()) != 0) return std::string("chdir failed");  // for "relative"
      std::string report;
      report += Place(ExpressionFile::LastExpressionPath(program, Use::Reading), scratch) + "\n";
      std::string target;
      try {
        target = ExpressionFile::LastExpressionPath(program, Use::Writing);
        report += Place(target, scratch) + "\n";
      } catch (const ExpressionFile::Failure& e) {
        return report + "raised\n" + e.what();
      }
      try {
        ExpressionFile::Write(target, "new expression");
        report += "ok";
      } catch (const ExpressionFile::Failure& e) {
        report += e.what();
      }
      return report;
    });
    if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
    ASSERT_FALSE(child.TimedOut);

    std::string saved = row.saved;
    for (const auto& [name, path] :
         {std::pair<std::string, std::string>{"\"beside\"", '"' + beside + '"'},
          {"<file>", scratch / "file"}})
      if (saved.find(name) != std::string::npos) saved.replace(saved.find(name), name.size(), path);
    std::string expected_read = row.read;
    if (expected_read == "raised") {
      // A state folder that cannot be made: reading looks there all the same (nothing to find).
      expected_read = scratch / "file/kelmo-regex-tester/lastexp.txt";
    }
    EXPECT_EQ(child.Output, expected_read + "\n" + row.write + "\n" + saved);

    // What is on disk afterwards.
    const std::map<std::string, std::string> places = {
        {"beside", beside},
        {"state", scratch / "state/kelmo-regex-tester/lastexp.txt"},
        {"new state", scratch / "new/deeper/state/kelmo-regex-tester/lastexp.txt"},
        {"home state", scratch / "home/.local/state/kelmo-regex-tester/lastexp.txt"}};
    if (saved == "ok") {
      EXPECT_EQ(ReadAll(places.at(row.write)), "new expression");
      // The state folder, when made, is the user's alone.
      const std::string written_folder = std::filesystem::path(places.at(row.write)).parent_path();
      struct stat st {};
      ASSERT_EQ(::stat(written_folder.c_str(), &st), 0);
      if (std::string(row.write) != "beside" && !row.state_file) {
        EXPECT_EQ(st.st_mode & 07777, 0700u) << written_folder;
      }
    }
    if (row.file == File::ReadOnly) {
      EXPECT_EQ(ReadAll(beside), "shipped expression");  // a read-only file stays as it was
    }
    if (row.state_home == StateHome::Missing) {
      struct stat st {};
      ASSERT_EQ(::stat((scratch / "new/deeper").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, TestUser);
    }
    if (row.folder == Folder::ReadOnly) {
      // Nothing was left in the program folder: no temporary file of a save.
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(program))
        ++entries;
      EXPECT_EQ(entries, row.file == File::None ? 0u : 1u);
    }
  }
}

// Without a usable HOME the home folder comes from the password database.
TEST(ExpressionFileLocation, HomeFromThePasswordDatabaseWhenHomeIsUnsetOrRelative) {
  Scratch scratch;
  MakeFolder(scratch / "program", 0555);
  const passwd* user = ::getpwuid(TestUser);
  if (user == nullptr || user->pw_dir[0] != '/') GTEST_SKIP() << "no home folder for the user";
  std::string home = user->pw_dir;
  if (home == "/") home.clear();
  const std::string expected = home + "/.local/state/kelmo-regex-tester/lastexp.txt";
  for (const char* variable : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    SCOPED_TRACE(variable ? variable : "(unset)");
    const std::string program = scratch / "program";
    const ChildResult child = RunAsTestUser([&] {
      ::unsetenv("XDG_STATE_HOME");
      if (variable)
        ::setenv("HOME", variable, 1);
      else
        ::unsetenv("HOME");
      return ExpressionFile::LastExpressionPath(program, Use::Reading);
    });
    if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
    EXPECT_EQ(child.Output, expected);
  }
}

// A writable lastexp.txt in a folder that takes no new files: "Save" writes it in place, the
// same file (inode) afterwards, shorter content truncated, links followed.
TEST(ExpressionFileWrite, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
  const struct {
    const char* name;
    bool through_link;
  } rows[] = {{"the file", false}, {"a link to the file", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch scratch;
    const std::string folder = scratch / "folder";
    MakeFolder(folder, 0755);
    MakeFile(folder + "/real.txt", "a longer old expression", 0640);
    const std::string path = row.through_link ? folder + "/lastexp.txt" : folder + "/real.txt";
    if (row.through_link) {
      ASSERT_EQ(::symlink("real.txt", path.c_str()), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const ChildResult child = RunAsTestUser([&] {
      ExpressionFile::Write(path, "new\r\n");
      return std::string("ok");
    });
    if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
    EXPECT_EQ(child.Output, "ok");
    EXPECT_EQ(ReadAll(folder + "/real.txt"), "new\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

// In a folder that takes no new files, a read-only file is still refused, and so is a new one:
// the in-place write is for a file that may be written.
TEST(ExpressionFileWrite, ReadOnlyFolderRefusesWhatCannotBeWrittenInPlace) {
  Scratch scratch;
  const std::string folder = scratch / "folder";
  MakeFolder(folder, 0755);
  MakeFile(folder + "/read-only.txt", "kept", 0444);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const ChildResult child = RunAsTestUser([&] {
    std::string report;
    for (const char* name : {"read-only.txt", "new.txt"}) {
      try {
        ExpressionFile::Write(folder + "/" + name, "x");
        report += "written\n";
      } catch (const ExpressionFile::Failure& e) {
        report += std::string(e.what()) + "\n";
      }
    }
    return report;
  });
  if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
  EXPECT_EQ(child.Output, "Cannot create file \"" + folder +
                              "/read-only.txt\". Permission denied\n"
                              "Cannot create file \"" +
                              folder + "/new.txt\". Permission denied\n");
  EXPECT_EQ(ReadAll(folder + "/read-only.txt"), "kept");
}

// --- Files that are not regular files ---------------------------------------------------------

// A FIFO, a socket or a device named lastexp.txt is a file that cannot be read; reading it
// neither waits for a writer nor reads the device. Runs in a child whose alarm stops a blocked
// read, so that a regression fails instead of hanging.
TEST(ExpressionFileRead, NonRegularFilesAreRefusedWithoutBlocking) {
  Scratch scratch;
  const std::string fifo = scratch / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string socket_path = scratch / "socket";
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string device_link = scratch / "device-link";
  ASSERT_EQ(::symlink("/dev/zero", device_link.c_str()), 0);

  for (const std::string& path : {fifo, socket_path, std::string("/dev/zero"), device_link}) {
    SCOPED_TRACE(path);
    const ChildResult child = RunAsTestUser(
        [&] {
          if (!ExpressionFile::FileExists(path)) return std::string("not found");
          ExpressionFile::Read(path);
          return std::string("read");
        },
        30);
    if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
    EXPECT_FALSE(child.TimedOut) << "reading blocked";
    EXPECT_EQ(child.Output, "raised: Cannot open file \"" + path + "\". No such device or address");
  }
  ::close(socket_fd);
}

// Writing a FIFO: refused at once without a reader, written in place with one.
TEST(ExpressionFileWrite, FifoIsWrittenInPlaceOnlyWithAReader) {
  Scratch scratch;
  const std::string fifo = scratch / "lastexp.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
  const ChildResult alone = RunAsTestUser(
      [&] {
        ExpressionFile::Write(fifo, "x");
        return std::string("written");
      },
      30);
  if (!alone.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
  EXPECT_FALSE(alone.TimedOut) << "writing blocked";
  EXPECT_EQ(alone.Output, "raised: Cannot create file \"" + fifo + "\". No such device or address");

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ExpressionFile::Write(fifo, "through the pipe");
  char buffer[64] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 16);
  EXPECT_EQ(std::string(buffer), "through the pipe");
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // still the FIFO, not replaced by a file
}

}  // namespace
