#pragma once

// Carrying out a plan, with a journal, and undoing it from the journal.
//
// A rename never replaces a file: renameat2 with RENAME_NOREPLACE, and where the file system
// does not offer it, a hard link to the new name and the removal of the old one (for a folder:
// an empty folder of our own made at the new name, then replaced by the rename). Each step is
// written to the journal and synced before it is taken, so that a run that is killed can be
// undone from its journal: a step whose file is still at the old name was not taken. Records
// are written and synced a batch at a time (group commit), so a journal may name steps that
// were never taken; undo skips them, as it skips a step the run was killed before.
//
// A rename that only changes the case of a name, on a file system that does not tell case
// apart, is two steps through a temporary name, as a cycle is: name -> temporary, temporary ->
// new name. After each step the folder must hold the new name byte for byte.
//
// On a file system with neither (exFAT, FAT), an empty file of our own (for a folder: an empty
// folder) claims the new name first and the rename replaces it. A kill between the two would
// leave it behind, so each claim is written to the journal and synced before it is made, by the
// run and by undo alike (undo claims a step's old name); a claim that could not be made is
// written off again. Undo removes a claim that a killed run or undo left: an empty file or folder
// at the claimed name, none of the run's files, while the step's file is at the step's other
// name.
//
// A run holds an exclusive lock (flock) on its journal from its creation to its end, and an undo
// holds it for its whole run: an undo of a journal in use is refused before anything is moved,
// and the history shows that run as running. A run killed by a signal loses its lock with it.
//
// The journal is a text file, one record a line, fields separated by tabs and escaped as
// \\ \t \r \n \0:
//   kelmo-regex-rename journal 2
//   step <number> <folder device> <folder inode> <file device> <file inode> <size> <mtime>
//        <volume> <folder> <from> <to>
//       (size and mtime "-" when not known; mtime as SECONDS.NANOSECONDS; volume: VolumeId)
//   claim <number> new|old                (step number's new name is claimed by the run, or
//                                          its old name by undo)
//   unclaimed <number> new|old            (that claim was not made)
//   complete                              (the run took every step)
//   undone                                (an undo put every file back; may come again)
// Version 1 journals, whose steps have no size, mtime and volume, are still read; a newer
// version is refused.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Renamer/RenamePlan.h"

namespace Rename {

// A journal that cannot be created, written or read; what() says which and why.
class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A plan that Apply refuses to carry out: it has conflicts. what() says how many.
class PlanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rename system call: renameat2(DirFd, From, DirFd, To, RENAME_NOREPLACE). Returns 0, or -1
// with errno set. Tests put their own in its place to inject failures.
using RenameCall = std::function<int(int DirFd, const char* From, const char* To)>;
int SystemRenameNoReplace(int DirFd, const char* From, const char* To);

// What RenameNoReplace does around a claim of To (an empty file or folder of its own that the
// rename then replaces). Every member may be empty.
struct ClaimHooks {
  // Before the claim is made: records it. False, with errno set, and no claim is made.
  std::function<bool()> Record;
  // The claim was recorded and then not made (To exists, or the file system refused it).
  std::function<void()> NotMade;
  // The claim is made, and the rename over it is next.
  std::function<void()> Made;
};

// Renames From to To inside the folder without ever replacing To: Call first, and a link and
// unlink (a folder: mkdir To, then rename) when Call says the file system does not support it
// (EINVAL, ENOSYS), and where there are no hard links an empty file that claims To (Claim).
// Returns 0, or -1 with errno set and both names as they were.
int RenameNoReplace(const RenameCall& Call, int DirFd, const char* From, const char* To,
                    const ClaimHooks& Claim = {});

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
  std::function<int(int Fd)> Sync;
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
};

struct ApplyResult {
  std::size_t StepsDone = 0;
  bool Completed = false;
  std::string Failure;  // the step that failed and why; empty when Completed
  // The failed step's rename was made, but the folder does not hold the file under the new name
  // byte for byte: the name the folder lists it under (the new name when none finds it). Empty
  // when the failed step did not rename its file.
  std::string FailedStepName;
  // The run's journal; empty when the run stopped before it tried a rename, and so left none.
  std::string Journal;
};

// The identity of the volume that holds Device, for the replug rule of Undo: its file system
// type and its UUID (/dev/disk/by-uuid), or else its block device. Empty for a file system that
// is not on a block device (tmpfs, a network share), whose files undo knows by device and inode
// alone.
std::string VolumeId(dev_t Device);

// The folder that holds the journals: the programs' state folder
// (Platform::ProgramStateFolder), beside the tester's lastexp.txt when it lives there. Empty when
// there is no home folder to be found.
std::string JournalFolder();

// A new journal's path in JournalFolder(), named after the time, so that names sort by age.
// Creates the folder, and removes the drafts of journals that killed runs left in it (a draft
// older than a minute that no run holds). Raises JournalError, also when the folder is refused
// (Platform::MakeProgramStateFolder: a link, another user's, or writable by group or others).
std::string NewJournalPath();

// The newest journal in JournalFolder(); empty when there is none. Raises JournalError when the
// folder is refused (Platform::CheckProgramStateFolder) or cannot be read.
std::string LatestJournal();

