#include "Renamer/RenameApply.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>

#include "Platform/Escaping.h"
#include "Platform/FileDescriptor.h"
#include "Platform/StateFolder.h"
#include "Platform/SystemError.h"

namespace Rename {

namespace {

constexpr const char* kHeader = "kelmo-regex-rename journal 1";

using Platform::FileDescriptor;
using Platform::SystemReason;
using Platform::WriteAll;

bool SyncFolderOf(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : Path.substr(0, slash + 1);
  FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.Get() >= 0 && fsync(dir.Get()) == 0;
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

bool IsAt(int Dir, const std::string& Name, const FileId& File) {
  struct stat info {};
  return fstatat(Dir, Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         FileId{info.st_dev, info.st_ino} == File;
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

unsigned long long ParseNumber(const std::string& Text, bool& Ok) {
  if (Text.empty()) Ok = false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(Text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') Ok = false;
  return value;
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

int RenameNoReplace(const RenameCall& Call, int DirFd, const char* From, const char* To) {
  if ((Call ? Call : RenameCall(SystemRenameNoReplace))(DirFd, From, To) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat info {};
  if (fstatat(DirFd, From, &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISDIR(info.st_mode)) {
    // A folder takes no hard link. An empty folder of our own claims the name (mkdir fails
    // when it exists), and rename replaces nothing but that empty folder.
    if (mkdirat(DirFd, To, 0700) != 0) return -1;
    if (renameat(DirFd, From, DirFd, To) != 0) {
      const int error = errno;
      unlinkat(DirFd, To, AT_REMOVEDIR);
      errno = error;
      return -1;
    }
    return 0;
  }
  // A hard link fails when To exists, and only then is From removed.
  if (linkat(DirFd, From, DirFd, To, 0) != 0) return -1;
  if (unlinkat(DirFd, From, 0) != 0) {
    const int error = errno;
    unlinkat(DirFd, To, 0);
    errno = error;
    return -1;
  }
  return 0;
}

std::string JournalFolder() {
  return Platform::ProgramStateFolder();
}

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

std::string LatestJournal() {
  std::string folder;
  try {
    folder = Platform::CheckProgramStateFolder();
  } catch (const Platform::StateFolderError& e) {
    throw JournalError(e.what());
  }
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (dir == nullptr) return std::string();
  std::string latest;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string suffix = ".journal";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 && name > latest) {
      latest = name;
    }
  }
  closedir(dir);
  return latest.empty() ? latest : folder + "/" + latest;
}

ApplyResult Apply(const Plan& ThePlan, const std::string& JournalPath, const ApplyHooks& Hooks) {
  ApplyResult result;
  FileDescriptor journal(
      open(JournalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
  if (journal.Get() < 0 || !WriteAll(journal.Get(), std::string(kHeader) + "\n") ||
      fsync(journal.Get()) != 0 || !SyncFolderOf(JournalPath)) {
    throw JournalError("cannot write the journal \"" + JournalPath + "\": " + SystemReason(errno));
  }

  FileDescriptor folder;
  FileId folderId;
  for (std::size_t i = 0; i < ThePlan.Steps.size(); ++i) {
    const Step& step = ThePlan.Steps[i];
    const std::size_t number = i + 1;
    const std::string what = Quoted(step.Folder, step.From) + " to \"" + step.To + "\"";
    if (folder.Get() < 0 || folderId != step.FolderId) {
      std::string problem;
      folder = FileDescriptor(OpenFolder(step.Folder, step.FolderId, problem));
      folderId = step.FolderId;
      if (folder.Get() < 0) {
        result.Failure = "step " + NumberText(number) + ", " + what + ": " + problem;
        return result;
      }
    }
    if (!IsAt(folder.Get(), step.From, step.File)) {
      result.Failure = "step " + NumberText(number) + ", " + what + ": " +
                       Quoted(step.Folder, step.From) + " is no longer the file that was planned";
      return result;
    }
    const std::string record =
        "step\t" + NumberText(number) + "\t" + NumberText(step.FolderId.Device) + "\t" +
        NumberText(step.FolderId.Inode) + "\t" + NumberText(step.File.Device) + "\t" +
        NumberText(step.File.Inode) + "\t" + EscapeField(step.Folder) + "\t" +
        EscapeField(step.From) + "\t" + EscapeField(step.To) + "\n";
    if (!WriteAll(journal.Get(), record) || fdatasync(journal.Get()) != 0) {
      result.Failure = "step " + NumberText(number) + ", " + what + ": cannot write the journal (" +
                       SystemReason(errno) + ")";
      return result;
    }
    if (Hooks.AtStep) Hooks.AtStep(number, true);
    if (RenameNoReplace(Hooks.Rename, folder.Get(), step.From.c_str(), step.To.c_str()) != 0) {
      result.Failure = "step " + NumberText(number) + ", " + what + ": " + SystemReason(errno);
      return result;
    }
    ++result.StepsDone;
    if (Hooks.AtStep) Hooks.AtStep(number, false);
  }
  if (WriteAll(journal.Get(), "complete\n")) fdatasync(journal.Get());
  result.Completed = true;
  return result;
}

UndoReport Undo(const std::string& JournalPath, const RenameCall& Call) {
  FileDescriptor journal(open(JournalPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (journal.Get() < 0) {
    throw JournalError("cannot read the journal \"" + JournalPath + "\": " + SystemReason(errno));
  }
  std::string content;
  if (!Platform::ReadAll(journal.Get(), content)) {
    throw JournalError("cannot read the journal \"" + JournalPath + "\": " + SystemReason(errno));
  }
  // A last line without its line break was being written when the run was killed; its step was
  // not taken.
  const std::size_t end = content.rfind('\n');
  content.resize(end == std::string::npos ? 0 : end + 1);
  std::istringstream lines(content);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) {
    throw JournalError("\"" + JournalPath + "\" is not a journal of kelmo-regex-rename");
  }
  std::vector<Step> steps;
  while (std::getline(lines, line)) {
    if (line == "complete") continue;
    const std::vector<std::string> fields = SplitTabs(line);
    bool ok = fields.size() == 9 && fields[0] == "step";
    Step step;
    if (ok) {
      ParseNumber(fields[1], ok);
      step.FolderId = FileId{static_cast<dev_t>(ParseNumber(fields[2], ok)),
                             static_cast<ino_t>(ParseNumber(fields[3], ok))};
      step.File = FileId{static_cast<dev_t>(ParseNumber(fields[4], ok)),
                         static_cast<ino_t>(ParseNumber(fields[5], ok))};
      step.Folder = UnescapeField(fields[6]);
      step.From = UnescapeField(fields[7]);
      step.To = UnescapeField(fields[8]);
    }
    if (!ok) throw JournalError("\"" + JournalPath + "\" holds a damaged record: " + line);
    steps.push_back(std::move(step));
  }

  // Each file's names along the run: its old name first. Hard links of one file renamed in the
  // same run share device and inode, so a track is one file under one of its names, followed
  // from step to step by name.
  struct Track {
    FileId Folder;
    FileId File;
    std::vector<std::string> Names;
    bool Moved = false;
    bool Failed = false;
  };
  std::vector<Track> tracks;
  std::vector<std::size_t> trackOf(steps.size());
  std::vector<std::size_t> position(steps.size());  // index of the step's To in its track's names
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::size_t t = 0;
    while (t < tracks.size() &&
           (tracks[t].Folder != steps[i].FolderId || tracks[t].File != steps[i].File ||
            tracks[t].Names.back() != steps[i].From)) {
      ++t;
    }
    if (t == tracks.size()) {
      tracks.push_back(Track{steps[i].FolderId, steps[i].File, {steps[i].From}});
    }
    tracks[t].Names.push_back(steps[i].To);
    trackOf[i] = t;
    position[i] = tracks[t].Names.size() - 1;
  }

  UndoReport report;
  for (std::size_t i = steps.size(); i-- > 0;) {
    const Step& step = steps[i];
    Track& track = tracks[trackOf[i]];
    if (track.Failed) continue;
    const auto fail = [&](const std::string& Why) {
      track.Failed = true;
      report.Problems.push_back(Quoted(step.Folder, track.Names.front()) + " not restored: " + Why);
    };
    std::string problem;
    FileDescriptor folder(OpenFolder(step.Folder, step.FolderId, problem));
    if (folder.Get() < 0) {
      fail(problem);
      continue;
    }
    // Where the file is now, among the names the run gave it.
    std::size_t at = track.Names.size();
    for (std::size_t k = track.Names.size(); k-- > 0;) {
      if (IsAt(folder.Get(), track.Names[k], step.File)) {
        at = k;
        break;
      }
    }
    if (at == track.Names.size()) {
      fail("the file is not where the run left it");
      continue;
    }
    if (at < position[i]) continue;  // this step was not taken, or is undone already
    if (at > position[i]) {
      fail("the file is at " + Quoted(step.Folder, track.Names[at]) +
           ", past the step being undone");
      continue;
    }
    if (IsAt(folder.Get(), step.From, step.File)) {
      // A link-and-unlink rename that was cut off between its two halves.
      if (unlinkat(folder.Get(), step.To.c_str(), 0) != 0) {
        fail("cannot remove the second name " + Quoted(step.Folder, step.To) + " (" +
             SystemReason(errno) + ")");
        continue;
      }
    } else if (RenameNoReplace(Call, folder.Get(), step.To.c_str(), step.From.c_str()) != 0) {
      const int error = errno;
      fail(error == EEXIST ? "another file has the name now"
                           : "cannot rename " + Quoted(step.Folder, step.To) + " back (" +
                                 SystemReason(error) + ")");
      continue;
    }
    track.Moved = true;
  }
  for (const Track& track : tracks) {
    if (track.Failed) continue;
    ++(track.Moved ? report.Restored : report.AlreadyInPlace);
  }
  return report;
}

}  // namespace Rename
