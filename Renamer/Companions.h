#pragma once

// Inside the plan, not for its callers: companion files (PlanOptions::Companions), which follow
// their video's new stem (see RenamePlan.h). They are added folder by folder while the plan looks
// at the paths, settled against the given paths when every folder has been seen, and held back
// when their video turns out to be a conflict.

#include <cstddef>
#include <vector>

#include "Renamer/PlanLook.h"
#include "Renamer/RenamePlan.h"

namespace Rename::PlanDetail {

// Phase 1, with companions, for the entries of one open folder: each video among Members that
// is renamed to another stem takes along the companions that the folder lists, each an entry of
// its own appended to the plan, with the same checks as any rename.
void AddCompanions(FolderFacts& Facts, const std::vector<std::size_t>& Members, Plan& ThePlan,
                   std::vector<Occupied>& OccupiedReasons);

// Phase 1, last: a companion that the paths give too (one of the first Given entries) keeps the
// given entry, and its appended entry goes.
void SettleGivenCompanions(std::size_t Given, Plan& ThePlan,
                           std::vector<Occupied>& OccupiedReasons);

// Phase 2, first, when entries are left out: a companion whose video is left out is left out
// with it.
void LeaveOutCompanions(std::vector<PlanEntry>& Entries);

// Phase 2, last: a companion whose video cannot be renamed stays where it is.
void HoldCompanionsOfConflicts(std::vector<PlanEntry>& Entries);

}  // namespace Rename::PlanDetail
