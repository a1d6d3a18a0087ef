#include "Renamer/Companions.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Renamer/NameIndex.h"
#include "Renamer/PlanConflicts.h"

namespace Rename {

namespace {

// Whether the last extension of Name, compared without regard to ASCII case, is in List.
template <std::size_t N>
bool HasExtensionIn(const std::string& Name, const char* const (&List)[N]) {
  const std::size_t dot = Name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = Name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find_if(std::begin(List), std::end(List), [&extension](const char* Known) {
           return extension == Known;
         }) != std::end(List);
}

}  // namespace

bool IsVideoName(const std::string& Name) {
  return HasExtensionIn(Name, kVideoExtensions);
}

bool IsCompanionName(const std::string& Name) {
  return HasExtensionIn(Name, kCompanionExtensions);
}

std::string NameStem(const std::string& Name) {
  const std::size_t dot = Name.rfind('.');
  return dot == std::string::npos ? Name : Name.substr(0, dot);
}

namespace PlanDetail {

namespace {

// The renamed videos of a folder by their old stem: the videos among Members that are renamed
// to another stem and are regular files. Members in another folder (one given by two paths that
// turned out to be two folders) are left out.
using VideosByStem = std::unordered_map<std::string, std::vector<std::size_t>>;

VideosByStem RenamedVideos(const FolderFacts& Facts, const std::vector<std::size_t>& Members,
                           const Plan& ThePlan) {
  VideosByStem videos;
  const FileId folder{Facts.Info.st_dev, Facts.Info.st_ino};
  for (std::size_t i : Members) {
    const PlanEntry& entry = ThePlan.Entries[i];
    if (entry.State != PlanEntry::Rename || entry.FolderId != folder) continue;
    const std::string oldName = entry.OldName();
    if (!IsVideoName(oldName)) continue;
    const std::string stem = NameStem(oldName);
    if (NameStem(entry.NewName) == stem || !IsRegularFile(Facts, oldName)) continue;
    videos[stem].push_back(i);
  }
  return videos;
}

// The stems of every video that a folder lists, renamed or not: the names of each stem, and
// whether one of them is a regular file (asked when the stem is first wanted).
class FolderVideos {
 public:
  FolderVideos(FolderFacts& Facts, const std::vector<std::string>& Names) : facts_(Facts) {
    for (const std::string& name : Names) {
      if (IsVideoName(name)) stems_[NameStem(name)].Names.push_back(name);
    }
  }

  // Whether Stem is the stem of a video of the folder.
  bool IsVideoStem(const std::string& Stem) {
    const auto found = stems_.find(Stem);
    if (found == stems_.end()) return false;
    StemVideos& stem = found->second;
    if (!stem.Asked) {
      stem.Asked = true;
      stem.Video =
          std::any_of(stem.Names.begin(), stem.Names.end(),
                      [this](const std::string& Name) { return IsRegularFile(facts_, Name); });
    }
    return stem.Video;
  }

