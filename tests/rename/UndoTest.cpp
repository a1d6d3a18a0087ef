// Undo after faults: files that are no longer where the run left them, hard links of one file,
// a rename cut off between its halves or after a claim, a journal whose last record was cut
// off, a drive mounted again (the replug rule), and the process killed at a step or at a claim
// on exFAT: undo restores what is the run's and touches nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "RenameFaultSupport.h"
#include "RenameTestSupport.h"
#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"
#include "tools/rename/RenameCli.h"

namespace {

using Rename::NameRewrite;
using RenameTest::RenameFaults;
using RenameTest::Snapshot;
using RenameTest::StepRecord;
using RenameTest::StepRecord2;
using RenameTest::TempFolder;
using RenameTest::UndoneJournal;

TEST_F(RenameFaults, UndoRestoresOnlyFilesWhereTheRunLeftThemAndReportsTheRest) {
  const Rename::Plan plan = MakePlan();
  const std::string journal = Journal("moved-after");
  ASSERT_TRUE(Rename::Apply(plan, journal, {}).Completed);
  // After the run: "ffff" moved elsewhere by the user, a new file put at the vacated name "x".
  ASSERT_EQ(rename(folder_.File("ffff").c_str(), folder_.File("elsewhere").c_str()), 0);
  RenameTest::WriteFile(folder_.File("x"), "a new file");
  const Rename::UndoReport undo = Rename::Undo(journal);
  ASSERT_EQ(undo.Problems.size(), 2u) << undo.Problems.front();
  const std::string problems = undo.Problems[0] + "\n" + undo.Problems[1];
  EXPECT_NE(problems.find("/fff\" not restored: the file is not where the run left it"),
            std::string::npos)
      << problems;
  EXPECT_NE(problems.find("/x\" not restored: another file has the name now"), std::string::npos)
      << problems;
  const auto after = Snapshot(folder_.Path());
  EXPECT_EQ(RenameTest::ReadFile(folder_.File("x")), "a new file");
  EXPECT_EQ(after.at("y"), before_.at("x"));
  EXPECT_EQ(after.at("elsewhere"), before_.at("fff"));
  for (const char* name : {"a_b", "b_a", "f", "ff", "d", "d/in", "keep"}) {
    EXPECT_EQ(after.at(name), before_.at(name)) << name;
  }
  EXPECT_EQ(undo.Restored, 6u);  // a_b, b_a, f, ff, d, in
  // Not every file is back: the journal is not marked undone, and the history still has the run
  // as it left it.
  EXPECT_FALSE(Rename::ReadJournal(journal).Undone);
  const std::vector<Rename::HistoryEntry> history = Rename::History(state_.Path());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Status, Rename::HistoryEntry::Complete);
}

TEST_F(RenameFaults, HardLinksOfOneFileRenamedInOneRunAreUndoneNameByName) {
  // "x" and "keep" become two names of one file; both are renamed, one of them in a cycle.
  ASSERT_EQ(unlink(folder_.File("keep").c_str()), 0);
  ASSERT_EQ(link(folder_.File("x").c_str(), folder_.File("keep").c_str()), 0);
  ASSERT_EQ(unlink(folder_.File("b_a").c_str()), 0);
  ASSERT_EQ(link(folder_.File("x").c_str(), folder_.File("b_a").c_str()), 0);
  before_ = Snapshot(folder_.Path());
  const std::map<std::string, std::string> table{
      {"a_b", "b_a"}, {"b_a", "a_b"}, {"x", "y"}, {"keep", "kept"}};
  const Rename::Plan plan = Rename::BuildPlan(
      {folder_.File("a_b"), folder_.File("b_a"), folder_.File("x"), folder_.File("keep")},
      [table](const std::string& OldName) {
        NameRewrite rewrite;
        rewrite.Result = NameRewrite::Renamed;
        rewrite.NewName = table.at(OldName);
        return rewrite;
      });
  ASSERT_EQ(plan.Conflicts, 0u);
  const std::string journal = Journal("hard-links");
  ASSERT_TRUE(Rename::Apply(plan, journal, {}).Completed);
  const auto after = Snapshot(folder_.Path());
  EXPECT_EQ(after.at("y"), before_.at("x"));
  EXPECT_EQ(after.at("kept"), before_.at("x"));
  EXPECT_EQ(after.at("a_b"), before_.at("x"));
  EXPECT_EQ(after.count("keep") + after.count("x"), 0u);
  const Rename::UndoReport undo = Rename::Undo(journal);
  EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
  EXPECT_EQ(undo.Restored, 4u);
  EXPECT_EQ(Snapshot(folder_.Path()), before_);
}

