#pragma once

// Inside the plan, not for its callers: the conflicts between the plan's entries (phase 2).

#include <string>
#include <vector>

#include "Renamer/PlanLook.h"
#include "Renamer/RenamePlan.h"

namespace Rename::PlanDetail {

// Phase 2: conflicts between entries: a file given twice, two files with one new name, a new
// name that exists already and is not renamed away, and a new name held by a file that cannot
// be renamed. OccupiedReasons tells, for each entry, what stands at its new name (LookAtFile).
// The new names are taken in the order of their folders and names, which decides which reason
// an entry gets when one conflict leads to another.
// Left-out entries (PlanEntry::LeftOut) are files that keep their names: never conflicts
// themselves, but their names are taken.
void FindConflictsBetweenEntries(std::vector<PlanEntry>& Entries,
                                 const std::vector<Occupied>& OccupiedReasons);

// Leaves Entry out of the run: it keeps its name, for Reason (which begins with "left out").
void LeaveOutEntry(PlanEntry& Entry, std::string Reason);

}  // namespace Rename::PlanDetail
