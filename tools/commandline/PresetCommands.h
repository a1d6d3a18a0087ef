#pragma once

// What the command-line programs do with presets (Tester/Presets): the library of the running
// program, --preset's preset, --list-presets, and kelmo-regex-batch's --check and --restore-preset.
//
//   const Presets::Library library = CommandLine::LoadPresets();
//   const Presets::Preset preset = Presets::Resolve(*Options.Preset, library);

#include <string>
#include <vector>

#include "Tester/Presets.h"

namespace CommandLine {
class LocaleCharset;
}

namespace CommandLine {

class Program;

// The user's presets and the shipped ones that the running program finds from its own folder.
Presets::Library LoadPresets();

// --list-presets: one line a preset on standard output, NAME <tab> user|shipped <tab> N tests
// <tab> DESCRIPTION; each file that could not be read on standard error. Exit status 0, or 2
// when a file could not be read or the output could not be written.
int ListPresets(const Program& TheProgram);

// --check [NAME|FILE ...]: the tests of the named presets, or of every preset when none is
// named. Each failing test on standard output with what it expected and what it got, then the
// summary ("N presets, T tests: P pass, F fail"). Exit status 0 when all pass, 1 when a test
// fails, 2 when a preset could not be read (or the output could not be written).
int CheckPresets(const Program& TheProgram, const std::vector<std::string>& NamesOrFiles);

// --restore-preset NAME: puts the shipped preset NAME back by removing the user's own of that
// name (Presets::RestoreShipped), and says on standard output which file it removed. Exit
// status 0, or 2 when there is nothing to put back or the file could not be removed.
int RestorePreset(const Program& TheProgram, const std::string& Name);

}  // namespace CommandLine
