#include "Renamer/RenameUndo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Renamer/FolderNames.h"
#include "Renamer/Journal.h"
#include "Renamer/RunFolders.h"
#include "Renamer/RunTracks.h"

namespace Rename {

namespace {

// Undo in three parts: read the journal (Journal, ParseJournalText), follow each file along
// the names the run gave it (RunTracks.h), and reverse the steps that were taken, the last first.

using Platform::FileDescriptor;
using Platform::SystemReason;

// Whether File is in the folder under Name, spelt byte for byte even where the file system
// would find it under another case.
bool IsAt(int Dir, const std::string& Name, const FileId& File) {
  return IsAtExactly(Dir, Name, File);
}

// The folder of the step being reversed, kept open while the steps stay in it.
//
// The replug rule: a volume that was mounted again (a drive unplugged and plugged back, a
// reboot) gives its files new device and inode numbers. Only where the folder at the recorded
// path is no longer the run's folder (another device and inode, or the same on a mount other
// than the recorded one, MountOf), the folder that the path itself leads to, on
// the volume the journal recorded, is taken for it (OpenReplugFolder), and in it (Replugged) a
// regular file at the name of the step being undone is taken for the run's file when its size,
// modification time and owner are the recorded ones (HasRecordedFacts). In a folder that is
// still the run's, a file at the run's name with another device and inode is another file.
struct FolderCache {
  std::string Path;
  FileId Id;
  std::string Volume;
  std::uint64_t Mount = 0;
  FileDescriptor Fd;
  bool Replugged = false;
  std::string Problem;
  VolumeCache Volumes;
  std::map<FileId, std::string> Listed;  // the folder's files by device and inode, once read
  bool Read = false;

  // The open folder, or -1 with Problem set.
  int Open(const Step& TheStep, std::string& ItsProblem) {
    if (Path != TheStep.Folder || Id != TheStep.FolderId || Volume != TheStep.Facts.Volume ||
        Mount != TheStep.Facts.Mount) {
      Path = TheStep.Folder;
      Id = TheStep.FolderId;
      Volume = TheStep.Facts.Volume;
      Mount = TheStep.Facts.Mount;
      Problem.clear();
      Listed.clear();
      Read = false;
      Fd = FileDescriptor(OpenRunFolder(Path, Id, Problem));
      // A volume mounted again may give the folder its device and inode again (a FUSE drive
      // does), but never the mount.
      const std::uint64_t mount = Fd.Get() >= 0 && Mount != 0 ? MountOf(Fd.Get()) : 0;
      if (mount != 0 && mount != Mount) {
        Fd = FileDescriptor();
        Problem = "the folder \"" + Path + "\" was mounted again since the run";
      }
      Replugged = false;
      if (Fd.Get() < 0 && !Volume.empty()) {
        std::string why;
        Fd = OpenReplugFolder(Path, Volume, Volumes, why);
        Replugged = Fd.Get() >= 0;
        if (Replugged) Problem.clear();
        if (!why.empty()) Problem += ", and the replug rule does not take it: " + why;
      }
    }
    ItsProblem = Problem;
    return Fd.Get();
  }

