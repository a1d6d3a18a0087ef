// The starter set that the package ships (presets/ at the top of the source tree): every preset
// loads and passes its own tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/AnsiConversion.h"
#include "Platform/CodePage.h"
#include "Platform/Stack.h"
#include "Tester/PresetRun.h"
#include "Tester/Presets.h"

namespace {

// The starter set as a library, read under the code page in force.
Presets::Library StarterSet() {
  Presets::Library library;
  for (const auto& entry : std::filesystem::directory_iterator(KELMO_PRESETS_SOURCE)) {
    if (entry.path().extension() != Presets::FileSuffix) continue;
    try {
      library.Presets.push_back(
          Presets::ReadFile(entry.path().string(), Presets::Origin::Shipped, true));
    } catch (const Presets::Error& e) {
      library.Problems.push_back(e);
    }
  }
  return library;
}

TEST(StarterPresets, EveryShippedPresetPassesItsOwnTests) {
  // The starter set's texts are ASCII and Latin-1; the Western code page holds them.
  const int before = Platform::AnsiCodePage();
  ASSERT_TRUE(Platform::SetAnsiCodePage(1252));
  const Presets::Library library = StarterSet();
  for (const Presets::Error& e : library.Problems) ADD_FAILURE() << e.what();
  for (const Presets::Preset& preset : library.Presets) {
    const std::string& path = preset.Path;
    EXPECT_FALSE(preset.Description.empty()) << path;
    EXPECT_FALSE(preset.Tests.empty()) << path << " has no tests";
    Platform::RunWithStack(Platform::EngineStackSize, [&] {
      const std::vector<Presets::TestResult> results = Presets::CheckTests(preset, library);
      for (std::size_t i = 0; i < results.size(); ++i)
        for (const Presets::Difference& d : results[i].Differences)
          ADD_FAILURE() << preset.Name << ": " << preset.Tests[i].Name << " (line "
                        << preset.Tests[i].Line << "): " << d.What << ": expected " << d.Expected
                        << ", got " << d.Got;
    });
  }
  EXPECT_NE(library.Presets.size(), 0u) << "no presets in " << KELMO_PRESETS_SOURCE;
  Platform::SetAnsiCodePage(before);
}

// A shipped preset saved as the user's own (a test kept, the expression changed) keeps every
// comment line of its file, in order.
TEST(StarterPresets, SavingAShippedPresetKeepsItsComments) {
  const int before = Platform::AnsiCodePage();
  ASSERT_TRUE(Platform::SetAnsiCodePage(1252));
  const auto commentsOf = [](const std::string& Text) {
    std::vector<std::string> comments;
    std::istringstream lines(Text);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line[first] == '#') comments.push_back(line.substr(first));
    }
    return comments;
  };
  for (const auto& entry : std::filesystem::directory_iterator(KELMO_PRESETS_SOURCE)) {
    if (entry.path().extension() != Presets::FileSuffix) continue;
    std::ifstream file(entry.path());
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const Presets::Preset preset = Presets::Parse(text, entry.path().string());
    EXPECT_FALSE(commentsOf(text).empty()) << entry.path();
    EXPECT_EQ(commentsOf(Presets::Format(preset)), commentsOf(text)) << entry.path();
  }
  Platform::SetAnsiCodePage(before);
}

// A preset leaves its own work as it is: each new name of its tests, given to it again, keeps
// that name (or does not match). A library renamed once and opened again offers nothing more to
// rename, and never takes a tag such as "forced" or a subtitle's language off a clean name.
TEST(StarterPresets, EveryShippedPresetLeavesItsOwnNewNamesAsTheyAre) {
  const int before = Platform::AnsiCodePage();
  ASSERT_TRUE(Platform::SetAnsiCodePage(1252));
  const Presets::Library library = StarterSet();
  for (const Presets::Preset& preset : library.Presets) {
    Platform::RunWithStack(Platform::EngineStackSize, [&] {
      const Presets::Runner runner(preset, library);
      for (const Presets::Test& test : preset.Tests) {
        if (!test.NewName || *test.NewName == test.Name) continue;
        const Presets::Evaluation again = runner.Evaluate(*test.NewName);
        if (again.Outcome.Result == Tester::Verdict::Matched)
          EXPECT_EQ(again.Outcome.Rewritten, *test.NewName)
              << preset.Name << ": " << test.Name << " gives " << *test.NewName
              << ", which it renames again";
        else
          EXPECT_EQ(again.Outcome.Result, Tester::Verdict::NoMatch) << again.Outcome.Reason;
      }
    });
  }
  Platform::SetAnsiCodePage(before);
}

// Names in Cyrillic, under the Cyrillic code page (1251), through the shipped presets: the
// starter set's own tests are in the Western code page, so these live here.
TEST(StarterPresets, CyrillicNamesComeOutRightUnderTheCyrillicCodePage) {
  const int before = Platform::AnsiCodePage();
  ASSERT_TRUE(Platform::SetAnsiCodePage(1251));
  const Presets::Library library = StarterSet();
  for (const Presets::Error& e : library.Problems) ADD_FAILURE() << e.what();
  struct Row {
    const char* preset;
    std::string name;     // UTF-8
    std::string newName;  // UTF-8; empty: no match
  };
  // "Брат" (Brother), "Иван Васильевич" and "Кухня" (Kitchen), "Пилот" (Pilot), in UTF-8.
  const std::string brat = "\xD0\x91\xD1\x80\xD0\xB0\xD1\x82";
  const std::string ivan = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";
  const std::string kukhnya = "\xD0\x9A\xD1\x83\xD1\x85\xD0\xBD\xD1\x8F";
  const std::string pilot = "\xD0\x9F\xD0\xB8\xD0\xBB\xD0\xBE\xD1\x82";
  const Row rows[] = {
      {"films", brat + ".1997.1080p.WEB-DL.x264-GRP.mkv", brat + " (1997).mkv"},
      {"films", brat + ".1997.1080p.WEB-DL.x264-GRP.en.srt", brat + " (1997).en.srt"},
      {"films", ivan + "." + brat + ".2000.mkv", ivan + " " + brat + " (2000).mkv"},
      {"film", brat + ".1997.1080p.mkv", brat + " (1997).mkv"},
      {"episodes", kukhnya + ".S01E07." + pilot + ".720p.WEB.mkv",
       kukhnya + " - S01E07 - " + pilot + ".mkv"},
      {"episodes", kukhnya + ".s01e08.mkv", kukhnya + " - S01E08.mkv"},
      {"films", kukhnya + ".mkv", ""},
  };
  for (const Row& row : rows) {
    const Presets::Preset* preset = library.Find(row.preset);
    if (preset == nullptr) {
      ADD_FAILURE() << "no preset " << row.preset;
      continue;
    }
    Platform::RunWithStack(Platform::EngineStackSize, [&] {
      const Presets::Runner runner(*preset, library);
      const Presets::Evaluation got = runner.Evaluate(Platform::Utf8ToAnsi(row.name));
      if (row.newName.empty()) {
        EXPECT_EQ(got.Outcome.Result, Tester::Verdict::NoMatch) << row.name;
      } else {
        EXPECT_EQ(got.Outcome.Result, Tester::Verdict::Matched) << row.name << got.Outcome.Reason;
        EXPECT_EQ(Platform::AnsiToUtf8(got.Outcome.Rewritten), row.newName) << row.name;
      }
    });
  }
  Platform::SetAnsiCodePage(before);
}

}  // namespace
