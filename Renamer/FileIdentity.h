#pragma once

// How the renamer knows a file again: by device and inode, and, where a drive was mounted again
// and gave its files new inode numbers, by size, modification time and volume.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Rename {

struct FileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  friend bool operator==(const FileId& A, const FileId& B) {
    return A.Device == B.Device && A.Inode == B.Inode;
  }
  friend bool operator!=(const FileId& A, const FileId& B) { return !(A == B); }
  friend bool operator<(const FileId& A, const FileId& B) {
    return A.Device != B.Device ? A.Device < B.Device : A.Inode < B.Inode;
  }
};

// A file's size, modification time and owner, as the plan saw them.
struct FileStamp {
  unsigned long long Size = 0;
  long long ModTimeSeconds = 0;
  long ModTimeNanoseconds = 0;
  bool Known = false;  // Size and ModTime were recorded
  uid_t Owner = 0;
  bool OwnerKnown = false;  // Owner was recorded (journals of version 3 on)
};

// What a journal records of a file beside its device and inode, so that undo can know the file
// again on a volume that was mounted again (a replugged drive gives its files new inode numbers):
// its size, modification time and owner, and the identity of its volume (Rename::VolumeId).
struct FileFacts : FileStamp {
  std::string Volume;  // empty when the volume cannot be told apart from others
  // The mount that held the step's folder (Rename::MountOf), which a volume mounted again does
  // not keep even where it gives the folder its device and inode again; 0 when not known.
  std::uint64_t Mount = 0;
};

}  // namespace Rename
