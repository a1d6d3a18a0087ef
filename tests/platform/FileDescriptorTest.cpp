#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Platform/FileDescriptor.h"

namespace {

// A temporary file holding Content, open for reading from its start.
Platform::FileDescriptor FileWith(const std::string& Content) {
  FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  Platform::FileDescriptor fd(::dup(fileno(file)));
  std::fclose(file);  // the duplicate keeps the file
  EXPECT_TRUE(Platform::WriteAll(fd.Get(), Content));
  EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_SET), 0);
  return fd;
}

std::string Pattern(std::size_t Size) {
  std::string text(Size, '\0');
  for (std::size_t i = 0; i < Size; ++i) text[i] = static_cast<char>(i * 7 % 251);
  return text;
}

TEST(ReadAll, ReadsToTheEndWhateverTheSize) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535},
                                 std::size_t{65536}, std::size_t{65537}, std::size_t{300001}}) {
    const std::string content = Pattern(size);
    Platform::FileDescriptor fd = FileWith(content);
    std::string out = "kept:";
    ASSERT_TRUE(Platform::ReadAll(fd.Get(), out)) << size;
    EXPECT_EQ(out, "kept:" + content) << size;
  }
}

TEST(ReadAll, StopsOnceMoreThanTheLimitIsRead) {
  const struct {
    std::size_t Size;
    std::size_t Limit;
    bool Whole;  // whether all of it is read
  } rows[] = {
      {100, 100, true},        // exactly the limit: read to the end
      {100, 99, true},         // one block holds it all
      {300000, 70000, false},  // stops after the block that passes the limit
      {300000, 0, false},
  };
  for (const auto& row : rows) {
    const std::string content = Pattern(row.Size);
    Platform::FileDescriptor fd = FileWith(content);
    std::string out;
    ASSERT_TRUE(Platform::ReadAll(fd.Get(), out, row.Limit));
    EXPECT_EQ(out.size() == row.Size, row.Whole) << row.Size << " / " << row.Limit;
    if (row.Size > row.Limit) {
      EXPECT_GT(out.size(), row.Limit) << row.Size << " / " << row.Limit;
    }
    EXPECT_EQ(out, content.substr(0, out.size()));
  }
}

TEST(ReadAll, FailedReadSetsErrno) {
  std::string out;
  errno = 0;
  EXPECT_FALSE(Platform::ReadAll(-1, out));
  EXPECT_EQ(errno, EBADF);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Platform::FileDescriptor writeEnd(fds[1]);
  Platform::FileDescriptor readEnd(fds[0]);
  EXPECT_FALSE(Platform::ReadAll(writeEnd.Get(), out));  // the write end cannot be read
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
