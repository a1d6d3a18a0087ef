#include "Renamer/RenameNoReplace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace Rename {

int SystemRenameNoReplace(int DirFd, const char* From, const char* To) {
  return static_cast<int>(syscall(SYS_renameat2, DirFd, From, DirFd, To, RENAME_NOREPLACE));
}

namespace {

// Claims To with an empty folder (Folder) or file of our own, recorded first (see ClaimHooks);
// the claim fails when To exists. Returns 0, or -1 with errno set and nothing made.
int MakeClaim(int DirFd, const char* To, bool Folder, const ClaimHooks& Claim) {
  struct stat existing {};
  if (fstatat(DirFd, To, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;  // not worth a record: nothing would be made
    return -1;
  }
  if (Claim.Record && !Claim.Record()) return -1;
  int made = -1;
  if (Folder) {
    made = mkdirat(DirFd, To, 0700);
  } else {
    const int fd = openat(DirFd, To, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      made = 0;
    }
  }
  if (made != 0) {
    const int error = errno;
    if (Claim.NotMade) Claim.NotMade();
    errno = error;
    return -1;
  }
  if (Claim.Made) Claim.Made();
  return 0;
}

// Renames From over the claim at To; on failure removes the claim, writes it off once it is
// gone (ClaimHooks::NotMade), and keeps errno.
int RenameOverClaim(int DirFd, const char* From, const char* To, bool Folder,
                    const ClaimHooks& Claim) {
  if (renameat(DirFd, From, DirFd, To) == 0) return 0;
  const int error = errno;
  if (unlinkat(DirFd, To, Folder ? AT_REMOVEDIR : 0) == 0 && Claim.NotMade) Claim.NotMade();
  errno = error;
  return -1;
}

}  // namespace

int RenameNoReplace(const RenameCall& Call, int DirFd, const char* From, const char* To,
                    const ClaimHooks& Claim) {
  if ((Call ? Call : RenameCall(SystemRenameNoReplace))(DirFd, From, To) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat info {};
  if (fstatat(DirFd, From, &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISDIR(info.st_mode)) {
    // A folder takes no hard link. An empty folder of our own claims the name (mkdir fails
    // when it exists), and rename replaces nothing but that empty folder.
    if (MakeClaim(DirFd, To, true, Claim) != 0) return -1;
    return RenameOverClaim(DirFd, From, To, true, Claim);
  }
  // A hard link fails when To exists, and only then is From removed.
  if (linkat(DirFd, From, DirFd, To, 0) != 0) {
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return -1;
    // A file system without hard links (FAT, exFAT): an empty file of our own claims the name
    // (O_EXCL fails when it exists), and rename replaces nothing but that file.
    if (MakeClaim(DirFd, To, false, Claim) != 0) return -1;
    return RenameOverClaim(DirFd, From, To, false, Claim);
  }
  if (unlinkat(DirFd, From, 0) != 0) {
    const int error = errno;
    unlinkat(DirFd, To, 0);
    errno = error;
    return -1;
  }
  return 0;
}

}  // namespace Rename
