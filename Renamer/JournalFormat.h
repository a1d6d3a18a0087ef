#pragma once

// The rename journal's text: how each record is written and how a journal is read back. Text
// only, no file: the journal itself (Renamer/Journal.h) writes these lines and reads the text.
//
// The journal is a text file, one record a line, fields separated by tabs and escaped as
// \\ \t \r \n \0:
//   kelmo-regex-rename journal 3
//   step <number> <folder device> <folder inode> <file device> <file inode> <size> <mtime>
//        <owner> <mount> <volume> <folder> <from> <to>
//       (size and mtime "-" when not known; mtime as SECONDS.NANOSECONDS; owner: the file's
//        user id, "-" when not known; mount: MountOf the folder, 0 when not known; volume:
//        VolumeId)
//   claim <number> new|old                (step number's new name is claimed by the run, or
//                                          its old name by undo)
//   unclaimed <number> new|old            (that claim was not made)
//   complete                              (the run took every step)
//   undone                                (an undo put every file back; may come again)
// Version 1 journals, whose steps have no size, mtime and volume, and version 2 journals, whose
// steps have no owner and mount, are still read; a newer version is refused.
//
// Every record ends with its line break. A last line without one was being written when the run
// was killed: the reader leaves it out, and a writer that adds to such a journal cuts it off
// first (WholeLinesLength), so that the new record starts a line.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "Renamer/FileIdentity.h"
#include "Renamer/RenamePlan.h"

namespace Rename {

// A journal that cannot be created, written or read; what() says which and why.
class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Escaping of journal fields (Platform::AppendEscapedField).
std::string EscapeField(const std::string& Text);

// A step as its record holds it: its number (from 1), the step, and the facts of its file (the
// step's own Facts are not read: a plan leaves them to its entry).
struct StepRecord {
  std::size_t Number = 0;
  const Step& TheStep;
  const FileFacts& Facts;
};

// A claim of a step's name with an empty file or folder, as the journal records it.
struct ClaimRecord {
  std::size_t Step = 0;  // from 1
  bool OldName = false;  // undo's claim of the step's old name; else the run's of its new name
  friend bool operator==(const ClaimRecord& A, const ClaimRecord& B) {
    return A.Step == B.Step && A.OldName == B.OldName;
  }
};

// The lines of the records, each with its line break.
std::string HeaderLine();
void AppendStepLine(const StepRecord& Record, std::string& Out);
std::string StepLine(const StepRecord& Record);
std::string ClaimLine(const ClaimRecord& Claim);      // the claim is about to be made
std::string UnclaimedLine(const ClaimRecord& Claim);  // the claim was not made
std::string CompleteLine();
std::string UndoneLine();

// The length of Text up to the line break of its last whole line: what is left when a record
// that a crash cut off is dropped. 0 when Text holds no line break.
std::size_t WholeLinesLength(const std::string& Text);

// A journal as read: the steps it records, and how the run ended.
struct JournalContent {
  std::vector<Step> Steps;  // each with the Facts its record holds
  // The claims that may still be on the disk: not written off ("unclaimed"), and not followed by
  // an end that every claim before it was replaced by its rename ("complete" for the run's,
  // "undone" for all).
  std::vector<ClaimRecord> Claims;
  bool Complete = false;  // the run took every step
  bool Undone = false;    // an undo put every file back afterwards
};

// Reads a journal's text and checks it. Every record must be one the program writes: steps
// numbered from 1, names that a plan could give (not empty, ".", "..", nor with "/" or a zero
// byte), real absolute folders, and no two steps that name the same file: a step never renames
// a name that an earlier step left and no later one gave again, nor gives a name that an earlier
// step gave and no later one left. A last line without its line break is a record cut off by a
// crash and is left out. Raises JournalError naming the journal (JournalPath) and, for a record,
// its line.
JournalContent ParseJournalText(const std::string& Text, const std::string& JournalPath);

}  // namespace Rename
