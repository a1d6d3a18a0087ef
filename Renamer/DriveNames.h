#pragma once

// The names that a drive made for another system refuses, though Linux takes them: FAT, exFAT,
// NTFS and SMB shares keep the naming rules of those systems. They refuse the characters
// " * / : < > ? \ | and control characters, count a name's length in UTF-16 units (255 at
// most), and some drop a name's trailing dots and spaces, so that the file would not have the
// name that the plan gave.
//
//   const Rename::DriveRules rules = Rename::DriveRulesOf(folderFd);
//   const std::string why = Rename::DriveNameReason("Zulu: Part (1964).mkv", rules);
//   // why == "the new name holds \":\", which exFAT cannot hold"

#include <functional>
#include <string>

namespace Rename {

struct DriveRules {
  // What the file system does with a name's trailing dots, or spaces.
  enum Trailing { Kept, Dropped, Refused };
  std::string Name;  // "FAT", "exFAT", "NTFS", "SMB"; empty: it takes every name Linux takes
  Trailing Dots = Kept;
  Trailing Spaces = Kept;
  // It does not tell names apart by case, whatever their letters: FAT, exFAT, SMB shares.
  bool IgnoresCase = false;
};

// The rules of the file system that holds the open folder Folder (any descriptor, O_PATH too).
// The kernel's type says it (statfs), but for a FUSE mount, whose type is that of FUSE: then the
// mount's subtype (/proc/self/mountinfo), or for a block device without one, the device's own
// type (the udev database, or its boot sector where it can be read). None when it cannot be told.
DriveRules DriveRulesOf(int Folder);

// The rules for a mount type as /proc/self/mountinfo gives it ("vfat", "exfat", "ntfs3", "cifs",
// "fuseblk.exfat", "fuse.ntfs-3g") and its super options ("rw,keep_last_dots"); none for a type
// that takes every name, and for FUSE without a subtype.
DriveRules DriveRulesOfType(const std::string& Type, const std::string& Options);

// Why a file system with these rules cannot hold Name as it is (the character and the file
// system, a trailing dot or space it drops or refuses, or a length past 255 UTF-16 units);
// empty when it can, and always for rules without a Name.
std::string DriveNameReason(const std::string& Name, const DriveRules& Rules);

// Tells the rules of the folder open as Folder: DriveRulesOf, or a test's stand-in.
using DriveProbe = std::function<DriveRules(int Folder)>;

}  // namespace Rename
