#pragma once

// The command line of kelmo-regex-batch:
//   kelmo-regex-batch [-e EXPRESSION | -f FILE] [-r TEMPLATE] [--json] [INPUT ...]

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Batch {

// A command line that cannot be followed; what() names the cause.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  bool Help = false;
  bool Version = false;
  std::optional<std::string> Expression;      // -e, in the locale's charset
  std::optional<std::string> ExpressionFile;  // -f
  std::optional<std::string> Template;        // -r, in the locale's charset; set: Replace mode
  bool Json = false;
  std::vector<std::string> Inputs;  // "-" is standard input; none given: standard input
};

// An option that takes a value: "-e VALUE", "-eVALUE", "--expression VALUE", "--expression=VALUE".
// Returns true and stores the value when Arguments[Index] is that option, moving Index past a
// separate value. Raises UsageError for a missing value or an option given twice.
bool TakeOptionValue(const std::vector<std::string>& Arguments, std::size_t& Index, char Short,
                     std::string_view Long, std::optional<std::string>& Value);

// Raises UsageError.
Options ParseOptions(const std::vector<std::string>& Arguments);

// The text of --help.
std::string HelpText();

}  // namespace Batch
