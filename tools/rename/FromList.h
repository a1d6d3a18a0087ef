#pragma once

// kelmo-regex-rename --from-list: a list of renames (Renamer/PlanList.h) planned like any other
// plan, with the same conflicts, journal and undo.

#include <string>
#include <vector>

#include "Renamer/PlanList.h"
#include "Renamer/RenamePlan.h"

namespace Rename {

// The renames of the list in the file Name ("-": standard input). Raises CommandLine::IoError.
std::vector<ListedRename> ReadListFile(const std::string& Name);

// The plan of the list's renames, one entry a line in the list's order (then the companions,
// with Options.Companions). A line with a problem is a conflict for its problem, and the reason
// of every entry of a line that is in conflict or left out names its line:
// "line 3: the new name holds a "/"", "left out: line 3: ...".
Plan PlanFromList(const std::vector<ListedRename>& Renames, PlanOptions Options);

}  // namespace Rename
