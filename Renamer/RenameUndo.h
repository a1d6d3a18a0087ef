#pragma once

// Undoing a run from its journal (see Renamer/Journal.h and Renamer/JournalFormat.h).
//
// Undo reverses the journal's steps, the last first, each only where the run left its file. A
// journal may name steps that were never taken (records are written a batch at a time, and a run
// may be killed before a step): undo skips them. A rename back never replaces a file
// (Renamer/RenameNoReplace.h); where the file system needs a claim of the old name, the claim is
// written to the journal and synced before it is made, as the run does for the new name, and a
// claim that a killed run or undo left is removed first. Undo holds the journal's lock for its
// whole run: an undo of a journal in use is refused before anything is moved.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Renamer/RenameNoReplace.h"
#include "Renamer/RenamePlan.h"

namespace Rename {

struct UndoHooks {
  RenameCall Rename;  // empty: SystemRenameNoReplace
  // Called with the number of the step being reversed when its claim of the old name is made,
  // before the rename over it.
  std::function<void(std::size_t Step)> AtClaim;
  // Asked before each file is moved back; once it says stop, no file is moved any more: each one
  // left is reported (its rename back "cannot rename ... back (Operation canceled)"), and the
  // journal is not marked undone, so that a later undo takes the rest back. Empty: never stops.
  std::function<bool()> Stop;
};

// A file that the run moved, for a caller that shows the files: its folder, the last name the
// run gave it and its first name (the name undo gives it back).
struct UndoMove {
  std::string Folder;
  std::string LastName;
  std::string FirstName;
};

// Each file that Steps (a journal's) moved: its folder, its last name and its first, by folder.
std::vector<UndoMove> MovesOf(const std::vector<Step>& Steps);

struct UndoReport {
  std::size_t Restored = 0;           // files moved back to their old names
  std::size_t AlreadyInPlace = 0;     // files at their old names already
  std::vector<std::string> Problems;  // files that could not be restored, and why
  // Each file the run moved, by folder and last name (whether undo moved it back or not).
  std::vector<UndoMove> Moves;
};

// Reverses the journal's steps, the last first. A file is moved back only when the file the run
// moved (same device and inode) is at one of the names the run gave it; it never replaces a
// file. The replug rule, only where the folder at the recorded path is no longer the run's
// folder (the volume was mounted again): the folder that the path leads to without a symbolic
// link, on the volume the journal recorded (VolumeId) and, for root, writable by no other user,
// is taken for it, and in it a regular file at the name of the step being undone with the size,
// modification time and owner that the journal recorded is taken for the run's file, unless
// another of the run's files could be it too. Claims that a killed run or undo left are
// removed first, known the same way. Running it again changes
// nothing. Raises JournalError, before anything is moved, when the journal cannot be read or is
// refused (ReadJournal). Where a name must be claimed and the journal cannot be written, that
// file is not moved back and is reported.
// When every file is back at its old name, an "undone" record is added to the journal (when it
// can be written) for the history. Raises JournalError, and moves nothing, when a run or another
// undo holds the journal ("... is in use: its run or an undo of it is still going on").
UndoReport Undo(const std::string& JournalPath, const UndoHooks& Hooks = {});

}  // namespace Rename
