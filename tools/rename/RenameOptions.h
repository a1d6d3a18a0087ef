#pragma once

// The command line of kelmo-regex-rename, its help text and the list of paths it reads. See
// HelpText().

#include <optional>
#include <string>
#include <vector>

#include "tools/commandline/ProgramFrame.h"
#include "tools/rename/PlanOutput.h"

namespace Rename {

// Exit statuses; HelpText() documents them.
constexpr int kExitOk = CommandLine::kExitOk;
constexpr int kExitCompileFailure = CommandLine::kExitCompileFailure;
constexpr int kExitTrouble = CommandLine::kExitTrouble;
constexpr int kExitConflicts = 3;
constexpr int kExitIncomplete = 4;
constexpr int kExitLeftOut = 5;  // --skip-conflicts left files out; the rest went as planned

// Help, Version, -e, -f and -r (the template, required) are the common options.
struct Options : CommandLine::CommonOptions {
  bool NulSeparated = false;            // -0
  std::optional<OutputFormat> Format;   // --tsv, --json, --csv; none: human on a terminal
  bool ApplyPlan = false;               // --apply
  bool UndoRun = false;                 // --undo
  std::optional<std::string> Journal;   // --undo JOURNAL
  bool ListHistory = false;             // --history
  bool Companions = false;              // --companions
  bool SkipConflicts = false;           // --skip-conflicts
  std::optional<std::string> FromList;  // --from-list FILE ("-": standard input)
  std::vector<std::string> Paths;       // none: standard input
};

// Raises CommandLine::UsageError.
Options ParseOptions(const std::vector<std::string>& Arguments);

std::string HelpText();

// Paths from a stream's whole content: split at NUL bytes (NulSeparated) or at LF and CR LF;
// empty pieces are dropped.
std::vector<std::string> SplitPaths(const std::string& Content, bool NulSeparated);

}  // namespace Rename
