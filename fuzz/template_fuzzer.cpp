// Any template against fixed matches: the object's ExpandReplacement must give exactly what the
// reference expansion gives, and must leave the match as it was.
//
// Input: byte 0 picks the match and the code page; the rest is the template.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/CodePage.h"
#include "TemplateFixtures.h"

using namespace KelmoReference;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  static const int CodePages[] = {1252, 1251, 932};
  auto& fixtures = TemplateFixtures();
  const TFixture& f = fixtures[Data[0] % fixtures.size()];
  const int codePage = CodePages[(Data[0] / fixtures.size()) % 3];
  if (Platform::AnsiCodePage() != codePage) Platform::SetAnsiCodePage(codePage);

  const std::string tmpl(reinterpret_cast<const char*>(Data + 1), Size - 1);
  f.Re->SetReplacement(tmpl);
  const std::string got = f.Re->ExpandReplacement();
  const std::string want = Expand(tmpl, f.Match);
  if (got != want) {
    std::fprintf(stderr,
                 "expansion differs (match \"%s\", code page %d)\n template: %s\n object:   %s\n "
                 "reference: %s\n",
                 f.Name.c_str(), codePage, Visible(tmpl).c_str(), Visible(got).c_str(),
                 Visible(want).c_str());
    std::abort();
  }
  if (!f.Re->FoundMatch() || f.Re->Subject() != f.Match.Subject ||
      f.Re->MatchedOffset() != f.Match.Offset) {
    std::fprintf(stderr, "ExpandReplacement changed the object (match \"%s\")\n", f.Name.c_str());
    std::abort();
  }
  return 0;
}