// What a kill in the middle of a step or of a journal record leaves behind; undo restores it.
// On a file system without hard links an empty file or folder claims the new name first (the
// old name, in undo); a claim that the journal holds and that a kill left is removed, an empty
// file that is no claim of a kill stays.
TEST_F(RenameFaults, UndoFinishesALinkAndUnlinkCutOffBetweenItsHalves) {
  enum Left { Linked, Renamed, ClaimedNew, ClaimedNewFolder, ClaimedOld };
  const struct {
    const char* name;
    Left left;         // what the kill left: the file under both names, renamed, or a claim
    bool folder;       // the step renames the folder d to e, not the file x to y
    std::string tail;  // the journal's records after the step
    bool claimStays;   // the empty file or folder at the claimed name is not undo's to remove
  } rows[] = {
      {"cut off between link and unlink", Linked, false, "", false},
      // x renamed to y, then killed while the next record was being written
      {"a torn record after a whole one", Renamed, false, "step\t2\t12", false},
      {"killed between the claim of the new name and the rename", ClaimedNew, false,
       Rename::ClaimLine({1, false}), false},
      {"killed between the claim of a folder's new name and the rename", ClaimedNewFolder, true,
       Rename::ClaimLine({1, false}), false},
      {"undo killed between its claim of the old name and the rename", ClaimedOld, false,
       Rename::CompleteLine() + Rename::ClaimLine({1, true}), false},
      {"undo killed at its claim, after the run's claim of the new name", ClaimedOld, false,
       Rename::ClaimLine({1, false}) + Rename::ClaimLine({1, true}), false},
      {"a claim written off as not made: the empty file is another program's", ClaimedNew, false,
       Rename::ClaimLine({1, false}) + Rename::UnclaimedLine({1, false}), true},
      {"a claim that the run's end settled: the empty file came later", ClaimedNew, false,
       Rename::ClaimLine({1, false}) + Rename::CompleteLine(), true},
      {"a claim that an undo's end settled: the empty file came later", ClaimedOld, false,
       Rename::CompleteLine() + Rename::ClaimLine({1, true}) + Rename::UndoneLine(), true},
      {"no claim in the journal", ClaimedNew, false, "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string from = folder_.File(row.folder ? "d" : "x");
    const std::string to = folder_.File(row.folder ? "e" : "y");
    struct stat folderInfo {};
    struct stat fileInfo {};
    ASSERT_EQ(stat(folder_.Path().c_str(), &folderInfo), 0);
    ASSERT_EQ(stat(from.c_str(), &fileInfo), 0);
    const std::string journalText =
        "kelmo-regex-rename journal 1\nstep\t1\t" + std::to_string(folderInfo.st_dev) + "\t" +
        std::to_string(folderInfo.st_ino) + "\t" + std::to_string(fileInfo.st_dev) + "\t" +
        std::to_string(fileInfo.st_ino) + "\t" + folder_.Path() +
        (row.folder ? "\td\te\n" : "\tx\ty\n") + row.tail;
    // The claim's name, and the name that the file is at.
    std::string claim;
    switch (row.left) {
      case Linked:
        ASSERT_EQ(link(from.c_str(), to.c_str()), 0);
        break;
      case Renamed:
        ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
        break;
      case ClaimedNew:
        claim = to;
        RenameTest::WriteFile(claim, "");
        break;
      case ClaimedNewFolder:
        claim = to;
        ASSERT_EQ(mkdir(claim.c_str(), 0700), 0);
        break;
      case ClaimedOld:
        ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
        claim = from;
        RenameTest::WriteFile(claim, "");
        break;
    }
    const std::string journal = Journal(std::string("cut-off-") + row.name);
    RenameTest::WriteFile(journal, journalText);
    Rename::UndoReport undo;
    EXPECT_NO_THROW(undo = Rename::Undo(journal));
    auto expected = before_;
    if (!row.claimStays) {
      EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
    } else if (row.left == ClaimedNew) {
      EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
      expected["y"] = RenameTest::Seen{Snapshot(folder_.Path())["y"].Inode, ""};
    } else {
      // The empty file stands in the way of the old name: the file stays at the new one.
      ASSERT_EQ(undo.Problems.size(), 1u);
      EXPECT_NE(undo.Problems[0].find("another file has the name now"), std::string::npos)
          << undo.Problems[0];
      expected["y"] = before_.at("x");
      expected["x"] = RenameTest::Seen{Snapshot(folder_.Path())["x"].Inode, ""};
    }
    EXPECT_EQ(Snapshot(folder_.Path()), expected) << RenameTest::Describe(Snapshot(folder_.Path()));
    if (row.claimStays) {
      ASSERT_EQ(unlink(claim.c_str()), 0);
      if (row.left == ClaimedOld) {
        ASSERT_EQ(rename(to.c_str(), from.c_str()), 0);
      }
    }
    if (HasFailure()) return;
  }
}

TEST_F(RenameFaults, UndoOfAJournalWhoseLastRecordWasCutOffByACrashRestoresTheRest) {
  // x was renamed to y, and the run was killed while it wrote the next record.
  Rename::Step step;
  ASSERT_NO_FATAL_FAILURE(RenameXToY(step));
  const std::string whole =
      "kelmo-regex-rename journal 1\n" + StepRecord(1, step, folder_.Path(), "x", "y");
  const struct {
    const char* Name;
    std::string Torn;
  } rows[] = {
      {"in the step number", "step\t2\t12"},
      {"after the record's type", "step"},
      {"in the new name", StepRecord(2, step, folder_.Path(), "a_b", "a_c").substr(0, 60)},
      {"in a complete record", "compl"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    if (Snapshot(folder_.Path()) == before_) {
      ASSERT_EQ(rename(folder_.File("x").c_str(), folder_.File("y").c_str()), 0);
    }
    const std::string journal = Journal(std::string("torn-") + row.Name);
    RenameTest::WriteFile(journal, whole + row.Torn);
    const Rename::UndoReport undo = Rename::Undo(journal);
    EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
    EXPECT_EQ(undo.Restored, 1u);
    EXPECT_EQ(Snapshot(folder_.Path()), before_);
  }
}

// The one journal in the state folder State ("" when there is none or more than one).
std::string OnlyJournal(const std::string& State) {
  const std::string folder = State + "/kelmo-regex-tester";
  std::vector<std::string> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0)
        found.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  return found.size() == 1 ? found.front() : std::string();
}

// Where a row of the replug table runs: on the exFAT image, on the local disk, or on a tmpfs
// (a volume without a block device).
enum class Where { Exfat, Local, Tmpfs };

// A tmpfs mounted for the object's life (root only); Skip() says why when it cannot be. The
// destructor unmounts it, after a failed test too.
class TmpfsMount {
 public:
  TmpfsMount() {
    if (geteuid() != 0) {
      skip_ = "mounting a tmpfs needs root";
      return;
    }
    if (mount("tmpfs", folder_.Path().c_str(), "tmpfs", 0, "mode=0755") != 0) {
      skip_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~TmpfsMount() {
    if (mounted_ && umount(folder_.Path().c_str()) != 0)
      umount2(folder_.Path().c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  const std::string& Skip() const { return skip_; }
  const std::string& Path() const { return folder_.Path(); }

 private:
  TempFolder folder_;
  std::string skip_;
  bool mounted_ = false;
};

// A replug row's files: the run's folder BASE/media/work, the exFAT image when the row runs on
// it, and the run's journal.
struct ReplugScene {
  std::string Base;
  RenameTest::ExfatMount* Exfat = nullptr;
  std::string Journal;
  std::string Folder() const { return Base + "/media/work"; }
  std::string File(const std::string& Name) const { return Folder() + "/" + Name; }
};

void SetModTime(const std::string& File, long long Seconds, long Nanoseconds) {
  const struct timespec times[2] = {{Seconds, Nanoseconds}, {Seconds, Nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, File.c_str(), times, 0), 0) << std::strerror(errno);
}

// Unmounts the exFAT image and mounts it again: the run's folder is on another mount, and its
// files get new inode numbers.
void Remount(ReplugScene& Scene) {
  std::string why;
  ASSERT_TRUE(Scene.Exfat->Remount(why)) << why;
}

// Puts a new folder in the run's folder's place, with a copy of each file that has its size,
// modification time and owner; Change is done to each copy.
void ReplaceWithCopies(
    ReplugScene& Scene,
    const std::function<void(const std::string& Name, const std::string& Copy)>& Change = {}) {
  const std::string moved = Scene.Base + "/media/moved";
  ASSERT_EQ(rename(Scene.Folder().c_str(), moved.c_str()), 0) << std::strerror(errno);
  ASSERT_EQ(mkdir(Scene.Folder().c_str(), 0755), 0);
  for (const std::string& name : RenameTest::Listing(moved)) {
    struct stat info {};
    ASSERT_EQ(stat((moved + "/" + name).c_str(), &info), 0);
    RenameTest::WriteFile(Scene.File(name), RenameTest::ReadFile(moved + "/" + name));
    ASSERT_EQ(chown(Scene.File(name).c_str(), info.st_uid, info.st_gid), 0);
    SetModTime(Scene.File(name), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    if (Change) Change(name, Scene.File(name));
  }
}

// Rewrites each step record of the journal with Edit (its fields).
void EditSteps(const std::string& Journal,
               const std::function<void(std::vector<std::string>& Fields)>& Edit) {
  std::istringstream lines(RenameTest::ReadFile(Journal));
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("step\t", 0) == 0) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
      Edit(fields);
      line.clear();
      for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
    }
    text += line + "\n";
  }
  RenameTest::WriteFile(Journal, text);
}

// The regular files of a folder and their contents.
std::map<std::string, std::string> Contents(const std::string& Folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : RenameTest::Listing(Folder)) {
    contents[name] = RenameTest::ReadFile(Folder + "/" + name);
  }
  return contents;
}

// The replug rule. A drive mounted again (the exFAT image unmounted and mounted again after the
// run) gives its folders and files new identities: undo knows a file at the name that the run
// gave it by the size, modification time (to the nanosecond) and owner that the journal
// recorded, in the folder that the recorded path leads to on the recorded volume, and restores
// it; a file whose size, time or owner changed is not the run's file, and stays where it is.
// The rule is used only where the folder's identity changed: in the run's own folder another
// file at the run's name is another file. It never follows a link to reach a folder, takes none
// on another volume, and, for root, none that other users can write. A volume without a block
// device (tmpfs) has an identity too.
TEST(RenameReplug, UndoAfterTheDriveWasMountedAgainRestoresFilesThatKeptTheirSizeAndTime) {
  // The folders stay private to root: root's replug rule takes no folder that others can write.
  RenameTest::ExfatMount exfat("umask=022");
  TmpfsMount tmpfs;
  const bool root = geteuid() == 0;
  using Renames = std::vector<std::pair<std::string, std::string>>;
  const Renames rotation{{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}};
  const std::string notThere = "the file is not where the run left it";
  const std::string cannotTell =
      "the folder was mounted again, and another file of the run has the same size, "
      "modification time and owner, so that which is which cannot be told";
  const std::string folderRefused =
      "the folder \"FOLDER\" is no longer the one the run saw, and the replug rule does not "
      "take it: ";
  const std::map<std::string, std::string> renamed{
      {"b1", "content of a1"}, {"b2", "content of a2"}, {"b3", "content of a3"}};
  const std::map<std::string, std::string> restored{
      {"a1", "content of a1"}, {"a2", "content of a2"}, {"a3", "content of a3"}};
  using Problems = std::vector<std::pair<std::string, std::string>>;  // old name, reason
  const auto everyFile = [](const std::string& Reason) {
    return Problems{{"a1", Reason}, {"a2", Reason}, {"a3", Reason}};
  };
  const struct {
    const char* Name;
    Where On;
    bool NeedsRoot;
    Renames Plan;
    std::function<void(ReplugScene&)> Before;     // before the run; may be empty
    std::function<void(ReplugScene&)> After;      // after the run
    std::map<std::string, std::string> Expected;  // the run's folder after undo
    std::size_t Restored;
    Problems Reported;
  } rows[] = {
      {"files left as the run left them",
       Where::Exfat,
       false,
       rotation,
       {},
       Remount,
       restored,
       3,
       {}},
      {"a file whose size changed",
       Where::Exfat,
       false,
       rotation,
       {},
       [](ReplugScene& Scene) {
         Remount(Scene);
         std::ofstream(Scene.File("b2"), std::ios::app) << "more";
       },
       {{"a1", "content of a1"}, {"b2", "content of a2more"}, {"a3", "content of a3"}},
       2,
       {{"a2", notThere}}},
      {"a file whose modification time changed",
       Where::Exfat,
       false,
       rotation,
       {},
       [](ReplugScene& Scene) {
         Remount(Scene);
         SetModTime(Scene.File("b2"), 1000000000, 0);
       },
       {{"a1", "content of a1"}, {"b2", "content of a2"}, {"a3", "content of a3"}},
       2,
       {{"a2", notThere}}},
      {"a copy whose modification time differs in the nanoseconds alone",
       Where::Local,
       false,
       rotation,
       {},
       [](ReplugScene& Scene) {
         ReplaceWithCopies(Scene, [](const std::string& Name, const std::string& Copy) {
           if (Name != "b2") return;
           struct stat info {};
           ASSERT_EQ(stat(Copy.c_str(), &info), 0);
           SetModTime(Copy, info.st_mtim.tv_sec, (info.st_mtim.tv_nsec + 1) % 1000000000);
         });
       },
       {{"a1", "content of a1"}, {"b2", "content of a2"}, {"a3", "content of a3"}},
       2,
       {{"a2", notThere}}},
      {"another file of the same size and time at the run's name, nothing mounted again",
       Where::Exfat,
       false,
       rotation,
       [](ReplugScene& Scene) {
         RenameTest::WriteFile(Scene.File("c2"), "CONTENT OF A2");
         SetModTime(Scene.File("a2"), 1600000000, 0);
         SetModTime(Scene.File("c2"), 1600000000, 0);
       },
       [](ReplugScene& Scene) {
         ASSERT_EQ(rename(Scene.File("b2").c_str(), Scene.File("x2").c_str()), 0);
         ASSERT_EQ(rename(Scene.File("c2").c_str(), Scene.File("b2").c_str()), 0);
       },
       {{"a1", "content of a1"},
        {"b2", "CONTENT OF A2"},
        {"x2", "content of a2"},
        {"a3", "content of a3"}},
       2,
       {{"a2", notThere + "; it is at \"FOLDER/x2\" now"}}},
      {"every file moved on by a later rename",
       Where::Exfat,
       false,
       rotation,
       {},
       [](ReplugScene& Scene) {
         for (const char* name : {"b1", "b2", "b3"}) {
           ASSERT_EQ(rename(Scene.File(name).c_str(), Scene.File(std::string("c") + name).c_str()),
                     0);
         }
       },
       {{"cb1", "content of a1"}, {"cb2", "content of a2"}, {"cb3", "content of a3"}},
       0,
       {{"a1", notThere + "; it is at \"FOLDER/cb1\" now"},
        {"a2", notThere + "; it is at \"FOLDER/cb2\" now"},
        {"a3", notThere + "; it is at \"FOLDER/cb3\" now"}}},
      {"two files of one size and time swapped, the drive mounted again: which is which cannot be "
       "told",
       Where::Exfat,
       false,
       {{"a1", "a2"}, {"a2", "a1"}},
       [](ReplugScene& Scene) {
         SetModTime(Scene.File("a1"), 1600000000, 0);
         SetModTime(Scene.File("a2"), 1600000000, 0);
       },
       Remount,
       {{"a1", "content of a2"}, {"a2", "content of a1"}},
       0,
       {{"a1", notThere + ": " + cannotTell}, {"a2", notThere + ": " + cannotTell}}},
      {"two files of one size and time swapped",
       Where::Exfat,
       false,
       {{"a1", "a2"}, {"a2", "a1"}},
       [](ReplugScene& Scene) {
         SetModTime(Scene.File("a1"), 1600000000, 0);
         SetModTime(Scene.File("a2"), 1600000000, 0);
       },
       [](ReplugScene&) {},
       {{"a1", "content of a1"}, {"a2", "content of a2"}},
       2,
       {}},
      {"two files of one size and other times swapped, the drive mounted again",
       Where::Exfat,
       false,
       {{"a1", "a2"}, {"a2", "a1"}},
       [](ReplugScene& Scene) {
         SetModTime(Scene.File("a1"), 1600000000, 0);
         SetModTime(Scene.File("a2"), 1600000010, 0);
       },
       Remount,
       {{"a1", "content of a1"}, {"a2", "content of a2"}},
       2,
       {}},
      {"a journal whose folder identity and volume are both wrong",
       Where::Exfat,
       false,
       rotation,
       {},
       [](ReplugScene& Scene) {
         EditSteps(Scene.Journal, [](std::vector<std::string>& Fields) {
           Fields[3] = std::to_string(std::stoull(Fields[3]) + 1000000);
           Fields[10] = "fuseblk uuid 0000-0000";
         });
       },
       renamed,
       0,
       everyFile(folderRefused + "it is not on the volume the run renamed on")},
      {"the folder replaced by a link to a folder with a file of the recorded size and time",
       Where::Local,
       false,
       rotation,
       {},
       [](ReplugScene& Scene) {
         const std::string other = Scene.Base + "/media/vdir";
         ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
         ASSERT_EQ(link(Scene.File("b2").c_str(), (other + "/b2").c_str()), 0);
         ReplaceWithCopies(Scene);
         ASSERT_EQ(rename(Scene.Folder().c_str(), (Scene.Base + "/media/copies").c_str()), 0);
         ASSERT_EQ(unlink((other + "/b2").c_str()), 0);
         RenameTest::WriteFile(other + "/b2",
                               RenameTest::ReadFile(Scene.Base + "/media/copies/b2"));
         struct stat info {};
         ASSERT_EQ(stat((Scene.Base + "/media/copies/b2").c_str(), &info), 0);
         SetModTime(other + "/b2", info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
         ASSERT_EQ(symlink("vdir", Scene.Folder().c_str()), 0);
       },
       {{"b2", "content of a2"}},
       0,
       everyFile(folderRefused + "a symbolic link is on its path (\"FOLDER\")")},
      {"a folder on the way replaced by a link",
       Where::Local,
       false,
       rotation,
       {},
       [](ReplugScene& Scene) {
         ReplaceWithCopies(Scene);
         ASSERT_EQ(rename((Scene.Base + "/media").c_str(), (Scene.Base + "/other").c_str()), 0);
         ASSERT_EQ(symlink("other", (Scene.Base + "/media").c_str()), 0);
       },
       renamed,
       0,
       everyFile(folderRefused + "a symbolic link is on its path (\"BASE/media\")")},
      {"a copy of another owner in a folder put in the run's folder's place",
       Where::Local,
       true,
       rotation,
       {},
       [](ReplugScene& Scene) {
         ReplaceWithCopies(Scene, [](const std::string& Name, const std::string& Copy) {
           if (Name == "b2") ASSERT_EQ(chown(Copy.c_str(), 65534, 65534), 0);
         });
       },
       {{"a1", "content of a1"}, {"b2", "content of a2"}, {"a3", "content of a3"}},
       2,
       {{"a2", notThere}}},
      {"copies in a folder that other users can write, for root",
       Where::Local,
       true,
       rotation,
       {},
       [](ReplugScene& Scene) {
         ReplaceWithCopies(Scene);
         ASSERT_EQ(chmod(Scene.Folder().c_str(), 0777), 0);
       },
       renamed,
       0,
       everyFile(folderRefused + "other users can write it")},
      {"copies in the run's folder's place on a volume without a block device",
       Where::Tmpfs,
       true,
       rotation,
       {},
       [](ReplugScene& Scene) { ReplaceWithCopies(Scene); },
       restored,
       3,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string skip = row.NeedsRoot && !root   ? "needs root"
                             : row.On == Where::Exfat ? exfat.Skip()
                             : row.On == Where::Tmpfs ? tmpfs.Skip()
                                                      : std::string();
    if (!skip.empty()) {
      std::cout << "[ SKIPPED  ] " << row.Name << ": " << skip << "\n";
      continue;
    }
    TempFolder local;
    TempFolder state;
    std::unique_ptr<RenameTest::FolderIn> inside;
    if (row.On != Where::Local) {
      inside = std::make_unique<RenameTest::FolderIn>(row.On == Where::Exfat ? exfat.Path()
                                                                             : tmpfs.Path());
    }
    ReplugScene scene;
    scene.Base = inside ? inside->Path() : local.Path();
    scene.Exfat = &exfat;
    scene.Journal = state.File("replug.journal");
    ASSERT_EQ(chmod(scene.Base.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scene.Base + "/media").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(scene.Folder().c_str(), 0755), 0);
    std::vector<std::string> paths;
    for (const auto& [from, to] : row.Plan) {
      RenameTest::WriteFile(scene.File(from), "content of " + from);
      paths.push_back(scene.File(from));
    }
    if (row.Before) row.Before(scene);
    const Renames plan = row.Plan;
    const Rename::Plan thePlan = Rename::BuildPlan(paths, [plan](const std::string& Old) {
      NameRewrite rewrite;
      for (const auto& [from, to] : plan) {
        if (from != Old) continue;
        rewrite.Result = NameRewrite::Renamed;
        rewrite.NewName = to;
      }
      return rewrite;
    });
    ASSERT_EQ(thePlan.Conflicts, 0u);
    ASSERT_TRUE(Rename::Apply(thePlan, scene.Journal, {}).Completed);
    row.After(scene);
    if (HasFailure()) return;

    const Rename::UndoReport undo = Rename::Undo(scene.Journal);
    std::vector<std::string> expected;
    for (const auto& [name, reason] : row.Reported) {
      std::string line = "\"" + scene.File(name) + "\" not restored: " + reason;
      for (const auto& [mark, path] :
           {std::pair<std::string, std::string>{"FOLDER", scene.Folder()}, {"BASE", scene.Base}}) {
        for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) {
          line.replace(at, mark.size(), path);
          at += path.size();
        }
      }
      expected.push_back(line);
    }
    std::vector<std::string> problems = undo.Problems;
    std::sort(problems.begin(), problems.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(problems, expected);
    EXPECT_EQ(Contents(scene.Folder()), row.Expected);
    EXPECT_EQ(undo.Restored, row.Restored);
    std::system(("rm -rf '" + scene.Base + "/media' '" + scene.Base + "/other'").c_str());
    if (HasFailure()) return;
  }
}

// Names of one file (hard links) in a swap, a rotation or a chain: the run applied whole, or
// killed before or after each step; then undo, and undo again. Undo tells the names apart by
// where the run left them: every name is back on its file, no name is removed, no temporary
// name is left, and the second undo changes nothing.
TEST(RenameKilled, HardLinksInSwapsRotationsAndChainsAreUndoneExactly) {
  const struct {
    const char* Name;
    std::vector<std::string> Files;                          // each holds its own name
    std::vector<std::pair<std::string, std::string>> Links;  // new name, existing name
    std::vector<std::string> Arguments;
    std::size_t Steps;
  } rows[] = {
      {"swap of two names of one file",
       {"a-b"},
       {{"b-a", "a-b"}},
       {"-e", "^(\\w)-(\\w)$", "-r", "$2-$1", "--apply", "a-b", "b-a"},
       3},
      {"rotation of three names, two of one file",
       {"a-b-c", "c-a-b"},
       {{"b-c-a", "a-b-c"}},
       {"-e", "^(\\w)-(\\w)-(\\w)$", "-r", "$3-$1-$2", "--apply", "a-b-c", "b-c-a", "c-a-b"},
       4},
      {"rotation of three names of one file",
       {"a-b-c"},
       {{"b-c-a", "a-b-c"}, {"c-a-b", "a-b-c"}},
       {"-e", "^(\\w)-(\\w)-(\\w)$", "-r", "$3-$1-$2", "--apply", "a-b-c", "b-c-a", "c-a-b"},
       4},
      {"swap of two names of one file beside a swap of two files",
       {"a-b", "x-y", "y-x"},
       {{"b-a", "a-b"}},
       {"-e", "^(\\w)-(\\w)$", "-r", "$2-$1", "--apply", "a-b", "b-a", "x-y", "y-x"},
       6},
      {"chain through a second name of the file",
       {"f"},
       {{"ff", "f"}},
       {"-e", "^(f+)$", "-r", "$1f", "--apply", "f", "ff"},
       2},
  };
  for (const auto& row : rows) {
    // 0: not killed; then killed before (odd) and after (even) each step.
    for (std::size_t kill = 0; kill <= 2 * row.Steps; ++kill) {
      const std::size_t step = (kill + 1) / 2;
      const bool before = kill % 2 == 1;
      SCOPED_TRACE(std::string(row.Name) +
                   (kill == 0 ? ", whole run"
                              : (before ? ", killed before step " : ", killed after step ") +
                                    std::to_string(step)));
      TempFolder folder;
      TempFolder state;
      for (const std::string& name : row.Files) RenameTest::WriteFile(folder.File(name), name);
      for (const auto& [name, existing] : row.Links) {
        ASSERT_EQ(link(folder.File(existing).c_str(), folder.File(name).c_str()), 0);
      }
      const auto start = Snapshot(folder.Path());
      const std::vector<std::string> environment{"LC_ALL=C.UTF-8",
                                                 "XDG_STATE_HOME=" + state.Path()};
      std::vector<std::string> killing = environment;
      if (kill != 0) {
        killing.push_back(std::string(before ? "KELMO_RENAME_KILL_BEFORE_STEP="
                                             : "KELMO_RENAME_KILL_AFTER_STEP=") +
                          std::to_string(step));
      }
      const RenameTest::ProcessResult run =
          RenameTest::RunRename(folder.Path(), row.Arguments, killing);
      if (kill == 0) {
        EXPECT_EQ(run.Status, 0) << run.Err;
      } else {
        EXPECT_EQ(run.Signal, SIGKILL) << run.Err;
      }
      EXPECT_EQ(RenameTest::Inodes(Snapshot(folder.Path())), RenameTest::Inodes(start))
          << RenameTest::Describe(Snapshot(folder.Path()));

      const RenameTest::ProcessResult undo =
          RenameTest::RunRename(folder.Path(), {"--undo"}, environment);
      EXPECT_EQ(undo.Status, 0) << undo.Err;
      EXPECT_EQ(Snapshot(folder.Path()), start) << RenameTest::Describe(Snapshot(folder.Path()));
      const RenameTest::ProcessResult again =
          RenameTest::RunRename(folder.Path(), {"--undo", UndoneJournal(undo.Err)}, environment);
      EXPECT_EQ(again.Status, 0) << again.Err;
      EXPECT_NE(again.Err.find("restored 0 files"), std::string::npos) << again.Err;
      EXPECT_EQ(Snapshot(folder.Path()), start) << RenameTest::Describe(Snapshot(folder.Path()));
      if (HasFailure()) return;
    }
  }
}

// On exFAT, which has neither hard links nor a rename that refuses to replace, each rename
// claims its new name with an empty file (a folder: an empty folder) first, and undo claims the
// old name the same way. The run killed before, at the claim of, and after each step, and the
// first undo killed at the claim of each step it reverses: the kill loses no file, and the next
// undo leaves the folder as it was, with no empty file or folder of the renamer's own making,
// whatever was killed where. A third undo changes nothing. The same when the drive was mounted
// again before the next undo (its files then known by the replug rule, the folder aside, and so
// its claims): a claim left by the run or by the first undo is known and removed.
TEST(RenameKilled, OnExfatAKillAtAnyClaimLeavesNothingOfItsOwnOnceUndone) {
  // Private to root: root's replug rule takes no folder that others can write.
  RenameTest::ExfatMount exfat("umask=022");
  if (!exfat.Skip().empty()) GTEST_SKIP() << "no exFAT file system to test on: " << exfat.Skip();
  // Rotation by one character: a cycle of two (ab, ba), a chain (pqr -> qrp -> rpq), a single
  // rename (xy), a rename of the case alone through a temporary name (Aa -> aA) and a folder
  // (d0 -> 0d): 3 + 2 + 1 + 2 + 1 steps.
  const std::vector<std::string> files{"ab", "ba", "pqr", "qrp", "xy", "Aa"};
  const std::vector<std::string> arguments{"-e", "^(.)(.+)$", "-r",  "$2$1", "--apply", "ab",
                                           "ba", "pqr",       "qrp", "xy",   "Aa",      "d0"};
  constexpr std::size_t kSteps = 9;
  enum Kill { None, BeforeStep, AtClaim, AfterStep };
  struct Row {
    Kill Run;
    std::size_t RunStep;
    std::size_t UndoClaim;  // the first undo killed at its claim for this step; 0: not killed
    bool Remount = false;   // the drive mounted again before the next undo; the folder not renamed
  };
  std::vector<Row> rows;
  for (std::size_t step = 1; step <= kSteps; ++step) {
    rows.push_back({BeforeStep, step, 0});
    rows.push_back({AfterStep, step, 0});
  }
  for (std::size_t step = 0; step <= kSteps; ++step) {
    for (std::size_t undo = 0; undo <= kSteps; ++undo) {
      rows.push_back({step == 0 ? None : AtClaim, step, undo});
    }
  }
  for (std::size_t step = 1; step < kSteps; ++step) {
    rows.push_back({AtClaim, step, 0, true});
    rows.push_back({None, 0, step, true});
  }
  const char* const kRunKills[] = {"", "KELMO_RENAME_KILL_BEFORE_STEP=",
                                   "KELMO_RENAME_KILL_AT_CLAIM=", "KELMO_RENAME_KILL_AFTER_STEP="};
  const char* const kRunNames[] = {"run whole", "run killed before step ",
                                   "run killed at the claim of step ", "run killed after step "};
  std::size_t undoClaimKills = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(
        std::string(kRunNames[row.Run]) + (row.Run == None ? "" : std::to_string(row.RunStep)) +
        (row.UndoClaim == 0
             ? ""
             : ", first undo killed at the claim of step " + std::to_string(row.UndoClaim)) +
        (row.Remount ? ", the drive mounted again" : ""));
    RenameTest::FolderIn folder(exfat.Path());
    TempFolder state;
    // Each file its own modification time: the replug rule tells files of one size by it.
    for (std::size_t i = 0; i < files.size(); ++i) {
      RenameTest::WriteFile(folder.File(files[i]), files[i]);
      const struct timespec times[2] = {{1600000000 + 10 * static_cast<long>(i), 0},
                                        {1600000000 + 10 * static_cast<long>(i), 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, folder.File(files[i]).c_str(), times, 0), 0);
    }
    ASSERT_EQ(mkdir(folder.File("d0").c_str(), 0755), 0);
    RenameTest::WriteFile(folder.File("d0/in"), "in d0");
    const auto start = Snapshot(folder.Path());
    const std::vector<std::string> environment{"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state.Path()};

    std::vector<std::string> killing = environment;
    if (row.Run != None) killing.push_back(kRunKills[row.Run] + std::to_string(row.RunStep));
    // The replug rule knows regular files alone: the folder is not renamed when the drive is
    // mounted again.
    std::vector<std::string> given = arguments;
    if (row.Remount) given.pop_back();
    const RenameTest::ProcessResult run = RenameTest::RunRename(folder.Path(), given, killing);
    if (row.Run == None) {
      ASSERT_EQ(run.Status, 0) << run.Err;
    } else {
      ASSERT_EQ(run.Signal, SIGKILL) << "not killed: " << run.Err;
    }
    // No file lost or changed; anything more is an empty file or folder (a claim).
    const auto killed = Snapshot(folder.Path());
    auto seen = RenameTest::Inodes(killed);
    for (const auto& [inode, content] : RenameTest::Inodes(start)) {
      const auto it = seen.find(inode);
      ASSERT_NE(it, seen.end()) << "lost:\n" << RenameTest::Describe(killed);
      EXPECT_EQ(it->second, content);
      seen.erase(it);
    }
    EXPECT_LE(seen.size(), 1u) << RenameTest::Describe(killed);
    for (const auto& [inode, content] : seen) EXPECT_EQ(content, "");

    if (row.UndoClaim != 0) {
      std::vector<std::string> killUndo = environment;
      killUndo.push_back("KELMO_RENAME_KILL_AT_UNDO_CLAIM=" + std::to_string(row.UndoClaim));
      const RenameTest::ProcessResult undo =
          RenameTest::RunRename(folder.Path(), {"--undo"}, killUndo);
      // A step that the run did not take is not reversed, and makes no claim.
      if (undo.Signal == SIGKILL) {
        ++undoClaimKills;
      } else {
        EXPECT_EQ(undo.Status, 0) << undo.Err;
      }
    }
    // The run's journal by name: a first undo that ended marked it undone, and a plain --undo
    // takes only a run not undone yet.
    const std::string journal = OnlyJournal(state.Path());
    ASSERT_FALSE(journal.empty());
    if (row.Remount) {
      std::string why;
      ASSERT_TRUE(exfat.Remount(why)) << why;
    }
    // Mounted again, every file has a new inode number: names and contents are compared.
    const auto same = [&row](std::map<std::string, RenameTest::Seen> Snap) {
      if (row.Remount) {
        for (auto& [name, seen] : Snap) seen.Inode = 0;
      }
      return Snap;
    };
    const RenameTest::ProcessResult undo =
        RenameTest::RunRename(folder.Path(), {"--undo", journal}, environment);
    EXPECT_EQ(undo.Status, 0) << undo.Err;
    EXPECT_NE(undo.Err.find(", 0 not restored"), std::string::npos) << undo.Err;
    EXPECT_EQ(same(Snapshot(folder.Path())), same(start))
        << RenameTest::Describe(Snapshot(folder.Path()));
    // The same journal again changes nothing.
    const RenameTest::ProcessResult again =
        RenameTest::RunRename(folder.Path(), {"--undo", journal}, environment);
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Err.find("restored 0 files"), std::string::npos) << again.Err;
    EXPECT_EQ(same(Snapshot(folder.Path())), same(start));
    if (HasFailure()) return;
  }
  // Undo reverses, and so claims, every step of a whole run.
  EXPECT_GE(undoClaimKills, kSteps);
}

}  // namespace
