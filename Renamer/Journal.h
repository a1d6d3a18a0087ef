#pragma once

// A rename run's journal on the disk, and where journals live. One owner for the file: no other
// code opens, locks, writes or removes a journal.
//
// A journal goes through these states:
//   draft     NAME.journal.part: created (O_EXCL), locked, its header written and synced. A run
//             killed now leaves only a draft, which no undo or history takes; NewJournalPath
//             removes drafts that are older than a minute and that no run holds.
//   running   renamed to NAME.journal without replacing anything, the folder synced, still
//             locked by its run. Records are appended and synced before what they record is
//             done (Write and Sync, Append). An undo of a journal in use is refused.
//   ended     the run's descriptor is closed and with it the lock, with "complete" at the end
//             when it took every step (MarkComplete), or without, when it stopped or was
//             killed. A run that stopped before it tried a rename removes its journal (Remove).
//   undone    an undo took the lock for its whole run, appended its claims, and, when every
//             file was back, "undone" (MarkUndone). Undo may come again.
// Records are lines of the format of Renamer/JournalFormat.h.

#include <functional>
#include <memory>
#include <string>

#include "Platform/FileDescriptor.h"
#include "Renamer/JournalFormat.h"

namespace Rename {

// Where a new journal is made: Path names it (in messages, in the result, for undo), and Folder,
// when set, is the folder that holds it, opened once and checked (NewJournalPath), through which
// the journal and its draft are made and removed, whatever is put at the folder's path meanwhile.
// A place given by its path alone has its folder opened by that path when the journal is made.
struct JournalPlace {
  JournalPlace() = default;
  JournalPlace(std::string ThePath) : Path(std::move(ThePath)) {}  // NOLINT: a path is a place
  JournalPlace(const char* ThePath) : Path(ThePath) {}             // NOLINT: as above
  std::string Path;
  std::shared_ptr<const Platform::FileDescriptor> Folder;
};

class Journal {
 public:
  // Syncs the journal, or the folder that holds it, to the disk: 0, or -1 with errno set.
  using SyncCall = std::function<int(int Fd)>;

  // Creates the journal at Place: its header is written and synced under a name that is no
  // journal's (Path + ".part"), then given Path, without replacing anything, and the folder is
  // synced. So a journal is listed only once its header is on the disk; a failure leaves nothing
  // and raises JournalError. The lock is taken first and held until the journal is destroyed.
  // Sync (empty: fsync) syncs the journal and its folder from then on. The folder is opened once
  // (or taken from Place) and everything that Create and Remove do goes through it.
  static Journal Create(const JournalPlace& Place, const SyncCall& Sync = {});

  // Opens the journal for reading, and for appending when it can (undo records that it ran), and
  // checks that the running user may trust it: a regular file, not a link, that the user owns
  // and that neither group nor others can write. Anyone else who could write it could steer the
  // renames that undo makes. Raises JournalError when it is refused or cannot be read.
  // Lock::Exclusive takes the journal's lock (undo holds it for its whole run); a journal whose
  // run or undo is still going on holds it, and is refused with JournalError ("... is in use").
  enum class Lock { None, Exclusive };
  static Journal Open(const std::string& Path, Lock Take = Lock::None);

  Journal(Journal&&) = default;
  Journal& operator=(Journal&&) = default;

  const std::string& Path() const { return path_; }

  // The journal's text, read from its start; raises JournalError when it cannot be read. The
  // length read is remembered: Append and MarkUndone go by it.
  std::string Read();

  // Writes Lines at the end; false, with errno set, when they cannot all be written.
  bool Write(const std::string& Lines);
  // Syncs the journal (Create: the SyncCall, else fsync; Open: fdatasync); false, with errno
  // set, when the sync fails.
  bool Sync();

  // Adds a record to a journal that was read (Open, Read), and syncs it. A record cut off by a
  // crash is dropped first, so that the new one starts a line. False, with errno set, when the
  // journal cannot be written (EACCES when it could only be opened for reading).
  bool Append(const std::string& Line);

  // Records that the run took every step ("complete"), and syncs it when it was written.
  void MarkComplete();

  // Records that undo put every file back ("undone"), so that the history can tell. A journal
  // that cannot be written stays as it is: the mark is for the history alone. Its length is
  // checked against the length read right before: a journal never loses a record that someone
  // else wrote after it was read.
  void MarkUndone();

  // Whether a run or an undo holds the journal's lock now (not this one's own lock).
  bool InUse() const;

  // Removes the journal from its folder and syncs the folder; false when it could not be removed.
  bool Remove();

 private:
  Journal(std::string Path, Platform::FileDescriptor Fd, SyncCall Sync);

  std::string path_;
  // Create: the folder that holds the journal, and the journal's name in it.
  std::shared_ptr<const Platform::FileDescriptor> folder_;
  std::string name_;
  Platform::FileDescriptor fd_;
  SyncCall sync_;
  std::size_t length_ = 0;  // the journal's length as read and appended to
  std::size_t whole_ = 0;   // the length of its whole lines (WholeLinesLength)
};

// Reads the journal and checks it: Journal::Open, without the lock, and ParseJournalText.
// Raises JournalError naming the journal and, for a record, its line.
JournalContent ReadJournal(const std::string& JournalPath);

// The folder that holds the journals: the programs' state folder
// (Platform::ProgramStateFolder), beside the tester's lastexp.txt when it lives there. Empty when
// there is no home folder to be found.
std::string JournalFolder();

// A new journal's place in JournalFolder(), named after the time, so that names sort by age.
// Creates the folder where it is missing and opens it once, checked on what was opened
// (Platform::MakeAndOpenProgramStateFolder), then removes through it the drafts of journals that
// killed runs left (a draft older than a minute that no run holds); the journal is made through
// it too. Raises JournalError, also when the folder is refused (a link, another user's, or
// writable by group or others). Opened, when set, is called once the folder is open and checked,
// before anything is done in it: a test changes what is at the folder's path there.
JournalPlace NewJournalPath(const std::function<void()>& Opened = {});

// JournalFolder() when it exists and may be used (Platform::CheckProgramStateFolder), empty when
// it does not exist. Raises JournalError when the folder is refused.
std::string CheckedJournalFolder();

}  // namespace Rename
