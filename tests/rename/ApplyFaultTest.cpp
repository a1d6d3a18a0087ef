// Faults while a plan is applied: a rename that fails at each step in turn (a folder that no
// longer takes writes), a run that is stopped, a folder made immutable half-way (which stops
// root too), a target that another program creates between planning and applying or during the
// run, a name the file system refuses, and the process killed before and after each step. After
// each: no file lost, none overwritten, and undo brings back the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "RenameFaultSupport.h"
#include "RenameTestSupport.h"
#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"
#include "tools/rename/RenameCli.h"

namespace {

using Rename::NameRewrite;
using RenameTest::RenameFaults;
using RenameTest::Snapshot;
using RenameTest::TempFolder;
using RenameTest::UndoneJournal;

TEST_F(RenameFaults, RenameRefusedAtEachStepStopsTheRunAndUndoRestores) {
  const std::size_t steps = MakePlan().Steps.size();
  ASSERT_GE(steps, 9u);
  for (const int error : {EACCES, EROFS, EXDEV}) {
    for (std::size_t failing = 1; failing <= steps; ++failing) {
      SCOPED_TRACE("errno " + std::to_string(error) + " at step " + std::to_string(failing));
      const Rename::Plan plan = MakePlan();
      std::size_t calls = 0;
      Rename::ApplyHooks hooks;
      hooks.Rename = [&calls, failing, error](int Dir, const char* From, const char* To) {
        if (++calls == failing) {
          errno = error;
          return -1;
        }
        return Rename::SystemRenameNoReplace(Dir, From, To);
      };
      const std::string journal =
          Journal("refused-" + std::to_string(error) + "-" + std::to_string(failing));
      const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
      EXPECT_FALSE(result.Completed);
      EXPECT_EQ(result.StepsDone, failing - 1);
      EXPECT_NE(result.Failure.find("step " + std::to_string(failing)), std::string::npos)
          << result.Failure;
      ExpectNothingLostAndUndoRestores(journal);
      if (HasFailure()) return;
    }
  }
}

TEST_F(RenameFaults, StoppedRunSaysWhatWasRenamedAndWhatWasNot) {
  const Rename::Plan plan = MakePlan();
  // Fail the step that takes the cycle's temporary name to its target.
  std::size_t failing = 0;
  for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
    if (plan.Steps[i].From.rfind(".kelmo-rename-", 0) == 0) failing = i + 1;
  }
  ASSERT_NE(failing, 0u);
  std::size_t calls = 0;
  Rename::ApplyHooks hooks;
  hooks.Rename = [&calls, failing](int Dir, const char* From, const char* To) {
    if (++calls == failing) {
      errno = EIO;
      return -1;
    }
    return Rename::SystemRenameNoReplace(Dir, From, To);
  };
  const std::string journal = Journal("stopped");
  const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
  ASSERT_FALSE(result.Completed);
  const std::string text = Rename::StoppedRunText(plan, result);
  const std::size_t notRenamed = text.find("not renamed:\n");
  ASSERT_NE(notRenamed, std::string::npos) << text;
  const std::string done = text.substr(0, notRenamed);
  const std::string left = text.substr(notRenamed);
  for (const char* name : {"/f -> ff", "/ff -> fff", "/fff -> ffff", "/x -> y", "/d -> e",
                           "/d/in -> out", "/b_a -> a_b"}) {
    EXPECT_NE(done.find(name), std::string::npos) << name << "\n" << text;
  }
  EXPECT_NE(left.find("/a_b is at the temporary name .kelmo-rename-"), std::string::npos) << text;
  EXPECT_EQ(text.find("keep"), std::string::npos) << text;
  ExpectNothingLostAndUndoRestores(journal);
}

