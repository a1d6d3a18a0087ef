#pragma once

// The folders and volumes of a run, as Apply and Undo find them again: a step's folder opened
// and checked, and the identity of the volume that holds a file.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "Platform/FileDescriptor.h"
#include "Renamer/FileIdentity.h"

namespace Rename {

// The identity of the volume that holds Device, for the replug rule of Undo: its file system
// type and its UUID (/dev/disk/by-uuid), or else its block device. A file system that is not on
// a block device (tmpfs, a network share) is told by its type, the file system id that statfs
// gives and its mount source, or by its type and a source that names a server; empty when the
// kernel offers neither, and undo then knows its files by device and inode alone.
std::string VolumeId(dev_t Device);

// VolumeId of each device, looked up once.
class VolumeCache {
 public:
  const std::string& Of(dev_t Device);

 private:
  std::map<dev_t, std::string> ids_;
};

// The unique id of the mount that holds the open file Fd (statx's unique mount id, never given
// to another mount until the system starts again); 0 when the kernel does not tell it.
std::uint64_t MountOf(int Fd);

// MountOf each folder of a run, by its path, looked up once: 0 when the path no longer leads to
// the folder the plan saw (Id).
class MountCache {
 public:
  std::uint64_t Of(const std::string& Folder, const FileId& Id);

 private:
  std::map<std::string, std::uint64_t> ids_;
};

// Opens the folder and checks that it is still the one the plan saw (Expected): the open
// folder, or -1 with Problem set.
int OpenRunFolder(const std::string& Folder, const FileId& Expected, std::string& Problem);

// Opens the folder at the recorded path Folder for the replug rule of Undo, when the folder
// there is no longer the one the run saw: walks the path from the root one folder at a time and
// follows no symbolic link, so that only the folder the path itself leads to is taken, and takes
// it only on Volume and, for root, only where no other user can write it (its owner is root,
// and neither group nor others can write it). The open folder, or none: with Why set when the
// rule refuses the folder, empty when the path cannot be walked.
Platform::FileDescriptor OpenReplugFolder(const std::string& Folder, const std::string& Volume,
                                          VolumeCache& Volumes, std::string& Why);

// "FOLDER/NAME" in quotes, for a report ("/NAME" in the root).
std::string QuotedPath(const std::string& Folder, const std::string& Name);

}  // namespace Rename