 private:
  struct StemVideos {
    std::vector<std::string> Names;
    bool Asked = false;
    bool Video = false;
  };
  FolderFacts& facts_;
  std::unordered_map<std::string, StemVideos> stems_;
};

// The video that the companion name Name follows: that of the longest stem of a video of the
// folder that Name begins with (the last dot first), among all of them, renamed or not; the
// renamed videos of that stem, or Renamed.end() when that video is not renamed or there is none.
VideosByStem::const_iterator VideoFollowed(const std::string& Name, FolderVideos& Videos,
                                           const VideosByStem& Renamed) {
  for (std::size_t dot = Name.rfind('.'); dot != std::string::npos && dot > 0;
       dot = Name.rfind('.', dot - 1)) {
    const std::string stem = Name.substr(0, dot);
    const auto renamed = Renamed.find(stem);
    if (renamed != Renamed.end()) return renamed;
    if (Videos.IsVideoStem(stem)) break;
  }
  return Renamed.end();
}

// The entry of the companion Name of Video, appended to the plan with what stands at its new
// name.
void AddCompanion(FolderFacts& Facts, const std::string& Name,
                  const VideosByStem::value_type& Video, Plan& ThePlan,
                  std::vector<Occupied>& OccupiedReasons) {
  const std::string tail = Name.substr(Video.first.size());
  const std::vector<std::size_t>& followed = Video.second;
  const PlanEntry& first = ThePlan.Entries[followed.front()];
  const std::string newName = NameStem(first.NewName) + tail;
  PlanEntry companion;
  companion.Path = PathBeside(first.Path, Name);
  companion.NewName = Name;
  companion.Follows = followed.front();
  Occupied occupied = Occupied::Free;
  LookAtFile(
      Facts,
      [&newName](const std::string&) {
        NameRewrite rewrite;
        rewrite.Result = NameRewrite::Renamed;
        rewrite.NewName = newName;
        return rewrite;
      },
      companion, occupied);
  // Two videos with one stem ("a.mkv", "a.avi") that give their companions two stems.
  for (std::size_t other : followed) {
    const PlanEntry& second = ThePlan.Entries[other];
    if (NameStem(second.NewName) + tail == newName) continue;
    companion.State = PlanEntry::Conflict;
    companion.Reason = "it follows both \"" + first.Path + "\" and \"" + second.Path +
                       "\", which give it different names";
    break;
  }
  ThePlan.Entries.push_back(std::move(companion));
  OccupiedReasons.push_back(occupied);
}

// The given entry Entry of a companion meets the companion's appended entry, Companion, which
// follows the video at VideoPath. When the expression does not match the given file, Entry takes
// the companion's entry whole, keeping its own path as given (true). Otherwise it follows the
// video, and is a conflict when the expression gives it another name than the companion's (false).
bool MeetCompanion(PlanEntry& Entry, PlanEntry& Companion, const std::string& VideoPath) {
  if (Entry.State == PlanEntry::Unchanged && Entry.Reason == "no match") {
    std::string path = std::move(Entry.Path);
    std::string givenAs = std::move(Entry.GivenAs);
    Entry = std::move(Companion);
    Entry.Path = std::move(path);
    Entry.GivenAs = std::move(givenAs);
    return true;
  }
  Entry.Follows = Companion.Follows;
  if (Entry.State != PlanEntry::Conflict && Entry.NewName != Companion.NewName) {
    Entry.State = PlanEntry::Conflict;
    Entry.Reason = "the expression gives it \"" + Entry.NewName + "\", but as a companion of \"" +
                   VideoPath + "\" it gets \"" + Companion.NewName + "\"";
  }
  return false;
}

}  // namespace

// A companion that the paths give too is settled afterwards (SettleGivenCompanions), when every
// folder has been seen.
void AddCompanions(FolderFacts& Facts, const std::vector<std::size_t>& Members, Plan& ThePlan,
                   std::vector<Occupied>& OccupiedReasons) {
  const VideosByStem videos = RenamedVideos(Facts, Members, ThePlan);
  if (videos.empty()) return;
  FolderListsName(Facts, std::string());  // reads the listing into Facts.Names
  std::vector<std::string> names(Facts.Names.begin(), Facts.Names.end());
  std::sort(names.begin(), names.end());  // one plan whatever order the folder lists them in
  FolderVideos every(Facts, names);
  for (const std::string& name : names) {
    if (!IsCompanionName(name)) continue;
    const auto video = VideoFollowed(name, every, videos);
    if (video == videos.end() || !IsRegularFile(Facts, name)) continue;
    AddCompanion(Facts, name, *video, ThePlan, OccupiedReasons);
  }
}

// Phase 1, last: a companion that the paths give too keeps the given entry, and its appended
// entry goes. It follows its video when the expression does not match it (it takes the
// companion's new name) or gives it that same name; when the expression gives it another name,
// the two disagree: a conflict.
void SettleGivenCompanions(std::size_t Given, Plan& ThePlan,
                           std::vector<Occupied>& OccupiedReasons) {
  std::vector<PlanEntry>& entries = ThePlan.Entries;
  // The given entries whose files exist, by folder and name (the first of a name). Their names
  // stay as they are below: a given entry that takes a companion's entry keeps its own path.
  NameKeys keys(entries);
  OldNameIndex given(entries, keys, Given);
  for (std::size_t i = 0; i < Given; ++i) {
    if (entries[i].File != FileId{}) given.AddFirst(i);
  }
  std::size_t kept = Given;
  for (std::size_t c = Given; c < entries.size(); ++c) {
    PlanEntry& companion = entries[c];
    const std::string oldName = companion.OldName();
    const std::size_t found =
        given.Find(companion.FolderId, companion.CaseBlind ? FoldCase(oldName) : oldName);
    if (found == IndexTable::kNone) {
      if (kept != c) {
        entries[kept] = std::move(companion);
        OccupiedReasons[kept] = OccupiedReasons[c];
      }
      ++kept;
      continue;
    }
    if (MeetCompanion(entries[found], companion, entries[*companion.Follows].Path)) {
      OccupiedReasons[found] = OccupiedReasons[c];
    }
  }
  entries.resize(kept);
  OccupiedReasons.resize(kept);
}

void LeaveOutCompanions(std::vector<PlanEntry>& Entries) {
  for (PlanEntry& entry : Entries) {
    if (!entry.Follows || entry.LeftOut || !Entries[*entry.Follows].LeftOut) continue;
    LeaveOutEntry(entry,
                  "left out with the video it follows, \"" + Entries[*entry.Follows].Path + "\"");
  }
}

// Phase 2, last: a companion whose video cannot be renamed stays where it is.
void HoldCompanionsOfConflicts(std::vector<PlanEntry>& Entries) {
  for (PlanEntry& entry : Entries) {
    if (!entry.Follows || entry.State != PlanEntry::Rename) continue;
    const PlanEntry& video = Entries[*entry.Follows];
    if (video.State != PlanEntry::Conflict) continue;
    entry.State = PlanEntry::Conflict;
    entry.Reason = "the video it follows, \"" + video.Path + "\", cannot be renamed";
  }
}

}  // namespace PlanDetail

}  // namespace Rename
