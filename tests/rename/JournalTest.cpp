// The journal under faults: each step's record synced before its rename, a batch at a time; a
// sync that fails; a journal in use refused by undo; a journal named only once its header is on
// the disk; claims recorded before they are made; a record cut off by a crash; and journals
// that were forged, damaged or could have been written by someone else, refused with their line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "RenameFaultSupport.h"
#include "RenameTestSupport.h"
#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"

namespace {

using Rename::NameRewrite;
using RenameTest::RenameFaults;
using RenameTest::Snapshot;
using RenameTest::StepRecord;
using RenameTest::StepRecord2;
using RenameTest::TempFolder;
using RenameTest::UndoneJournal;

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

// A run holds its journal to its end, and an undo holds it for its whole run: an undo of it,
// from another thread or the same one, is refused and moves nothing, and the history shows the
// run as running. The run (or the undo) goes on unharmed, and once the run has ended its journal
// is undone whole.
TEST_F(RenameFaults, JournalOfARunningRunIsRefusedByUndoAndShownAsRunning) {
  const std::size_t steps = MakePlan().Steps.size();
  enum class Who { UndoFromAnotherThread, UndoFromTheSameThread, History };
  const struct {
    const char* Name;
    Who Acting;
    bool DuringUndo;  // while an undo of the whole run works, not while the run works
  } rows[] = {
      {"an undo from another thread", Who::UndoFromAnotherThread, false},
      {"an undo from the running thread", Who::UndoFromTheSameThread, false},
      {"the history", Who::History, false},
      {"an undo from another thread during an undo", Who::UndoFromAnotherThread, true},
      {"the history during an undo", Who::History, true},
  };
  for (const auto& row : rows) {
    // What the row does while the journal is held: the history lists it as running, or an undo
    // of it is refused and moves nothing.
    const auto act = [&](const std::string& Journal) {
      const auto during = Snapshot(folder_.Path());
      if (row.Acting == Who::History) {
        bool listed = false;
        for (const Rename::HistoryEntry& run : Rename::History(state_.Path())) {
          if (run.Journal != Journal) continue;
          listed = true;
          EXPECT_EQ(run.Status, Rename::HistoryEntry::Running) << run.Problem;
        }
        EXPECT_TRUE(listed);
        return;
      }
      std::string refusal;
      const auto undo = [&] {
        try {
          Rename::Undo(Journal);
        } catch (const Rename::JournalError& e) {
          refusal = e.what();
        }
      };
      if (row.Acting == Who::UndoFromAnotherThread) {
        std::thread(undo).join();
      } else {
        undo();
      }
      EXPECT_EQ(refusal, "the journal \"" + Journal +
                             "\" is in use: its run or an undo of it is still going on");
      EXPECT_EQ(Snapshot(folder_.Path()), during);
    };
    if (row.DuringUndo) {
      SCOPED_TRACE(row.Name);
      const std::string journal = Journal("undo-in-use-" + std::to_string(&row - rows));
      ASSERT_TRUE(Rename::Apply(MakePlan(), journal, {}).Completed);
      std::size_t renames = 0;
      Rename::UndoHooks hooks;
      hooks.Rename = [&](int Dir, const char* From, const char* To) {
        if (++renames == 2) act(journal);
        return Rename::SystemRenameNoReplace(Dir, From, To);
      };
      const Rename::UndoReport undo = Rename::Undo(journal, hooks);
      EXPECT_GE(renames, 2u);
      EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
      EXPECT_EQ(Snapshot(folder_.Path()), before_);
      if (HasFailure()) return;
      continue;
    }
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
          act(journal);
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

// The state folder is opened once and checked on what was opened; the clean-up of drafts, the
// journal and the removal of a journal whose run renamed nothing all go through what was opened.
// A link put at the folder's path after its check (by a user who can write the folder above, as
// with the superuser's run under another user's home) leads nowhere: nothing is written or
// removed where it points, not even a draft of the user's own, old and unlocked.
TEST_F(RenameFaults, StateFolderSwappedForALinkAfterItsCheckGetsNothingThroughTheLink) {
  enum class Swap { BeforeTheDrafts, BeforeTheJournal, BeforeItsRemoval };
  const struct {
    const char* Name;
    Swap When;
  } rows[] = {
      {"swapped before the drafts are cleaned up", Swap::BeforeTheDrafts},
      {"swapped before the journal is made", Swap::BeforeTheJournal},
      {"swapped before a run that renamed nothing removes its journal", Swap::BeforeItsRemoval},
  };
  const char* saved = std::getenv("XDG_STATE_HOME");
  const std::string kept = saved != nullptr ? saved : "";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TempFolder home;
    ASSERT_EQ(setenv("XDG_STATE_HOME", home.Path().c_str(), 1), 0);
    const std::string folder = home.File("kelmo-regex-tester"), moved = home.File("moved");
    const std::string target = home.File("target");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string draft = target + "/keep.journal.part";
    RenameTest::WriteFile(draft, "kelmo-regex-rename journal 2\n");
    const struct timeval old[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimes(draft.c_str(), old), 0);
    const auto swap = [&] {
      ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
      ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
    };
    const Rename::JournalPlace place =
        Rename::NewJournalPath(row.When == Swap::BeforeTheDrafts ? swap : std::function<void()>());
    const std::string name = place.Path.substr(place.Path.rfind('/') + 1);
    if (row.When == Swap::BeforeTheJournal) swap();
    Rename::ApplyHooks hooks;
    if (row.When == Swap::BeforeItsRemoval) {
      hooks.JournalReady = [&](const std::string&) {
        swap();
        RenameTest::WriteFile(target + "/" + name, "not the run's");
      };
      hooks.Stop = [] { return true; };
    }
    const Rename::ApplyResult result = Rename::Apply(MakePlan(), place, hooks);
    std::map<std::string, std::string> left;
    for (const auto& [file, seen] : Snapshot(target)) left[file] = seen.Content;
    std::map<std::string, std::string> expected{
        {"keep.journal.part", "kelmo-regex-rename journal 2\n"}};
    if (row.When == Swap::BeforeItsRemoval) {
      expected[name] = "not the run's";
      EXPECT_TRUE(result.Journal.empty());
      EXPECT_EQ(Snapshot(moved).size(), 0u);  // the run's own journal removed
    } else {
      EXPECT_TRUE(result.Completed) << result.Failure;
      const std::string journal = moved + "/" + name;
      struct stat info {};
      EXPECT_EQ(lstat(journal.c_str(), &info), 0) << "no journal in the folder that was checked";
      if (lstat(journal.c_str(), &info) == 0) ExpectNothingLostAndUndoRestores(journal);
    }
    EXPECT_EQ(left, expected);
  }
  if (saved != nullptr)
    setenv("XDG_STATE_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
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
  const std::string claimNew = Rename::ClaimLine({folderStep, false});
  const std::string claimOld = Rename::ClaimLine({folderStep, true});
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
  Rename::UndoHooks undoHooks;
  undoHooks.Rename = noReplaceUnsupported;
  undoHooks.AtClaim = [&](std::size_t Step) {
    ++claims;
    EXPECT_EQ(Step, folderStep);
    EXPECT_EQ(RenameTest::ReadFile(journal), whole + claimOld);
    EXPECT_TRUE(IsEmptyFolder(folder_.File("d")));
  };
  const Rename::UndoReport undo = Rename::Undo(journal, undoHooks);
  EXPECT_EQ(claims, 1u);
  EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
  EXPECT_EQ(RenameTest::ReadFile(journal), whole + claimOld + Rename::UndoneLine());
  EXPECT_EQ(Snapshot(folder_.Path()), before_);
}

// A claim whose rename then fails is removed and written off ("unclaimed"), by the run and by
// undo alike: an empty folder that someone else puts at that name later is no claim of the
// renamer's, and the next undo leaves it. Here the folder being renamed is moved away right
// after the claim, so that the rename over the claim fails.
TEST_F(RenameFaults, AClaimWhoseRenameFailedIsWrittenOffAndItsNameLeftToOthers) {
  const Rename::RenameCall noReplaceUnsupported = [](int, const char*, const char*) {
    errno = EINVAL;
    return -1;
  };
  const struct {
    const char* Name;
    bool Undo;               // undo's claim of the old name "d", else the run's of the new "e"
    const char* OthersName;  // the empty folder that someone else makes there afterwards
  } rows[] = {
      {"the run's claim", false, "e"},
      {"undo's claim", true, "d"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::system(("rm -rf '" + folder_.Path() + "'/*").c_str());
    SetUp();
    const Rename::Plan plan = MakePlan();
    std::size_t folderStep = 0;
    for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
      if (plan.Steps[i].To == "e") folderStep = i + 1;
    }
    ASSERT_NE(folderStep, 0u);
    const std::string journal = Journal(std::string("failed-claim-") + row.Name);
    const std::string renamed = row.Undo ? "e" : "d";
    // Moves the folder away at its claim, and back once the rename has failed.
    const auto away = [&](std::size_t Step) {
      if (Step != folderStep) return;
      ASSERT_EQ(rename(folder_.File(renamed).c_str(), folder_.File("away").c_str()), 0);
    };
    Rename::ApplyHooks hooks;
    hooks.Rename = noReplaceUnsupported;
    if (!row.Undo) hooks.AtClaim = away;
    EXPECT_EQ(Rename::Apply(plan, journal, hooks).Completed, row.Undo);
    if (row.Undo) {
      Rename::UndoHooks undoHooks;
      undoHooks.Rename = noReplaceUnsupported;
      undoHooks.AtClaim = away;
      EXPECT_FALSE(Rename::Undo(journal, undoHooks).Problems.empty());
    }
    ASSERT_EQ(rename(folder_.File("away").c_str(), folder_.File(renamed).c_str()), 0);
    EXPECT_NE(RenameTest::ReadFile(journal).find(Rename::UnclaimedLine({folderStep, row.Undo})),
              std::string::npos)
        << RenameTest::ReadFile(journal);
    ASSERT_EQ(mkdir(folder_.File(row.OthersName).c_str(), 0755), 0);
    Rename::Undo(journal);
    EXPECT_TRUE(IsEmptyFolder(folder_.File(row.OthersName)));
    EXPECT_TRUE(RenameTest::Listing(folder_.File(renamed)).count(row.Undo ? "out" : "in") != 0)
        << RenameTest::Describe(Snapshot(folder_.Path()));
    if (HasFailure()) return;
  }
}

// Undo may cut a record that a crash left torn before it marks the journal undone, but never
// one that was written after it read the journal: here a writer that takes no lock (an older
// version's run) completes the torn record while the undo runs.
TEST_F(RenameFaults, UndoNeverCutsAJournalBackToTheLengthItRead) {
  Rename::Step step;
  ASSERT_NO_FATAL_FAILURE(RenameXToY(step));
  const std::string whole =
      "kelmo-regex-rename journal 1\n" + StepRecord(1, step, folder_.Path(), "x", "y");
  const std::string torn = StepRecord(2, step, folder_.Path(), "y", "z").substr(0, 9);
  const std::string rest = StepRecord(2, step, folder_.Path(), "y", "z").substr(9);
  const std::string journal = Journal("written-meanwhile");
  RenameTest::WriteFile(journal, whole + torn);
  Rename::UndoHooks hooks;
  hooks.Rename = [&](int Dir, const char* From, const char* To) {
    const int fd = open(journal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_TRUE(fd >= 0 &&
                write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size()));
    if (fd >= 0) close(fd);
    return Rename::SystemRenameNoReplace(Dir, From, To);
  };
  const Rename::UndoReport undo = Rename::Undo(journal, hooks);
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
  const std::string header = Rename::HeaderLine();
  ASSERT_EQ(text.compare(0, header.size(), header), 0);
  const std::string steps = text.substr(0, text.rfind(Rename::CompleteLine()));
  const std::size_t next = plan.Steps.size() + 1;
  const std::string nextLine = std::to_string(next + 1);
  // The forged step moves the file at "y" (a real file, its real numbers) somewhere else.
  const Rename::Step* real = nullptr;
  std::size_t realNumber = 0;
  for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
    if (plan.Steps[i].To != "y") continue;
    real = &plan.Steps[i];
    realNumber = i + 1;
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
  // A record with the given size, time, volume and owner fields.
  const auto withFacts = [&](const std::string& Size, const std::string& Time,
                             const std::string& Volume, const std::string& Owner = "0") {
    return "step\t" + std::to_string(next) + "\t" + std::to_string(real->FolderId.Device) + "\t" +
           std::to_string(real->FolderId.Inode) + "\t" + std::to_string(real->File.Device) + "\t" +
           std::to_string(real->File.Inode) + "\t" + Size + "\t" + Time + "\t" + Owner + "\t0\t" +
           Volume + "\t" + folder + "\ty\tx\n";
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
       "line " + nextLine + ": a step record with 8 fields instead of 14"},
      {"a version 1 record in a version 3 journal",
       steps + StepRecord(next, *real, folder, "y", "x"),
       "line " + nextLine + ": a step record with 9 fields instead of 14"},
      {"a version 3 record in a version 1 journal",
       "kelmo-regex-rename journal 1\n" + StepRecord2(1, *real, folder, "y", "x"),
       "line 2: a step record with 14 fields instead of 9"},
      {"a version 2 record in a version 3 journal",
       steps + "step\t" + std::to_string(next) + "\t1\t2\t3\t4\t-\t-\t\t" + folder + "\ty\tx\n",
       "line " + nextLine + ": a step record with 12 fields instead of 14"},
      {"a signed owner", steps + withFacts("12", "12.000000000", "", "-1"),
       "line " + nextLine + ": a step record with a damaged owner"},
      {"two steps that rename one name (a step copied by hand)",
       steps + StepRecord2(next, *real, folder, real->From, "z"),
       "line " + nextLine + ": step " + std::to_string(next) + " renames \"" + real->From +
           "\", which step " + std::to_string(realNumber) + " renamed already"},
      {"two steps that give one name", steps + StepRecord2(next, *real, folder, "q", "y"),
       "line " + nextLine + ": step " + std::to_string(next) +
           " gives the name \"y\", which step " + std::to_string(realNumber) + " gave already"},
      {"a claim of the step one past the last",
       steps + "claim\t" + std::to_string(next) + "\tnew\n",
       "line " + nextLine + ": a claim of step " + std::to_string(next) +
           ", which the journal does not hold"},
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
      {"a newer version", "kelmo-regex-rename journal 4\n" + steps.substr(header.size()),
       "line 1: a journal of a newer kelmo-regex-rename (version 4); this one reads versions 1 to "
       "3"},
      {"a newer version that begins like this one",
       "kelmo-regex-rename journal 30\n" + steps.substr(header.size()),
       "line 1: a journal of a newer kelmo-regex-rename (version 30); this one reads versions 1 "
       "to 3"},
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

}  // namespace
