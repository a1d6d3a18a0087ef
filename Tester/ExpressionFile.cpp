#include "Tester/ExpressionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Platform/FileDescriptor.h"
#include "Platform/StateFolder.h"
#include "Platform/SystemError.h"
#include "Tester/Evaluation.h"

namespace ExpressionFile {

namespace {

[[noreturn]] void Fail(const char* What, const std::string& Path, int ErrorNumber) {
  throw Failure(std::string(What) + " \"" + Path + "\". " + Platform::SystemReason(ErrorNumber),
                Path, ErrorNumber);
}

[[noreturn]] void WriteError(const std::string& Path) {
  throw Failure("Stream write error", Path, 0);
}

[[noreturn]] void TooLong(const std::string& Path) {
  throw Failure("Text exceeds memo capacity", Path, 0);
}

// Opens Path for writing without waiting: a FIFO without a reader is refused (ENXIO) instead
// of blocking. The descriptor then blocks again, so that writes to a slow reader complete.
// Path is what a failure names, Native what is opened.
Platform::FileDescriptor OpenForWriting(const std::string& Path, const std::string& Native,
                                        int Flags) {
  Platform::FileDescriptor fd(
      ::open(Native.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | Flags, 0666));
  if (fd.Get() < 0) Fail("Cannot create file", Path, errno);
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

void WriteInPlace(const std::string& Path, std::string_view Bytes) {
  Platform::FileDescriptor fd = OpenForWriting(Path, Path, O_CREAT | O_TRUNC);
  if (!Platform::WriteAll(fd.Get(), Bytes)) WriteError(Path);
  if (!fd.Close()) WriteError(Path);
}

// A regular file that exists and may be written, but not replaced (its folder takes no new
// files): truncated and written where it is, and flushed to the disk before it counts as saved.
void OverwriteRegularFile(const std::string& Path, const std::string& Native,
                          std::string_view Bytes) {
  Platform::FileDescriptor fd = OpenForWriting(Path, Native, O_TRUNC);
  bool written = Platform::WriteAll(fd.Get(), Bytes);
  if (written) written = ::fsync(fd.Get()) == 0;
  if (!fd.Close()) written = false;
  if (!written) WriteError(Path);
}

// Whether the user may write the file at Path: permission granted, and some write permission
// bit set (a file without any counts as read-only for every user, the superuser included).
bool WritableFile(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(Path.c_str(), W_OK) == 0;
}

// Whether the user may create files in the folder at Path.
bool WritableFolder(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(Path.c_str(), W_OK | X_OK) == 0;
}

// Creates Folder and the folders above it that are missing, each with mode 0700. Returns 0, or
// the error number of the folder that could not be made.
int MakeFolders(const std::string& Folder) {
  struct stat st {};
  if (::stat(Folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = Folder.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int error = MakeFolders(Folder.substr(0, slash))) return error;
  }
  if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// The folder part of a path: "." for a bare name, "/" for a name in the root folder.
std::string FolderOf(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

// The permissions a new file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string ProgramFolder() {
  char* path = ::realpath("/proc/self/exe", nullptr);
  if (path == nullptr) return std::string();
  std::string folder(path);
  std::free(path);
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return std::string();
  folder.resize(slash == 0 ? 1 : slash);  // the root folder keeps its "/"
  return folder;
}

std::string LastExpressionPath(const std::string& ProgramFolder, Use For) {
  const std::string beside = ProgramFolder + "/lastexp.txt";
  if (WritableFolder(ProgramFolder) || WritableFile(beside)) return beside;
  const std::string base = Platform::UserStateFolder();
  if (base.empty()) return beside;
  const std::string folder = base + "/kelmo-regex-tester";
  const std::string state = folder + "/lastexp.txt";
  if (For == Use::Reading) return FileExists(state) || !FileExists(beside) ? state : beside;
  if (const int error = MakeFolders(folder)) Fail("Cannot create file", state, error);
  return state;
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string Read(const std::string& Path) {
  // Only a regular file is read. Anything else is refused before it is opened (opening a device
  // may act on it) and again after (it may have been swapped meanwhile); the open itself does
  // not wait, as it would for a FIFO without a writer.
  struct stat st {};
  if (::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
    Fail("Cannot open file", Path, ENXIO);
  Platform::FileDescriptor fd(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) Fail("Cannot open file", Path, errno);
  if (::fstat(fd.Get(), &st) != 0) Fail("Cannot open file", Path, errno);
  if (!S_ISREG(st.st_mode)) Fail("Cannot open file", Path, S_ISDIR(st.st_mode) ? EISDIR : ENXIO);

  // Line breaks only ever grow the text, so a file longer than a memo can hold needs reading
  // no further than that.
  std::string bytes;
  if (!Platform::ReadAll(fd.Get(), bytes, Tester::MemoCapacity)) {
    Fail("Cannot open file", Path, errno);
  }
  if (bytes.size() > Tester::MemoCapacity) TooLong(Path);
  std::string text = Tester::NormalizeLineBreaks(bytes);
  if (text.size() > Tester::MemoCapacity) TooLong(Path);
  return text;
}

std::string MemoText(std::string_view Loaded) {
  return std::string(Tester::UpToFirstNul(Loaded));
}

void Write(const std::string& Path, std::string_view Bytes) {
  std::string native = Path;

  struct stat st {};
  bool exists = ::stat(native.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    WriteInPlace(Path, Bytes);
    return;
  }
  struct stat link {};
  if (!exists && ::lstat(native.c_str(), &link) == 0) {
    // A link to nothing: create its target where the link points.
    WriteInPlace(Path, Bytes);
    return;
  }

  if (exists) {
    // Replacing the file by renaming would get round its being read-only, so ask first. A file
    // without any write permission counts as read-only for every user, the superuser included.
    if (::access(native.c_str(), W_OK) != 0) Fail("Cannot create file", Path, errno);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Fail("Cannot create file", Path, EACCES);
    // Through a symbolic link, replace the file it points to and keep the link.
    char resolved[PATH_MAX];
    if (::realpath(native.c_str(), resolved) != nullptr) native = resolved;
  }

  std::string temporary = FolderOf(native) + "/.kelmo-save-XXXXXX";
  Platform::FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) {
    const int error = errno;
    // A writable file in a folder that takes no new files: written in place. Other failures
    // (a full disk, above all) leave the old file alone.
    if (exists && (error == EACCES || error == EPERM)) {
      OverwriteRegularFile(Path, native, Bytes);
      return;
    }
    Fail("Cannot create file", Path, error);
  }

  // The new file takes over the old one's permissions and owner where it can; a failure there
  // does not stop the save.
  if (exists) {
    (void)::fchown(fd.Get(), st.st_uid, st.st_gid);
    (void)::fchmod(fd.Get(), st.st_mode & 07777);
  } else {
    (void)::fchmod(fd.Get(), NewFileMode());
  }
  bool written = Platform::WriteAll(fd.Get(), Bytes);
  if (written) written = ::fsync(fd.Get()) == 0;
  if (!fd.Close()) written = false;
  if (!written) {
    ::unlink(temporary.c_str());
    WriteError(Path);
  }
  if (::rename(temporary.c_str(), native.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    Fail("Cannot create file", Path, error);
  }
}

}  // namespace ExpressionFile
