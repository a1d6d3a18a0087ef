#include "Renamer/DriveNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "Platform/FileDescriptor.h"

namespace Rename {

namespace {

using Platform::FileDescriptor;

constexpr unsigned long kMsdosMagic = 0x4d44;
constexpr unsigned long kExfatMagic = 0x2011BAB0;
constexpr unsigned long kNtfsMagic = 0x5346544e;
constexpr unsigned long kCifsMagic = 0xFF534D42;
constexpr unsigned long kSmb2Magic = 0xFE534D42;
constexpr unsigned long kSmbMagic = 0x517B;
constexpr unsigned long kFuseMagic = 0x65735546;

constexpr std::size_t kMaxUtf16Units = 255;

// One line of /proc/self/mountinfo, the fields that tell a file system.
struct MountLine {
  std::string Type;  // "fuseblk", "fuse.exfat", "vfat", ...
  std::string Source;
  std::string Options;  // the super options
  dev_t Device = 0;
};

// The mount that holds the open folder: found by its mount ID where the kernel gives it, else
// by the device. False when it is not found.
bool FindMount(int Folder, MountLine& Out) {
  struct statx info {};
  if (statx(Folder, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &info) != 0) {
    return false;
  }
  const bool byId = (info.stx_mask & STATX_MNT_ID) != 0;
  const dev_t device = makedev(info.stx_dev_major, info.stx_dev_minor);
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    std::istringstream fields(line);
    unsigned long long id = 0;
    unsigned long long parent = 0;
    unsigned major = 0;
    unsigned minor = 0;
    char colon = 0;
    if (!(fields >> id >> parent >> major >> colon >> minor) || colon != ':') continue;
    if (byId ? id != info.stx_mnt_id : makedev(major, minor) != device) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) return false;
    std::istringstream tail(line.substr(dash + 3));
    tail >> Out.Type >> Out.Source >> Out.Options;
    Out.Device = makedev(major, minor);
    return true;
  }
  return false;
}

// The file system on a block device as udev recorded it ("exfat", "ntfs", "vfat"); empty when
// there is no record.
std::string UdevFileSystem(dev_t Device) {
  std::ifstream data("/run/udev/data/b" + std::to_string(major(Device)) + ":" +
                     std::to_string(minor(Device)));
  const std::string key = "E:ID_FS_TYPE=";
  std::string line;
  while (std::getline(data, line)) {
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  }
  return std::string();
}

// The file system on a block device from its boot sector, read through Path when Path is that
// device; empty when it cannot be read (reading a disk needs root or the disk group) or is none
// of FAT, exFAT and NTFS.
std::string BootSectorFileSystem(const std::string& Path, dev_t Device) {
  if (Path.empty() || Path[0] != '/') return std::string();
  const FileDescriptor fd(open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0 || !S_ISBLK(info.st_mode) ||
      info.st_rdev != Device) {
    return std::string();
  }
  unsigned char sector[512] = {};
  if (pread(fd.Get(), sector, sizeof sector, 0) != static_cast<ssize_t>(sizeof sector)) {
    return std::string();
  }
  const std::string oem(reinterpret_cast<const char*>(sector) + 3, 8);
  if (oem == "EXFAT   ") return "exfat";
  if (oem == "NTFS    ") return "ntfs";
  const bool signed_ = sector[510] == 0x55 && sector[511] == 0xAA;
  const std::string fat16(reinterpret_cast<const char*>(sector) + 0x36, 3);
  const std::string fat32(reinterpret_cast<const char*>(sector) + 0x52, 5);
  if (signed_ && (fat16 == "FAT" || fat32 == "FAT32")) return "vfat";
  return std::string();
}

// The block device's node in /dev, from sysfs ("DEVNAME=loop0"); empty when unknown.
std::string DeviceNode(dev_t Device) {
  std::ifstream uevent("/sys/dev/block/" + std::to_string(major(Device)) + ":" +
                       std::to_string(minor(Device)) + "/uevent");
  const std::string key = "DEVNAME=";
  std::string line;
  while (std::getline(uevent, line)) {
    if (line.compare(0, key.size(), key) == 0) return "/dev/" + line.substr(key.size());
  }
  return std::string();
}

// The rules of a FUSE mount: its subtype, or the type of the block device it serves.
DriveRules FuseRules(int Folder) {
  MountLine mount;
  if (!FindMount(Folder, mount)) return DriveRules();
  DriveRules rules = DriveRulesOfType(mount.Type, mount.Options);
  if (!rules.Name.empty() || mount.Type != "fuseblk") return rules;
  std::string type = UdevFileSystem(mount.Device);
  if (type.empty()) type = BootSectorFileSystem(mount.Source, mount.Device);
  if (type.empty()) type = BootSectorFileSystem(DeviceNode(mount.Device), mount.Device);
  return type.empty() ? DriveRules() : DriveRulesOfType("fuseblk." + type, std::string());
}

