#pragma once

// The folders and volumes of a run, as Apply and Undo find them again: a step's folder opened
// and checked, and the identity of the volume that holds a file.

#include <sys/types.h>

#include <map>
#include <string>

#include "Renamer/FileIdentity.h"

namespace Rename {

// The identity of the volume that holds Device, for the replug rule of Undo: its file system
// type and its UUID (/dev/disk/by-uuid), or else its block device. Empty for a file system that
// is not on a block device (tmpfs, a network share), whose files undo knows by device and inode
// alone.
std::string VolumeId(dev_t Device);

// VolumeId of each device, looked up once.
class VolumeCache {
 public:
  const std::string& Of(dev_t Device);

 private:
  std::map<dev_t, std::string> ids_;
};

// Opens the folder and checks that it is still the one the plan saw (Expected): the open
// folder, or -1 with Problem set.
int OpenRunFolder(const std::string& Folder, const FileId& Expected, std::string& Problem);

// "FOLDER/NAME" in quotes, for a report ("/NAME" in the root).
std::string QuotedPath(const std::string& Folder, const std::string& Name);

}  // namespace Rename