// JournalFolder() when it exists and may be used (Platform::CheckProgramStateFolder), empty when
// it does not exist. Raises JournalError when the folder is refused.
std::string CheckedJournalFolder();

// Takes the plan's steps in order, each recorded in the journal at JournalPath first: a batch
// of records is written and synced, then those steps are taken. Stops at the first step that
// fails, or that leaves the file under another spelling than its new name. Raises
// JournalError, before any step, when the journal cannot be created or synced; a journal write
// or sync that fails later stops the run before the batch's steps, like a failed step.
// The journal's header is written and synced under a temporary name (JournalPath + ".part") and
// then given JournalPath, so that a journal whose header could not be written is never found:
// a JournalError leaves nothing at JournalPath. A run that stops before it tried any rename
// removes its journal too (ApplyResult::Journal is then empty).
// A plan with a conflict is never applied: raises PlanError before the journal is created.
ApplyResult Apply(const Plan& ThePlan, const std::string& JournalPath, const ApplyHooks& Hooks);

// A claim of a step's name with an empty file or folder, as the journal records it.
struct ClaimRecord {
  std::size_t Step = 0;  // from 1
  bool OldName = false;  // undo's claim of the step's old name; else the run's of its new name
  friend bool operator==(const ClaimRecord& A, const ClaimRecord& B) {
    return A.Step == B.Step && A.OldName == B.OldName;
  }
};

// A journal as read: the steps it records, and how the run ended.
struct JournalContent {
  std::vector<Step> Steps;
  // The claims that may still be on the disk: not written off ("unclaimed"), and not followed by
  // an end that every claim before it was replaced by its rename ("complete" for the run's,
  // "undone" for all).
  std::vector<ClaimRecord> Claims;
  bool Complete = false;  // the run took every step
  bool Undone = false;    // an undo put every file back afterwards
};

// Reads the journal and checks it. Only a regular file (not a link) that the running user owns
// and that neither group nor others can write is read. Every record must be one the program
// writes: steps numbered from 1, names that a plan could give (not empty, ".", "..", nor with
// "/" or a zero byte), real absolute folders. A last line without its line break is a record
// cut off by a crash and is left out. Raises JournalError naming the journal and, for a record,
// its line.
JournalContent ReadJournal(const std::string& JournalPath);

// The checks of ReadJournal on a journal's text, without the file: JournalPath only names it in
// the error.
JournalContent ParseJournalText(const std::string& Text, const std::string& JournalPath);

struct UndoReport {
  std::size_t Restored = 0;           // files moved back to their old names
  std::size_t AlreadyInPlace = 0;     // files at their old names already
  std::vector<std::string> Problems;  // files that could not be restored, and why
};

// Reverses the journal's steps, the last first. A file is moved back only when the file the run
// moved (same device and inode) is at one of the names the run gave it; it never replaces a
// file. The replug rule: where the device and inode no longer match (the volume was mounted
// again), a regular file at one of those names with the size and modification time that the
// journal recorded, in a folder on the volume it recorded (VolumeId), is taken for the run's
// file. Claims that a killed run or undo left are removed first. Running it again changes
// nothing. Raises JournalError, before anything is moved, when the journal cannot be read or is
// refused (ReadJournal). Where a name must be claimed and the journal cannot be written, that
// file is not moved back and is reported.
// When every file is back at its old name, an "undone" record is added to the journal (when it
// can be written) for the history. Raises JournalError, and moves nothing, when a run or another
// undo holds the journal ("... is in use: its run or an undo of it is still going on"). AtClaim
// is called with the number of the step being reversed when its claim of the old name is made,
// before the rename over it.
UndoReport Undo(const std::string& JournalPath, const RenameCall& Call = {},
                const std::function<void(std::size_t Step)>& AtClaim = {});

// One run in the history.
struct HistoryEntry {
  // Running: a run or an undo of it holds the journal now.
  enum State { Complete, Stopped, Undone, Running };
  std::string Journal;    // its path
  std::string When;       // when the run began, local time, "YYYY-MM-DD HH:MM:SS"
  std::string Folder;     // the deepest folder that holds every file the run renamed
  std::size_t Files = 0;  // the files the run renamed (stopped: that it set out to rename)
  State Status = Stopped;
  std::string Problem;  // the journal cannot be read or is refused (ReadJournal): why
};

// The runs whose journals are in Folder (JournalFolder()), newest first; a journal that records
// no step and is not in use is left out. Raises JournalError when the folder exists and cannot
// be read; none when it does not exist.
std::vector<HistoryEntry> History(const std::string& Folder);

// The journal that a plain undo takes in Folder (JournalFolder()): the newest whose run is not
// undone yet, so that undoing again goes one run further back. A journal in use, or one that
// cannot be read or is refused, is taken all the same, so that undo says why rather than going
// past it to an older run. A journal that records no step (an older version kept those of runs
// that renamed nothing) is passed over, as History() leaves it out. Empty when there is none.
// Raises JournalError when the folder exists and cannot be read.
std::string NewestRunToUndo(const std::string& Folder);

// Escaping of journal fields.
std::string EscapeField(const std::string& Text);
std::string UnescapeField(const std::string& Text);

}  // namespace Rename
