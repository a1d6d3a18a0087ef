#include "Renamer/RenameApply.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Renamer/FolderNames.h"

namespace Rename {

namespace {

using Platform::FileDescriptor;
using Platform::SystemReason;

std::string StepText(std::size_t Number, const Step& S) {
  return "step " + std::to_string(Number) + ", " + QuotedPath(S.Folder, S.From) + " to \"" + S.To +
         "\"";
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
  const DriveRules rules = Hooks.Probe ? Hooks.Probe(Dir) : DriveRulesOf(Dir);
  const std::string refused = DriveNameReason(S.To, rules);
  if (!refused.empty()) return refused + " (" + SystemReason(Error) + ")";
  if ((Error == ENOENT || Error == EINVAL || Error == EILSEQ) &&
      StepFileAt(Dir, S, S.From, Hooks)) {
    return "the file system refused the new name (" + SystemReason(Error) + ")";
  }
  return SystemReason(Error);
}

// The names that a folder which does not tell case apart lists, for the steps in it (see
// RenameApply.h): read once, kept as the steps rename, and read again to check the spellings
// that the renames left.
class FolderSpellings {
 public:
  // The folder is another one: nothing is known of it.
  void Forget() {
    read_ = false;
    names_.clear();
    unchecked_.clear();
  }

  // Whether the folder Dir lists Name, as far as the run knows (read when first asked).
  bool Lists(int Dir, const std::string& Name) {
    if (!read_) Read(Dir, names_);
    return names_.count(Name) != 0;
  }

  // Step S, number Number, renamed its file: its new name is to be checked.
  void Renamed(std::size_t Number, const Step& S) {
    names_.erase(S.From);
    names_.insert(S.To);
    unchecked_.erase(S.From);  // a name that is gone needs no check
    unchecked_[S.To] = {Number, &S};
  }

  // Whether the steps since the last reading are enough to read the folder again.
  bool Due() const { return !unchecked_.empty() && unchecked_.size() * 16 >= names_.size(); }

  // Reads the folder again: the first of the renamed steps whose new name it does not list,
  // {0, nullptr} when it lists each one.
  std::pair<std::size_t, const Step*> Check(int Dir) {
    std::pair<std::size_t, const Step*> first{0, nullptr};
    if (unchecked_.empty()) return first;
    Read(Dir, names_);
    for (const auto& [name, step] : unchecked_) {
      if (names_.count(name) != 0 || (first.second != nullptr && first.first < step.first)) {
        continue;
      }
      first = step;
    }
    unchecked_.clear();
    return first;
  }

 private:
  void Read(int Dir, std::unordered_set<std::string>& Names) {
    Names.clear();
    ForEachName(Dir, [&Names](const char* Name) {
      Names.insert(Name);
      return true;
    });
    read_ = true;
  }

  bool read_ = false;
  std::unordered_set<std::string> names_;
  // The new names that the renames since the last reading gave, with the step that gave each.
  std::unordered_map<std::string, std::pair<std::size_t, const Step*>> unchecked_;
};

// The steps of one run, one after another, through the folder each is in.
class StepTaker {
 public:
  StepTaker(const ApplyHooks& Hooks, Journal& TheJournal, ApplyResult& Result)
      : hooks_(Hooks), journal_(TheJournal), result_(Result) {}

  // Takes step Number (from 1), whose record is synced; false, with the failure in the result,
  // when it cannot be taken or the folder does not hold the new name afterwards.
  bool Take(std::size_t Number, const Step& S) {
    const auto fail = [&](const std::string& Why) {
      result_.Failure = StepText(Number, S) + ": " + Why;
      return false;
    };
    if (hooks_.Stop && hooks_.Stop()) return fail("the run was stopped before this step");
    if (folder_.Get() < 0 || folderId_ != S.FolderId) {
      if (!CheckSpellings()) return false;
      spellings_.Forget();
      std::string problem;
      folder_ = FileDescriptor(OpenRunFolder(S.Folder, S.FolderId, problem));
      folderId_ = S.FolderId;
      if (folder_.Get() < 0) return fail(problem);
    }
    if (!AtName(S, S.From)) {
      return fail(QuotedPath(S.Folder, S.From) + " is no longer the file that was planned");
    }
    if (hooks_.AtStep) hooks_.AtStep(Number, true);
    renamed_ = true;
    std::string journalProblem;
    ClaimHooks claim;
    const ClaimRecord record{Number, false};
    claim.Record = [&] {
      if (journal_.Write(ClaimLine(record)) && journal_.Sync()) return true;
      journalProblem =
          "cannot write the claim of the new name to the journal (" + SystemReason(errno) + ")";
      return false;
    };
    claim.NotMade = [&] {
      if (journal_.Write(UnclaimedLine(record))) journal_.Sync();
    };
    if (hooks_.AtClaim) claim.Made = [&] { hooks_.AtClaim(Number); };
    if (RenameNoReplace(hooks_.Rename, folder_.Get(), S.From.c_str(), S.To.c_str(), claim) != 0) {
      return fail(journalProblem.empty() ? RenameFailure(folder_.Get(), S, errno, hooks_)
                                         : journalProblem);
    }
    if (S.CaseBlind) spellings_.Renamed(Number, S);
    if (!AtName(S, S.To)) return Misplaced(Number, S);
    ++result_.StepsDone;
    if (spellings_.Due() && !CheckSpellings()) return false;
    if (hooks_.AtStep) hooks_.AtStep(Number, false);
    return true;
  }

