/*
 * Takes a temporary file through write, flush, close and rename, and unlinks it at the first
 * failure, so the rename is reached only with content already flushed.
 */
#include "Platform/ReplaceFile.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace Platform {

FileDescriptor CreateNewFile(int Folder, const std::string& Name) {
  return FileDescriptor(
      ::openat(Folder, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

ReplaceOutcome ReplaceWithNewFile(int Folder, const std::string& Name, FileDescriptor& Temporary,
                                  const std::string& TemporaryName, std::string_view Bytes,
                                  SyncFunction Sync) {
  bool written = WriteAll(Temporary.Get(), Bytes);
  if (written) written = Sync(Temporary.Get()) == 0;
  // Closed even after a failed write; its own error counts too, since some file systems report a
  // lost write only here.
  if (!Temporary.Close()) written = false;
  if (!written) {
    ::unlinkat(Folder, TemporaryName.c_str(), 0);
    return ReplaceOutcome::NotWritten;
  }
  if (::renameat(Folder, TemporaryName.c_str(), Folder, Name.c_str()) != 0) {
    // The unlinkat below may change errno, so the rename's reason is kept across it.
    const int error = errno;
    ::unlinkat(Folder, TemporaryName.c_str(), 0);
    errno = error;
    return ReplaceOutcome::NotRenamed;
  }
  return ReplaceOutcome::Replaced;
}

}  // namespace Platform