// A step whose rename is made but whose check after it fails (the folder holds the file under
// another spelling): the report says where the file is, not that it was not renamed.
TEST_F(RenameFaults, StoppedRunSaysWhereAFileIsWhenTheCheckAfterItsRenameFails) {
  const struct {
    const char* Name;
    const char* To;     // the step whose rename lands elsewhere
    const char* Lands;  // where it lands
    const char* Line;   // in "renamed:"
  } rows[] = {
      {"a single rename", "y", "Y", "/x -> Y (the file system keeps this spelling, not y)\n"},
      {"the end of a chain", "ffff", "FFff",
       "/fff -> FFff (the file system keeps this spelling, not ffff)\n"},
      {"a file in a renamed folder", "out", "Out",
       "/d/in -> Out (the file system keeps this spelling, not out)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const Rename::Plan plan = MakePlan();
    Rename::ApplyHooks hooks;
    hooks.Rename = [&row](int Dir, const char* From, const char* To) {
      if (std::string(To) == row.To) return renameat(Dir, From, Dir, row.Lands);
      return Rename::SystemRenameNoReplace(Dir, From, To);
    };
    const std::string journal = Journal(std::string("spelling-") + row.To);
    const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
    ASSERT_FALSE(result.Completed);
    EXPECT_EQ(result.FailedStepName, row.Lands);
    const std::string text = Rename::StoppedRunText(plan, result);
    const std::size_t notRenamed = text.find("not renamed:\n");
    ASSERT_NE(notRenamed, std::string::npos) << text;
    EXPECT_NE(text.substr(0, notRenamed).find(row.Line), std::string::npos) << text;
    const std::string from = row.Line;
    EXPECT_EQ(text.find(from.substr(0, from.find(' ')) + "\n", notRenamed), std::string::npos)
        << text;
    // The file is where the report says: given the step's new name, undo restores the start.
    const Rename::Step& failed = plan.Steps[result.StepsDone];
    ASSERT_EQ(
        rename((failed.Folder + "/" + row.Lands).c_str(), (failed.Folder + "/" + row.To).c_str()),
        0);
    EXPECT_TRUE(Rename::Undo(journal).Problems.empty());
    EXPECT_EQ(Snapshot(folder_.Path()), before_);
    if (HasFailure()) return;
  }
}

// Sets or clears the immutable attribute; false when the file system or the user cannot.
bool SetImmutable(const std::string& Path, bool On) {
  const int fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

TEST_F(RenameFaults, FolderMadeImmutableHalfWayStopsRootTooAndUndoRestores) {
  if (!SetImmutable(folder_.Path(), true) || !SetImmutable(folder_.Path(), false)) {
    GTEST_SKIP() << "the file system or the user cannot set the immutable attribute";
  }
  const std::size_t steps = MakePlan().Steps.size();
  for (std::size_t failing = 1; failing <= steps; ++failing) {
    SCOPED_TRACE("immutable before step " + std::to_string(failing));
    const Rename::Plan plan = MakePlan();
    std::string locked;
    Rename::ApplyHooks hooks;
    hooks.AtStep = [&](std::size_t Step, bool Before) {
      if (Step == failing && Before) {
        locked = plan.Steps[Step - 1].Folder;
        ASSERT_TRUE(SetImmutable(locked, true));
      }
    };
    const std::string journal = Journal("immutable-" + std::to_string(failing));
    const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
    ASSERT_TRUE(SetImmutable(locked, false));
    EXPECT_FALSE(result.Completed);
    EXPECT_EQ(result.StepsDone, failing - 1);
    EXPECT_NE(result.Failure.find("not permitted"), std::string::npos) << result.Failure;
    ExpectNothingLostAndUndoRestores(journal);
    if (HasFailure()) return;
  }
}

TEST_F(RenameFaults, TargetCreatedByAnotherProgramIsNeverReplaced) {
  // Between planning and applying: the end of the chain. During the run: the target of each
  // step in turn, right before it. With renameat2 and with the link-and-unlink fallback.
  for (const bool fallback : {false, true}) {
    const std::size_t steps = MakePlan().Steps.size();
    for (std::size_t step = 0; step <= steps; ++step) {
      SCOPED_TRACE(std::string(fallback ? "link and unlink" : "renameat2") +
                   (step == 0 ? ", before the run" : ", before step " + std::to_string(step)));
      const Rename::Plan plan = MakePlan();
      std::string intruder;
      const auto intrude = [&](const Rename::Step& Target) {
        intruder = Target.Folder + "/" + Target.To;
        RenameTest::WriteFile(intruder, "another program's file");
      };
      if (step == 0) {
        for (const Rename::Step& s : plan.Steps) {
          if (s.To == "ffff") intrude(s);
        }
      }
      Rename::ApplyHooks hooks;
      hooks.AtStep = [&](std::size_t Step, bool Before) {
        if (Step == step && Before) intrude(plan.Steps[Step - 1]);
      };
      if (fallback) {
        hooks.Rename = [](int, const char*, const char*) {
          errno = ENOSYS;
          return -1;
        };
      }
      const std::string journal =
          Journal("intruder-" + std::to_string(fallback) + "-" + std::to_string(step));
      const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
      EXPECT_FALSE(result.Completed);
      EXPECT_NE(result.Failure.find("exists"), std::string::npos) << result.Failure;
      ASSERT_FALSE(intruder.empty());
      EXPECT_EQ(RenameTest::ReadFile(intruder), "another program's file");
      struct stat info {};
      ASSERT_EQ(stat(intruder.c_str(), &info), 0);
      const std::string relative = intruder.substr(folder_.Path().size() + 1);
      const RenameTest::Seen intruderSeen{info.st_ino, "another program's file"};
      if (before_.count(relative) == 0) {
        ExpectNothingLostAndUndoRestores(journal, {{relative, intruderSeen}});
        unlink(intruder.c_str());
      } else {
        // The intruder took a name that the run had just vacated: undo leaves the file that
        // had it where the run put it, and says so.
        const Rename::UndoReport undo = Rename::Undo(journal);
        // A chain behind that name cannot go back either: each is reported, none is moved.
        std::string problems;
        for (const std::string& problem : undo.Problems) problems += problem + "\n";
        EXPECT_NE(problems.find(relative + "\" not restored: another file has the name"),
                  std::string::npos)
            << problems;
        const auto after = Snapshot(folder_.Path());
        EXPECT_EQ(after.at(relative), intruderSeen);
        auto start = before_;
        start.erase(relative);
        EXPECT_EQ(RenameTest::Inodes(after).size(), before_.size() + 1);
        // Once the intruder is gone, undo puts that file back too.
        unlink(intruder.c_str());
        const Rename::UndoReport rest = Rename::Undo(journal);
        EXPECT_TRUE(rest.Problems.empty());
        EXPECT_EQ(rest.Restored, undo.Problems.size());
        EXPECT_EQ(Snapshot(folder_.Path()), before_);
      }
      if (HasFailure()) return;
    }
  }
}

// The program killed once the journal holds step n (before its rename), and right after the
// rename of step n, for every n; then kelmo-regex-rename --undo.
TEST(RenameKilled, KilledBeforeAndAfterEachStepLosesNothingAndUndoRestores) {
  // Rotation by one character: a cycle of two (ab, ba), one of three (abc, bca, cab), a chain
  // (pqr -> qrp -> rpq) and a single rename (xy).
  const std::vector<std::string> names{"ab", "ba", "abc", "bca", "cab", "pqr", "qrp", "xy"};
  const std::vector<std::string> arguments{"-e", "^(.)(.+)$", "-r", "$2$1", "--apply"};
  std::size_t steps = 0;
  {
    TempFolder folder;
    TempFolder state;
    for (const std::string& name : names) RenameTest::WriteFile(folder.File(name), name);
    std::vector<std::string> all = arguments;
    all.insert(all.end(), names.begin(), names.end());
    const RenameTest::ProcessResult run = RenameTest::RunRename(
        folder.Path(), all, {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state.Path()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Count the steps in the journal.
    DIR* dir = opendir(state.File("kelmo-regex-tester").c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 8 && name.substr(name.size() - 8) == ".journal") {
        const std::string text = RenameTest::ReadFile(state.File("kelmo-regex-tester/" + name));
        for (std::size_t at = text.find("\nstep\t"); at != std::string::npos;
             at = text.find("\nstep\t", at + 1)) {
          ++steps;
        }
      }
    }
    closedir(dir);
  }
  ASSERT_EQ(steps, 10u);  // 3 + 4 + 2 + 1

  // Group commit: records of one batch (3 steps, or the whole run) synced together.
  for (const char* batch : {"3", ""})
    for (std::size_t step = 1; step <= steps; ++step) {
      for (const bool before : {true, false}) {
        SCOPED_TRACE(std::string(*batch ? "batches of 3, " : "one batch, ") +
                     (before ? "killed before step " : "killed after step ") +
                     std::to_string(step));
        TempFolder folder;
        TempFolder state;
        for (const std::string& name : names) RenameTest::WriteFile(folder.File(name), name);
        const auto start = Snapshot(folder.Path());
        std::vector<std::string> all = arguments;
        all.insert(all.end(), names.begin(), names.end());
        const std::vector<std::string> environment{"LC_ALL=C.UTF-8",
                                                   "XDG_STATE_HOME=" + state.Path()};
        std::vector<std::string> killing = environment;
        if (*batch) killing.push_back(std::string("KELMO_RENAME_JOURNAL_BATCH=") + batch);
        killing.push_back(std::string(before ? "KELMO_RENAME_KILL_BEFORE_STEP="
                                             : "KELMO_RENAME_KILL_AFTER_STEP=") +
                          std::to_string(step));
        const RenameTest::ProcessResult run = RenameTest::RunRename(folder.Path(), all, killing);
        EXPECT_EQ(run.Signal, SIGKILL) << run.Err;
        const auto killed = Snapshot(folder.Path());
        EXPECT_EQ(RenameTest::Inodes(killed), RenameTest::Inodes(start))
            << RenameTest::Describe(killed);

        const RenameTest::ProcessResult undo =
            RenameTest::RunRename(folder.Path(), {"--undo"}, environment);
        EXPECT_EQ(undo.Status, 0) << undo.Err;
        EXPECT_EQ(Snapshot(folder.Path()), start) << RenameTest::Describe(Snapshot(folder.Path()));
        // The same journal again changes nothing; a plain undo finds no run left to undo.
        const RenameTest::ProcessResult again =
            RenameTest::RunRename(folder.Path(), {"--undo", UndoneJournal(undo.Err)}, environment);
        EXPECT_EQ(again.Status, 0) << again.Err;
        EXPECT_NE(again.Err.find("restored 0 files"), std::string::npos) << again.Err;
        EXPECT_EQ(Snapshot(folder.Path()), start);
        const RenameTest::ProcessResult none =
            RenameTest::RunRename(folder.Path(), {"--undo"}, environment);
        EXPECT_EQ(none.Status, 2) << none.Err;
        EXPECT_NE(none.Err.find("is undone already; nothing to undo"), std::string::npos)
            << none.Err;
        if (HasFailure()) return;
      }
    }
}

// A step that the file system refuses says why. The plan is made to miss the drive (its probe
// sees a Linux file system), as it would on a drive that it cannot tell. On exFAT, whose FUSE
// driver says "No such file or directory" for a name it cannot hold, the failure names the
// character and the file system; elsewhere it says that the file system refused the new name,
// unless the file is indeed gone.
TEST(RenameRefusedName, StepTheFileSystemRefusesSaysWhy) {
  std::unique_ptr<RenameTest::ExfatMount> exfat;
  const struct {
    const char* Name;
    bool OnExfat;
    int Injected;      // errno of the rename call; 0: the system's
    bool RemovesFile;  // the call removes the file first
    const char* NewName;
    const char* Reason;  // after "step 1, PATH to "NEW": "
  } rows[] = {
      {"a colon on exFAT", true, 0, false, "Zulu: Part (1964).mkv",
       "the new name holds \":\", which exFAT cannot hold (No such file or directory)"},
      {"a name said to be missing, the file still there", false, ENOENT, false, "b",
       "the file system refused the new name (No such file or directory)"},
      {"an invalid name, the file still there", false, EILSEQ, false, "b",
       "the file system refused the new name (Invalid or incomplete multibyte or wide "
       "character)"},
      {"the file gone meanwhile", false, ENOENT, true, "b", "No such file or directory"},
  };
  TempFolder state;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.OnExfat && !exfat) exfat = std::make_unique<RenameTest::ExfatMount>();
    if (row.OnExfat && !exfat->Skip().empty()) {
      std::cout << "[ SKIPPED  ] " << row.Name << ": " << exfat->Skip() << "\n";
      continue;
    }
    TempFolder temporary;
    RenameTest::FolderIn folder(row.OnExfat ? exfat->Path() : temporary.Path());
    RenameTest::WriteFile(folder.File("Zulu.1964.mkv"), "film");
    const std::string newName = row.NewName;
    const Rename::Plan plan = Rename::BuildPlan(
        {folder.File("Zulu.1964.mkv")},
        [&newName](const std::string&) {
          NameRewrite rewrite;
          rewrite.Result = NameRewrite::Renamed;
          rewrite.NewName = newName;
          return rewrite;
        },
        [](int) { return Rename::DriveRules(); });
    ASSERT_EQ(plan.Conflicts, 0u) << plan.Entries[0].Reason;
    Rename::ApplyHooks hooks;
    if (row.Injected != 0) {
      hooks.Rename = [&row](int Dir, const char* From, const char*) {
        if (row.RemovesFile) unlinkat(Dir, From, 0);
        errno = row.Injected;
        return -1;
      };
    }
    const std::string journal = state.File(std::string(row.Name) + ".journal");
    const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
    EXPECT_FALSE(result.Completed);
    const std::string expected = "step 1, \"" + folder.File("Zulu.1964.mkv") + "\" to \"" +
                                 row.NewName + "\": " + row.Reason;
    EXPECT_EQ(result.Failure, expected);
    if (!row.RemovesFile) {
      EXPECT_EQ(RenameTest::Listing(folder.Path()), std::set<std::string>{"Zulu.1964.mkv"});
    }
  }
}

}  // namespace
