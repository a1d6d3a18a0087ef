/*
 * Matches the argument at Index against the known spellings and stores what it finds. On a match
 * Index rests on the last argument used, so the caller still has to step past it; when nothing
 * matches, it is unchanged. TakeCommonOption tries the plain flags first and leaves options with
 * values to TakeOptionValue.
 */
#include "tools/commandline/OptionValue.h"

#include <utility>

#include "tools/commandline/Errors.h"

namespace CommandLine {

// An option that takes a value: "-e VALUE", "-eVALUE", "--expression VALUE", "--expression=VALUE".
// Returns true and stores the value when Arguments[Index] is that option.
bool TakeOptionValue(const std::vector<std::string>& Arguments, std::size_t& Index, char Short,
                     std::string_view Long, std::optional<std::string>& Value) {
  const std::string& argument = Arguments[Index];
  std::optional<std::string> found;
  const std::string longPrefix = "--" + std::string(Long);
  // A long option does not match here by its first letter, since its second character is a dash.
  // "-eabc" gives "abc", and "-e=abc" gives "=abc".
  if (Short != '\0' && argument.size() >= 2 && argument[0] == '-' && argument[1] == Short) {
    if (argument.size() > 2) {
      found = argument.substr(2);
    } else if (Index + 1 < Arguments.size()) {
      // The next argument is taken whatever it looks like, so "-e -f" stores "-f" as the value.
      found = Arguments[++Index];
    } else {
      throw UsageError("option -" + std::string(1, Short) + " needs a value");
    }
  } else if (argument == longPrefix) {
    if (Index + 1 >= Arguments.size()) throw UsageError("option " + longPrefix + " needs a value");
    found = Arguments[++Index];
  } else if (argument.compare(0, longPrefix.size() + 1, longPrefix + "=") == 0) {
    found = argument.substr(longPrefix.size() + 1);
  } else {
    return false;
  }
  // Tests for presence, not content: an empty value given earlier also makes the second one an
  // error.
  if (Value) {
    throw UsageError("option " + longPrefix +
                     (Short != '\0' ? " (-" + std::string(1, Short) + ")" : std::string()) +
                     " given twice");
  }
  Value = std::move(found);
  return true;
}

bool TakeCommonOption(const std::vector<std::string>& Arguments, std::size_t& Index,
                      CommandLine::CommonOptions& Options) {
  const std::string& argument = Arguments[Index];
  if (argument == "-h" || argument == "--help") {
    Options.Help = true;
    return true;
  }
  if (argument == "--version") {
    Options.Version = true;
    return true;
  }
  if (argument == "--list-presets") {
    Options.ListPresets = true;
    return true;
  }
  // --then PRESET, as often as wanted: each a preset of its own, so that no value is given twice.
  std::optional<std::string> then;
  if (TakeOptionValue(Arguments, Index, '\0', "then", then)) {
    Options.Then.push_back(std::move(*then));
    return true;
  }
  // The chain stops at the first match, which matters because that call may have moved Index on to
  // the value.
  return TakeOptionValue(Arguments, Index, 'e', "expression", Options.Expression) ||
         TakeOptionValue(Arguments, Index, 'f', "file", Options.ExpressionFile) ||
         TakeOptionValue(Arguments, Index, 'r', "replace", Options.Template) ||
         TakeOptionValue(Arguments, Index, '\0', "preset", Options.Preset);
}

}  // namespace CommandLine
