#pragma once

// Saving a file by replacing it: the new content goes to a new file beside the old one, which is
// flushed to the disk and then renamed over the old one. A reader sees the old file or the new
// one whole, never half of each, and a save that fails leaves the old file as it was. Whatever
// is at the name (a symbolic link too) is replaced, never written through. Files are reached
// through their open folder (openat), so the folder that was checked is the one written.
//
//   std::string temporary = "." + name + ".new";
//   Platform::FileDescriptor file = Platform::CreateNewFile(folder.Get(), temporary);
//   if (file.Get() < 0) ...errno...
//   if (Platform::ReplaceWithNewFile(folder.Get(), name, file, temporary, bytes) !=
//       Platform::ReplaceOutcome::Replaced) ...

#include <unistd.h>

#include <string>
#include <string_view>

#include "Platform/FileDescriptor.h"

namespace Platform {

// The call that flushes a file to the disk (::fsync, or a test's in its place).
using SyncFunction = int (*)(int Fd);

// Creates Name in the open folder Folder as a new file of the user's own for writing (mode
// 0600), never one that exists already and never through a symbolic link. Holds -1 with errno
// set on failure (EEXIST when something is at Name).
FileDescriptor CreateNewFile(int Folder, const std::string& Name);

// How ReplaceWithNewFile ended.
enum class ReplaceOutcome {
  Replaced,    // the new file is at Name
  NotWritten,  // writing, flushing or closing the new file failed
  NotRenamed,  // the new file could not be renamed over Name; errno says why
};

// Writes Bytes to Temporary, the new file made by CreateNewFile under the name TemporaryName in
// the open folder Folder, flushes it to the disk with Sync (only when all was written), closes
// it, and renames it over Name in the same folder. When any step fails, the new file is removed
// and Name is left as it was; errno keeps the reason of a failed rename.
ReplaceOutcome ReplaceWithNewFile(int Folder, const std::string& Name, FileDescriptor& Temporary,
                                  const std::string& TemporaryName, std::string_view Bytes,
                                  SyncFunction Sync = &::fsync);

}  // namespace Platform
