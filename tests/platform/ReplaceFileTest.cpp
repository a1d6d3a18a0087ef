/*
 * Creates new files and moves them onto existing names in real folders, then looks at what is left
 * on disk. Each ReplaceFile test builds a ScratchFolder and gives the Platform calls its
 * descriptor with bare names, while the checks use full paths. CreateNewFile has to come first,
 * because ReplaceWithNewFile takes both the descriptor and the name the file was created under.
 * The last test needs no folder and checks an error object alone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/PathError.h"
#include "Platform/ReplaceFile.h"

namespace {

// A new empty folder for one test, removed with what is in it when the test ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp writes the unique suffix over the six X characters in place, so it needs a writable
    // buffer.
    std::string name = ::testing::TempDir() + "replace-file-XXXXXX";
    path_ = ::mkdtemp(name.data()) != nullptr ? name : std::string();
    fd_ = Platform::FileDescriptor(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // With an error_code a failed removal is reported there; the other overload would throw, and a
    // throw out of a destructor ends the program.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }
  int Get() const { return fd_.Get(); }

 private:
  std::string path_;
  Platform::FileDescriptor fd_;
};

std::string Content(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& Path) {
  struct stat st {};
  // lstat looks at the entry itself, so a link that points nowhere still counts as existing.
  return ::lstat(Path.c_str(), &st) == 0;
}

int FailingSync(int) {
  errno = EIO;
  return -1;
}

TEST(ReplaceFile, NewFileTakesThePlaceOfTheOld) {
  ScratchFolder folder;
  std::ofstream(folder.Path() + "/place") << "old";
  Platform::FileDescriptor file = Platform::CreateNewFile(folder.Get(), ".place.new");
  ASSERT_GE(file.Get(), 0);
  EXPECT_EQ(Platform::ReplaceWithNewFile(folder.Get(), "place", file, ".place.new", "new"),
            Platform::ReplaceOutcome::Replaced);
  EXPECT_EQ(Content(folder.Path() + "/place"), "new");
  EXPECT_FALSE(Exists(folder.Path() + "/.place.new"));
  struct stat st {};
  ASSERT_EQ(::stat((folder.Path() + "/place").c_str(), &st), 0);
  // The mask drops the file type bits. The mode is that of the new file, open to its owner only,
  // not that of the file it replaced.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(ReplaceFile, LinkIsReplacedNotWrittenThrough) {
  ScratchFolder folder;
  std::ofstream(folder.Path() + "/target") << "target";
  ASSERT_EQ(::symlink("target", (folder.Path() + "/place").c_str()), 0);
  Platform::FileDescriptor file = Platform::CreateNewFile(folder.Get(), ".new");
  ASSERT_GE(file.Get(), 0);
  EXPECT_EQ(Platform::ReplaceWithNewFile(folder.Get(), "place", file, ".new", "new"),
            Platform::ReplaceOutcome::Replaced);
  EXPECT_EQ(Content(folder.Path() + "/target"), "target");
  struct stat st {};
  ASSERT_EQ(::lstat((folder.Path() + "/place").c_str(), &st), 0);
  // stat would follow a link that was still there and report the regular file behind it, so lstat
  // is needed above.
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(ReplaceFile, CreateNewFileRefusesWhatExists) {
  ScratchFolder folder;
  // The link dangles: an open that creates and follows links would make "nowhere", which the last
  // check rules out.
  ASSERT_EQ(::symlink("nowhere", (folder.Path() + "/link").c_str()), 0);
  Platform::FileDescriptor file = Platform::CreateNewFile(folder.Get(), "link");
  EXPECT_LT(file.Get(), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(Exists(folder.Path() + "/nowhere"));
}

TEST(ReplaceFile, FailedSyncLeavesTheOldFile) {
  ScratchFolder folder;
  std::ofstream(folder.Path() + "/place") << "old";
  Platform::FileDescriptor file = Platform::CreateNewFile(folder.Get(), ".new");
  ASSERT_GE(file.Get(), 0);
  EXPECT_EQ(Platform::ReplaceWithNewFile(folder.Get(), "place", file, ".new", "new", &FailingSync),
            Platform::ReplaceOutcome::NotWritten);
  EXPECT_EQ(Content(folder.Path() + "/place"), "old");
  EXPECT_FALSE(Exists(folder.Path() + "/.new"));
}

TEST(ReplaceFile, FailedRenameKeepsItsReason) {
  ScratchFolder folder;
  ASSERT_EQ(::mkdir((folder.Path() + "/place").c_str(), 0700), 0);
  std::ofstream(folder.Path() + "/place/inside") << "keeps the folder from being replaced";
  Platform::FileDescriptor file = Platform::CreateNewFile(folder.Get(), ".new");
  ASSERT_GE(file.Get(), 0);
  EXPECT_EQ(Platform::ReplaceWithNewFile(folder.Get(), "place", file, ".new", "new"),
            Platform::ReplaceOutcome::NotRenamed);
  // A plain file cannot be renamed onto a folder. The new file is already removed by now, so this
  // also checks that the removal did not overwrite errno.
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(Exists(folder.Path() + "/.new"));
}

TEST(PathError, KeepsMessagePathAndReason) {
  const Platform::SystemPathError error("cannot open \"/x\": gone", "/x", ENOENT, "gone");
  const Platform::PathError& base = error;
  EXPECT_STREQ(base.what(), "cannot open \"/x\": gone");
  EXPECT_EQ(base.Path(), "/x");
  EXPECT_EQ(base.Reason(), "gone");
  EXPECT_EQ(error.ErrorNumber(), ENOENT);
}

}  // namespace
