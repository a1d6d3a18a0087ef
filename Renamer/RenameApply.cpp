#include "Renamer/RenameApply.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "Platform/Escaping.h"
#include "Platform/FileDescriptor.h"
#include "Platform/StateFolder.h"
#include "Platform/SystemError.h"
#include "Renamer/DriveNames.h"
#include "Renamer/FolderNames.h"

namespace Rename {

namespace {

// Version 2 records the size, modification time and volume of each step's file; version 1
// journals are still read.
constexpr const char* kHeaderPrefix = "kelmo-regex-rename journal ";
constexpr unsigned long long kVersion = 2;
const std::string kHeader = kHeaderPrefix + std::to_string(kVersion);

using Platform::FileDescriptor;
using Platform::SystemReason;
using Platform::WriteAll;

using SyncCall = std::function<int(int Fd)>;

int SyncWith(const SyncCall& Sync, int Fd) {
  return Sync ? Sync(Fd) : fsync(Fd);
}

bool SyncFolderOf(const std::string& Path, const SyncCall& Sync) {
  const std::size_t slash = Path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : Path.substr(0, slash + 1);
  FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.Get() >= 0 && SyncWith(Sync, dir.Get()) == 0;
}

// Opens the folder and checks that it is still the one the plan saw.
int OpenFolder(const std::string& Folder, const FileId& Expected, std::string& Problem) {
  const int dir = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    Problem = "cannot open the folder \"" + Folder + "\" (" + SystemReason(errno) + ")";
    return -1;
  }
  struct stat info {};
  if (fstat(dir, &info) != 0 || FileId{info.st_dev, info.st_ino} != Expected) {
    close(dir);
    Problem = "the folder \"" + Folder + "\" is no longer the one the run saw";
    return -1;
  }
  return dir;
}

// Whether File is in the folder under Name, spelt byte for byte even where the file system
// would find it under another case.
bool IsAt(int Dir, const std::string& Name, const FileId& File) {
  return IsAtExactly(Dir, Name, File);
}

std::string NumberText(unsigned long long Value) {
  return std::to_string(Value);
}

std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = Line.find('\t', start);
    fields.push_back(
        Line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::string Quoted(const std::string& Folder, const std::string& Name) {
  return "\"" + (Folder == "/" ? Folder : Folder + "/") + Name + "\"";
}

}  // namespace

std::string EscapeField(const std::string& Text) {
  std::string out;
  Platform::AppendEscapedField(std::string_view(Text), out);
  return out;
}

std::string UnescapeField(const std::string& Text) {
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\\' || i + 1 == Text.size()) {
      out += Text[i];
      continue;
    }
    const char c = Text[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

int SystemRenameNoReplace(int DirFd, const char* From, const char* To) {
  return static_cast<int>(syscall(SYS_renameat2, DirFd, From, DirFd, To, RENAME_NOREPLACE));
}

namespace {

// Claims To with an empty folder (Folder) or file of our own, recorded first (see ClaimHooks);
// the claim fails when To exists. Returns 0, or -1 with errno set and nothing made.
int MakeClaim(int DirFd, const char* To, bool Folder, const ClaimHooks& Claim) {
  struct stat existing {};
  if (fstatat(DirFd, To, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;  // not worth a record: nothing would be made
    return -1;
  }
  if (Claim.Record && !Claim.Record()) return -1;
  int made = -1;
  if (Folder) {
    made = mkdirat(DirFd, To, 0700);
  } else {
    const int fd = openat(DirFd, To, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      made = 0;
    }
  }
  if (made != 0) {
    const int error = errno;
    if (Claim.NotMade) Claim.NotMade();
    errno = error;
    return -1;
  }
  if (Claim.Made) Claim.Made();
  return 0;
}

// Renames From over the claim at To; on failure removes the claim and keeps errno.
int RenameOverClaim(int DirFd, const char* From, const char* To, bool Folder) {
  if (renameat(DirFd, From, DirFd, To) == 0) return 0;
  const int error = errno;
  unlinkat(DirFd, To, Folder ? AT_REMOVEDIR : 0);
  errno = error;
  return -1;
}

}  // namespace

int RenameNoReplace(const RenameCall& Call, int DirFd, const char* From, const char* To,
                    const ClaimHooks& Claim) {
  if ((Call ? Call : RenameCall(SystemRenameNoReplace))(DirFd, From, To) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat info {};
  if (fstatat(DirFd, From, &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISDIR(info.st_mode)) {
    // A folder takes no hard link. An empty folder of our own claims the name (mkdir fails
    // when it exists), and rename replaces nothing but that empty folder.
    if (MakeClaim(DirFd, To, true, Claim) != 0) return -1;
    return RenameOverClaim(DirFd, From, To, true);
  }
  // A hard link fails when To exists, and only then is From removed.
  if (linkat(DirFd, From, DirFd, To, 0) != 0) {
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return -1;
    // A file system without hard links (FAT, exFAT): an empty file of our own claims the name
    // (O_EXCL fails when it exists), and rename replaces nothing but that file.
    if (MakeClaim(DirFd, To, false, Claim) != 0) return -1;
    return RenameOverClaim(DirFd, From, To, false);
  }
  if (unlinkat(DirFd, From, 0) != 0) {
    const int error = errno;
    unlinkat(DirFd, To, 0);
    errno = error;
    return -1;
  }
  return 0;
}

std::string VolumeId(dev_t Device) {
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string wanted = NumberText(major(Device)) + ":" + NumberText(minor(Device));
  std::string line;
  while (std::getline(mounts, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source;
    if (!(tail >> type >> source) || source.compare(0, 5, "/dev/") != 0) return std::string();
    char* real = realpath(source.c_str(), nullptr);
    if (real == nullptr) return std::string();
    const std::string device = real;
    std::free(real);
    // A UUID stays when the drive comes back under another device name.
    if (DIR* uuids = opendir("/dev/disk/by-uuid")) {
      std::string uuid;
      while (const dirent* entry = readdir(uuids)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        char* target = realpath(("/dev/disk/by-uuid/" + name).c_str(), nullptr);
        if (target != nullptr && device == target) uuid = name;
        std::free(target);
        if (!uuid.empty()) break;
      }
      closedir(uuids);
      if (!uuid.empty()) return type + " uuid " + uuid;
    }
    return type + " device " + device;
  }
  return std::string();
}

std::string JournalFolder() {
  return Platform::ProgramStateFolder();
}

namespace {

// How long a journal's draft may stand before it counts as left behind: far longer than a run
// takes from creating its draft to giving it the journal's name.
constexpr time_t kDraftAge = 60;

// Removes the drafts of journals (NAME.journal.part) that a run killed before it named its
// journal left in Folder: never a journal, only an unlocked regular file of this user that is
// older than kDraftAge, so that a run that is creating its draft right now keeps it. A draft
// never holds more than the header: nothing was renamed under it.
void RemoveLeftDrafts(const std::string& Folder) {
  DIR* dir = opendir(Folder.c_str());
  if (dir == nullptr) return;
  const std::string suffix = ".journal.part";
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const FileDescriptor draft(
        openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (draft.Get() < 0 || fstat(draft.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || now.tv_sec - st.st_mtim.tv_sec < kDraftAge ||
        flock(draft.Get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
}

}  // namespace

std::string NewJournalPath() {
  std::string folder;
  try {
    folder = Platform::MakeProgramStateFolder();
  } catch (const Platform::StateFolderError& e) {
    if (e.Path().empty())
      throw JournalError("cannot tell where to keep the journal: no home folder");
    if (e.ErrorNumber() == 0) throw JournalError(e.what());  // refused for what it is
    throw JournalError("cannot create the journal folder \"" + e.Path() +
                       "\": " + SystemReason(e.ErrorNumber()));
  }
  RemoveLeftDrafts(folder);
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts {};
  gmtime_r(&now.tv_sec, &parts);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  char nanos[16];
  std::snprintf(nanos, sizeof nanos, "%09ld", now.tv_nsec);
  return folder + "/" + stamp + "." + nanos + "-" + std::to_string(getpid()) + ".journal";
}

namespace {

// The names of the journals in Folder, newest first (their names begin with the time). None
// when the folder does not exist. Raises JournalError when it cannot be read.
std::vector<std::string> JournalNames(const std::string& Folder) {
  std::vector<std::string> names;
  DIR* dir = Folder.empty() ? nullptr : opendir(Folder.c_str());
  if (dir == nullptr) {
    if (Folder.empty() || errno == ENOENT) return names;
    throw JournalError("cannot read the history folder \"" + Folder + "\": " + SystemReason(errno));
  }
  const std::string suffix = ".journal";
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
    errno = 0;
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) {
    throw JournalError("cannot read the history folder \"" + Folder + "\": " + SystemReason(error));
  }
  std::sort(names.rbegin(), names.rend());
  return names;
}

}  // namespace

std::string CheckedJournalFolder() {
  try {
    return Platform::CheckProgramStateFolder();
  } catch (const Platform::StateFolderError& e) {
    throw JournalError(e.what());
  }
}

std::string LatestJournal() {
  const std::string folder = CheckedJournalFolder();
  const std::vector<std::string> names = JournalNames(folder);
  return names.empty() ? std::string() : folder + "/" + names.front();
}

namespace {

// "SECONDS.NANOSECONDS" (nine digits), "-SECONDS.NANOSECONDS" before 1970.
std::string ModTimeText(const FileFacts& Facts) {
  char nanos[16];
  std::snprintf(nanos, sizeof nanos, "%09ld", Facts.ModTimeNanoseconds);
  return std::to_string(Facts.ModTimeSeconds) + "." + nanos;
}

void AppendRecord(std::size_t Number, const Step& S, const FileFacts& Facts, std::string& Out) {
  Out += "step\t" + NumberText(Number) + "\t" + NumberText(S.FolderId.Device) + "\t" +
         NumberText(S.FolderId.Inode) + "\t" + NumberText(S.File.Device) + "\t" +
         NumberText(S.File.Inode) + "\t" + (Facts.Known ? NumberText(Facts.Size) : "-") + "\t" +
         (Facts.Known ? ModTimeText(Facts) : "-") + "\t" + EscapeField(Facts.Volume) + "\t" +
         EscapeField(S.Folder) + "\t" + EscapeField(S.From) + "\t" + EscapeField(S.To) + "\n";
}

// VolumeId of each device, looked up once.
class VolumeCache {
 public:
  const std::string& Of(dev_t Device) {
    const auto it = ids_.find(Device);
    return it != ids_.end() ? it->second : ids_.emplace(Device, VolumeId(Device)).first->second;
  }

 private:
  std::map<dev_t, std::string> ids_;
};

std::string StepText(std::size_t Number, const Step& S) {
  return "step " + NumberText(Number) + ", " + Quoted(S.Folder, S.From) + " to \"" + S.To + "\"";
}

// Whether the file is in the folder under Name as the step names it, byte for byte. A folder
// that tells case apart finds only that spelling; one that does not must list it.
bool StepFileAt(int Dir, const Step& S, const std::string& Name, const ApplyHooks& Hooks) {
  const bool found = Hooks.Finds ? Hooks.Finds(Dir, Name, S.File) : FindsFile(Dir, Name, S.File);
  return found && (!S.CaseBlind || ListsName(Dir, Name));
}

// The name under which the folder lists File, for a report; Otherwise when no listed name
// finds it.
std::string ListedNameOf(int Dir, const FileId& File, const std::string& Otherwise) {
  std::string found = Otherwise;
  ForEachName(Dir, [&](const char* Name) {
    if (!FindsFile(Dir, Name, File)) return true;
    found = Name;
    return false;
  });
  return found;
}

// Why the step's rename failed, in words the user can act on. A drive for another system may
// say "No such file or directory" for a new name it refuses (exFAT through FUSE does): the
// character and the file system are named instead, or, when the file is still at its old name,
// that the file system refused the new name.
std::string RenameFailure(int Dir, const Step& S, int Error, const ApplyHooks& Hooks) {
  if (Error == EEXIST) return SystemReason(Error);
  const std::string refused = DriveNameReason(S.To, DriveRulesOf(Dir));
  if (!refused.empty()) return refused + " (" + SystemReason(Error) + ")";
  if ((Error == ENOENT || Error == EINVAL || Error == EILSEQ) &&
      StepFileAt(Dir, S, S.From, Hooks)) {
    return "the file system refused the new name (" + SystemReason(Error) + ")";
  }
  return SystemReason(Error);
}

// A claim record's line: "claim" or "unclaimed", the step's number, and which of its names.
std::string ClaimLine(bool Made, std::size_t Number, bool OldName) {
  return std::string(Made ? "claim\t" : "unclaimed\t") + NumberText(Number) +
         (OldName ? "\told\n" : "\tnew\n");
}

// The steps of one run, one after another, through the folder each is in.
class StepTaker {
 public:
  StepTaker(const ApplyHooks& Hooks, int Journal, ApplyResult& Result)
      : hooks_(Hooks), journal_(Journal), result_(Result) {}

  // Takes step Number (from 1), whose record is synced; false, with the failure in the result,
  // when it cannot be taken or the folder does not hold the new name afterwards.
  bool Take(std::size_t Number, const Step& S) {
    const auto fail = [&](const std::string& Why) {
      result_.Failure = StepText(Number, S) + ": " + Why;
      return false;
    };
    if (hooks_.Stop && hooks_.Stop()) return fail("the run was stopped before this step");
    if (folder_.Get() < 0 || folderId_ != S.FolderId) {
      std::string problem;
      folder_ = FileDescriptor(OpenFolder(S.Folder, S.FolderId, problem));
      folderId_ = S.FolderId;
      if (folder_.Get() < 0) return fail(problem);
    }
    if (!StepFileAt(folder_.Get(), S, S.From, hooks_)) {
      return fail(Quoted(S.Folder, S.From) + " is no longer the file that was planned");
    }
    if (hooks_.AtStep) hooks_.AtStep(Number, true);
    renamed_ = true;
    std::string journalProblem;
    ClaimHooks claim;
    claim.Record = [&] {
      if (WriteAll(journal_, ClaimLine(true, Number, false)) &&
          SyncWith(hooks_.Sync, journal_) == 0) {
        return true;
      }
      journalProblem =
          "cannot write the claim of the new name to the journal (" + SystemReason(errno) + ")";
      return false;
    };
    claim.NotMade = [&] {
      if (WriteAll(journal_, ClaimLine(false, Number, false))) SyncWith(hooks_.Sync, journal_);
    };
    if (hooks_.AtClaim) claim.Made = [&] { hooks_.AtClaim(Number); };
    if (RenameNoReplace(hooks_.Rename, folder_.Get(), S.From.c_str(), S.To.c_str(), claim) != 0) {
      return fail(journalProblem.empty() ? RenameFailure(folder_.Get(), S, errno, hooks_)
                                         : journalProblem);
    }
    if (!StepFileAt(folder_.Get(), S, S.To, hooks_)) {
      result_.FailedStepName = ListedNameOf(folder_.Get(), S.File, S.To);
      return fail(
          "the folder does not hold the file under the new name byte for byte (the "
          "file system keeps another spelling)");
    }
    ++result_.StepsDone;
    if (hooks_.AtStep) hooks_.AtStep(Number, false);
    return true;
  }

  // Whether a rename was tried: until then, the run has changed nothing.
  bool Renamed() const { return renamed_; }

 private:
  bool renamed_ = false;
  const ApplyHooks& hooks_;
  int journal_;
  ApplyResult& result_;
  FileDescriptor folder_;
  FileId folderId_;
};

// Creates the journal: its header is written and synced under a name that is no journal's
// (JournalPath + ".part"), then given JournalPath, without replacing anything, and the folder is
// synced. So a journal is listed only once its header is on the disk; a failure leaves nothing.
// The lock is taken first and held by the returned descriptor.
FileDescriptor CreateJournal(const std::string& JournalPath, const SyncCall& Sync) {
  const std::string draft = JournalPath + ".part";
  FileDescriptor journal(
      open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
  const auto fail = [&JournalPath](const std::string& Remove) {
    const int error = errno;
    if (!Remove.empty()) unlink(Remove.c_str());
    return JournalError("cannot write the journal \"" + JournalPath + "\": " + SystemReason(error));
  };
  if (journal.Get() < 0) throw fail(std::string());
  if (flock(journal.Get(), LOCK_EX) != 0 || !WriteAll(journal.Get(), std::string(kHeader) + "\n") ||
      SyncWith(Sync, journal.Get()) != 0 ||
      RenameNoReplace({}, AT_FDCWD, draft.c_str(), JournalPath.c_str()) != 0) {
    throw fail(draft);
  }
  if (!SyncFolderOf(JournalPath, Sync)) throw fail(JournalPath);
  return journal;
}

}  // namespace

ApplyResult Apply(const Plan& ThePlan, const std::string& JournalPath, const ApplyHooks& Hooks) {
  if (ThePlan.Conflicts != 0) {
    throw PlanError("the plan has " + NumberText(ThePlan.Conflicts) +
                    " names in conflict; a plan with a conflict is never applied");
  }
  ApplyResult result;
  // Held until the run ends (the descriptor is closed), so that an undo of this journal waits
  // for its end.
  const FileDescriptor journal = CreateJournal(JournalPath, Hooks.Sync);
  result.Journal = JournalPath;
  if (Hooks.JournalReady) Hooks.JournalReady(JournalPath);

  const std::vector<Step>& steps = ThePlan.Steps;
  const std::size_t batch = std::max<std::size_t>(Hooks.Batch, 1);
  StepTaker taker(Hooks, journal.Get(), result);
  VolumeCache volumes;
  // A run that stops before it tried a rename changed nothing: its journal goes, so that no undo
  // or history takes it for a run.
  const auto stop = [&]() {
    if (!taker.Renamed() && unlink(JournalPath.c_str()) == 0) {
      SyncFolderOf(JournalPath, Hooks.Sync);
      result.Journal.clear();
    }
    return result;
  };
  std::string records;
  for (std::size_t first = 0; first < steps.size(); first += batch) {
    const std::size_t end = std::min(first + batch, steps.size());
    records.clear();
    for (std::size_t i = first; i < end; ++i) {
      FileFacts facts;
      if (steps[i].Entry < ThePlan.Entries.size()) {
        static_cast<FileStamp&>(facts) = ThePlan.Entries[steps[i].Entry].Facts;
      }
      facts.Volume = volumes.Of(steps[i].FolderId.Device);
      AppendRecord(i + 1, steps[i], facts, records);
    }
    if (!WriteAll(journal.Get(), records)) {
      result.Failure = StepText(first + 1, steps[first]) + ": cannot write the journal (" +
                       SystemReason(errno) + ")";
      return stop();
    }
    if (SyncWith(Hooks.Sync, journal.Get()) != 0) {
      result.Failure = StepText(first + 1, steps[first]) + ": cannot sync the journal (" +
                       SystemReason(errno) + ")";
      return stop();
    }
    for (std::size_t i = first; i < end; ++i) {
      if (!taker.Take(i + 1, steps[i])) return stop();
    }
  }
  if (WriteAll(journal.Get(), "complete\n")) SyncWith(Hooks.Sync, journal.Get());
  result.Completed = true;
  return result;
}

namespace {

// Undo in four parts: read the journal, parse its records into steps, follow each file along
// the names the run gave it (track), and reverse the steps that were taken, the last first.

// Opens the journal for reading, and for appending when it can (undo records that it ran), and
// checks that the running user may trust it: a regular file, not a link, that the user owns
// and that neither group nor others can write. Anyone else who could write it could steer the
// renames that undo makes.
//
// Undo takes the journal's lock (Exclusive) for its whole run: a journal whose run or undo is
// still going on holds it, and is refused.
enum class Lock { None, Exclusive };
FileDescriptor OpenJournal(const std::string& JournalPath, Lock Take = Lock::None) {
  const auto refuse = [&JournalPath](const std::string& Why) {
    return JournalError("the journal \"" + JournalPath + "\" is not used: " + Why);
  };
  struct stat info {};
  if (lstat(JournalPath.c_str(), &info) != 0) {
    throw JournalError("cannot read the journal \"" + JournalPath + "\": " + SystemReason(errno));
  }
  // Anything but a regular file is refused before it is opened: opening a device or a FIFO
  // may block or do something.
  if (S_ISLNK(info.st_mode)) throw refuse("it is a symbolic link");
  if (!S_ISREG(info.st_mode)) throw refuse("it is not a regular file");
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  FileDescriptor journal(open(JournalPath.c_str(), O_RDWR | O_APPEND | flags));
  if (journal.Get() < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    journal = FileDescriptor(open(JournalPath.c_str(), O_RDONLY | flags));
  }
  if (journal.Get() < 0) {
    if (errno == ELOOP) throw refuse("it is a symbolic link");
    throw JournalError("cannot read the journal \"" + JournalPath + "\": " + SystemReason(errno));
  }
  if (fstat(journal.Get(), &info) != 0) {
    throw JournalError("cannot read the journal \"" + JournalPath + "\": " + SystemReason(errno));
  }
  if (!S_ISREG(info.st_mode)) throw refuse("it is not a regular file");
  if (info.st_uid != geteuid()) {
    throw refuse("it belongs to another user (uid " + NumberText(info.st_uid) + ")");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw refuse("group or others can write it");
  if (Take == Lock::Exclusive && flock(journal.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw JournalError("the journal \"" + JournalPath +
                         "\" is in use: its run or an undo of it is still going on");
    }
    throw JournalError("cannot lock the journal \"" + JournalPath + "\": " + SystemReason(errno));
  }
  return journal;
}

std::string ReadJournalText(int Fd, const std::string& JournalPath) {
  std::string content;
  if (!Platform::ReadAll(Fd, content)) {
    throw JournalError("cannot read the journal \"" + JournalPath + "\": " + SystemReason(errno));
  }
  return content;
}

// A field's text with the escapes \\ \t \r \n \0 undone (Platform::FieldEscape); false when it
// holds any other backslash.
bool UnescapeStrictly(const std::string& Text, std::string& Out) {
  Out.clear();
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\\') {
      Out += Text[i];
      continue;
    }
    const char c = ++i < Text.size() ? Text[i] : 'x';
    if (c != '\\' && c != 't' && c != 'r' && c != 'n' && c != '0') return false;
    Out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
  }
  return true;
}

// A number field: decimal digits only, no sign, no blanks, no overflow.
bool ParseDigits(const std::string& Text, unsigned long long& Value) {
  if (Text.empty() || Text.size() > 20 ||
      Text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  errno = 0;
  Value = std::strtoull(Text.c_str(), nullptr, 10);
  return errno == 0;
}

// Why a recorded name is not one the plan could have given; empty when it is one.
std::string RecordedNameProblem(const std::string& Name) {
  if (Name.empty()) return "is empty";
  if (Name == "." || Name == "..") return "is \"" + Name + "\"";
  if (Name.find('/') != std::string::npos) return "holds a \"/\"";
  if (Name.find('\0') != std::string::npos) return "holds a zero byte";
  return std::string();
}

// Why a recorded folder is not a real path as the plan records it (absolute, without ".", ".."
// or empty components); empty when it is one.
std::string RecordedFolderProblem(const std::string& Folder) {
  if (Folder.find('\0') != std::string::npos) return "holds a zero byte";
  if (Folder.empty() || Folder[0] != '/') return "is not an absolute path";
  if (Folder == "/") return std::string();
  for (std::size_t start = 1;;) {
    const std::size_t slash = Folder.find('/', start);
    const std::string part =
        Folder.substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") {
      return "has an empty, \".\" or \"..\" component";
    }
    if (slash == std::string::npos) return std::string();
    start = slash + 1;
  }
}

// A modification time as ModTimeText writes it; false when it is not one.
bool ParseModTime(const std::string& Text, FileFacts& Out) {
  const bool negative = !Text.empty() && Text[0] == '-';
  const std::size_t dot = Text.find('.');
  unsigned long long seconds = 0;
  unsigned long long nanos = 0;
  if (dot == std::string::npos || Text.size() - dot - 1 != 9 ||
      !ParseDigits(Text.substr(negative ? 1 : 0, dot - (negative ? 1 : 0)), seconds) ||
      !ParseDigits(Text.substr(dot + 1), nanos) || seconds > (1ULL << 62)) {
    return false;
  }
  Out.ModTimeSeconds =
      negative ? -static_cast<long long>(seconds) : static_cast<long long>(seconds);
  Out.ModTimeNanoseconds = static_cast<long>(nanos);
  return true;
}

// A step record of a journal of the given version, checked field by field; the reason it is
// damaged, or empty. Version 1: step, number, folder device and inode, file device and inode,
// folder, old name, new name; version 2 puts size, modification time and volume before the
// folder ("-" for a size and time that were not known).
std::string ParseStep(const std::vector<std::string>& Fields, std::size_t Expected,
                      unsigned long long Version, Step& Out) {
  const std::size_t count = Version == 1 ? 9 : 12;
  if (Fields.size() != count) {
    return "a step record with " + NumberText(Fields.size()) + " fields instead of " +
           NumberText(count);
  }
  unsigned long long numbers[5] = {};
  for (std::size_t i = 0; i < 5; ++i) {
    if (!ParseDigits(Fields[i + 1], numbers[i])) return "a step record with a damaged number";
  }
  if (numbers[0] != Expected) {
    return "step " + NumberText(numbers[0]) + " where step " + NumberText(Expected) +
           " was expected";
  }
  Out.FolderId = FileId{static_cast<dev_t>(numbers[1]), static_cast<ino_t>(numbers[2])};
  Out.File = FileId{static_cast<dev_t>(numbers[3]), static_cast<ino_t>(numbers[4])};
  if (Version != 1) {
    Out.Facts.Known = Fields[6] != "-";
    if (Out.Facts.Known
            ? !ParseDigits(Fields[6], Out.Facts.Size) || !ParseModTime(Fields[7], Out.Facts)
            : Fields[7] != "-") {
      return "a step record with a damaged size or modification time";
    }
    if (!UnescapeStrictly(Fields[8], Out.Facts.Volume)) {
      return "a step record with a backslash that is no escape";
    }
  }
  if (!UnescapeStrictly(Fields[count - 3], Out.Folder) ||
      !UnescapeStrictly(Fields[count - 2], Out.From) ||
      !UnescapeStrictly(Fields[count - 1], Out.To)) {
    return "a step record with a backslash that is no escape";
  }
  std::string problem = RecordedFolderProblem(Out.Folder);
  if (!problem.empty()) return "the folder " + problem;
  problem = RecordedNameProblem(Out.From);
  if (!problem.empty()) return "the old name " + problem;
  problem = RecordedNameProblem(Out.To);
  if (!problem.empty()) return "the new name " + problem;
  return std::string();
}

// A claim record ("claim" or "unclaimed", a step number up to Steps, "new" or "old"), checked
// field by field; the reason it is damaged, or empty.
std::string ParseClaim(const std::vector<std::string>& Fields, std::size_t Steps,
                       ClaimRecord& Out) {
  if (Fields.size() != 3) {
    return "a claim record with " + NumberText(Fields.size()) + " fields instead of 3";
  }
  unsigned long long number = 0;
  if (!ParseDigits(Fields[1], number)) return "a claim record with a damaged number";
  if (number == 0 || number > Steps) {
    return "a claim of step " + NumberText(number) + ", which the journal does not hold";
  }
  if (Fields[2] != "new" && Fields[2] != "old") {
    return "a claim record of neither the new nor the old name";
  }
  Out.Step = static_cast<std::size_t>(number);
  Out.OldName = Fields[2] == "old";
  return std::string();
}

// The header's version, or 0 with the reason to refuse it in Problem: this program reads
// versions 1 and kVersion.
unsigned long long HeaderVersion(const std::string& Line, std::string& Problem) {
  const std::string prefix = kHeaderPrefix;
  for (unsigned long long version = 1; version <= kVersion; ++version) {
    if (Line == prefix + NumberText(version)) return version;
  }
  unsigned long long version = 0;
  if (Line.compare(0, prefix.size(), prefix) == 0 &&
      ParseDigits(Line.substr(prefix.size()), version) && version > kVersion) {
    Problem = "a journal of a newer kelmo-regex-rename (version " + NumberText(version) +
              "); this one reads versions 1 to " + NumberText(kVersion);
  } else {
    Problem = "not a journal of kelmo-regex-rename";
  }
  return 0;
}

JournalContent ParseJournal(std::string Content, const std::string& JournalPath) {
  // A last line without its line break was being written when the run was killed; its step was
  // not taken.
  const std::size_t end = Content.rfind('\n');
  Content.resize(end == std::string::npos ? 0 : end + 1);
  const auto damaged = [&JournalPath](std::size_t Line, const std::string& Why) {
    return JournalError("the journal \"" + JournalPath + "\", line " + NumberText(Line) + ": " +
                        Why);
  };
  std::istringstream lines(Content);
  std::string line;
  if (!std::getline(lines, line)) throw damaged(1, "not a journal of kelmo-regex-rename");
  std::string header;
  const unsigned long long version = HeaderVersion(line, header);
  if (version == 0) throw damaged(1, header);
  JournalContent journal;
  for (std::size_t number = 2; std::getline(lines, line); ++number) {
    if (line == "complete" && !journal.Complete && !journal.Undone) {
      journal.Complete = true;
      // Every claim of the run was replaced by its rename.
      journal.Claims.erase(std::remove_if(journal.Claims.begin(), journal.Claims.end(),
                                          [](const ClaimRecord& C) { return !C.OldName; }),
                           journal.Claims.end());
      continue;
    }
    if (line == "undone") {
      journal.Undone = true;
      journal.Claims.clear();  // every file is back: every claim was replaced
      continue;
    }
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields[0] == "claim" || fields[0] == "unclaimed") {
      ClaimRecord claim;
      const std::string problem = ParseClaim(fields, journal.Steps.size(), claim);
      if (!problem.empty()) throw damaged(number, problem);
      if (!claim.OldName && (journal.Complete || journal.Undone)) {
        throw damaged(number, "a claim of the run after the end of the run");
      }
      const auto it = std::find(journal.Claims.begin(), journal.Claims.end(), claim);
      if (it != journal.Claims.end()) journal.Claims.erase(it);
      if (fields[0] == "claim") journal.Claims.push_back(claim);
      continue;
    }
    if (fields[0] != "step") {
      throw damaged(number, "not a record of a journal");
    }
    if (journal.Complete || journal.Undone) {
      throw damaged(number, "a step after the end of the run");
    }
    Step step;
    const std::string problem = ParseStep(fields, journal.Steps.size() + 1, version, step);
    if (!problem.empty()) throw damaged(number, problem);
    journal.Steps.push_back(std::move(step));
  }
  return journal;
}

// One file's names along the run, its old name first. Hard links of one file renamed in the
// same run share device and inode, so a track is one file under one of its names, followed
// from step to step by name.
struct Track {
  FileId Folder;
  FileId File;
  std::vector<std::string> Names;
  std::size_t Group = SIZE_MAX;  // its LinkGroup, or SIZE_MAX
  bool Moved = false;
  bool Failed = false;
};

// Names of one file (hard links) whose tracks share a name: a swap, a rotation or a chain
// through two names of one file. Which of the names holds which track cannot be seen, since
// each holds the same file, so the group is undone as a whole: the names that hold the file now
// are compared with the names that held it after each of the group's steps, and the steps up to
// the first point that matches are reversed. A group whose names are back where they started
// has nothing to undo.
struct LinkGroup {
  std::vector<std::size_t> Members;  // tracks
  std::vector<std::size_t> Steps;    // in the run's order
  bool Decided = false;
  std::size_t Taken = 0;  // the group's first Taken steps are to be reversed
};

struct Tracks {
  std::vector<Track> List;
  std::vector<LinkGroup> Groups;
  std::vector<std::size_t> Of;        // each step's track
  std::vector<std::size_t> Position;  // index of each step's To in its track's names
  std::vector<std::size_t> InGroup;   // index of each step among its group's steps
};

// Puts the tracks of one file in one folder that share a name into a LinkGroup.
void GroupSharedNames(const std::vector<Step>& Steps, Tracks& TheTracks) {
  std::map<std::pair<FileId, FileId>, std::vector<std::size_t>> byFile;
  for (std::size_t t = 0; t < TheTracks.List.size(); ++t) {
    byFile[{TheTracks.List[t].Folder, TheTracks.List[t].File}].push_back(t);
  }
  for (const auto& [file, members] : byFile) {
    if (members.size() < 2) continue;
    std::map<std::string, std::size_t> holder;
    bool shared = false;
    for (std::size_t t : members) {
      for (const std::string& name : TheTracks.List[t].Names) {
        const auto [it, added] = holder.emplace(name, t);
        shared = shared || (!added && it->second != t);
      }
    }
    if (!shared) continue;
    LinkGroup group;
    group.Members = members;
    for (std::size_t t : members) TheTracks.List[t].Group = TheTracks.Groups.size();
    TheTracks.Groups.push_back(std::move(group));
  }
  TheTracks.InGroup.assign(Steps.size(), 0);
  for (std::size_t i = 0; i < Steps.size(); ++i) {
    const std::size_t g = TheTracks.List[TheTracks.Of[i]].Group;
    if (g == SIZE_MAX) continue;
    TheTracks.InGroup[i] = TheTracks.Groups[g].Steps.size();
    TheTracks.Groups[g].Steps.push_back(i);
  }
}

Tracks TrackSteps(const std::vector<Step>& Steps) {
  Tracks tracks;
  tracks.Of.resize(Steps.size());
  tracks.Position.resize(Steps.size());
  // The track of each (folder, file, last name), to be continued by the step that renames it.
  std::map<std::tuple<FileId, FileId, std::string>, std::size_t> open;
  for (std::size_t i = 0; i < Steps.size(); ++i) {
    const Step& step = Steps[i];
    std::size_t t = tracks.List.size();
    const auto it = open.find({step.FolderId, step.File, step.From});
    if (it != open.end()) {
      t = it->second;
      open.erase(it);
    } else {
      tracks.List.push_back(Track{step.FolderId, step.File, {step.From}});
    }
    tracks.List[t].Names.push_back(step.To);
    open[{step.FolderId, step.File, step.To}] = t;
    tracks.Of[i] = t;
    tracks.Position[i] = tracks.List[t].Names.size() - 1;
  }
  GroupSharedNames(Steps, tracks);
  return tracks;
}

// The folder of the step being reversed, kept open while the steps stay in it.
//
// The replug rule: a volume that was mounted again (a drive unplugged and plugged back, a
// reboot) may give its folders and files new device and inode numbers. A folder at the
// recorded path on the volume the journal recorded (VolumeId) is then taken for the run's
// folder, and in it (SameVolume) a file at one of the names the run gave is taken for the run's
// file when its size and modification time are the recorded ones.
struct FolderCache {
  std::string Path;
  FileId Id;
  std::string Volume;
  FileDescriptor Fd;
  bool SameVolume = false;
  std::string Problem;
  VolumeCache Volumes;

  // The open folder, or -1 with Problem set.
  int Open(const Step& TheStep, std::string& ItsProblem) {
    if (Path != TheStep.Folder || Id != TheStep.FolderId || Volume != TheStep.Facts.Volume) {
      Path = TheStep.Folder;
      Id = TheStep.FolderId;
      Volume = TheStep.Facts.Volume;
      Problem.clear();
      Fd = FileDescriptor(OpenFolder(Path, Id, Problem));
      if (Fd.Get() < 0 && !Volume.empty()) {
        FileDescriptor again(open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (again.Get() >= 0 && fstat(again.Get(), &info) == 0 &&
            Volumes.Of(info.st_dev) == Volume) {
          Fd = std::move(again);
          Problem.clear();
        }
      }
      struct stat info {};
      SameVolume = Fd.Get() >= 0 && !Volume.empty() && fstat(Fd.Get(), &info) == 0 &&
                   Volumes.Of(info.st_dev) == Volume;
    }
    ItsProblem = Problem;
    return Fd.Get();
  }
};

// Whether the file at Name in Dir is the step's file by the replug rule: a regular file of the
// recorded size and modification time. Sets Found to its device and inode.
bool HasRecordedFacts(int Dir, const std::string& Name, const Step& TheStep, FileId& Found) {
  struct stat info {};
  if (!TheStep.Facts.Known || fstatat(Dir, Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) != TheStep.Facts.Size ||
      info.st_mtim.tv_sec != TheStep.Facts.ModTimeSeconds ||
      info.st_mtim.tv_nsec != TheStep.Facts.ModTimeNanoseconds) {
    return false;
  }
  Found = FileId{info.st_dev, info.st_ino};
  return IsAt(Dir, Name, Found);
}

// How undo renames files back: through Call, each claim of an old name written to the journal
// and synced before it is made.
class BackRenamer {
 public:
  BackRenamer(const RenameCall& Call, int Journal, std::string& Text,
              const std::function<void(std::size_t)>& AtClaim)
      : call_(Call), journal_(Journal), text_(Text), at_claim_(AtClaim) {}

  std::size_t Number = 0;  // the number of the step being reversed

  // Renames the step's new name back to its old one; the problem, or empty.
  std::string Rename(const Step& TheStep, int Folder) {
    std::string journalProblem;
    const std::size_t number = Number;
    ClaimHooks claim;
    claim.Record = [&] {
      if (Append(ClaimLine(true, number, true))) return true;
      journalProblem = "cannot rename " + Quoted(TheStep.Folder, TheStep.To) +
                       " back: the file system needs an empty file to claim the old name first, "
                       "and the journal cannot record it (" +
                       SystemReason(errno) + ")";
      return false;
    };
    claim.NotMade = [&] { Append(ClaimLine(false, number, true)); };
    if (at_claim_) claim.Made = [&] { at_claim_(number); };
    if (RenameNoReplace(call_, Folder, TheStep.To.c_str(), TheStep.From.c_str(), claim) == 0) {
      return std::string();
    }
    const int error = errno;
    if (!journalProblem.empty()) return journalProblem;
    return error == EEXIST ? "another file has the name now"
                           : "cannot rename " + Quoted(TheStep.Folder, TheStep.To) + " back (" +
                                 SystemReason(error) + ")";
  }

 private:
  // Appends a record and syncs it. A record cut off by a crash is dropped first, so that the
  // new one starts a line (and Text, which MarkUndone goes by, loses it too).
  bool Append(const std::string& Line) {
    if ((fcntl(journal_, F_GETFL) & O_ACCMODE) == O_RDONLY) {
      errno = EACCES;
      return false;
    }
    const std::size_t end = text_.rfind('\n');
    if (end != text_.size() - 1) {
      if (ftruncate(journal_, static_cast<off_t>(end + 1)) != 0) return false;
      text_.resize(end + 1);
    }
    if (!WriteAll(journal_, Line)) return false;
    text_ += Line;  // MarkUndone checks the journal's length against Text
    return fdatasync(journal_) == 0;
  }

  const RenameCall& call_;
  int journal_;
  std::string& text_;
  const std::function<void(std::size_t)>& at_claim_;
};

// The empty files and folders that a killed run or undo left where it had claimed a name (see
// ClaimHooks): each at its claimed name, none of the run's files, while the step's file is at the
// step's other name. Returns the claims that could not be removed, as problems.
std::vector<std::string> RemoveLeftClaims(const JournalContent& Journal) {
  std::set<std::pair<FileId, FileId>> runFiles;  // folder, file
  for (const Step& step : Journal.Steps) runFiles.insert({step.FolderId, step.File});
  std::vector<std::string> problems;
  FolderCache folder;
  for (const ClaimRecord& claim : Journal.Claims) {
    const Step& step = Journal.Steps[claim.Step - 1];
    std::string problem;
    const int dir = folder.Open(step, problem);
    if (dir < 0) continue;  // the steps report the folder
    const std::string& claimed = claim.OldName ? step.From : step.To;
    const std::string& other = claim.OldName ? step.To : step.From;
    struct stat info {};
    if (fstatat(dir, claimed.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const FileId found{info.st_dev, info.st_ino};
    if (runFiles.count({step.FolderId, found}) != 0) continue;
    const bool emptyFile = S_ISREG(info.st_mode) && info.st_size == 0;
    if ((!emptyFile && !S_ISDIR(info.st_mode)) || !IsAt(dir, other, step.File)) continue;
    // Blind to case, the folder finds another claim under this name in another case.
    if (!IsAt(dir, claimed, found)) continue;
    // rmdir takes only an empty folder.
    if (unlinkat(dir, claimed.c_str(), emptyFile ? 0 : AT_REMOVEDIR) != 0 && emptyFile &&
        errno != ENOENT) {
      problems.push_back(Quoted(step.Folder, claimed) +
                         " not removed: the empty file that a killed run left to claim the name (" +
                         SystemReason(errno) + ")");
    }
  }
  return problems;
}

// Reverses one step when its file is at the step's new name; returns the problem, or empty.
// Sets Skip when the step was not taken or is undone already.
std::string ReverseStep(const Step& TheStep, const Track& TheTrack, std::size_t Position,
                        int Folder, bool SameVolume, BackRenamer& Back, bool& Skip) {
  // Where the file is now, among the names the run gave it: by device and inode, or else, on
  // the recorded volume, by the replug rule (FolderCache).
  std::size_t at = TheTrack.Names.size();
  FileId file = TheStep.File;
  for (std::size_t k = TheTrack.Names.size(); k-- > 0;) {
    if (IsAt(Folder, TheTrack.Names[k], TheStep.File)) {
      at = k;
      break;
    }
  }
  for (std::size_t k = TheTrack.Names.size();
       SameVolume && at == TheTrack.Names.size() && k-- > 0;) {
    if (HasRecordedFacts(Folder, TheTrack.Names[k], TheStep, file)) at = k;
  }
  if (at == TheTrack.Names.size()) return "the file is not where the run left it";
  if (at < Position) {
    Skip = true;  // this step was not taken, or is undone already
    return std::string();
  }
  if (at > Position) {
    return "the file is at " + Quoted(TheStep.Folder, TheTrack.Names[at]) +
           ", past the step being undone";
  }
  if (IsAt(Folder, TheStep.From, file)) {
    // A link-and-unlink rename that was cut off between its two halves.
    if (unlinkat(Folder, TheStep.To.c_str(), 0) != 0) {
      return "cannot remove the second name " + Quoted(TheStep.Folder, TheStep.To) + " (" +
             SystemReason(errno) + ")";
    }
    return std::string();
  }
  return Back.Rename(TheStep, Folder);
}

// How many of the group's steps were taken and not undone: the first point of the group's
// steps (0: before the first) at which the names that held the file are the names that hold
// it now. False when no point matches: the names were changed since.
bool DecideGroup(LinkGroup& Group, const Tracks& TheTracks, const std::vector<Step>& Steps,
                 int Folder) {
  const FileId file = TheTracks.List[Group.Members.front()].File;
  std::set<std::string> now;    // the group's names that hold the file now
  std::set<std::string> point;  // the names that held it at the point of the run
  std::set<std::string> names;
  for (std::size_t t : Group.Members) {
    const Track& track = TheTracks.List[t];
    point.insert(track.Names.front());
    names.insert(track.Names.begin(), track.Names.end());
  }
  for (const std::string& name : names) {
    if (IsAt(Folder, name, file)) now.insert(name);
  }
  std::size_t differences = 0;
  for (const std::string& name : names) differences += point.count(name) != now.count(name);
  // Adds or takes away a name at the point, keeping count of the differences.
  const auto change = [&](const std::string& Name, bool Holds) {
    if ((point.count(Name) != 0) == Holds) return;
    const bool held = now.count(Name) != 0;
    differences = differences + (Holds != held ? 1 : 0) - (Holds == held ? 1 : 0);
    if (Holds) {
      point.insert(Name);
    } else {
      point.erase(Name);
    }
  };
  for (std::size_t k = 0;; ++k) {
    if (differences == 0) {
      Group.Taken = k;
      return true;
    }
    if (k == Group.Steps.size()) return false;
    change(Steps[Group.Steps[k]].From, false);
    change(Steps[Group.Steps[k]].To, true);
  }
}

// Reverses a step of a LinkGroup; the problem, or empty. Sets Moved when the step was reversed.
std::string ReverseGroupStep(const std::vector<Step>& Steps, std::size_t Index, Tracks& TheTracks,
                             int Folder, BackRenamer& Back, bool& Moved) {
  LinkGroup& group = TheTracks.Groups[TheTracks.List[TheTracks.Of[Index]].Group];
  if (!group.Decided) {
    group.Decided = true;
    if (!DecideGroup(group, TheTracks, Steps, Folder)) {
      return "it and another name of the same file (a hard link) were renamed in the run, and "
             "the names the file has now are not the ones that the run left";
    }
  }
  if (TheTracks.InGroup[Index] >= group.Taken) return std::string();
  Moved = true;
  return Back.Rename(Steps[Index], Folder);
}

UndoReport ReverseSteps(const std::vector<Step>& Steps, Tracks& TheTracks, BackRenamer& Back) {
  UndoReport report;
  FolderCache folder;
  for (std::size_t i = Steps.size(); i-- > 0;) {
    Track& track = TheTracks.List[TheTracks.Of[i]];
    if (track.Failed) continue;
    std::string problem;
    bool moved = false;
    Back.Number = i + 1;
    const int dir = folder.Open(Steps[i], problem);
    if (dir >= 0 && track.Group != SIZE_MAX) {
      problem = ReverseGroupStep(Steps, i, TheTracks, dir, Back, moved);
    } else if (dir >= 0) {
      bool skip = false;
      problem =
          ReverseStep(Steps[i], track, TheTracks.Position[i], dir, folder.SameVolume, Back, skip);
      moved = !skip;
    }
    if (problem.empty()) {
      track.Moved = track.Moved || moved;
      continue;
    }
    // A group fails as a whole: each of its names is reported.
    const std::vector<std::size_t> failed = track.Group == SIZE_MAX
                                                ? std::vector<std::size_t>{TheTracks.Of[i]}
                                                : TheTracks.Groups[track.Group].Members;
    for (std::size_t t : failed) {
      TheTracks.List[t].Failed = true;
      report.Problems.push_back(Quoted(Steps[i].Folder, TheTracks.List[t].Names.front()) +
                                " not restored: " + problem);
    }
  }
  for (const Track& track : TheTracks.List) {
    if (track.Failed) continue;
    ++(track.Moved ? report.Restored : report.AlreadyInPlace);
  }
  return report;
}

// Records at the journal's end that undo put every file back, so that the history can tell.
// A record cut off by a crash is dropped first, so that the new one starts a line. A journal
// that cannot be written (opened for reading only) stays as it is: the mark is for the history
// alone, and undo has done its work.
// The journal is locked, and its length is checked again right before: a journal never loses
// a record that someone else wrote after it was read.
void MarkUndone(int Fd, const std::string& Text) {
  const std::size_t end = Text.rfind('\n');
  struct stat info {};
  if (fstat(Fd, &info) != 0 || static_cast<std::size_t>(info.st_size) != Text.size()) return;
  if (end != Text.size() - 1 && ftruncate(Fd, static_cast<off_t>(end + 1)) != 0) return;
  if (WriteAll(Fd, "undone\n")) fdatasync(Fd);
}

// Whether a run or an undo holds the journal's lock now.
bool InUse(int Fd) {
  if (flock(Fd, LOCK_SH | LOCK_NB) == 0) {
    flock(Fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

// When a run began, in local time, from its journal's name (YYYYMMDD-HHMMSS in UTC); the
// journal's modification time for a name without one.
std::string RunTime(const std::string& Name, const std::string& Path) {
  struct tm parts {};
  time_t when = 0;
  const char* end = strptime(Name.c_str(), "%Y%m%d-%H%M%S", &parts);
  if (end != nullptr && (*end == '.' || *end == '-')) {
    when = timegm(&parts);
  } else {
    struct stat info {};
    if (stat(Path.c_str(), &info) != 0) return "?";
    when = info.st_mtime;
  }
  struct tm local {};
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The deepest folder that holds every folder of the steps; empty when there are no steps.
std::string CommonFolder(const std::vector<Step>& Steps) {
  if (Steps.empty()) return std::string();
  std::string common = Steps.front().Folder;
  for (const Step& step : Steps) {
    const std::string& folder = step.Folder;
    while (common != "/" && !(folder.compare(0, common.size(), common) == 0 &&
                              (folder.size() == common.size() || folder[common.size()] == '/'))) {
      const std::size_t slash = common.rfind('/');
      common = slash == 0 ? "/" : common.substr(0, slash);
    }
  }
  return common;
}

}  // namespace

JournalContent ParseJournalText(const std::string& Text, const std::string& JournalPath) {
  return ParseJournal(Text, JournalPath);
}

JournalContent ReadJournal(const std::string& JournalPath) {
  const FileDescriptor journal = OpenJournal(JournalPath);
  return ParseJournal(ReadJournalText(journal.Get(), JournalPath), JournalPath);
}

UndoReport Undo(const std::string& JournalPath, const RenameCall& Call,
                const std::function<void(std::size_t Step)>& AtClaim) {
  const FileDescriptor journal = OpenJournal(JournalPath, Lock::Exclusive);
  std::string text = ReadJournalText(journal.Get(), JournalPath);
  const JournalContent content = ParseJournal(text, JournalPath);
  Tracks tracks = TrackSteps(content.Steps);
  const std::vector<std::string> claims = RemoveLeftClaims(content);
  BackRenamer back(Call, journal.Get(), text, AtClaim);
  UndoReport report = ReverseSteps(content.Steps, tracks, back);
  report.Problems.insert(report.Problems.begin(), claims.begin(), claims.end());
  if (report.Problems.empty() && !content.Undone) MarkUndone(journal.Get(), text);
  return report;
}

std::vector<HistoryEntry> History(const std::string& Folder) {
  std::vector<HistoryEntry> history;
  for (const std::string& name : JournalNames(Folder)) {
    HistoryEntry entry;
    entry.Journal = Folder + "/" + name;
    entry.When = RunTime(name, entry.Journal);
    try {
      const FileDescriptor journal = OpenJournal(entry.Journal);
      const JournalContent content =
          ParseJournal(ReadJournalText(journal.Get(), entry.Journal), entry.Journal);
      // A run that renamed nothing (an older version kept its journal) is no run to list.
      if (content.Steps.empty() && !InUse(journal.Get())) continue;
      entry.Files = TrackSteps(content.Steps).List.size();
      entry.Folder = CommonFolder(content.Steps);
      entry.Status = InUse(journal.Get()) ? HistoryEntry::Running
                     : content.Undone     ? HistoryEntry::Undone
                     : content.Complete   ? HistoryEntry::Complete
                                          : HistoryEntry::Stopped;
    } catch (const JournalError& e) {
      entry.Problem = e.what();
    }
    history.push_back(std::move(entry));
  }
  return history;
}

std::string NewestRunToUndo(const std::string& Folder) {
  for (const std::string& name : JournalNames(Folder)) {
    const std::string path = Folder + "/" + name;
    try {
      const FileDescriptor journal = OpenJournal(path);
      if (InUse(journal.Get())) return path;
      const JournalContent content = ParseJournal(ReadJournalText(journal.Get(), path), path);
      if (!content.Undone && !content.Steps.empty()) return path;
    } catch (const JournalError&) {
      return path;  // undo says why
    }
  }
  return std::string();
}

}  // namespace Rename