  // The name under which the open folder holds File, or empty.
  std::string NameOf(const FileId& File) {
    if (!Read) {
      Read = true;
      ForEachName(Fd.Get(), [this](const char* Name) {
        struct stat info {};
        if (fstatat(Fd.Get(), Name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
          Listed.emplace(FileId{info.st_dev, info.st_ino}, Name);
        }
        return true;
      });
    }
    const auto it = Listed.find(File);
    return it == Listed.end() ? std::string() : it->second;
  }
};

// Whether Info is of a regular file with the recorded size and modification time (to the
// nanosecond) and owner of the step's file; a journal that did not record the owner takes only
// the running user's files.
bool MatchesRecordedFacts(const struct stat& Info, const Step& TheStep) {
  const FileFacts& facts = TheStep.Facts;
  return facts.Known && S_ISREG(Info.st_mode) &&
         static_cast<unsigned long long>(Info.st_size) == facts.Size &&
         Info.st_mtim.tv_sec == facts.ModTimeSeconds &&
         Info.st_mtim.tv_nsec == facts.ModTimeNanoseconds &&
         Info.st_uid == (facts.OwnerKnown ? facts.Owner : geteuid());
}

// Whether the file at Name in Dir is the step's file by the replug rule (MatchesRecordedFacts).
// Sets Found to its device and inode.
bool HasRecordedFacts(int Dir, const std::string& Name, const Step& TheStep, FileId& Found) {
  struct stat info {};
  if (fstatat(Dir, Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !MatchesRecordedFacts(info, TheStep)) {
    return false;
  }
  Found = FileId{info.st_dev, info.st_ino};
  // A folder blind to case finds the file under Name also where its listing spells it in
  // another case, and a drive mounted again may give each spelling its own inode number: the
  // listing decides.
  const std::string flipped = FlipAsciiCase(Name);
  struct stat other {};
  if (flipped != Name && fstatat(Dir, flipped.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0) {
    return ListsName(Dir, Name);
  }
  return IsAt(Dir, Name, Found);
}

// How undo renames files back: through the hooks' rename call, each claim of an old name
// written to the journal and synced before it is made.
class BackRenamer {
 public:
  BackRenamer(const UndoHooks& Hooks, Journal& TheJournal) : hooks_(Hooks), journal_(TheJournal) {}

  std::size_t Number = 0;  // the number of the step being reversed

  // Renames the step's new name back to its old one; the problem, or empty.
  std::string Rename(const Step& TheStep, int Folder) {
    std::string journalProblem;
    const std::size_t number = Number;
    const ClaimRecord record{number, true};
    ClaimHooks claim;
    claim.Record = [&] {
      if (journal_.Append(ClaimLine(record))) return true;
      journalProblem = "cannot rename " + QuotedPath(TheStep.Folder, TheStep.To) +
                       " back: the file system needs an empty file to claim the old name first, "
                       "and the journal cannot record it (" +
                       SystemReason(errno) + ")";
      return false;
    };
    claim.NotMade = [&] { journal_.Append(UnclaimedLine(record)); };
    if (hooks_.AtClaim) claim.Made = [&] { hooks_.AtClaim(number); };
    const RenameCall call = [this](int Dir, const char* From, const char* To) {
      return Call(Dir, From, To);
    };
    if (RenameNoReplace(call, Folder, TheStep.To.c_str(), TheStep.From.c_str(), claim) == 0) {
      return std::string();
    }
    const int error = errno;
    if (!journalProblem.empty()) return journalProblem;
    return error == EEXIST ? "another file has the name now"
                           : "cannot rename " + QuotedPath(TheStep.Folder, TheStep.To) + " back (" +
                                 SystemReason(error) + ")";
  }

 private:
  // The hooks' rename call; once Stop says stop, it fails as cancelled, and so does every later
  // one: no file is moved any more.
  int Call(int Dir, const char* From, const char* To) {
    stopped_ = stopped_ || (hooks_.Stop && hooks_.Stop());
    if (stopped_) {
      errno = ECANCELED;
      return -1;
    }
    return hooks_.Rename ? hooks_.Rename(Dir, From, To) : SystemRenameNoReplace(Dir, From, To);
  }

  const UndoHooks& hooks_;
  Journal& journal_;
  bool stopped_ = false;
};

// Whether the claim (Info, at a claimed name of Claimed) may be one of the run's files: by device
// and inode, or where the folder was replugged by the recorded facts of a step in its folder.
bool MayBeRunFile(const JournalContent& Journal, const Step& Claimed, const struct stat& Info,
                  bool Replugged) {
  const FileId found{Info.st_dev, Info.st_ino};
  for (const Step& step : Journal.Steps) {
    if (step.FolderId != Claimed.FolderId) continue;
    if (Replugged ? MatchesRecordedFacts(Info, step) : step.File == found) return true;
  }
  return false;
}

// The empty files and folders that a killed run or undo left where it had claimed a name (see
// ClaimHooks): each at its claimed name, none of the run's files, while the step's file is at the
// step's other name; where the folder was replugged, the step's file is known by the replug rule
// and the run's files by their recorded facts. Returns the claims that could not be removed, as
// problems.
std::vector<std::string> RemoveLeftClaims(const JournalContent& Journal) {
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
    if (MayBeRunFile(Journal, step, info, folder.Replugged)) continue;
    const bool emptyFile = S_ISREG(info.st_mode) && info.st_size == 0;
    FileId file = step.File;
    if ((!emptyFile && !S_ISDIR(info.st_mode)) ||
        !(folder.Replugged ? HasRecordedFacts(dir, other, step, file) : IsAt(dir, other, file))) {
      continue;
    }
    // Blind to case, the folder finds another claim under this name in another case.
    if (!IsAt(dir, claimed, found)) continue;
    // rmdir takes only an empty folder.
    if (unlinkat(dir, claimed.c_str(), emptyFile ? 0 : AT_REMOVEDIR) != 0 && emptyFile &&
        errno != ENOENT) {
      problems.push_back(QuotedPath(step.Folder, claimed) +
                         " not removed: the empty file that a killed run left to claim the name (" +
                         SystemReason(errno) + ")");
    }
  }
  return problems;
}

// The tracks of each name of a folder, and a step of each track (whose facts tell its file). In
// a replugged folder, a file with the recorded facts of two tracks that both had its name (two
// files of one size, time and owner in a cycle, say) could be either: the replug rule takes
// neither.
class SharedNames {
 public:
  SharedNames(const std::vector<Step>& Steps, const Tracks& TheTracks) : steps_(Steps) {
    step_.resize(TheTracks.List.size());
    for (std::size_t i = 0; i < Steps.size(); ++i) step_[TheTracks.Of[i]] = i;
    for (std::size_t t = 0; t < TheTracks.List.size(); ++t) {
      for (const std::string& name : TheTracks.List[t].Names) {
        std::vector<std::size_t>& holders = tracks_[{TheTracks.List[t].Folder, name}];
        if (holders.empty() || holders.back() != t) holders.push_back(t);
      }
    }
  }

  // Whether the file at Name in Dir has the recorded facts of a track other than Track that had
  // Name too.
  bool Ambiguous(int Dir, std::size_t Track, const FileId& Folder, const std::string& Name) const {
    const auto it = tracks_.find({Folder, Name});
    struct stat info {};
    if (it == tracks_.end() || fstatat(Dir, Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    for (std::size_t t : it->second) {
      if (t != Track && MatchesRecordedFacts(info, steps_[step_[t]])) return true;
    }
    return false;
  }

 private:
  const std::vector<Step>& steps_;
  std::vector<std::size_t> step_;
  std::map<std::pair<FileId, std::string>, std::vector<std::size_t>> tracks_;
};

// Where step Index's file is now among the names the run gave it (an index into them, or their
// count when it is at none): by device and inode, or else, in a replugged folder, by the replug
// rule (FolderCache), which takes the file at the name of the step being undone before any
// other, and no file that another track's file could be (SharedNames; sets Ambiguous). Sets
// File to the file found.
std::size_t WhereIsFile(const Step& TheStep, const Tracks& TheTracks, std::size_t Index,
                        const SharedNames& Shared, int Folder, bool Replugged, FileId& File,
                        bool& Ambiguous) {
  const std::size_t t = TheTracks.Of[Index];
  const std::vector<std::string>& names = TheTracks.List[t].Names;
  const std::size_t position = TheTracks.Position[Index];
  for (std::size_t k = names.size(); k-- > 0;) {
    if (IsAt(Folder, names[k], TheStep.File)) return k;
  }
  if (!Replugged) return names.size();
  // The name of the step being undone first, then the others from the last.
  for (std::size_t n = 0; n <= names.size(); ++n) {
    const std::size_t k = n == 0 ? position : names.size() - n;
    if ((n != 0 && k == position) || !HasRecordedFacts(Folder, names[k], TheStep, File)) continue;
    if (!Shared.Ambiguous(Folder, t, TheStep.FolderId, names[k])) return k;
    Ambiguous = true;
  }
  return names.size();
}

// Reverses step Index when its file is at the step's new name; returns the problem, or empty.
// Sets Skip when the step was not taken or is undone already.
std::string ReverseStep(const Step& TheStep, const Tracks& TheTracks, std::size_t Index,
                        const SharedNames& Shared, FolderCache& Cache, BackRenamer& Back,
                        bool& Skip) {
  const Track& track = TheTracks.List[TheTracks.Of[Index]];
  const std::size_t position = TheTracks.Position[Index];
  const int dir = Cache.Fd.Get();
  FileId file = TheStep.File;
  bool ambiguous = false;
  const std::size_t at =
      WhereIsFile(TheStep, TheTracks, Index, Shared, dir, Cache.Replugged, file, ambiguous);
  if (ambiguous && at == track.Names.size()) {
    return "the file is not where the run left it: the folder was mounted again, and another "
           "file of the run has the same size, modification time and owner, so that which is "
           "which cannot be told";
  }
  if (at == track.Names.size()) {
    // A file moved on in its folder is named, so that the user can find it.
    const std::string now = Cache.Replugged ? std::string() : Cache.NameOf(TheStep.File);
    if (now.empty()) return "the file is not where the run left it";
    return "the file is not where the run left it; it is at " + QuotedPath(TheStep.Folder, now) +
           " now";
  }
  if (at < position) {
    Skip = true;  // this step was not taken, or is undone already
    return std::string();
  }
  if (at > position) {
    return "the file is at " + QuotedPath(TheStep.Folder, track.Names[at]) +
           ", past the step being undone";
  }
  if (IsAt(dir, TheStep.From, file)) {
    // A link-and-unlink rename that was cut off between its two halves.
    if (unlinkat(dir, TheStep.To.c_str(), 0) != 0) {
      return "cannot remove the second name " + QuotedPath(TheStep.Folder, TheStep.To) + " (" +
             SystemReason(errno) + ")";
    }
    return std::string();
  }
  return Back.Rename(TheStep, dir);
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
  const SharedNames shared(Steps, TheTracks);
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
      problem = ReverseStep(Steps[i], TheTracks, i, shared, folder, Back, skip);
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
      report.Problems.push_back(QuotedPath(Steps[i].Folder, TheTracks.List[t].Names.front()) +
                                " not restored: " + problem);
    }
  }
  for (const Track& track : TheTracks.List) {
    if (track.Failed) continue;
    ++(track.Moved ? report.Restored : report.AlreadyInPlace);
  }
  return report;
}

}  // namespace

// Each file's last name in the run and its first, by folder (UndoReport::Moves).
std::vector<UndoMove> MovesOf(const std::vector<Step>& Steps) {
  std::map<std::pair<std::string, std::string>, std::string> first;  // {folder, last} -> first
  for (const Step& step : Steps) {
    std::string name = step.From;
    const auto earlier = first.find({step.Folder, step.From});
    if (earlier != first.end()) {
      name = earlier->second;
      first.erase(earlier);
    }
    first[{step.Folder, step.To}] = name;
  }
  std::vector<UndoMove> moves;
  moves.reserve(first.size());
  for (auto& [at, name] : first) moves.push_back(UndoMove{at.first, at.second, std::move(name)});
  return moves;
}

UndoReport Undo(const std::string& JournalPath, const UndoHooks& Hooks) {
  Journal journal = Journal::Open(JournalPath, Journal::Lock::Exclusive);
  const JournalContent content = ParseJournalText(journal.Read(), JournalPath);
  Tracks tracks = TrackSteps(content.Steps);
  const std::vector<std::string> claims = RemoveLeftClaims(content);
  BackRenamer back(Hooks, journal);
  UndoReport report = ReverseSteps(content.Steps, tracks, back);
  report.Problems.insert(report.Problems.begin(), claims.begin(), claims.end());
  report.Moves = MovesOf(content.Steps);
  if (report.Problems.empty() && !content.Undone) journal.MarkUndone();
  return report;
}

}  // namespace Rename
