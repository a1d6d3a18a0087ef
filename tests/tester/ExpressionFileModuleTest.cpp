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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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

// A folder of its own in the root folder, named after Pattern (as for mkdtemp), removed with
// what it holds. Path() is empty when it cannot be made: only the superuser may write there.
class RootFolder {
 public:
  explicit RootFolder(std::string Pattern) {
    if (::mkdtemp(Pattern.data()) != nullptr) path_ = Pattern;
  }
  ~RootFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  RootFolder(const RootFolder&) = delete;
  RootFolder& operator=(const RootFolder&) = delete;

  const std::string& Path() const { return path_; }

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

// A program that the package installed never has its expression beside it, even for the
// superuser, who owns and can write its folder: reading and writing go to the state folder, and
// a lastexp.txt left beside the program is not read. A program folder of the user's own (a
// build, a portable copy) keeps it beside as before.
TEST(ExpressionFileLocation, InstalledProgramKeepsTheExpressionInTheStateFolderEvenForRoot) {
  Scratch scratch;
  // Another user's program folder that everyone may write, with a lastexp.txt in it: the
  // superuser's, as a package or an earlier run left it.
  const std::string others = scratch / "others";
  ASSERT_EQ(::mkdir(others.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(others.c_str(), 0777), 0);
  std::ofstream(others + "/lastexp.txt") << "left beside";
  // Folders of the user's own whose names only begin like a system folder's.
  const RootFolder usr2("/usr2-kelmo-XXXXXX");
  const RootFolder optimal("/optimal-kelmo-XXXXXX");
  const auto beside = [](const RootFolder& Folder) {
    return Folder.Path().empty() ? std::string() : Folder.Path() + "/lastexp.txt";
  };
  const struct {
    const char* name;
    const char* state_home;
    std::string folder;
    bool as_test_user;  // else as the user running the test (the superuser in CI)
    std::string expected;
  } rows[] = {
      {"a system folder (/usr/bin)", "root-state", "/usr/bin", false, "state"},
      {"a folder of the user's own", "own-state", scratch / "own", false,
       scratch / "own/lastexp.txt"},
      {"another user's folder that everyone may write", "user-state", others, true, "state"},
      {"a folder of the user's own named like /usr with more (/usr2-...)", "usr2-state",
       usr2.Path(), false, beside(usr2)},
      {"a folder of the user's own named like /opt with more (/optimal-...)", "optimal-state",
       optimal.Path(), false, beside(optimal)},
  };
  ASSERT_EQ(::mkdir((scratch / "own").c_str(), 0755), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.as_test_user && TestUser == geteuid()) {
      std::cout << "skipped row \"" << row.name << "\": needs the superuser to play another user\n";
      continue;
    }
    if (row.folder.empty()) {
      std::cout << "skipped row \"" << row.name
                << "\": needs the superuser to make a folder in the root folder\n";
      continue;
    }
    const std::string state_home = scratch / row.state_home;
    MakeFolder(state_home, 0755);
    const std::string expected =
        row.expected == "state" ? state_home + "/kelmo-regex-tester/lastexp.txt" : row.expected;
    const auto where = [&] {
      ::setenv("XDG_STATE_HOME", state_home.c_str(), 1);
      std::string report;
      for (const Use use : {Use::Reading, Use::Writing})
        report += ExpressionFile::LastExpressionPath(row.folder, use) + "\n";
      return report;
    };
    std::string output;
    if (row.as_test_user) {
      const ChildResult child = RunAsTestUser(where);
      if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
      output = child.Output;
    } else {
      const char* saved = std::getenv("XDG_STATE_HOME");
      const std::string kept = saved ? saved : "";
      output = where();
      if (saved)
        ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
      else
        ::unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(output, expected + "\n" + expected + "\n");
  }
}

// Another user who could write in $XDG_STATE_HOME (a shared sticky folder) made the state folder
// before the user's first run, or the user's own state folder is not theirs alone: it is refused
// for reading and writing, with its path and why, and neither used nor changed. The other user
// is played by a uid of its own, which needs the superuser to own files.
TEST(ExpressionFileLocation, StateFolderThatIsNotTheUsersAloneIsRefusedAndLeftAlone) {
  enum class Made { ByAnotherUser, LinkByAnotherUser, OwnLink, OwnOpen, OwnGroupWritable, File };
  const struct {
    const char* name;
    Made made;
    const char* why;
  } rows[] = {
      {"another user's 0777 folder", Made::ByAnotherUser, "it belongs to another user (uid 65532)"},
      {"another user's link to their 0777 folder", Made::LinkByAnotherUser,
       "it is a symbolic link, not a real folder"},
      {"the user's own link to their own folder", Made::OwnLink,
       "it is a symbolic link, not a real folder"},
      {"the user's own folder, mode 0777", Made::OwnOpen,
       "group or others can write it (mode 0777)"},
      {"the user's own folder, mode 0770", Made::OwnGroupWritable,
       "group or others can write it (mode 0770)"},
      {"a regular file", Made::File, "it is not a folder"},
  };
  const uid_t other = 65532;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool another = row.made == Made::ByAnotherUser || row.made == Made::LinkByAnotherUser;
    if (another && geteuid() != 0) {
      std::cout << "skipped row \"" << row.name << "\": needs the superuser to play another user\n";
      continue;
    }
    Scratch scratch;
    const std::string program = scratch / "program";
    MakeFolder(program, 0555);
    const std::string shared = scratch / "state";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);  // a shared sticky folder
    const std::string folder = shared + "/kelmo-regex-tester";
    const std::string elsewhere = scratch / "elsewhere";
    switch (row.made) {
      case Made::ByAnotherUser:
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        break;
      case Made::LinkByAnotherUser:
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        ASSERT_EQ(::chown(elsewhere.c_str(), other, other), 0);
        ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
        ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
        ASSERT_EQ(::lchown(folder.c_str(), other, other), 0);
        break;
      case Made::OwnLink:
        MakeFolder(elsewhere, 0700);
        ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
        ASSERT_EQ(::lchown(folder.c_str(), TestUser, TestGroup), 0);
        break;
      case Made::OwnOpen:
        MakeFolder(folder, 0777);
        break;
      case Made::OwnGroupWritable:
        MakeFolder(folder, 0770);
        break;
      case Made::File:
        MakeFile(folder, "not a folder", 0600);
        break;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(folder.c_str(), &before), 0);

    const ChildResult child = RunAsTestUser([&] {
      ::setenv("XDG_STATE_HOME", shared.c_str(), 1);
      std::string report;
      for (const Use use : {Use::Reading, Use::Writing}) {
        try {
          report += ExpressionFile::LastExpressionPath(program, use) + "\n";
        } catch (const ExpressionFile::Failure& e) {
          report += std::string(e.what()) + "\n";
        }
      }
      return report;
    });
    if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
    const std::string file = folder + "/lastexp.txt";
    const std::string reason =
        "Refusing the state folder \"" + folder + "\": " + std::string(row.why);
    EXPECT_EQ(child.Output, "Cannot open file \"" + file + "\". " + reason + "\n" +
                                "Cannot create file \"" + file + "\". " + reason + "\n");

    // Left as it was: same mode and owner, nothing written into it or where it points.
    struct stat after {};
    ASSERT_EQ(::lstat(folder.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    for (const std::string& place : {folder, elsewhere}) {
      struct stat st {};
      if (::stat(place.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        EXPECT_TRUE(std::filesystem::is_empty(place)) << place;
      }
    }
  }
}

// Who owns a writable lastexp.txt beside a program of the user's own decides where the
// expression is kept: another user's file is never read, so reading and writing both take the
// state file, as when the program's folder cannot be written; the user's or the superuser's file
// is the expression file. The other user is played by a uid of its own, which needs the
// superuser to own files.
TEST(ExpressionFileLocation, AnotherUsersFileBesideTheProgramSendsTheExpressionToTheStateFolder) {
  const struct {
    const char* name;
    uid_t owner;    // of lastexp.txt beside the program
    mode_t folder;  // the program folder's mode
    bool state;     // else the file beside the program
  } rows[] = {
      {"another user's writable file in a writable folder", 65532, 0755, true},
      {"another user's writable file in a read-only folder", 65532, 0555, true},
      {"the user's own file", TestUser, 0755, false},
      {"the superuser's writable file", 0, 0755, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (geteuid() != 0) {
      std::cout << "skipped row \"" << row.name << "\": needs the superuser to play another user\n";
      continue;
    }
    Scratch scratch;
    const std::string program = scratch / "program";
    MakeFolder(program, 0755);
    const std::string beside = program + "/lastexp.txt";
    std::ofstream(beside, std::ios::binary) << "beside";
    ASSERT_EQ(::chown(beside.c_str(), row.owner, row.owner), 0);
    ASSERT_EQ(::chmod(beside.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(program.c_str(), row.folder), 0);
    const std::string state_home = scratch / "state";
    MakeFolder(state_home, 0755);
    const std::string state = state_home + "/kelmo-regex-tester/lastexp.txt";
    const std::string expected = row.state ? state : beside;

    const ChildResult child = RunAsTestUser([&] {
      ::setenv("XDG_STATE_HOME", state_home.c_str(), 1);
      std::string report;
      for (const Use use : {Use::Reading, Use::Writing})
        report += ExpressionFile::LastExpressionPath(program, use) + "\n";
      // "Save" as the window does it: no failure, wherever it goes.
      ExpressionFile::Write(ExpressionFile::LastExpressionPath(program), "saved");
      return report + "saved";
    });
    if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
    EXPECT_EQ(child.Output, expected + "\n" + expected + "\nsaved");
    EXPECT_EQ(ReadAll(expected), "saved");
    if (row.state) EXPECT_EQ(ReadAll(beside), "beside");  // another user's file left alone
  }
}

// The state folder is checked as it is opened for reading or writing, and the file is reached
// through what was opened: a folder swapped for a link, or opened to others, after
// LastExpressionPath checked it is refused, and nothing is read or written through it.
TEST(ExpressionFileLocation, StateFolderSwappedAfterItsCheckIsRefused) {
  enum class Swap { Link, GroupWritable };
  const struct {
    const char* name;
    Swap swap;
    Use use;
    const char* why;
  } rows[] = {
      {"a link put in its place, reading", Swap::Link, Use::Reading,
       "it is a symbolic link, not a real folder"},
      {"a link put in its place, writing", Swap::Link, Use::Writing,
       "it is a symbolic link, not a real folder"},
      {"made group-writable, reading", Swap::GroupWritable, Use::Reading,
       "group or others can write it (mode 0770)"},
      {"made group-writable, writing", Swap::GroupWritable, Use::Writing,
       "group or others can write it (mode 0770)"},
  };
  const char* saved = std::getenv("XDG_STATE_HOME");
  const std::string kept = saved ? saved : "";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch scratch;
    const std::string program = "/usr/bin";  // an installed program: the state folder is used
    const std::string state_home = scratch / "state";
    ASSERT_EQ(::mkdir(state_home.c_str(), 0700), 0);
    ::setenv("XDG_STATE_HOME", state_home.c_str(), 1);
    const std::string folder = state_home + "/kelmo-regex-tester";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::ofstream(folder + "/lastexp.txt", std::ios::binary) << "the user's";
    // Another folder, with an expression of its own, that a link would lead to.
    const std::string elsewhere = scratch / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    std::ofstream(elsewhere + "/lastexp.txt", std::ios::binary) << "someone else's";

    const std::string path = ExpressionFile::LastExpressionPath(program, row.use);
    ASSERT_EQ(path, folder + "/lastexp.txt");
    if (row.swap == Swap::Link) {
      ASSERT_EQ(::rename(folder.c_str(), (scratch / "moved").c_str()), 0);
      ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    } else {
      ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    }
    std::string outcome;
    try {
      if (row.use == Use::Reading) {
        outcome = "read: " + ExpressionFile::Read(path);
      } else {
        ExpressionFile::Write(path, "new");
        outcome = "written";
      }
    } catch (const ExpressionFile::Failure& e) {
      outcome = e.Reason();
    }
    EXPECT_EQ(outcome, "Refusing the state folder \"" + folder + "\": " + row.why);
    EXPECT_EQ(ReadAll(elsewhere + "/lastexp.txt"), "someone else's");
    if (row.swap == Swap::GroupWritable) EXPECT_EQ(ReadAll(folder + "/lastexp.txt"), "the user's");
  }
  if (saved)
    ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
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

// --- Links and files that others put in the expression file's way ----------------------------

// What another user (uid 65532, as the superuser plays it) or the user left at lastexp.txt, and
// what the user's reading and saving of the expression file then do. Another user's link, or any
// link in a folder that others can write, is never followed; a link to nothing never creates a
// file; only a regular file is read or written, and only the user's (or the superuser's) file is
// read. The user's own link in a folder only they can write is followed, and the save's
// temporary file is made beside the file it leads to.
TEST(ExpressionFileGuard, LinksAndFilesThatOthersPutInTheWay) {
  const uid_t other = 65532;
  enum class Owner { User, Other };
  const struct {
    const char* name;
    mode_t folder_mode;  // of the folder holding lastexp.txt (the superuser's when shared)
    const char* kind;    // what is at lastexp.txt: "link", "fifo", "file"
    Owner owner;         // of what is at lastexp.txt
    const char* target;  // a link's target, relative to the scratch folder
    const char* read;    // what reading gives: the text, or the message after the path
    const char* write;   // what saving gives: "ok" or the message after the path
  } rows[] = {
      {"another user's link to the user's file in a read-only folder", 01777, "link", Owner::Other,
       "victim/file.txt", "It is a symbolic link that another user owns (uid 65532)",
       "It is a symbolic link that another user owns (uid 65532)"},
      {"another user's link to nothing, into a folder the user can write", 01777, "link",
       Owner::Other, "cron/job", "It is a symbolic link that another user owns (uid 65532)",
       "It is a symbolic link that another user owns (uid 65532)"},
      {"another user's link in the user's own folder", 0755, "link", Owner::Other,
       "victim/file.txt", "It is a symbolic link that another user owns (uid 65532)",
       "It is a symbolic link that another user owns (uid 65532)"},
      {"the user's own link in a folder that others can write", 01777, "link", Owner::User,
       "victim/file.txt", "It is a symbolic link in a folder that others can write",
       "It is a symbolic link in a folder that others can write"},
      {"the user's own link in a group-writable folder", 0775, "link", Owner::User,
       "victim/file.txt", "It is a symbolic link in a folder that others can write",
       "It is a symbolic link in a folder that others can write"},
      {"the user's own link to nothing in their own folder", 0755, "link", Owner::User, "cron/job",
       "It is a symbolic link to nothing", "It is a symbolic link to nothing"},
      {"the user's own link in their own folder is followed", 0755, "link", Owner::User,
       "victim/file.txt", "victim's expression", "ok"},
      {"the user's own link to a FIFO", 0755, "link", Owner::User, "fifo",
       "No such device or address", "It is not a regular file"},
      {"a FIFO", 0755, "fifo", Owner::User, "", "No such device or address",
       "It is not a regular file"},
      {"another user's file in a shared sticky folder", 01777, "file", Owner::Other, "",
       "It belongs to another user (uid 65532)", "Operation not permitted"},
      {"the user's own file in a shared sticky folder", 01777, "file", Owner::User, "",
       "user's expression", "ok"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.owner == Owner::Other && geteuid() != 0) {
      std::cout << "skipped row \"" << row.name << "\": needs the superuser to play another user\n";
      continue;
    }
    Scratch scratch;
    // The folder that holds lastexp.txt: shared ones belong to the superuser when it runs the
    // test (else to the user, who then is the only one who can write them anyway).
    const std::string folder = scratch / "folder";
    const bool shared = (row.folder_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (shared) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      if (geteuid() == 0 && (row.folder_mode & S_IWOTH) == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 0, TestGroup), 0);  // the user's group may write it
      }
      ASSERT_EQ(::chmod(folder.c_str(), row.folder_mode), 0);
    } else {
      MakeFolder(folder, row.folder_mode);
    }
    MakeFolder(scratch / "victim", 0755);
    MakeFile(scratch / "victim/file.txt", "victim's expression", 0644);
    // Attacks meet the victim's file in a read-only folder, where a save would write it in place;
    // the user's own link leads to a folder that takes the save's temporary file.
    if (shared) {
      ASSERT_EQ(::chmod((scratch / "victim").c_str(), 0555), 0);
    }
    MakeFolder(scratch / "cron", 0755);
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((scratch / "fifo").c_str(), 0666), 0);
    const uid_t owner = row.owner == Owner::Other ? other : TestUser;
    const std::string path = folder + "/lastexp.txt";
    const std::string kind = row.kind;
    if (kind == "link") {
      ASSERT_EQ(::symlink((scratch / row.target).c_str(), path.c_str()), 0);
      ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0);
    } else if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    } else {
      std::ofstream(path, std::ios::binary)
          << (row.owner == Owner::Other ? "other's expression" : "user's expression");
      ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    }
    struct stat victim_before {};
    ASSERT_EQ(::stat((scratch / "victim/file.txt").c_str(), &victim_before), 0);

    const ChildResult child = RunAsTestUser(
        [&] {
          std::string report;
          try {
            report += ExpressionFile::Read(path) + "\n";
          } catch (const ExpressionFile::Failure& e) {
            report += e.Reason() + "\n";
          }
          try {
            ExpressionFile::Write(path, "new expression");
            report += "ok";
          } catch (const ExpressionFile::Failure& e) {
            report += e.Reason();
          }
          return report;
        },
        30);
    if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
    EXPECT_FALSE(child.TimedOut) << "blocked on a FIFO";
    EXPECT_EQ(child.Output, std::string(row.read) + "\n" + row.write);

    // What is where afterwards.
    const bool followed = std::string(row.write) == "ok" && kind == "link";
    EXPECT_EQ(ReadAll(scratch / "victim/file.txt"),
              followed ? "new expression" : "victim's expression");
    if (!followed) {
      struct stat victim_after {};
      ASSERT_EQ(::stat((scratch / "victim/file.txt").c_str(), &victim_after), 0);
      EXPECT_EQ(victim_after.st_ino, victim_before.st_ino);
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "cron/job")) << "created through a link";
    struct stat at {};
    ASSERT_EQ(::lstat(path.c_str(), &at), 0);
    if (kind == "link") {
      EXPECT_TRUE(S_ISLNK(at.st_mode)) << "the link was replaced";
    } else if (kind == "fifo") {
      EXPECT_TRUE(S_ISFIFO(at.st_mode));
    } else if (std::string(row.write) == "ok") {
      EXPECT_EQ(ReadAll(path), "new expression");
    }
    // No temporary file left anywhere: the folder holds lastexp.txt alone, and the folder that a
    // followed link leads to holds its file alone.
    for (const std::string& place : {folder, scratch / "victim"}) {
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(place))
        ++entries;
      EXPECT_EQ(entries, 1u) << place;
    }
  }
}

