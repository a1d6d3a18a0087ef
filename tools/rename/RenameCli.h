#pragma once

// kelmo-regex-rename's pieces, apart from its main(): the command line (RenameOptions.h), the name
// rewriter over the regular-expression object (RegexRewriter.h) and the plan output
// (PlanOutput.h).

#include "tools/rename/PlanOutput.h"
#include "tools/rename/RegexRewriter.h"
#include "tools/rename/RenameOptions.h"
