#include <unistd.h>

#include <string>

#include "TestSupport.h"
#include "Tester/ExpressionFile.h"

namespace {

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

TEST(ExpressionFileModule, ProgramFolderIsTheFolderOfThisProgram) {
  const std::string folder = ExpressionFile::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
  EXPECT_EQ(access((folder + "/kelmo_tester_tests").c_str(), X_OK), 0) << folder;
  EXPECT_EQ(ExpressionFile::LastExpressionPath(folder), folder + "/lastexp.txt");
}

}  // namespace
