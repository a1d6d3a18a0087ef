#pragma once

// What the Names window keeps between sessions besides its place: the chosen preset, whether
// "Companion files follow" is checked, and the folder its dialogs opened last. The state file is
// kept beside the place file and under its rules (app/WindowPlacement.h): read only when it is a
// regular file of the user's own, not a link, written as a new file that takes the name's place,
// and passed over without a word when it is damaged.
//
// The file is text, one line for each thing kept, a word and its value:
//   preset NAME        (no line without a preset)
//   companions yes     (or no)
//   folder PATH        (no line before a dialog has been used)
// A line of another word, a value that is not one of these, or a word said twice makes the
// whole file damaged.

#include <optional>
#include <string>

struct TNamesState {
  std::string Preset;  // the preset's name; empty for "(none)"
  bool Companions = false;
  std::string Folder;  // the dialogs' folder, as the file system spells it; empty for none
};

// The file's name in the user's state folder.
inline constexpr char NamesStateFile[] = "names-state.txt";

std::string NamesStateText(const TNamesState& State);
// The state in such a text; nothing when the text is damaged.
std::optional<TNamesState> ParseNamesState(const std::string& Text);

// The state kept by an earlier session; nothing when there is none or its file is passed over.
std::optional<TNamesState> ReadNamesState();
void SaveNamesState(const TNamesState& State);
