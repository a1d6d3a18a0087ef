#pragma once

// Carrying out a plan, with a journal, and undoing it from the journal.
//
// A rename never replaces a file (Renamer/RenameNoReplace.h). Each step is written to the
// journal (Renamer/Journal.h) and synced before it is taken, so that a run that is killed can be
// undone from its journal: a step whose file is still at the old name was not taken. Records
// are written and synced a batch at a time (group commit), so a journal may name steps that
// were never taken; undo skips them, as it skips a step the run was killed before.
//
// A rename that only changes the case of a name, on a file system that does not tell case
// apart, is two steps through a temporary name, as a cycle is: name -> temporary, temporary ->
// new name. After each step the folder must hold the new name byte for byte. On such a file
// system only the folder's listing tells a name's spelling: it is read when the steps come to a
// folder and kept as they change it, and read again to check the spellings the renames left
// once the steps since the last reading are a sixteenth of the folder's names, when the steps
// leave the folder, and at the end. So a run of n steps in a folder reads about 16 n names, not
// n squared; a step that left another spelling stops the run at that check, which names it.
//
// On a file system without renameat2's RENAME_NOREPLACE and without hard links (exFAT, FAT), an
// empty file of our own claims the new name first and the rename replaces it; each claim is
// written to the journal and synced before it is made, by the run and by undo alike (undo claims
// a step's old name); a claim that could not be made is written off again. Undo removes a claim
// that a killed run or undo left: an empty file or folder at the claimed name, none of the run's
// files, while the step's file is at the step's other name.
//
// A run holds an exclusive lock on its journal from its creation to its end, and an undo holds
// it for its whole run: an undo of a journal in use is refused before anything is moved, and the
// history shows that run as running. A run killed by a signal loses its lock with it.
//
// This header brings the whole of a run to its callers: Apply here, undo (RenameUndo.h), the
// history (RenameHistory.h), the journal and where journals live (Journal.h).

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "Renamer/DriveNames.h"
#include "Renamer/Journal.h"
#include "Renamer/RenameHistory.h"
#include "Renamer/RenameNoReplace.h"
#include "Renamer/RenamePlan.h"
#include "Renamer/RenameUndo.h"
#include "Renamer/RunFolders.h"

namespace Rename {

// A plan that Apply refuses to carry out: it has conflicts. what() says how many.
class PlanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Steps whose records are written and synced together, unless ApplyHooks says otherwise.
constexpr std::size_t kJournalBatch = 1024;

struct ApplyHooks {
  RenameCall Rename;  // empty: SystemRenameNoReplace
  // Called with the step's number (from 1) after its record is synced and before its rename
  // (Before = true), and after its rename (Before = false).
  std::function<void(std::size_t Step, bool Before)> AtStep;
  // Called with the step's number when its claim of the new name is made (see ClaimHooks), before
  // the rename over it.
  std::function<void(std::size_t Step)> AtClaim;
  // Syncs the journal, or the folder that holds it, to the disk: 0, or -1 with errno set. Empty:
  // fsync. Tests put their own in its place to make a sync fail.
  Journal::SyncCall Sync;
  std::size_t Batch = kJournalBatch;  // steps a record batch holds (0 counts as 1)
  // Whether looking Name up in the folder Dir finds File, before and after each step (empty:
  // FindsFile). Tests put their own in its place to play a file system that finds a name under
  // another spelling.
  std::function<bool(int Dir, const std::string& Name, const FileId& File)> Finds;
  // Asked before each step; true stops the run there, before that step, as a step that fails
  // does (the journal holds every step taken). Empty: the run is never stopped.
  std::function<bool()> Stop;
  // Called once the journal's header is on the disk under its own name, before the first step:
  // from then on the journal is one that undo and the history take for this run.
  std::function<void(const std::string& Journal)> JournalReady;
  // Tells the file system of a folder whose rename failed, to say which character it refused
  // (PlanOptions::Probe). Empty: DriveRulesOf.
  DriveProbe Probe;
};

struct ApplyResult {
  std::size_t StepsDone = 0;
  bool Completed = false;
  std::string Failure;  // the step that failed and why; empty when Completed
  // The failed step's rename was made, but the folder does not hold the file under the new name
  // byte for byte: the name the folder lists it under (the new name when none finds it). Empty
  // when the failed step did not rename its file.
  std::string FailedStepName;
  // The failed step (from 0) when a check of the spellings that covered several steps found one
  // of them under another spelling: the steps after it were taken too, and StepsDone counts the
  // steps taken but this one. Unset: the failed step is the one after the StepsDone first.
  std::optional<std::size_t> FailedStep;
  // The run's journal; empty when the run stopped before it tried a rename, and so left none.
  std::string Journal;
};

// Takes the plan's steps in order, each recorded in the journal at Place first: a batch
// of records is written and synced, then those steps are taken. Stops at the first step that
// fails, or that leaves the file under another spelling than its new name. Raises
// JournalError, before any step, when the journal cannot be created or synced; a journal write
// or sync that fails later stops the run before the batch's steps, like a failed step.
// The journal's header is written and synced under a temporary name (its path + ".part") and
// then given its path, so that a journal whose header could not be written is never found:
// a JournalError leaves nothing there. A run that stops before it tried any rename removes its
// journal too (ApplyResult::Journal is then empty). The journal is made and removed through
// Place's folder (Journal::Create).
// A plan with a conflict is never applied: raises PlanError before the journal is created.
ApplyResult Apply(const Plan& ThePlan, const JournalPlace& Place, const ApplyHooks& Hooks);

}  // namespace Rename
