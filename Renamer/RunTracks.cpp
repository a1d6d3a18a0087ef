/*
 * Chains a run's steps into tracks by matching each step's old name with the name an earlier step
 * gave the same file in the same folder. Tracks of one file that share a name are then grouped.
 * Grouping reads finished tracks, so it comes last.
 */
#include "Renamer/RunTracks.h"

#include <map>
#include <tuple>
#include <utility>

namespace Rename {

namespace {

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
        // A track returning to its own name (a, b, a) does not count. Links swapped by a to t, b
        // to a, t to b give tracks a, t, b and b, a, which do.
        shared = shared || (!added && it->second != t);
      }
    }
    if (!shared) continue;
    LinkGroup group;
    // Tracks that share no name join too, once two others of the file do.
    group.Members = members;
    for (std::size_t t : members) TheTracks.List[t].Group = TheTracks.Groups.size();
    TheTracks.Groups.push_back(std::move(group));
  }
  // Steps outside a group keep 0, so check the track's Group first.
  TheTracks.InGroup.assign(Steps.size(), 0);
  for (std::size_t i = 0; i < Steps.size(); ++i) {
    const std::size_t g = TheTracks.List[TheTracks.Of[i]].Group;
    if (g == SIZE_MAX) continue;
    TheTracks.InGroup[i] = TheTracks.Groups[g].Steps.size();
    TheTracks.Groups[g].Steps.push_back(i);
  }
}

}  // namespace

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
      // The file has left this name, so a later step from it must not continue this track.
      open.erase(it);
    } else {
      tracks.List.push_back(Track{step.FolderId, step.File, {step.From}});
    }
    tracks.List[t].Names.push_back(step.To);
    open[{step.FolderId, step.File, step.To}] = t;
    tracks.Of[i] = t;
    // At least 1, as Names starts with the old name; the name before the step is at Position - 1.
    tracks.Position[i] = tracks.List[t].Names.size() - 1;
  }
  GroupSharedNames(Steps, tracks);
  return tracks;
}

}  // namespace Rename
