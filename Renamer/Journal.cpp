#include "Renamer/Journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "Platform/StateFolder.h"
#include "Platform/SystemError.h"
#include "Renamer/FolderNames.h"
#include "Renamer/RenameNoReplace.h"

namespace Rename {

using Platform::FileDescriptor;
using Platform::SystemReason;

namespace {

int SyncWith(const Journal::SyncCall& Sync, int Fd) {
  return Sync ? Sync(Fd) : fsync(Fd);
}

// The folder that holds Path, opened by that path; -1 with errno set when it cannot be.
Platform::FileDescriptor OpenFolderOf(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : Path.substr(0, slash + 1);
  return FileDescriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string NameOf(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

JournalError CannotRead(const std::string& Path, int Error) {
  return JournalError("cannot read the journal \"" + Path + "\": " + SystemReason(Error));
}

// Opens Path for appending and reading, or for reading alone when it cannot be written, without
// following a link or blocking; raises JournalError when it cannot be opened.
FileDescriptor OpenForUse(const std::string& Path,
                          const std::function<JournalError(const std::string& Why)>& Refuse) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  FileDescriptor journal(open(Path.c_str(), O_RDWR | O_APPEND | flags));
  if (journal.Get() < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    journal = FileDescriptor(open(Path.c_str(), O_RDONLY | flags));
  }
  if (journal.Get() < 0) {
    if (errno == ELOOP) throw Refuse("it is a symbolic link");
    throw CannotRead(Path, errno);
  }
  return journal;
}

}  // namespace

Journal::Journal(std::string Path, FileDescriptor Fd, SyncCall Sync)
    : path_(std::move(Path)), fd_(std::move(Fd)), sync_(std::move(Sync)) {}

Journal Journal::Create(const JournalPlace& Place, const SyncCall& Sync) {
  const std::string& Path = Place.Path;
  std::shared_ptr<const FileDescriptor> folder = Place.Folder;
  if (!folder) folder = std::make_shared<const FileDescriptor>(OpenFolderOf(Path));
  const int dir = folder->Get();
  const std::string name = NameOf(Path), draft = name + ".part";
  Journal journal(
      Path,
      FileDescriptor(dir < 0 ? -1
                             : openat(dir, draft.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600)),
      Sync);
  journal.folder_ = folder;
  journal.name_ = name;
  const auto fail = [&Path, dir](const std::string& Remove) {
    const int error = errno;
    if (!Remove.empty()) unlinkat(dir, Remove.c_str(), 0);
    return JournalError("cannot write the journal \"" + Path + "\": " + SystemReason(error));
  };
  if (journal.fd_.Get() < 0) throw fail(std::string());
  if (flock(journal.fd_.Get(), LOCK_EX) != 0 || !journal.Write(HeaderLine()) || !journal.Sync() ||
      RenameNoReplace({}, dir, draft.c_str(), name.c_str()) != 0) {
    throw fail(draft);
  }
  if (SyncWith(Sync, dir) != 0) throw fail(name);
  return journal;
}

Journal Journal::Open(const std::string& Path, Lock Take) {
  const auto refuse = [&Path](const std::string& Why) {
    return JournalError("the journal \"" + Path + "\" is not used: " + Why);
  };
  struct stat info {};
  if (lstat(Path.c_str(), &info) != 0) throw CannotRead(Path, errno);
  // Anything but a regular file is refused before it is opened: opening a device or a FIFO
  // may block or do something.
  if (S_ISLNK(info.st_mode)) throw refuse("it is a symbolic link");
  if (!S_ISREG(info.st_mode)) throw refuse("it is not a regular file");
  Journal journal(Path, OpenForUse(Path, refuse), [](int Fd) { return fdatasync(Fd); });
  const int fd = journal.fd_.Get();
  if (fstat(fd, &info) != 0) throw CannotRead(Path, errno);
  if (!S_ISREG(info.st_mode)) throw refuse("it is not a regular file");
  if (info.st_uid != geteuid()) {
    throw refuse("it belongs to another user (uid " + std::to_string(info.st_uid) + ")");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw refuse("group or others can write it");
  if (Take == Lock::Exclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw JournalError("the journal \"" + Path +
                         "\" is in use: its run or an undo of it is still going on");
    }
    throw JournalError("cannot lock the journal \"" + Path + "\": " + SystemReason(errno));
  }
  return journal;
}

std::string Journal::Read() {
  std::string text;
  if (!Platform::ReadAll(fd_.Get(), text)) throw CannotRead(path_, errno);
  length_ = text.size();
  whole_ = WholeLinesLength(text);
  return text;
}

bool Journal::Write(const std::string& Lines) {
  if (!Platform::WriteAll(fd_.Get(), Lines)) return false;
  length_ += Lines.size();
  if (!Lines.empty() && Lines.back() == '\n') whole_ = length_;
  return true;
}

bool Journal::Sync() {
  return SyncWith(sync_, fd_.Get()) == 0;
}

bool Journal::Append(const std::string& Line) {
  if ((fcntl(fd_.Get(), F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = EACCES;
    return false;
  }
  if (whole_ != length_) {
    if (ftruncate(fd_.Get(), static_cast<off_t>(whole_)) != 0) return false;
    length_ = whole_;
  }
  return Write(Line) && Sync();
}

void Journal::MarkComplete() {
  if (Write(CompleteLine())) Sync();
}

void Journal::MarkUndone() {
  struct stat info {};
  if (fstat(fd_.Get(), &info) != 0 || static_cast<std::size_t>(info.st_size) != length_) return;
  Append(UndoneLine());
}

bool Journal::InUse() const {
  if (flock(fd_.Get(), LOCK_SH | LOCK_NB) == 0) {
    flock(fd_.Get(), LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

bool Journal::Remove() {
  if (!folder_) {
    if (unlink(path_.c_str()) != 0) return false;
    const FileDescriptor dir = OpenFolderOf(path_);
    if (dir.Get() >= 0) SyncWith(sync_, dir.Get());
    return true;
  }
  if (unlinkat(folder_->Get(), name_.c_str(), 0) != 0) return false;
  SyncWith(sync_, folder_->Get());
  return true;
}

JournalContent ReadJournal(const std::string& JournalPath) {
  Journal journal = Journal::Open(JournalPath);
  return ParseJournalText(journal.Read(), JournalPath);
}

std::string JournalFolder() {
  return Platform::ProgramStateFolder();
}

namespace {

// How long a journal's draft may stand before it counts as left behind: far longer than a run
// takes from creating its draft to giving it the journal's name.
constexpr time_t kDraftAge = 60;

// Removes the drafts of journals (NAME.journal.part) that a run killed before it named its
// journal left in the folder Dir: never a journal, only an unlocked regular file of this user that
// is older than kDraftAge, so that a run that is creating its draft right now keeps it. A draft
// never holds more than the header: nothing was renamed under it.
void RemoveLeftDrafts(const FileDescriptor& Dir) {
  const std::string suffix = ".journal.part";
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  ForEachName(Dir.Get(), [&](const char* Name) {
    const std::string name = Name;
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return true;
    }
    const FileDescriptor draft(
        openat(Dir.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (draft.Get() >= 0 && fstat(draft.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid() && now.tv_sec - st.st_mtim.tv_sec >= kDraftAge &&
        flock(draft.Get(), LOCK_EX | LOCK_NB) == 0) {
      unlinkat(Dir.Get(), name.c_str(), 0);
    }
    return true;
  });
}

}  // namespace

JournalPlace NewJournalPath(const std::function<void()>& Opened) {
  const std::string folder = JournalFolder();
  auto opened = std::make_shared<FileDescriptor>();
  try {
    *opened = Platform::MakeAndOpenProgramStateFolder();
  } catch (const Platform::StateFolderError& e) {
    if (e.Path().empty())
      throw JournalError("cannot tell where to keep the journal: no home folder");
    if (e.ErrorNumber() == 0) throw JournalError(e.what());  // refused for what it is
    const bool made = std::string(e.what()).rfind("cannot create", 0) == 0;
    throw JournalError(std::string(made ? "cannot create" : "cannot open") +
                       " the journal folder \"" + e.Path() +
                       "\": " + SystemReason(e.ErrorNumber()));
  }
  if (Opened) Opened();
  RemoveLeftDrafts(*opened);
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts {};
  gmtime_r(&now.tv_sec, &parts);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  char nanos[16];
  std::snprintf(nanos, sizeof nanos, "%09ld", now.tv_nsec);
  JournalPlace place(folder + "/" + stamp + "." + nanos + "-" + std::to_string(getpid()) +
                     ".journal");
  place.Folder = std::move(opened);
  return place;
}

std::string CheckedJournalFolder() {
  try {
    return Platform::CheckProgramStateFolder();
  } catch (const Platform::StateFolderError& e) {
    throw JournalError(e.what());
  }
}

}  // namespace Rename
