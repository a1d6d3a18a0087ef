#include "Tester/ExpressionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "Platform/FileDescriptor.h"
#include "Platform/ReplaceFile.h"
#include "Platform/StateFolder.h"
#include "Platform/SystemError.h"
#include "Tester/Evaluation.h"

namespace ExpressionFile {

namespace {

[[noreturn]] void FailBecause(const char* What, const std::string& Path, int ErrorNumber,
                              const std::string& Reason) {
  throw Failure(std::string(What) + " \"" + Path + "\". " + Reason, Path, ErrorNumber, Reason);
}

[[noreturn]] void Fail(const char* What, const std::string& Path, int ErrorNumber) {
  FailBecause(What, Path, ErrorNumber, Platform::SystemReason(ErrorNumber));
}

// A state folder that cannot be made or is refused, as the failure of the file in it.
[[noreturn]] void FailForStateFolder(const char* What, const std::string& Path,
                                     const Platform::StateFolderError& Error) {
  if (Error.ErrorNumber() != 0) Fail(What, Path, Error.ErrorNumber());
  std::string reason = Error.Message();
  if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] -= 'a' - 'A';
  FailBecause(What, Path, 0, reason);
}

[[noreturn]] void WriteError(const std::string& Path) {
  throw Failure("Stream write error", Path, 0);
}

[[noreturn]] void TooLong(const std::string& Path) {
  throw Failure("Text exceeds memo capacity", Path, 0);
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

// Whether what is at Path is a regular file of another user (neither the user nor the
// superuser): the expression file is never read from such a file, so it is not the user's.
bool AnotherUsersFile(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != ::geteuid() &&
         st.st_uid != 0;
}

// Whether a folder is one of the system's own, where packages install programs and the
// superuser, who owns them, must not leave files of its own either.
bool SystemFolder(const std::string& Folder) {
  for (const char* prefix :
       {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/opt", "/snap", "/nix"}) {
    const std::size_t n = std::strlen(prefix);
    if (Folder.compare(0, n, prefix) == 0 && (Folder.size() == n || Folder[n] == '/')) return true;
  }
  return false;
}

// Whether a program in Folder is the user's own install (built, copied or installed by the
// user, a portable copy), which keeps its expression beside it: the folder belongs to the user
// and is not one of the system's folders. An install by the package belongs to the superuser
// and lies under /usr; so the superuser's own test is where it lies, and any other user's is
// who owns it.
bool OwnInstall(const std::string& Folder) {
  struct stat st {};
  return !Folder.empty() && ::stat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && !SystemFolder(Folder);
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

// The call that flushes a saved file to the disk; SetSyncCall puts a test's in its place.
std::atomic<SyncCall> sync_call{&::fsync};

int Synchronise(int Fd) {
  return sync_call.load()(Fd);
}

// The name of Path in its folder.
std::string NameOf(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Opens Name in Folder for writing without waiting: a FIFO without a reader is refused (ENXIO)
// instead of blocking. The descriptor then blocks again, so that writes to a slow reader
// complete. Returns -1 with errno set on failure.
Platform::FileDescriptor OpenForWriting(int Folder, const std::string& Name, int Flags) {
  Platform::FileDescriptor fd(
      ::openat(Folder, Name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | Flags, 0666));
  if (fd.Get() >= 0) {
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

// The bytes written and flushed to the disk, the descriptor closed: false when any of it failed.
bool WriteAndSync(Platform::FileDescriptor& Fd, std::string_view Bytes, bool Sync) {
  bool written = Platform::WriteAll(Fd.Get(), Bytes);
  if (written && Sync) written = Synchronise(Fd.Get()) == 0;
  if (!Fd.Close()) written = false;
  return written;
}

// The file is in Folder under Name.
struct Located {
  Platform::FileDescriptor Folder;  // open
  std::string Name;
  bool Exists = false;
  struct stat File {};  // what is at Name, not followed; when it exists
};

bool SameFile(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// Whether only the user (or the superuser) could have put something there: a folder that they
// own and that neither group nor others can write.
bool OnlyTheUserWrites(const struct stat& Folder) {
  const uid_t user = ::geteuid();
  return (Folder.st_uid == user || Folder.st_uid == 0) &&
         (Folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The most links followed on the way to one file.
constexpr int kMostLinks = 8;

// Finds the file at Path through its open folder, following a symbolic link only when the
// user (or the superuser) owns it and only they can write the folder that holds it, so that no
// one else's link chooses the file. A link to nothing is refused: no file is created or read
// through it. What starts the messages of failures. Opened, when not -1, is the folder of Path,
// opened and checked by the caller, which is used instead of opening the folder by its path.
Located Locate(const std::string& Path, const char* What, int Opened = -1) {
  std::string current = Path;
  for (int links = 0; links <= kMostLinks; ++links) {
    const std::string folder = FolderOf(current);
    Located at;
    at.Name = NameOf(current);
    if (links == 0 && Opened >= 0) {
      at.Folder = Platform::FileDescriptor(::fcntl(Opened, F_DUPFD_CLOEXEC, 0));
    } else if (links == 0 && folder == Platform::ProgramStateFolder()) {
      // The state folder is opened once and checked as it was opened; the file is then reached
      // through it, whatever is put at the folder's path meanwhile.
      try {
        at.Folder = Platform::OpenProgramStateFolder();
      } catch (const Platform::StateFolderError& e) {
        FailForStateFolder(What, Path, e);
      }
    } else {
      at.Folder =
          Platform::FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    struct stat folder_stat {};
    if (at.Folder.Get() < 0 || ::fstat(at.Folder.Get(), &folder_stat) != 0) Fail(What, Path, errno);
    if (::fstatat(at.Folder.Get(), at.Name.c_str(), &at.File, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Fail(What, Path, errno);
      if (links > 0) FailBecause(What, Path, 0, "It is a symbolic link to nothing");
      return at;
    }
    at.Exists = true;
    if (!S_ISLNK(at.File.st_mode)) return at;
    if (at.File.st_uid != ::geteuid() && at.File.st_uid != 0) {
      FailBecause(What, Path, 0,
                  "It is a symbolic link that another user owns (uid " +
                      std::to_string(at.File.st_uid) + ")");
    }
    if (!OnlyTheUserWrites(folder_stat))
      FailBecause(What, Path, 0, "It is a symbolic link in a folder that others can write");
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(at.Folder.Get(), at.Name.c_str(), target.data(), target.size());
    if (n < 0) Fail(What, Path, errno);
    target.resize(static_cast<std::size_t>(n));
    current = !target.empty() && target[0] == '/' ? target : folder + "/" + target;
  }
  Fail(What, Path, ELOOP);
}

// Creates a new temporary file in Folder for a save; Name receives its name. -1 with errno set
// on failure.
Platform::FileDescriptor CreateTemporary(int Folder, std::string& Name) {
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    Name = ".kelmo-save-";
    for (int i = 0; i < 6; ++i) Name += letters[random() % (sizeof letters - 1)];
    Platform::FileDescriptor fd = Platform::CreateNewFile(Folder, Name);
    if (fd.Get() >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return Platform::FileDescriptor();
}

// A regular file that exists and may be written, but not replaced (its folder takes no new
// files): truncated and written where it is, and flushed to the disk before it counts as saved.
// It is opened without following a link and must still be the file that was found.
void OverwriteInPlace(const Located& At, const std::string& Path, std::string_view Bytes) {
  Platform::FileDescriptor fd = OpenForWriting(At.Folder.Get(), At.Name, O_NOFOLLOW);
  if (fd.Get() < 0) Fail("Cannot create file", Path, errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) Fail("Cannot create file", Path, errno);
  if (!S_ISREG(st.st_mode) || !SameFile(st, At.File))
    FailBecause("Cannot create file", Path, 0, "It was replaced while it was being saved");
  if (::ftruncate(fd.Get(), 0) != 0 || !WriteAndSync(fd, Bytes, true)) WriteError(Path);
}

// Saves Bytes as the file Name in the open folder: written to a temporary file beside it, which
// replaces it only when fully written and flushed, so that a failed save leaves the old file as
// it was. A file that exists in a folder that takes no new files is written in place.
void ReplaceInFolder(const Located& At, const std::string& Path, std::string_view Bytes) {
  std::string temporary;
  Platform::FileDescriptor fd = CreateTemporary(At.Folder.Get(), temporary);
  if (fd.Get() < 0) {
    const int error = errno;
    // A writable file in a folder that takes no new files: written in place. Other failures
    // (a full disk, above all) leave the old file alone.
    if (At.Exists && (error == EACCES || error == EPERM)) return OverwriteInPlace(At, Path, Bytes);
    Fail("Cannot create file", Path, error);
  }
  // The new file takes over the old one's permissions and owner where it can; a failure there
  // does not stop the save.
  if (At.Exists) {
    (void)::fchown(fd.Get(), At.File.st_uid, At.File.st_gid);
    (void)::fchmod(fd.Get(), At.File.st_mode & 07777);
  } else {
    (void)::fchmod(fd.Get(), NewFileMode());
  }
  const Platform::ReplaceOutcome outcome =
      Platform::ReplaceWithNewFile(At.Folder.Get(), At.Name, fd, temporary, Bytes, &Synchronise);
  if (outcome == Platform::ReplaceOutcome::NotWritten) WriteError(Path);
  if (outcome == Platform::ReplaceOutcome::NotRenamed) Fail("Cannot create file", Path, errno);
}

// Refuses to replace a file that the user may not write. Replacing it by renaming would get
// round its being read-only, so ask first. A file without any write permission counts as
// read-only for every user, the superuser included.
void RefuseReadOnly(const Located& At, const std::string& Path) {
  if (::faccessat(At.Folder.Get(), At.Name.c_str(), W_OK, 0) != 0)
    Fail("Cannot create file", Path, errno);
  if ((At.File.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    Fail("Cannot create file", Path, EACCES);
}

// The expression file: never through another user's link or a link in a folder that others
// can write, never created through a link to nothing, and only a regular file is written.
void WriteExpressionFile(const std::string& Path, std::string_view Bytes, int Opened = -1) {
  const Located at = Locate(Path, "Cannot create file", Opened);
  if (at.Exists) {
    if (S_ISDIR(at.File.st_mode)) Fail("Cannot create file", Path, EISDIR);
    if (!S_ISREG(at.File.st_mode))
      FailBecause("Cannot create file", Path, 0, "It is not a regular file");
    RefuseReadOnly(at, Path);
  }
  ReplaceInFolder(at, Path, Bytes);
}

// A file that the user chose: links are followed wherever they lead, a device or a FIFO is
// written in place, as the user asked.
void WriteChosenFile(const std::string& Path, std::string_view Bytes) {
  struct stat st {};
  const bool exists = ::stat(Path.c_str(), &st) == 0;
  struct stat link {};
  if ((exists && !S_ISREG(st.st_mode)) || (!exists && ::lstat(Path.c_str(), &link) == 0)) {
    // Not a regular file, or a link to nothing whose target is created where it points.
    Platform::FileDescriptor fd = OpenForWriting(AT_FDCWD, Path, O_CREAT | O_TRUNC);
    if (fd.Get() < 0) Fail("Cannot create file", Path, errno);
    if (!WriteAndSync(fd, Bytes, false)) WriteError(Path);
    return;
  }
  // Through a symbolic link, replace the file it points to and keep the link: the temporary
  // file goes beside the real file.
  std::string real = Path;
  if (exists) {
    char resolved[PATH_MAX];
    if (::realpath(Path.c_str(), resolved) != nullptr) real = resolved;
  }
  Located at;
  at.Name = NameOf(real);
  at.Folder =
      Platform::FileDescriptor(::open(FolderOf(real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.Folder.Get() < 0) Fail("Cannot create file", Path, errno);
  at.Exists = exists && ::fstatat(at.Folder.Get(), at.Name.c_str(), &at.File, 0) == 0;
  if (at.Exists) RefuseReadOnly(at, Path);
  ReplaceInFolder(at, Path, Bytes);
}

// Reads the whole of an open regular file, with its line breaks made CR LF.
std::string ReadOpenFile(int Fd, const std::string& Path) {
  // Line breaks only ever grow the text, so a file longer than a memo can hold needs reading
  // no further than that.
  std::string bytes;
  if (!Platform::ReadAll(Fd, bytes, Tester::MemoCapacity)) Fail("Cannot open file", Path, errno);
  if (bytes.size() > Tester::MemoCapacity) TooLong(Path);
  std::string text = Tester::NormalizeLineBreaks(bytes);
  if (text.size() > Tester::MemoCapacity) TooLong(Path);
  return text;
}

// Refuses what is not a regular file: a folder, or anything else (a FIFO, a socket, a device)
// as ENXIO.
void RefuseIrregular(const struct stat& St, const std::string& Path) {
  if (!S_ISREG(St.st_mode)) Fail("Cannot open file", Path, S_ISDIR(St.st_mode) ? EISDIR : ENXIO);
}

// The expression file, with the rules of WriteExpressionFile, and only when the user (or the
// superuser) owns it, so that no one who can write beside the program chooses the expression.
std::string ReadExpressionFile(const std::string& Path) {
  const Located at = Locate(Path, "Cannot open file");
  if (!at.Exists) Fail("Cannot open file", Path, ENOENT);
  RefuseIrregular(at.File, Path);
  Platform::FileDescriptor fd(::openat(at.Folder.Get(), at.Name.c_str(),
                                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) Fail("Cannot open file", Path, errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) Fail("Cannot open file", Path, errno);
  RefuseIrregular(st, Path);
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    FailBecause("Cannot open file", Path, 0,
                "It belongs to another user (uid " + std::to_string(st.st_uid) + ")");
  }
  return ReadOpenFile(fd.Get(), Path);
}

// A file that the user chose: links followed.
std::string ReadChosenFile(const std::string& Path) {
  // Only a regular file is read. Anything else is refused before it is opened (opening a device
  // may act on it) and again after (it may have been swapped meanwhile); the open itself does
  // not wait, as it would for a FIFO without a writer.
  struct stat st {};
  if (::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) RefuseIrregular(st, Path);
  Platform::FileDescriptor fd(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) Fail("Cannot open file", Path, errno);
  if (::fstat(fd.Get(), &st) != 0) Fail("Cannot open file", Path, errno);
  RefuseIrregular(st, Path);
  return ReadOpenFile(fd.Get(), Path);
}

}  // namespace

SyncCall SetSyncCall(SyncCall Call) {
  return sync_call.exchange(Call != nullptr ? Call : &::fsync);
}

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
  const bool own = OwnInstall(ProgramFolder);
  if (own && !AnotherUsersFile(beside) && (WritableFolder(ProgramFolder) || WritableFile(beside)))
    return beside;
  const std::string folder = Platform::ProgramStateFolder();
  if (folder.empty()) {
    if (own) return beside;
    FailBecause(For == Use::Reading ? "Cannot open file" : "Cannot create file", beside, 0,
                "The program's folder is not the user's own, and there is no home folder for the "
                "state folder");
  }
  const std::string state = folder + "/lastexp.txt";
  if (For == Use::Reading) {
    // A state folder that may not be used is never read from either.
    try {
      Platform::CheckProgramStateFolder();
    } catch (const Platform::StateFolderError& e) {
      FailForStateFolder("Cannot open file", state, e);
    }
    // A shipped expression beside a program of the user's own is read until the user's first
    // save; beside an installed program nothing is read.
    return !own || FileExists(state) || !FileExists(beside) || AnotherUsersFile(beside) ? state
                                                                                        : beside;
  }
  try {
    Platform::MakeProgramStateFolder();
  } catch (const Platform::StateFolderError& e) {
    FailForStateFolder("Cannot create file", state, e);
  }
  return state;
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string Read(const std::string& Path, Target Of) {
  return Of == Target::ExpressionFile ? ReadExpressionFile(Path) : ReadChosenFile(Path);
}

std::string MemoText(std::string_view Loaded) {
  return std::string(Tester::UpToFirstNul(Loaded));
}

void WriteInFolder(int Folder, const std::string& Path, std::string_view Bytes) {
  WriteExpressionFile(Path, Bytes, Folder);
}

void Write(const std::string& Path, std::string_view Bytes, Target Of) {
  if (Of == Target::ExpressionFile)
    WriteExpressionFile(Path, Bytes);
  else
    WriteChosenFile(Path, Bytes);
}

}  // namespace ExpressionFile
