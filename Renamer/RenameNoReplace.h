#pragma once

// A rename that never replaces a file: renameat2 with RENAME_NOREPLACE, and where the file system
// does not offer it, a hard link to the new name and the removal of the old one (for a folder:
// an empty folder of our own made at the new name, then replaced by the rename).
//
// On a file system with neither (exFAT, FAT), an empty file of our own (for a folder: an empty
// folder) claims the new name first and the rename replaces it. A kill between the two would
// leave it behind, so the caller records each claim before it is made (ClaimHooks): the run and
// undo write it to the journal and sync it, and undo removes a claim that a killed run or undo
// left (see Renamer/RenameUndo.h).

#include <functional>

namespace Rename {

// The rename system call: renameat2(DirFd, From, DirFd, To, RENAME_NOREPLACE). Returns 0, or -1
// with errno set. Tests put their own in its place to inject failures.
using RenameCall = std::function<int(int DirFd, const char* From, const char* To)>;
int SystemRenameNoReplace(int DirFd, const char* From, const char* To);

// What RenameNoReplace does around a claim of To (an empty file or folder of its own that the
// rename then replaces). Every member may be empty.
struct ClaimHooks {
  // Before the claim is made: records it. False, with errno set, and no claim is made.
  std::function<bool()> Record;
  // The claim was recorded and is not on the disk: it was not made (To exists, or the file
  // system refused it), or the rename over it failed and it was removed again. Its record is
  // written off, so that undo never removes an empty file that someone else put at To later.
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

}  // namespace Rename
