#pragma once

// The history of rename runs: the journals in the journal folder (Rename::JournalFolder), newest
// first, and the one that a plain undo takes.

#include <cstddef>
#include <string>
#include <vector>

namespace Rename {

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

}  // namespace Rename
