#pragma once

// kelmo-regex-rename's hint for a folder given where its files were meant: a folder among the
// paths is renamed itself, and "Show" or "." that nothing renames is most likely a wish for the
// files inside.

#include <string>

#include "Renamer/RenamePlan.h"

namespace Rename {

// "hint: ..." with the commands that take the files of the first folder among the plan's
// entries that is not renamed (the root, ".", "..", or a folder that the expression does not
// match); empty when there is none. Each such entry is looked at until one is a folder.
std::string FolderHint(const Plan& ThePlan, const std::string& Program);

}  // namespace Rename