// Someone who may write the folder swaps a plain file and a link at lastexp.txt in turn, as
// fast as they can, while the user reads the expression file many times over: a link is never
// followed, neither one that is there when the file is looked at nor one swapped in between
// that look and the open. Each read gives the plain file's text or refuses the link, and never
// a byte of the user's private file that the link leads to. Bounded: it reads until a deadline
// or a count; a reader that followed the link would see the private text long before.
TEST(ExpressionFileGuard, LinkSwappedInAfterTheLookIsNeverFollowed) {
  Scratch scratch;
  const std::string folder = scratch / "shared";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // everyone may write it
  MakeFolder(scratch / "private", 0700);
  MakeFile(scratch / "private/secret.txt", "the user's private text", 0600);
  const std::string path = folder + "/lastexp.txt";
  MakeFile(folder + "/plain", "the shared expression", 0644);
  MakeFile(path, "the shared expression", 0644);
  const std::string secret = scratch / "private/secret.txt";
  const std::string plain = folder + "/plain";
  const std::string next = folder + "/next";

  // The swapper: the plain file (a hard link of it) and a link to the private file take
  // lastexp.txt in turn, each by a rename, so that the name never goes missing.
  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    ::alarm(120);  // gone even when the test is not there to stop it
    for (;;) {
      ::unlink(next.c_str());
      if (::link(plain.c_str(), next.c_str()) == 0) ::rename(next.c_str(), path.c_str());
      if (::symlink(secret.c_str(), next.c_str()) == 0) ::rename(next.c_str(), path.c_str());
    }
  }
  const ChildResult child = RunAsTestUser([&] {
    std::size_t plainReads = 0, refused = 0, leaked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int read = 0; read < 200000 && leaked == 0; ++read) {
      if (read % 1024 == 0 && std::chrono::steady_clock::now() > deadline) break;
      try {
        const std::string text = ExpressionFile::Read(path);
        if (text == "the shared expression") {
          ++plainReads;
        } else {
          ++leaked;
        }
      } catch (const ExpressionFile::Failure&) {
        ++refused;
      }
    }
    return "plain " + std::string(plainReads != 0 ? "read" : "never read") + ", link " +
           (refused != 0 ? "refused" : "never refused") + ", " + std::to_string(leaked) +
           " reads through the link";
  });
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);
  if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
  EXPECT_FALSE(child.TimedOut);
  EXPECT_EQ(child.Output, "plain read, link refused, 0 reads through the link");
  EXPECT_EQ(ReadAll(secret), "the user's private text");
}

