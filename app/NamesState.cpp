#include "app/NamesState.h"

#include <string_view>

#include "app/WindowPlacement.h"

namespace {

// More than any state file holds: a name, a path and a few words.
constexpr std::size_t MostStateBytes = 16384;

// A value that a line can hold: one line of it, and something.
bool OneLine(const std::string& Value) {
  return !Value.empty() && Value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::string NamesStateText(const TNamesState& State) {
  std::string text;
  // A name or path that does not fit on a line is not kept: a later session opens without it.
  if (OneLine(State.Preset)) text += "preset " + State.Preset + '\n';
  text += State.Companions ? "companions yes\n" : "companions no\n";
  if (OneLine(State.Folder)) text += "folder " + State.Folder + '\n';
  return text;
}

std::optional<TNamesState> ParseNamesState(const std::string& Text) {
  TNamesState state;
  bool preset = false, companions = false, folder = false;
  std::string_view rest(Text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // A line break written by hand as CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 == line.size()) return std::nullopt;
    const std::string_view word = line.substr(0, space), value = line.substr(space + 1);
    if (word == "preset" && !preset) {
      preset = true;
      state.Preset = std::string(value);
    } else if (word == "companions" && !companions && (value == "yes" || value == "no")) {
      companions = true;
      state.Companions = value == "yes";
    } else if (word == "folder" && !folder) {
      folder = true;
      state.Folder = std::string(value);
    } else {
      return std::nullopt;
    }
  }
  return state;
}

std::optional<TNamesState> ReadNamesState() {
  const std::optional<std::string> text = ReadStateFile(NamesStateFile, MostStateBytes);
  return text ? ParseNamesState(*text) : std::nullopt;
}

void SaveNamesState(const TNamesState& State) {
  SaveStateFile(NamesStateFile, NamesStateText(State));
}
