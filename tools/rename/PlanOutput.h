#pragma once

// kelmo-regex-rename's plan as the user reads it: one record a path, for reading, as TSV or as
// JSON; the summary; and what a stopped run did.

#include <string>

#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"

namespace Batch {
class LocaleCharset;
}

namespace Rename {

enum class OutputFormat { Human, Tsv, Json };

// The plan, one record a line, in the given format.
std::string FormatPlan(const Plan& ThePlan, OutputFormat Format, Batch::LocaleCharset& Charset);

// "N paths: R to rename, U unchanged, C in conflict"
std::string PlanSummary(const Plan& ThePlan);

// After a run that stopped: each file that was renamed, left at a temporary name, or not
// renamed, one a line. Names are escaped in Charset, when given, or else byte by byte.
std::string StoppedRunText(const Plan& ThePlan, const ApplyResult& Result,
                           Batch::LocaleCharset* Charset = nullptr);

}  // namespace Rename
