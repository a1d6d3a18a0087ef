/*
 * Carries out the preset commands and turns their outcome into an exit status. Listing and
 * checking collect their output in one string and write it at the end, with descriptions and test
 * values converted to the locale's charset. A preset that cannot be read is reported through
 * PrintError and the work goes on with the others, but the command still ends with kExitTrouble.
 */
#include "tools/commandline/PresetCommands.h"

#include <cstdio>
#include <optional>

#include "Platform/Stack.h"
#include "Tester/ExpressionFile.h"
#include "Tester/PresetRun.h"
#include "tools/commandline/Charset.h"
#include "tools/commandline/ProgramFrame.h"

namespace CommandLine {

namespace {

// Kept apart from kExitTrouble, so that a script can tell a failed test from a check that could
// not be carried out in full.
constexpr int kExitTestFailed = 1;

const char* OriginName(Presets::Origin From) {
  switch (From) {
    case Presets::Origin::User:
      return "user";
    case Presets::Origin::Shipped:
      return "shipped";
    // Leaves the switch for the return below, which also covers a value outside the enumerators.
    case Presets::Origin::File:
      break;
  }
  return "file";
}

// Only 1 takes the singular: "0 tests", "1 test", "2 tests".
std::string Count(std::size_t N, const char* One, const char* Many) {
  return std::to_string(N) + " " + (N == 1 ? One : Many);
}

// Text on standard output; false when it could not be written.
bool Print(const std::string& Text) {
  // Standard output may be buffered, so an error such as a full disk can first show at the flush.
  // A short write skips the flush and fails at once.
  return std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace

Presets::Library LoadPresets() {
  return Presets::Load(Presets::ShippedFolders(ExpressionFile::ProgramFolder()));
}

int ListPresets(const Program& TheProgram) {
  LocaleCharset charset(LocaleCharset::DetectName());
  const Presets::Library library = LoadPresets();
  std::string text;
  for (const Presets::Preset& preset : library.Presets) {
    text += preset.Name + "\t" + OriginName(preset.From) + "\t" +
            Count(preset.Tests.size(), "test", "tests") + "\t";
    // Escaping keeps tabs and line ends in a description from breaking the line or adding a
    // column.
    charset.AppendField(preset.Description, text);
    text += "\n";
  }
  int status = kExitOk;
  if (!Print(text)) {
    TheProgram.PrintError("cannot write the list of presets to standard output");
    status = kExitTrouble;
  }
  // Problems come after the list, so the presets that did load are shown even when the status ends
  // as kExitTrouble.
  for (const Presets::Error& problem : library.Problems) {
    TheProgram.PrintError(problem.what());
    status = kExitTrouble;
  }
  return status;
}

int CheckPresets(const Program& TheProgram, const std::vector<std::string>& NamesOrFiles) {
  LocaleCharset charset(LocaleCharset::DetectName());
  const Presets::Library library = LoadPresets();
  std::vector<Presets::Preset> presets;
  bool trouble = false;
  // The library's problems count only when everything is checked. With names given, an unrelated
  // unreadable file does not change the status.
  if (NamesOrFiles.empty()) {
    presets = library.Presets;
    for (const Presets::Error& problem : library.Problems) {
      TheProgram.PrintError(problem.what());
      trouble = true;
    }
  }
  for (const std::string& nameOrFile : NamesOrFiles) {
    try {
      // A name that cannot be resolved is noted and skipped, and the remaining ones are still
      // checked.
      presets.push_back(Presets::Resolve(nameOrFile, library));
    } catch (const Presets::Error& e) {
      TheProgram.PrintError(e.what());
      trouble = true;
    }
  }

  std::string text;
  std::size_t tests = 0;
  std::size_t failed = 0;
  // Searches recurse on the machine stack.
  Platform::RunWithStack(Platform::EngineStackSize, [&] {
    for (const Presets::Preset& preset : presets) {
      const std::vector<Presets::TestResult> results = Presets::CheckTests(preset, library);
      for (std::size_t i = 0; i < results.size(); ++i) {
        ++tests;
        if (results[i].Passed()) continue;
        ++failed;
        text += preset.Name + ": FAIL ";
        // The results are matched to the preset's tests by position, so CheckTests has to keep
        // their order.
        charset.AppendField(preset.Tests[i].Name, text);
        text += "\n";
        for (const Presets::Difference& difference : results[i].Differences) {
          text += "  " + difference.What + ": expected ";
          charset.AppendField(difference.Expected, text);
          text += ", got ";
          charset.AppendField(difference.Got, text);
          text += "\n";
        }
      }
    }
  });
  // With 3 presets, 10 tests and 1 failure this reads "3 presets, 10 tests: 9 pass, 1 fails".
  // failed never exceeds tests, so the subtraction cannot wrap.
  text += Count(presets.size(), "preset", "presets") + ", " + Count(tests, "test", "tests") + ": " +
          std::to_string(tests - failed) + " pass, " + std::to_string(failed) +
          (failed == 1 ? " fails" : " fail") + "\n";
  if (!Print(text)) {
    TheProgram.PrintError("cannot write the check to standard output");
    return kExitTrouble;
  }
  // Trouble outranks a failed test, because the check was then incomplete. Without trouble,
  // presets that have no tests at all count as passed.
  if (trouble) return kExitTrouble;
  return failed == 0 ? kExitOk : kExitTestFailed;
}

int RestorePreset(const Program& TheProgram, const std::string& Name) {
  std::string removed;
  try {
    removed =
        Presets::RestoreShipped(Name, Presets::ShippedFolders(ExpressionFile::ProgramFolder()));
  } catch (const Presets::Error& e) {
    TheProgram.PrintError(e.what());
    return kExitTrouble;
  }
  // The user's file is already gone at this point, so a failed write gives kExitTrouble although
  // the restore itself took place.
  if (!Print("removed " + removed + ": the shipped preset " + Name + " is used again\n")) {
    TheProgram.PrintError("cannot write to standard output");
    return kExitTrouble;
  }
  return kExitOk;
}

}  // namespace CommandLine
