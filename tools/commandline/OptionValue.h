#pragma once

// The options as every command-line program here spells them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/commandline/ProgramFrame.h"

namespace CommandLine {

// An option that takes a value: "-e VALUE", "-eVALUE", "--expression VALUE", "--expression=VALUE";
// Short '\0' for an option that has only its long form.
// Returns true and stores the value when Arguments[Index] is that option, moving Index past a
// separate value. Raises UsageError for a missing value or an option given twice.
bool TakeOptionValue(const std::vector<std::string>& Arguments, std::size_t& Index, char Short,
                     std::string_view Long, std::optional<std::string>& Value);

// Whether Argument is an operand rather than an option: empty, "-", or without a leading dash.
inline bool IsOperand(const std::string& Argument) {
  return Argument.empty() || Argument[0] != '-' || Argument == "-";
}

// The options that every program has, at Arguments[Index]: -h or --help, --version,
// --list-presets, and -e, -f, -r, --preset and --then (repeatable) with their values (as
// TakeOptionValue takes them). Returns true and stores it in Options when it is one of them. Raises
// UsageError as TakeOptionValue does.
bool TakeCommonOption(const std::vector<std::string>& Arguments, std::size_t& Index,
                      CommandLine::CommonOptions& Options);

}  // namespace CommandLine
