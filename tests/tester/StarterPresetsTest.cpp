// The starter set that the package ships (presets/ at the top of the source tree): every preset
// loads and passes its own tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"
#include "Platform/Stack.h"
#include "Tester/Presets.h"

namespace {

TEST(StarterPresets, EveryShippedPresetPassesItsOwnTests) {
  // The starter set's texts are ASCII and Latin-1; the Western code page holds them.
  const int before = Platform::AnsiCodePage();
  ASSERT_TRUE(Platform::SetAnsiCodePage(1252));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KELMO_PRESETS_SOURCE)) {
    if (entry.path().extension() != Presets::FileSuffix) continue;
    ++files;
    const std::string path = entry.path().string();
    Presets::Preset preset;
    try {
      preset = Presets::ReadFile(path, Presets::Origin::Shipped, true);
    } catch (const Presets::Error& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_FALSE(preset.Description.empty()) << path;
    EXPECT_FALSE(preset.Tests.empty()) << path << " has no tests";
    Platform::RunWithStack(Platform::EngineStackSize, [&] {
      TDuzeZavId re(nullptr);
      const std::vector<Presets::TestResult> results = Presets::CheckTests(re, preset);
      for (std::size_t i = 0; i < results.size(); ++i)
        for (const Presets::Difference& d : results[i].Differences)
          ADD_FAILURE() << preset.Name << ": " << preset.Tests[i].Name << " (line "
                        << preset.Tests[i].Line << "): " << d.What << ": expected " << d.Expected
                        << ", got " << d.Got;
    });
  }
  EXPECT_NE(files, 0) << "no presets in " << KELMO_PRESETS_SOURCE;
  Platform::SetAnsiCodePage(before);
}

}  // namespace
