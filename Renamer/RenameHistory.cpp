#include "Renamer/RenameHistory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Renamer/FolderNames.h"
#include "Renamer/Journal.h"
#include "Renamer/RunTracks.h"

namespace Rename {

namespace {

JournalError CannotReadFolder(const std::string& Folder, int Error) {
  return JournalError("cannot read the history folder \"" + Folder +
                      "\": " + Platform::SystemReason(Error));
}

// The names of the journals in Folder, newest first (their names begin with the time). None
// when the folder does not exist. Raises JournalError when it cannot be read.
std::vector<std::string> JournalNames(const std::string& Folder) {
  std::vector<std::string> names;
  if (Folder.empty()) return names;
  const Platform::FileDescriptor dir(open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) {
    if (errno == ENOENT) return names;
    throw CannotReadFolder(Folder, errno);
  }
  const std::string suffix = ".journal";
  const bool read = ForEachName(dir.Get(), [&](const char* Name) {
    const std::string name = Name;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
    return true;
  });
  if (!read) throw CannotReadFolder(Folder, errno);
  std::sort(names.rbegin(), names.rend());
  return names;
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

std::vector<HistoryEntry> History(const std::string& Folder) {
  std::vector<HistoryEntry> history;
  for (const std::string& name : JournalNames(Folder)) {
    HistoryEntry entry;
    entry.Journal = Folder + "/" + name;
    entry.When = RunTime(name, entry.Journal);
    try {
      Journal journal = Journal::Open(entry.Journal);
      const JournalContent content = ParseJournalText(journal.Read(), entry.Journal);
      // A run that renamed nothing (an older version kept its journal) is no run to list.
      if (content.Steps.empty() && !journal.InUse()) continue;
      entry.Files = TrackSteps(content.Steps).List.size();
      entry.Folder = CommonFolder(content.Steps);
      entry.Status = journal.InUse()    ? HistoryEntry::Running
                     : content.Undone   ? HistoryEntry::Undone
                     : content.Complete ? HistoryEntry::Complete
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
      Journal journal = Journal::Open(path);
      if (journal.InUse()) return path;
      const JournalContent content = ParseJournalText(journal.Read(), path);
      if (!content.Undone && !content.Steps.empty()) return path;
    } catch (const JournalError&) {
      return path;  // undo says why
    }
  }
  return std::string();
}

}  // namespace Rename