bool HasOption(const std::string& Options, const std::string& Option) {
  return ("," + Options + ",").find("," + Option + ",") != std::string::npos;
}

// The name's length in UTF-16 units: two for a character past U+FFFF, one for any other, and
// one for each byte that is not UTF-8.
std::size_t Utf16Units(const std::string& Name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Name.data());
  const auto length = static_cast<std::int32_t>(Name.size());
  std::size_t units = 0;
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

}  // namespace

DriveRules DriveRulesOfType(const std::string& Type, const std::string& Options) {
  // A FUSE type carries the file system as its subtype: "fuseblk.exfat", "fuse.ntfs-3g".
  const std::size_t dot = Type.find('.');
  const bool fuse = dot != std::string::npos && Type.compare(0, 4, "fuse") == 0;
  const std::string type = fuse ? Type.substr(dot + 1) : Type;
  DriveRules rules;
  if (type == "vfat" || type == "msdos" || type == "fat" || type == "fusefat") {
    // The FAT drivers drop both from a long name.
    rules.Name = "FAT";
    rules.Dots = DriveRules::Dropped;
    rules.Spaces = DriveRules::Dropped;
    rules.IgnoresCase = true;
  } else if (type == "exfat") {
    // The kernel's driver drops trailing dots unless told to keep them; the FUSE one keeps them.
    rules.Name = "exFAT";
    rules.Dots =
        fuse || HasOption(Options, "keep_last_dots") ? DriveRules::Kept : DriveRules::Dropped;
    rules.IgnoresCase = true;
  } else if (type == "ntfs" || type == "ntfs3" || type == "ntfs-3g") {
    // Linux keeps such names, but the drive's other systems cannot open them (ntfs-3g, told to
    // keep names portable, refuses them).
    rules.Name = "NTFS";
    rules.Dots = DriveRules::Refused;
    rules.Spaces = DriveRules::Refused;
  } else if (type == "cifs" || type == "smb3" || type == "smbfs" || type == "smb2") {
    rules.Name = "SMB";
    rules.Dots = DriveRules::Refused;
    rules.Spaces = DriveRules::Refused;
    rules.IgnoresCase = true;
  }
  return rules;
}

DriveRules DriveRulesOf(int Folder) {
  struct statfs fs {};
  if (fstatfs(Folder, &fs) != 0) return DriveRules();
  switch (static_cast<unsigned long>(fs.f_type)) {
    case kMsdosMagic:
      return DriveRulesOfType("vfat", std::string());
    case kExfatMagic: {
      MountLine mount;
      return DriveRulesOfType("exfat", FindMount(Folder, mount) ? mount.Options : std::string());
    }
    case kNtfsMagic:
      return DriveRulesOfType("ntfs3", std::string());
    case kCifsMagic:
    case kSmb2Magic:
    case kSmbMagic:
      return DriveRulesOfType("cifs", std::string());
    case kFuseMagic:
      return FuseRules(Folder);
    default:
      return DriveRules();
  }
}

std::string DriveNameReason(const std::string& Name, const DriveRules& Rules) {
  if (Rules.Name.empty()) return std::string();
  const std::string which = ", which " + Rules.Name + " cannot hold";
  for (const char c : Name) {
    if (std::string("\"*/:<>?\\|").find(c) != std::string::npos) {
      return "the new name holds \"" + std::string(1, c) + "\"" + which;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return "the new name holds the control character " + std::string(code) + which;
    }
  }
  if (!Name.empty() && (Name.back() == '.' || Name.back() == ' ')) {
    const DriveRules::Trailing rule = Name.back() == '.' ? Rules.Dots : Rules.Spaces;
    const std::string ends = "the new name ends in \"" + std::string(1, Name.back()) + "\"";
    if (rule == DriveRules::Dropped) return ends + ", which " + Rules.Name + " drops";
    if (rule == DriveRules::Refused) return ends + which;
  }
  const std::size_t units = Utf16Units(Name);
  if (units > kMaxUtf16Units) {
    return "the new name is " + std::to_string(units) + " UTF-16 units long; " + Rules.Name +
           " allows " + std::to_string(kMaxUtf16Units);
  }
  return std::string();
}

}  // namespace Rename
