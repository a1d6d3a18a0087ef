#pragma once

// Inside the plan, not for its callers: the order of the renames (phase 4).

#include "Renamer/RenamePlan.h"

namespace Rename::PlanDetail {

// Phase 4: the steps of a plan without conflicts, folder by folder, the deepest folders first.
// Within a folder, renames go as chains (the end of each chain first) and cycles (one member out
// of the way to a temporary name, the rest as a chain, then the temporary name in).
void OrderSteps(Plan& ThePlan);

}  // namespace Rename::PlanDetail
