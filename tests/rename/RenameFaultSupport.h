#pragma once

// What the fault tests of apply, the journal and undo share: a folder of files to rename with a
// plan over them (RenameFaults), journal records of the tests' own, and the journal that
// kelmo-regex-rename --undo names.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "RenameTestSupport.h"
#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"

namespace RenameTest {

// A folder with a cycle of two (a_b, b_a), a chain (f -> ff -> fff -> ffff), a single rename
// and a subfolder that is renamed together with a file in it.
class RenameFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a_b", "b_a", "f", "ff", "fff", "x", "keep"}) {
      RenameTest::WriteFile(folder_.File(name), std::string("content of ") + name);
    }
    ASSERT_EQ(mkdir(folder_.File("d").c_str(), 0755), 0);
    RenameTest::WriteFile(folder_.File("d/in"), "content of d/in");
    before_ = Snapshot(folder_.Path());
  }

  Rename::Plan MakePlan() {
    const std::map<std::string, std::string> table{{"a_b", "b_a"}, {"b_a", "a_b"},  {"f", "ff"},
                                                   {"ff", "fff"},  {"fff", "ffff"}, {"x", "y"},
                                                   {"d", "e"},     {"in", "out"}};
    std::vector<std::string> paths;
    for (const char* name : {"a_b", "b_a", "f", "ff", "fff", "x", "keep", "d", "d/in"}) {
      paths.push_back(folder_.File(name));
    }
    Rename::Plan plan = Rename::BuildPlan(paths, [table](const std::string& OldName) {
      Rename::NameRewrite rewrite;
      const auto it = table.find(OldName);
      if (it != table.end()) {
        rewrite.Result = Rename::NameRewrite::Renamed;
        rewrite.NewName = it->second;
      }
      return rewrite;
    });
    EXPECT_EQ(plan.Conflicts, 0u);
    return plan;
  }

  // Every file still there with its content; then undo restores every name, twice over.
  void ExpectNothingLostAndUndoRestores(const std::string& Journal,
                                        const std::map<std::string, RenameTest::Seen>& Extra = {}) {
    auto start = before_;
    start.insert(Extra.begin(), Extra.end());
    const auto after = Snapshot(folder_.Path());
    EXPECT_EQ(RenameTest::Inodes(after), RenameTest::Inodes(start))
        << "lost, added or overwritten:\n"
        << RenameTest::Describe(after);
    const Rename::UndoReport undo = Rename::Undo(Journal);
    EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
    EXPECT_EQ(Snapshot(folder_.Path()), start) << RenameTest::Describe(Snapshot(folder_.Path()));
    const Rename::UndoReport again = Rename::Undo(Journal);
    EXPECT_TRUE(again.Problems.empty());
    EXPECT_EQ(again.Restored, 0u);
    EXPECT_EQ(Snapshot(folder_.Path()), start);
  }

  std::string Journal(const std::string& Name) { return state_.File(Name + ".journal"); }

  // Renames x to y as a run would, and sets the step's folder and file to theirs, for a journal
  // of the test's own.
  void RenameXToY(Rename::Step& Step) {
    ASSERT_EQ(rename(folder_.File("x").c_str(), folder_.File("y").c_str()), 0);
    struct stat folderInfo {};
    struct stat fileInfo {};
    ASSERT_EQ(stat(folder_.Path().c_str(), &folderInfo), 0);
    ASSERT_EQ(stat(folder_.File("y").c_str(), &fileInfo), 0);
    Step.FolderId = Rename::FileId{folderInfo.st_dev, folderInfo.st_ino};
    Step.File = Rename::FileId{fileInfo.st_dev, fileInfo.st_ino};
  }

  TempFolder folder_;
  TempFolder state_;
  std::map<std::string, RenameTest::Seen> before_;
};

// A version 1 step record, as an older version wrote it (no size, time and volume), for the
// tests' own journals of that version; the journal's format writes version 2 alone.
inline std::string StepRecord(std::size_t Number, const Rename::Step& S, const std::string& Folder,
                              const std::string& From, const std::string& To) {
  return "step\t" + std::to_string(Number) + "\t" + std::to_string(S.FolderId.Device) + "\t" +
         std::to_string(S.FolderId.Inode) + "\t" + std::to_string(S.File.Device) + "\t" +
         std::to_string(S.File.Inode) + "\t" + Rename::EscapeField(Folder) + "\t" +
         Rename::EscapeField(From) + "\t" + Rename::EscapeField(To) + "\n";
}

// A record of the version Apply writes, with its size, time, owner and volume unknown.
inline std::string StepRecord2(std::size_t Number, const Rename::Step& S, const std::string& Folder,
                               const std::string& From, const std::string& To) {
  Rename::Step step = S;
  step.Folder = Folder;
  step.From = From;
  step.To = To;
  return Rename::StepLine(Rename::StepRecord{Number, step, Rename::FileFacts{}});
}

// The journal that kelmo-regex-rename --undo names in its last line ("...; journal: PATH").
inline std::string UndoneJournal(const std::string& Err) {
  const std::string mark = "; journal: ";
  const std::size_t at = Err.rfind(mark);
  if (at == std::string::npos) return std::string();
  const std::string rest = Err.substr(at + mark.size());
  return rest.substr(0, rest.find('\n'));
}

}  // namespace RenameTest