// A sync that fails stops the save: "Stream write error", the old file as it was, no temporary
// file left; for a file replaced by a temporary one and for one written in place.
TEST(ExpressionFileWrite, FailedSyncStopsTheSaveAndKeepsTheOldFile) {
  const struct {
    const char* name;
    bool read_only_folder;  // the file is then written in place
  } rows[] = {{"replaced by a temporary file", false}, {"written in place", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch scratch;
    const std::string folder = scratch / "folder";
    MakeFolder(folder, 0755);
    const std::string path = folder + "/lastexp.txt";
    MakeFile(path, "old expression", 0644);
    if (row.read_only_folder) {
      ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    const ChildResult child = RunAsTestUser([&] {
      static int syncs;
      syncs = 0;
      ExpressionFile::SetSyncCall([](int) {
        ++syncs;
        errno = EIO;
        return -1;
      });
      std::string report;
      try {
        ExpressionFile::Write(path, "new expression");
        report = "saved";
      } catch (const ExpressionFile::Failure& e) {
        report = e.what();
      }
      ExpressionFile::SetSyncCall(nullptr);
      return report + " after " + std::to_string(syncs) + " sync";
    });
    if (!child.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
    EXPECT_EQ(child.Output, "Stream write error after 1 sync");
    if (!row.read_only_folder) {
      EXPECT_EQ(ReadAll(path), "old expression");
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
      ++entries;
    EXPECT_EQ(entries, 1u);
  }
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

// Writing a FIFO that the user chose ("Save as"): refused at once without a reader, written in
// place with one. The expression file is never a FIFO (LinksAndFilesThatOthersPutInTheWay).
TEST(ExpressionFileWrite, FifoIsWrittenInPlaceOnlyWithAReader) {
  Scratch scratch;
  const std::string fifo = scratch / "lastexp.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
  const ChildResult alone = RunAsTestUser(
      [&] {
        ExpressionFile::Write(fifo, "x", ExpressionFile::Target::ChosenFile);
        return std::string("written");
      },
      30);
  if (!alone.Ran) GTEST_SKIP() << "cannot run as an ordinary user (setuid to 65534 failed)";
  EXPECT_FALSE(alone.TimedOut) << "writing blocked";
  EXPECT_EQ(alone.Output, "raised: Cannot create file \"" + fifo + "\". No such device or address");

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ExpressionFile::Write(fifo, "through the pipe", ExpressionFile::Target::ChosenFile);
  char buffer[64] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 16);
  EXPECT_EQ(std::string(buffer), "through the pipe");
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // still the FIFO, not replaced by a file
}

}  // namespace
