#pragma once

// kelmo-regex-rename's plan as the user reads it: one record a path, for reading, as TSV or as
// JSON; the summary; and what a stopped run did.

#include <functional>
#include <string>
#include <vector>

#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"

namespace CommandLine {
class LocaleCharset;
}

namespace Rename {

// Csv: the exported plan (Renamer/PlanList.h), comma-separated, with its header line.
enum class OutputFormat { Human, Tsv, Json, Csv };

// The plan, one record a line, in the given format.
std::string FormatPlan(const Plan& ThePlan, OutputFormat Format,
                       CommandLine::LocaleCharset& Charset);

// The same text, handed to Write a piece of about 64 KiB at a time, so that a plan of a million
// paths is never held as one text; stops and returns false as soon as Write does.
bool WritePlan(const Plan& ThePlan, OutputFormat Format, CommandLine::LocaleCharset& Charset,
               const std::function<bool(const std::string& Piece)>& Write);

// "N paths: R to rename, U unchanged, C in conflict"
std::string PlanSummary(const Plan& ThePlan);

// The history (Rename::History), one run a line: WHEN, complete | stopped | undone, "N files",
// FOLDER and JOURNAL, separated by tabs and escaped as the plan's fields. Runs whose journals
// cannot be used are left out (they are reported apart).
std::string FormatHistory(const std::vector<HistoryEntry>& History);

// After a run that stopped: each file that was renamed, left at a temporary name, or not
// renamed, one a line. Names are escaped in Charset, when given, or else byte by byte.
std::string StoppedRunText(const Plan& ThePlan, const ApplyResult& Result,
                           CommandLine::LocaleCharset* Charset = nullptr);

}  // namespace Rename
