#pragma once

// Carrying out a plan, with a journal, and undoing it from the journal.
//
// A rename never replaces a file: renameat2 with RENAME_NOREPLACE, and where the file system
// does not offer it, a hard link to the new name and the removal of the old one (for a folder:
// an empty folder of our own made at the new name, then replaced by the rename). Each step is
// written to the journal and synced before it is taken, so that a run that is killed can be
// undone from its journal: a step whose file is still at the old name was not taken.
//
// The journal is a text file, one record a line, fields separated by tabs and escaped as
// \\ \t \r \n:
//   kelmo-regex-rename journal 1
//   step <number> <folder device> <folder inode> <file device> <file inode> <folder> <from> <to>
//   complete                              (the run took every step)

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

// The rename system call: renameat2(DirFd, From, DirFd, To, RENAME_NOREPLACE). Returns 0, or -1
// with errno set. Tests put their own in its place to inject failures.
using RenameCall = std::function<int(int DirFd, const char* From, const char* To)>;
int SystemRenameNoReplace(int DirFd, const char* From, const char* To);

// Renames From to To inside the folder without ever replacing To: Call first, and a link and
// unlink (a folder: mkdir To, then rename) when Call says the file system does not support it
// (EINVAL, ENOSYS). Returns 0, or -1
// with errno set and both names as they were.
int RenameNoReplace(const RenameCall& Call, int DirFd, const char* From, const char* To);

struct ApplyHooks {
  RenameCall Rename;  // empty: SystemRenameNoReplace
  // Called with the step's number (from 1) after its record is synced and before its rename
  // (Before = true), and after its rename (Before = false).
  std::function<void(std::size_t Step, bool Before)> AtStep;
};

struct ApplyResult {
  std::size_t StepsDone = 0;
  bool Completed = false;
  std::string Failure;  // the step that failed and why; empty when Completed
};

// The folder that holds the journals: the programs' state folder
// (Platform::ProgramStateFolder), beside the tester's lastexp.txt when it lives there. Empty when
// there is no home folder to be found.
std::string JournalFolder();

// A new journal's path in JournalFolder(), named after the time, so that names sort by age.
// Creates the folder. Raises JournalError, also when the folder is refused
// (Platform::MakeProgramStateFolder: a link, another user's, or writable by group or others).
std::string NewJournalPath();

// The newest journal in JournalFolder(); empty when there is none. Raises JournalError when the
// folder is refused (Platform::CheckProgramStateFolder).
std::string LatestJournal();

// Takes the plan's steps in order, each recorded in the journal at JournalPath first. Stops at
// the first step that fails. Raises JournalError, before any step, when the journal cannot be
// created; a journal write that fails later stops the run like a failed step.
// REQUIRES: Plan.Conflicts == 0.
ApplyResult Apply(const Plan& ThePlan, const std::string& JournalPath, const ApplyHooks& Hooks);

struct UndoReport {
  std::size_t Restored = 0;           // files moved back to their old names
  std::size_t AlreadyInPlace = 0;     // files at their old names already
  std::vector<std::string> Problems;  // files that could not be restored, and why
};

// Reverses the journal's steps, the last first. A file is moved back only when the file the run
// moved (same device and inode) is at one of the names the run gave it; it never replaces a
// file. Running it again changes nothing. Raises JournalError when the journal cannot be read.
UndoReport Undo(const std::string& JournalPath, const RenameCall& Call = {});

// Escaping of journal fields.
std::string EscapeField(const std::string& Text);
std::string UnescapeField(const std::string& Text);

}  // namespace Rename
