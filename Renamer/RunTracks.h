#pragma once

// Undo's view of a run: each file followed along the names the run gave it (a track), and the
// hard links of one file whose names a run shuffled among themselves (a link group).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Renamer/FileIdentity.h"
#include "Renamer/RenamePlan.h"

namespace Rename {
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

// The tracks of the steps, in the order of the run.
Tracks TrackSteps(const std::vector<Step>& Steps);

}  // namespace Rename