  // Checks the spellings that the steps since the last check left in a folder that does not
  // tell case apart; false, with the failure in the result, when one of them is another.
  bool CheckSpellings() {
    if (folder_.Get() < 0) return true;
    const auto [number, step] = spellings_.Check(folder_.Get());
    if (step == nullptr) return true;
    --result_.StepsDone;
    result_.FailedStep = number - 1;
    return Misplaced(number, *step);
  }

  // Whether a rename was tried: until then, the run has changed nothing.
  bool Renamed() const { return renamed_; }

 private:
  // Whether the step's file is in its folder under Name: found by a lookup, and where the folder
  // does not tell case apart, listed byte for byte as far as the run knows.
  bool AtName(const Step& S, const std::string& Name) {
    const int dir = folder_.Get();
    const bool found =
        hooks_.Finds ? hooks_.Finds(dir, Name, S.File) : FindsFile(dir, Name, S.File);
    return found && (!S.CaseBlind || spellings_.Lists(dir, Name));
  }

  // Step Number renamed its file, but the folder does not hold it under the new name byte for
  // byte: false, with the failure and where the file is in the result.
  bool Misplaced(std::size_t Number, const Step& S) {
    result_.FailedStepName = ListedNameOf(folder_.Get(), S.File, S.To);
    result_.Failure = StepText(Number, S) +
                      ": the folder does not hold the file under the new name byte for byte (the "
                      "file system keeps another spelling)";
    return false;
  }

  bool renamed_ = false;
  const ApplyHooks& hooks_;
  Journal& journal_;
  ApplyResult& result_;
  FileDescriptor folder_;
  FileId folderId_;
  FolderSpellings spellings_;
};

// The records of the plan's steps First to End (not included), each with the facts of its file:
// the size, modification time and owner the plan saw, its volume, and its folder's mount.
std::string BatchRecords(const Plan& ThePlan, std::size_t First, std::size_t End,
                         VolumeCache& Volumes, MountCache& Mounts) {
  std::string records;
  for (std::size_t i = First; i < End; ++i) {
    const Step& step = ThePlan.Steps[i];
    FileFacts facts;
    if (step.Entry < ThePlan.Entries.size()) {
      static_cast<FileStamp&>(facts) = ThePlan.Entries[step.Entry].Facts;
    }
    facts.Volume = Volumes.Of(step.FolderId.Device);
    facts.Mount = Mounts.Of(step.Folder, step.FolderId);
    AppendStepLine(StepRecord{i + 1, step, facts}, records);
  }
  return records;
}

}  // namespace

ApplyResult Apply(const Plan& ThePlan, const JournalPlace& Place, const ApplyHooks& Hooks) {
  const std::string& JournalPath = Place.Path;
  if (ThePlan.Conflicts != 0) {
    throw PlanError("the plan has " + std::to_string(ThePlan.Conflicts) +
                    " names in conflict; a plan with a conflict is never applied");
  }
  ApplyResult result;
  // Held until the run ends (the journal is destroyed), so that an undo of this journal waits
  // for its end.
  Journal journal = Journal::Create(Place, Hooks.Sync);
  result.Journal = JournalPath;
  if (Hooks.JournalReady) Hooks.JournalReady(JournalPath);

  const std::vector<Step>& steps = ThePlan.Steps;
  const std::size_t batch = std::max<std::size_t>(Hooks.Batch, 1);
  StepTaker taker(Hooks, journal, result);
  VolumeCache volumes;
  MountCache mounts;
  // A run that stops before it tried a rename changed nothing: its journal goes, so that no undo
  // or history takes it for a run.
  const auto stop = [&]() {
    // An earlier step whose spelling was not checked yet may be the first that failed.
    if (result.FailedStepName.empty()) taker.CheckSpellings();
    if (!taker.Renamed() && journal.Remove()) result.Journal.clear();
    return result;
  };
  for (std::size_t first = 0; first < steps.size(); first += batch) {
    const std::size_t end = std::min(first + batch, steps.size());
    const char* failed = nullptr;
    if (!journal.Write(BatchRecords(ThePlan, first, end, volumes, mounts))) {
      failed = "cannot write the journal";
    } else if (!journal.Sync()) {
      failed = "cannot sync the journal";
    }
    if (failed != nullptr) {
      const std::string why = SystemReason(errno);
      result.Failure = StepText(first + 1, steps[first]) + ": " + failed + " (" + why + ")";
      return stop();
    }
    for (std::size_t i = first; i < end; ++i) {
      if (!taker.Take(i + 1, steps[i])) return stop();
    }
  }
  if (!taker.CheckSpellings()) return stop();
  journal.MarkComplete();
  result.Completed = true;
  return result;
}

}  // namespace Rename
