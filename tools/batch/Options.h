#pragma once

// The command line of kelmo-regex-batch:
//   kelmo-regex-batch [-e EXPRESSION | -f FILE] [-r TEMPLATE] [--json] [INPUT ...]

#include <optional>
#include <string>
#include <vector>

#include "tools/commandline/Errors.h"

namespace Batch {

struct Options {
  bool Help = false;
  bool Version = false;
  std::optional<std::string> Expression;      // -e, in the locale's charset
  std::optional<std::string> ExpressionFile;  // -f
  std::optional<std::string> Template;        // -r, in the locale's charset; set: Replace mode
  bool Json = false;
  std::vector<std::string> Inputs;  // "-" is standard input; none given: standard input
};

// Raises UsageError.
Options ParseOptions(const std::vector<std::string>& Arguments);

// The text of --help.
std::string HelpText();

}  // namespace Batch
