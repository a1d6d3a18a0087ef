// Faults while a plan is applied: a rename that fails at each step in turn (a folder that no
// longer takes writes), a folder made immutable half-way (which stops root too), a target that
// another program creates between planning and applying or during the run, and the process
// killed before and after each step. After each: no file lost, none overwritten, and undo
// brings back the start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "RenameTestSupport.h"
#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"
#include "tools/rename/RenameCli.h"

namespace {

using Rename::NameRewrite;
using RenameTest::Snapshot;
using RenameTest::TempFolder;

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
      NameRewrite rewrite;
      const auto it = table.find(OldName);
      if (it != table.end()) {
        rewrite.Result = NameRewrite::Renamed;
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

  TempFolder folder_;
  TempFolder state_;
  std::map<std::string, RenameTest::Seen> before_;
};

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

// The number of step records in a journal's text.
std::size_t StepRecords(const std::string& Journal) {
  const std::string text = RenameTest::ReadFile(Journal);
  std::size_t count = 0;
  for (std::size_t at = text.find("\nstep\t"); at != std::string::npos;
       at = text.find("\nstep\t", at + 1)) {
    ++count;
  }
  return count;
}

// Group commit: whatever the batch, every step's record is on the disk (synced) before its
// rename, and the journal is synced once a batch, not once a step.
TEST_F(RenameFaults, EachStepsRecordIsSyncedBeforeItsRenameOneSyncABatch) {
  const std::size_t steps = MakePlan().Steps.size();
  for (const std::size_t batch : {std::size_t{1}, std::size_t{4}, Rename::kJournalBatch}) {
    SCOPED_TRACE("batch of " + std::to_string(batch));
    const Rename::Plan plan = MakePlan();
    const std::string journal = Journal("synced-" + std::to_string(batch));
    std::size_t synced = 0;  // step records in the journal at its last sync
    std::size_t syncs = 0;
    Rename::ApplyHooks hooks;
    hooks.Batch = batch;
    hooks.Sync = [&](int Fd) {
      ++syncs;
      synced = StepRecords(journal);
      return fsync(Fd);
    };
    hooks.AtStep = [&](std::size_t Step, bool Before) {
      if (Before) {
        EXPECT_GE(synced, Step) << "step " << Step << " taken before its record";
      }
    };
    const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
    ASSERT_TRUE(result.Completed) << result.Failure;
    // The header, its folder, one a batch, and "complete".
    EXPECT_EQ(syncs, 3 + (steps + batch - 1) / batch);
    EXPECT_EQ(StepRecords(journal), steps);
    ExpectNothingLostAndUndoRestores(journal);
    if (HasFailure()) return;
  }
}

// A sync that fails: of the new journal or its folder, nothing is renamed, the journal error
// says so and no journal is left (not even one with a header alone) that undo or the history
// would take for a run; of a batch of records, the run stops before that batch's first step,
// which the failure names, and undo restores what was taken. A run that stops before its first
// rename leaves no journal either.
TEST_F(RenameFaults, FailedJournalSyncStopsTheRunBeforeTheBatchsSteps) {
  struct Row {
    const char* Name;
    std::size_t FailingSync;  // from 1
    bool Refused;             // JournalError: nothing renamed
    std::size_t StepsDone;
  } rows[] = {
      {"the new journal", 1, true, 0},  {"the journal's folder", 2, true, 0},
      {"the first batch", 3, false, 0}, {"the second batch", 4, false, 4},
      {"the third batch", 5, false, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const Rename::Plan plan = MakePlan();
    ASSERT_GT(plan.Steps.size(), 8u);
    const std::string journal = Journal(std::string("sync-") + std::to_string(row.FailingSync));
    std::size_t calls = 0;
    Rename::ApplyHooks hooks;
    hooks.Batch = 4;
    hooks.Sync = [&calls, &row](int Fd) {
      if (++calls == row.FailingSync) {
        errno = EIO;
        return -1;
      }
      return fsync(Fd);
    };
    std::string ready;
    hooks.JournalReady = [&ready](const std::string& Journal) { ready = Journal; };
    const auto left = [&journal] {
      struct stat info {};
      return lstat(journal.c_str(), &info) == 0 || lstat((journal + ".part").c_str(), &info) == 0;
    };
    if (row.Refused) {
      try {
        Rename::Apply(plan, journal, hooks);
        ADD_FAILURE() << "the run went on without a synced journal";
      } catch (const Rename::JournalError& e) {
        EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
      }
      EXPECT_EQ(Snapshot(folder_.Path()), before_);
      EXPECT_FALSE(left()) << "a journal of a run that renamed nothing";
      EXPECT_EQ(ready, "");
      EXPECT_EQ(Rename::History(state_.Path()).size(), 0u);
      continue;
    }
    EXPECT_EQ(ready, "");
    const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
    EXPECT_EQ(ready, journal);
    if (row.StepsDone == 0) {
      EXPECT_FALSE(result.Completed);
      EXPECT_EQ(result.Journal, "");
      EXPECT_FALSE(left()) << "a journal of a run that renamed nothing";
      EXPECT_EQ(Snapshot(folder_.Path()), before_);
      EXPECT_EQ(Rename::History(state_.Path()).size(), 0u);
      continue;
    }
    EXPECT_EQ(result.Journal, journal);
    EXPECT_FALSE(result.Completed);
    EXPECT_EQ(result.StepsDone, row.StepsDone);
    EXPECT_NE(result.Failure.find("step " + std::to_string(row.StepsDone + 1) + ", "),
              std::string::npos)
        << result.Failure;
    EXPECT_NE(result.Failure.find("cannot sync the journal (Input/output error)"),
              std::string::npos)
        << result.Failure;
    ExpectNothingLostAndUndoRestores(journal);
    if (HasFailure()) return;
  }
}

// A run holds its journal to its end: an undo of it, from another thread or the same one, is
// refused and moves nothing, and the history shows the run as running. The run goes on
// unharmed, and once it has ended its journal is undone whole.
TEST_F(RenameFaults, JournalOfARunningRunIsRefusedByUndoAndShownAsRunning) {
  const std::size_t steps = MakePlan().Steps.size();
  enum class Who { UndoFromAnotherThread, UndoFromTheSameThread, History };
  const struct {
    const char* Name;
    Who Acting;
  } rows[] = {
      {"an undo from another thread", Who::UndoFromAnotherThread},
      {"an undo from the running thread", Who::UndoFromTheSameThread},
      {"the history", Who::History},
  };
  for (const auto& row : rows) {
    for (const std::size_t batch : {std::size_t{1}, Rename::kJournalBatch}) {
      for (const std::size_t step : {std::size_t{1}, std::size_t{5}, steps}) {
        SCOPED_TRACE(std::string(row.Name) + " before step " + std::to_string(step) +
                     ", batches of " + std::to_string(batch));
        const Rename::Plan plan = MakePlan();
        const std::string journal =
            Journal("in-use-" + std::to_string(static_cast<int>(row.Acting)) + "-" +
                    std::to_string(batch) + "-" + std::to_string(step));
        bool acted = false;
        Rename::ApplyHooks hooks;
        hooks.Batch = batch;
        hooks.AtStep = [&](std::size_t Step, bool Before) {
          if (Step != step || !Before) return;
          acted = true;
          const auto during = Snapshot(folder_.Path());
          if (row.Acting == Who::History) {
            bool listed = false;
            for (const Rename::HistoryEntry& run : Rename::History(state_.Path())) {
              if (run.Journal != journal) continue;
              listed = true;
              EXPECT_EQ(run.Status, Rename::HistoryEntry::Running) << run.Problem;
            }
            EXPECT_TRUE(listed);
            return;
          }
          std::string refusal;
          const auto undo = [&] {
            try {
              Rename::Undo(journal);
            } catch (const Rename::JournalError& e) {
              refusal = e.what();
            }
          };
          if (row.Acting == Who::UndoFromAnotherThread) {
            std::thread(undo).join();
          } else {
            undo();
          }
          EXPECT_EQ(refusal, "the journal \"" + journal +
                                 "\" is in use: its run or an undo of it is still going on");
          EXPECT_EQ(Snapshot(folder_.Path()), during);
        };
        const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
        EXPECT_TRUE(acted);
        EXPECT_TRUE(result.Completed) << result.Failure;
        const Rename::JournalContent content = Rename::ReadJournal(journal);
        EXPECT_TRUE(content.Complete);
        EXPECT_FALSE(content.Undone);
        EXPECT_EQ(content.Steps.size(), steps);
        ExpectNothingLostAndUndoRestores(journal);
        if (HasFailure()) return;
      }
    }
  }
}

// The journal that a window may take as its undo target: named (JournalReady) only once its
// header is on the disk, before the first step; until then no journal is listed.
TEST_F(RenameFaults, JournalIsNamedOnlyOnceItsHeaderIsOnTheDisk) {
  const Rename::Plan plan = MakePlan();
  const std::string journal = Journal("ready");
  std::size_t syncs = 0;
  std::size_t syncsWhenReady = 0;
  std::string readyText;
  bool steppedBeforeReady = false;
  Rename::ApplyHooks hooks;
  hooks.Sync = [&](int Fd) {
    ++syncs;
    if (syncs == 1) {
      EXPECT_EQ(Rename::History(state_.Path()).size(), 0u);  // the header
    }
    return fsync(Fd);
  };
  hooks.JournalReady = [&](const std::string& Journal) {
    syncsWhenReady = syncs;
    readyText = RenameTest::ReadFile(Journal);
  };
  hooks.AtStep = [&](std::size_t, bool) { steppedBeforeReady |= syncsWhenReady == 0; };
  const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
  EXPECT_TRUE(result.Completed);
  EXPECT_EQ(result.Journal, journal);
  EXPECT_EQ(syncsWhenReady, 2u);  // the header, and the folder after its rename
  EXPECT_EQ(readyText.rfind("kelmo-regex-rename journal ", 0), 0u) << readyText;
  EXPECT_FALSE(steppedBeforeReady);
  ExpectNothingLostAndUndoRestores(journal);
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
    const char* tail;  // the journal's records after the step
    bool claimStays;   // the empty file or folder at the claimed name is not undo's to remove
  } rows[] = {
      {"cut off between link and unlink", Linked, false, "", false},
      // x renamed to y, then killed while the next record was being written
      {"a torn record after a whole one", Renamed, false, "step\t2\t12", false},
      {"killed between the claim of the new name and the rename", ClaimedNew, false,
       "claim\t1\tnew\n", false},
      {"killed between the claim of a folder's new name and the rename", ClaimedNewFolder, true,
       "claim\t1\tnew\n", false},
      {"undo killed between its claim of the old name and the rename", ClaimedOld, false,
       "complete\nclaim\t1\told\n", false},
      {"undo killed at its claim, after the run's claim of the new name", ClaimedOld, false,
       "claim\t1\tnew\nclaim\t1\told\n", false},
      {"a claim written off as not made: the empty file is another program's", ClaimedNew, false,
       "claim\t1\tnew\nunclaimed\t1\tnew\n", true},
      {"a claim that the run's end settled: the empty file came later", ClaimedNew, false,
       "claim\t1\tnew\ncomplete\n", true},
      {"a claim that an undo's end settled: the empty file came later", ClaimedOld, false,
       "complete\nclaim\t1\told\nundone\n", true},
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

bool IsEmptyFolder(const std::string& Path) {
  struct stat info {};
  return lstat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         RenameTest::Listing(Path).empty();
}

// Where a rename must claim a name first (here a folder's, as on a file system whose rename
// cannot refuse to replace), the claim is in the journal, synced, before it is made: by the run
// (the new name) and by undo (the old name). Undo's record starts a line of its own after a
// record cut off by a crash.
TEST_F(RenameFaults, EachClaimIsInTheJournalBeforeItIsMade) {
  const Rename::RenameCall noReplaceUnsupported = [](int, const char*, const char*) {
    errno = EINVAL;
    return -1;
  };
  const Rename::Plan plan = MakePlan();
  std::size_t folderStep = 0;
  for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
    if (plan.Steps[i].To == "e") folderStep = i + 1;
  }
  ASSERT_NE(folderStep, 0u);
  const std::string claimNew = "claim\t" + std::to_string(folderStep) + "\tnew\n";
  const std::string claimOld = "claim\t" + std::to_string(folderStep) + "\told\n";
  const std::string journal = Journal("claims");
  std::string synced;  // the journal at its last sync
  std::size_t claims = 0;
  Rename::ApplyHooks hooks;
  hooks.Rename = noReplaceUnsupported;
  hooks.Sync = [&](int Fd) {
    synced = RenameTest::ReadFile(journal);
    return fsync(Fd);
  };
  hooks.AtClaim = [&](std::size_t Step) {
    ++claims;
    EXPECT_EQ(Step, folderStep);
    EXPECT_EQ(synced.substr(synced.size() - claimNew.size()), claimNew) << synced;
    EXPECT_TRUE(IsEmptyFolder(folder_.File("e")));
  };
  ASSERT_TRUE(Rename::Apply(plan, journal, hooks).Completed);
  EXPECT_EQ(claims, 1u);
  // Killed while it wrote a record after the end, say; undo drops that cut-off line.
  std::ofstream(journal, std::ios::app) << "step\t99\t1";
  const std::string applied = RenameTest::ReadFile(journal);
  const std::string whole = applied.substr(0, applied.rfind('\n') + 1);
  claims = 0;
  const Rename::UndoReport undo =
      Rename::Undo(journal, noReplaceUnsupported, [&](std::size_t Step) {
        ++claims;
        EXPECT_EQ(Step, folderStep);
        EXPECT_EQ(RenameTest::ReadFile(journal), whole + claimOld);
        EXPECT_TRUE(IsEmptyFolder(folder_.File("d")));
      });
  EXPECT_EQ(claims, 1u);
  EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
  EXPECT_EQ(RenameTest::ReadFile(journal), whole + claimOld + "undone\n");
  EXPECT_EQ(Snapshot(folder_.Path()), before_);
}

// A journal record as Apply writes it, for the test's own journals.
std::string StepRecord(std::size_t Number, const Rename::Step& S, const std::string& Folder,
                       const std::string& From, const std::string& To) {
  return "step\t" + std::to_string(Number) + "\t" + std::to_string(S.FolderId.Device) + "\t" +
         std::to_string(S.FolderId.Inode) + "\t" + std::to_string(S.File.Device) + "\t" +
         std::to_string(S.File.Inode) + "\t" + Rename::EscapeField(Folder) + "\t" +
         Rename::EscapeField(From) + "\t" + Rename::EscapeField(To) + "\n";
}

// A version 2 record (Apply's own) with its size, time and volume unknown.
std::string StepRecord2(std::size_t Number, const Rename::Step& S, const std::string& Folder,
                        const std::string& From, const std::string& To) {
  return "step\t" + std::to_string(Number) + "\t" + std::to_string(S.FolderId.Device) + "\t" +
         std::to_string(S.FolderId.Inode) + "\t" + std::to_string(S.File.Device) + "\t" +
         std::to_string(S.File.Inode) + "\t-\t-\t\t" + Rename::EscapeField(Folder) + "\t" +
         Rename::EscapeField(From) + "\t" + Rename::EscapeField(To) + "\n";
}

TEST_F(RenameFaults, UndoOfAJournalWhoseLastRecordWasCutOffByACrashRestoresTheRest) {
  // x was renamed to y, and the run was killed while it wrote the next record.
  ASSERT_EQ(rename(folder_.File("x").c_str(), folder_.File("y").c_str()), 0);
  struct stat folderInfo {};
  struct stat fileInfo {};
  ASSERT_EQ(stat(folder_.Path().c_str(), &folderInfo), 0);
  ASSERT_EQ(stat(folder_.File("y").c_str(), &fileInfo), 0);
  Rename::Step step;
  step.FolderId = Rename::FileId{folderInfo.st_dev, folderInfo.st_ino};
  step.File = Rename::FileId{fileInfo.st_dev, fileInfo.st_ino};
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

// Undo may cut a record that a crash left torn before it marks the journal undone, but never
// one that was written after it read the journal: here a writer that takes no lock (an older
// version's run) completes the torn record while the undo runs.
TEST_F(RenameFaults, UndoNeverCutsAJournalBackToTheLengthItRead) {
  ASSERT_EQ(rename(folder_.File("x").c_str(), folder_.File("y").c_str()), 0);
  struct stat folderInfo {};
  struct stat fileInfo {};
  ASSERT_EQ(stat(folder_.Path().c_str(), &folderInfo), 0);
  ASSERT_EQ(stat(folder_.File("y").c_str(), &fileInfo), 0);
  Rename::Step step;
  step.FolderId = Rename::FileId{folderInfo.st_dev, folderInfo.st_ino};
  step.File = Rename::FileId{fileInfo.st_dev, fileInfo.st_ino};
  const std::string whole =
      "kelmo-regex-rename journal 1\n" + StepRecord(1, step, folder_.Path(), "x", "y");
  const std::string torn = StepRecord(2, step, folder_.Path(), "y", "z").substr(0, 9);
  const std::string rest = StepRecord(2, step, folder_.Path(), "y", "z").substr(9);
  const std::string journal = Journal("written-meanwhile");
  RenameTest::WriteFile(journal, whole + torn);
  const Rename::UndoReport undo =
      Rename::Undo(journal, [&](int Dir, const char* From, const char* To) {
        const int fd = open(journal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_TRUE(fd >= 0 &&
                    write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size()));
        if (fd >= 0) close(fd);
        return Rename::SystemRenameNoReplace(Dir, From, To);
      });
  EXPECT_TRUE(undo.Problems.empty());
  EXPECT_EQ(Snapshot(folder_.Path()), before_);
  EXPECT_EQ(RenameTest::ReadFile(journal), whole + torn + rest);
}

// Journals that were edited, forged, cut short or written by a newer version: each is refused
// with its line, and nothing is moved, though the run's renames are there to be undone.
TEST_F(RenameFaults, JournalWithAForgedOrDamagedRecordIsRefusedWithItsLineAndNothingMoves) {
  const Rename::Plan plan = MakePlan();
  const std::string applied = Journal("applied");
  ASSERT_TRUE(Rename::Apply(plan, applied, {}).Completed);
  const auto renamed = Snapshot(folder_.Path());
  const std::string text = RenameTest::ReadFile(applied);
  const std::string header = "kelmo-regex-rename journal 2\n";
  ASSERT_EQ(text.compare(0, header.size(), header), 0);
  const std::string steps = text.substr(0, text.rfind("complete\n"));
  const std::size_t next = plan.Steps.size() + 1;
  const std::string nextLine = std::to_string(next + 1);
  // The forged step moves the file at "y" (a real file, its real numbers) somewhere else.
  const Rename::Step* real = nullptr;
  for (const Rename::Step& s : plan.Steps) {
    if (s.To == "y") real = &s;
  }
  ASSERT_NE(real, nullptr);
  const std::string folder = folder_.Path();
  const auto forged = [&](const std::string& Folder, const std::string& From,
                          const std::string& To) {
    return steps + StepRecord2(next, *real, Folder, From, To);
  };
  std::string badNumber = StepRecord2(next, *real, folder, "y", "x");
  badNumber.replace(badNumber.find('\t', 5) + 1, std::to_string(real->FolderId.Device).size(),
                    "-1");
  // A record with the given size, time and volume fields.
  const auto withFacts = [&](const std::string& Size, const std::string& Time,
                             const std::string& Volume) {
    return "step\t" + std::to_string(next) + "\t" + std::to_string(real->FolderId.Device) + "\t" +
           std::to_string(real->FolderId.Inode) + "\t" + std::to_string(real->File.Device) + "\t" +
           std::to_string(real->File.Inode) + "\t" + Size + "\t" + Time + "\t" + Volume + "\t" +
           folder + "\ty\tx\n";
  };
  // "\\q" is no escape that the journal writes.
  std::string badEscape = StepRecord2(next, *real, folder, "y", "xq");
  badEscape.insert(badEscape.size() - 2, "\\");
  const struct {
    const char* Name;
    std::string Content;
    std::string Expected;  // after "the journal "PATH", "
  } rows[] = {
      {"new name climbs out of the folder", forged(folder, "y", "../../outside"),
       "line " + nextLine + ": the new name holds a \"/\""},
      {"old name climbs out of the folder", forged(folder, "../../outside", "y"),
       "line " + nextLine + ": the old name holds a \"/\""},
      {"new name \"..\"", forged(folder, "y", ".."),
       "line " + nextLine + ": the new name is \"..\""},
      {"old name \".\"", forged(folder, ".", "y"), "line " + nextLine + ": the old name is \".\""},
      {"empty new name", forged(folder, "y", ""), "line " + nextLine + ": the new name is empty"},
      {"zero byte in a name", forged(folder, "y", std::string("x\0y", 3)),
       "line " + nextLine + ": the new name holds a zero byte"},
      {"relative folder", forged("a/b", "y", "x"),
       "line " + nextLine + ": the folder is not an absolute path"},
      {"folder with \"..\"",
       forged(folder + "/../" + folder.substr(folder.rfind('/') + 1), "y", "x"),
       "line " + nextLine + ": the folder has an empty, \".\" or \"..\" component"},
      {"a step left out (cut short or edited)",
       steps + StepRecord2(next + 1, *real, folder, "y", "x"),
       "line " + nextLine + ": step " + std::to_string(next + 1) + " where step " +
           std::to_string(next) + " was expected"},
      {"a signed number", steps + badNumber,
       "line " + nextLine + ": a step record with a damaged number"},
      {"a field too few", steps + "step\t" + std::to_string(next) + "\t1\t2\t3\t4\t/\tx\n",
       "line " + nextLine + ": a step record with 8 fields instead of 12"},
      {"a version 1 record in a version 2 journal",
       steps + StepRecord(next, *real, folder, "y", "x"),
       "line " + nextLine + ": a step record with 9 fields instead of 12"},
      {"a version 2 record in a version 1 journal",
       "kelmo-regex-rename journal 1\n" + StepRecord2(1, *real, folder, "y", "x"),
       "line 2: a step record with 12 fields instead of 9"},
      {"a size without a time", steps + withFacts("12", "-", ""),
       "line " + nextLine + ": a step record with a damaged size or modification time"},
      {"a time without a size", steps + withFacts("-", "12.000000000", ""),
       "line " + nextLine + ": a step record with a damaged size or modification time"},
      {"a time without its nine digits", steps + withFacts("12", "12.5", ""),
       "line " + nextLine + ": a step record with a damaged size or modification time"},
      {"a signed size", steps + withFacts("-12", "12.000000000", ""),
       "line " + nextLine + ": a step record with a damaged size or modification time"},
      {"a volume with a backslash that is no escape",
       steps + withFacts("12", "12.000000000", "a\\q"),
       "line " + nextLine + ": a step record with a backslash that is no escape"},
      {"a version 0", "kelmo-regex-rename journal 0\n",
       "line 1: not a journal of kelmo-regex-rename"},
      {"a backslash that is no escape", steps + badEscape,
       "line " + nextLine + ": a step record with a backslash that is no escape"},
      {"an unknown record", steps + "rename y x\n", "line " + nextLine + ": not a record"},
      {"a step after the end", text + StepRecord2(next, *real, folder, "y", "x"),
       "line " + std::to_string(next + 2) + ": a step after the end of the run"},
      {"a newer version", "kelmo-regex-rename journal 3\n" + steps.substr(header.size()),
       "line 1: a journal of a newer kelmo-regex-rename (version 3); this one reads versions 1 to "
       "2"},
      {"a newer version that begins like this one",
       "kelmo-regex-rename journal 10\n" + steps.substr(header.size()),
       "line 1: a journal of a newer kelmo-regex-rename (version 10); this one reads versions 1 "
       "to 2"},
      {"a version that is no whole number",
       "kelmo-regex-rename journal 1.5\n" + steps.substr(header.size()),
       "line 1: not a journal of kelmo-regex-rename"},
      {"not a journal", "#!/bin/sh\nmv y x\n", "line 1: not a journal of kelmo-regex-rename"},
      {"empty", "", "line 1: not a journal of kelmo-regex-rename"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string journal = Journal(std::string("forged-") + row.Name);
    RenameTest::WriteFile(journal, row.Content);
    try {
      Rename::Undo(journal);
      ADD_FAILURE() << "not refused";
    } catch (const Rename::JournalError& e) {
      const std::string expected = "the journal \"" + journal + "\", " + row.Expected;
      EXPECT_EQ(std::string(e.what()).compare(0, expected.size(), expected), 0) << e.what();
    }
    EXPECT_EQ(Snapshot(folder_.Path()), renamed);
  }
  // The journal itself is sound and is undone.
  EXPECT_TRUE(Rename::Undo(applied).Problems.empty());
  EXPECT_EQ(Snapshot(folder_.Path()), before_);
}

// Only a journal that the running user owns, that is a regular file and that neither group nor
// others can write is read: anyone who can write it could choose what undo renames.
TEST_F(RenameFaults, JournalThatSomeoneElseCouldHaveWrittenIsRefusedAndNothingMoves) {
  const Rename::Plan plan = MakePlan();
  const std::string applied = Journal("applied");
  ASSERT_TRUE(Rename::Apply(plan, applied, {}).Completed);
  const auto renamed = Snapshot(folder_.Path());
  const std::string content = RenameTest::ReadFile(applied);
  const bool root = geteuid() == 0;
  const struct {
    const char* Name;
    std::function<bool(const std::string&)> Make;  // false: cannot be made by this user
    const char* Expected;
  } rows[] = {
      {"writable by the group",
       [&](const std::string& P) {
         RenameTest::WriteFile(P, content);
         return chmod(P.c_str(), 0620) == 0;
       },
       "group or others can write it"},
      {"writable by others",
       [&](const std::string& P) {
         RenameTest::WriteFile(P, content);
         return chmod(P.c_str(), 0602) == 0;
       },
       "group or others can write it"},
      {"owned by another user",
       [&](const std::string& P) {
         RenameTest::WriteFile(P, content);
         return root && chown(P.c_str(), 65534, 65534) == 0 && chmod(P.c_str(), 0600) == 0;
       },
       "it belongs to another user (uid 65534)"},
      {"a symbolic link to the user's own journal",
       [&](const std::string& P) { return symlink(applied.c_str(), P.c_str()) == 0; },
       "it is a symbolic link"},
      {"a named pipe", [&](const std::string& P) { return mkfifo(P.c_str(), 0600) == 0; },
       "it is not a regular file"},
      {"a folder", [&](const std::string& P) { return mkdir(P.c_str(), 0700) == 0; },
       "it is not a regular file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string journal = Journal(std::string("untrusted-") + row.Name);
    if (!row.Make(journal)) {
      std::cout << "[ SKIPPED  ] " << row.Name << ": needs root to make\n";
      continue;
    }
    try {
      Rename::Undo(journal);
      ADD_FAILURE() << "not refused";
    } catch (const Rename::JournalError& e) {
      EXPECT_EQ(std::string(e.what()),
                "the journal \"" + journal + "\" is not used: " + row.Expected);
    }
    EXPECT_EQ(Snapshot(folder_.Path()), renamed);
  }
  EXPECT_TRUE(Rename::Undo(applied).Problems.empty());
  EXPECT_EQ(Snapshot(folder_.Path()), before_);
}

// The journal that kelmo-regex-rename --undo names in its last line ("...; journal: PATH").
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

std::string UndoneJournal(const std::string& Err) {
  const std::string mark = "; journal: ";
  const std::size_t at = Err.rfind(mark);
  if (at == std::string::npos) return std::string();
  const std::string rest = Err.substr(at + mark.size());
  return rest.substr(0, rest.find('\n'));
}

// The replug rule: the exFAT image is unmounted and mounted again after the run, which gives
// every file a new inode number. Undo knows a file at the name the run gave it by the size and
// modification time the journal recorded, on the same volume, and restores it; a file whose
// size or time changed since is not the run's file, and stays where it is.
TEST(RenameReplug, UndoAfterTheDriveWasMountedAgainRestoresFilesThatKeptTheirSizeAndTime) {
  RenameTest::ExfatMount exfat;
  if (!exfat.Skip().empty()) GTEST_SKIP() << exfat.Skip();
  const struct {
    const char* Name;
    std::function<void(const std::string& File)> Change;  // done to "b2" after the remount
    bool Restored;                                        // "b2" is back at "a2"
  } rows[] = {
      {"files left as the run left them", [](const std::string&) {}, true},
      {"a file whose size changed",
       [](const std::string& File) { std::ofstream(File, std::ios::app) << "more"; }, false},
      {"a file whose modification time changed",
       [](const std::string& File) {
         const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, File.c_str(), times, 0), 0) << std::strerror(errno);
         struct stat info {};
         ASSERT_EQ(stat(File.c_str(), &info), 0);
         ASSERT_EQ(info.st_mtim.tv_sec, 1000000000);
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    RenameTest::FolderIn folder(exfat.Path());
    TempFolder state;
    for (const char* name : {"a1", "a2", "a3"}) {
      RenameTest::WriteFile(folder.File(name), std::string("content of ") + name);
    }
    const Rename::Plan plan = Rename::BuildPlan(
        {folder.File("a1"), folder.File("a2"), folder.File("a3")}, [](const std::string& Old) {
          NameRewrite rewrite;
          rewrite.Result = NameRewrite::Renamed;
          rewrite.NewName = "b" + Old.substr(1);
          return rewrite;
        });
    ASSERT_EQ(plan.Conflicts, 0u);
    const std::string journal = state.File("replug.journal");
    ASSERT_TRUE(Rename::Apply(plan, journal, {}).Completed);
    struct stat renamed {};
    ASSERT_EQ(stat(folder.File("b2").c_str(), &renamed), 0);

    std::string why;
    ASSERT_TRUE(exfat.Remount(why)) << why;
    struct stat again {};
    ASSERT_EQ(stat(folder.File("b2").c_str(), &again), 0);
    ASSERT_FALSE(again.st_dev == renamed.st_dev && again.st_ino == renamed.st_ino)
        << "the remount kept the inode numbers: nothing to show";
    row.Change(folder.File("b2"));

    const Rename::UndoReport undo = Rename::Undo(journal);
    std::string problems;
    for (const std::string& problem : undo.Problems) problems += problem + "\n";
    EXPECT_EQ(RenameTest::Listing(folder.Path()),
              (std::set<std::string>{"a1", row.Restored ? "a2" : "b2", "a3"}))
        << problems;
    EXPECT_EQ(undo.Restored, row.Restored ? 3u : 2u) << problems;
    if (!row.Restored) {
      EXPECT_EQ(problems, "\"" + folder.File("a2") +
                              "\" not restored: the file is not where the run left it\n");
    }
    EXPECT_EQ(RenameTest::ReadFile(folder.File("a1")), "content of a1");
    if (HasFailure()) return;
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

// On exFAT, which has neither hard links nor a rename that refuses to replace, each rename
// claims its new name with an empty file (a folder: an empty folder) first, and undo claims the
// old name the same way. The run killed before, at the claim of, and after each step, and the
// first undo killed at the claim of each step it reverses: the kill loses no file, and the next
// undo leaves the folder as it was, with no empty file or folder of the renamer's own making,
// whatever was killed where. A third undo changes nothing.
TEST(RenameKilled, OnExfatAKillAtAnyClaimLeavesNothingOfItsOwnOnceUndone) {
  RenameTest::ExfatMount exfat;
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
             : ", first undo killed at the claim of step " + std::to_string(row.UndoClaim)));
    RenameTest::FolderIn folder(exfat.Path());
    TempFolder state;
    for (const std::string& name : files) RenameTest::WriteFile(folder.File(name), name);
    ASSERT_EQ(mkdir(folder.File("d0").c_str(), 0755), 0);
    RenameTest::WriteFile(folder.File("d0/in"), "in d0");
    const auto start = Snapshot(folder.Path());
    const std::vector<std::string> environment{"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state.Path()};

    std::vector<std::string> killing = environment;
    if (row.Run != None) killing.push_back(kRunKills[row.Run] + std::to_string(row.RunStep));
    const RenameTest::ProcessResult run = RenameTest::RunRename(folder.Path(), arguments, killing);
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
    const RenameTest::ProcessResult undo =
        RenameTest::RunRename(folder.Path(), {"--undo", journal}, environment);
    EXPECT_EQ(undo.Status, 0) << undo.Err;
    EXPECT_NE(undo.Err.find(", 0 not restored"), std::string::npos) << undo.Err;
    EXPECT_EQ(Snapshot(folder.Path()), start) << RenameTest::Describe(Snapshot(folder.Path()));
    // The same journal again changes nothing.
    const RenameTest::ProcessResult again =
        RenameTest::RunRename(folder.Path(), {"--undo", journal}, environment);
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Err.find("restored 0 files"), std::string::npos) << again.Err;
    EXPECT_EQ(Snapshot(folder.Path()), start);
    if (HasFailure()) return;
  }
  // Undo reverses, and so claims, every step of a whole run.
  EXPECT_GE(undoClaimKills, kSteps);
}

}  // namespace
