#pragma once

// The command line of kelmo-regex-batch:
//   kelmo-regex-batch [--preset NAME|FILE] [-e EXPRESSION | -f FILE] [-r TEMPLATE] [--json] [--why]
//   [INPUT ...] kelmo-regex-batch --explain [--preset NAME|FILE] [-e EXPRESSION | -f FILE] [--json]
//   kelmo-regex-batch --check [NAME|FILE ...] kelmo-regex-batch --list-presets
//   kelmo-regex-batch --restore-preset NAME

#include <optional>
#include <string>
#include <vector>

#include "tools/commandline/Errors.h"
#include "tools/commandline/ProgramFrame.h"

namespace Batch {

// Help, Version, -e, -f and -r (set: Replace mode) are the common options.
struct Options : CommandLine::CommonOptions {
  bool Json = false;
  bool Find = false;     // --find: the find report, whatever the mode
  bool Check = false;    // --check: Inputs are presets, NAME or FILE
  bool Explain = false;  // --explain: the expression's parts instead of evaluating lines
  bool Why = false;      // --why: where the expression stopped, for each line it does not match
  // --restore-preset NAME: the shipped preset NAME put back, the user's own of that name removed
  std::optional<std::string> RestorePreset;
  std::vector<std::string> Inputs;  // "-" is standard input; none given: standard input
};

// Raises UsageError.
Options ParseOptions(const std::vector<std::string>& Arguments);

// The text of --help.
std::string HelpText();

}  // namespace Batch
