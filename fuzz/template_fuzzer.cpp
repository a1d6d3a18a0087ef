// Any template against fixed matches: the object's ExpandReplacement must give exactly what the
// reference expansion gives, and must leave the match as it was.
//
// Input: byte 0 picks the match, the code page and whether "#" and "@" make references; the
// rest is the template. In that mode "#" and the byte after it become a braced reference with a
// width ("${episode:02}", "${3:0999}", "${nope:0}", "${1:"), to a name or group of the match or
// to neither, with a width whole or broken, so that the form is met far more often than bytes
// alone would spell it. "@" and the byte after it become a named reference, "\g<episode>" (or
// "\g<nope>"), so that a reference follows a width ("#x@y") as often as bytes meet: a width
// must never carry over to it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "Platform/CodePage.h"
#include "TemplateFixtures.h"

using namespace KelmoReference;

namespace {

// What follows the name or number: widths, broken widths and no width at all.
const char* const kWidths[16] = {":01}", ":02}",  ":03}",  ":010}", ":0999}",
                                 ":0",   ":00}",  ":0}",   ":",     ":02",
                                 ":2}",  ":05x}", ":001}", "}",     ":099999999999999999999}",
                                 ":02}}"};

// A name of the match picked by Pick (0 to 15), "nope" for 15, else nothing.
std::string NameOf(const TFixture& F, std::size_t Pick) {
  if (Pick < F.Match.Names.size())
    return std::next(F.Match.Names.begin(), static_cast<long>(Pick))->first;
  return Pick == 15 ? "nope" : std::string();
}

std::string WidthReference(const TFixture& F, unsigned char B) {
  const std::size_t pick = B >> 4;
  std::string target = NameOf(F, pick);
  if (target.empty()) target = std::to_string(pick % static_cast<std::size_t>(F.Match.Count() + 2));
  return "${" + target + kWidths[B & 15];
}

// "\g<NAME>", to a name of the match or to none; a broken form when the byte's low bit is set.
std::string NamedReference(const TFixture& F, unsigned char B) {
  std::string name = NameOf(F, B >> 4);
  if (name.empty()) name = "nope";
  return (B & 1) != 0 ? "\\g<" + name : "\\g<" + name + ">";
}

std::string WithWidths(const TFixture& F, const std::string& Raw) {
  std::string out;
  for (std::size_t k = 0; k < Raw.size(); ++k) {
    if (Raw[k] == '#' && k + 1 < Raw.size()) {
      out += WidthReference(F, static_cast<unsigned char>(Raw[k + 1]));
      ++k;
    } else if (Raw[k] == '@' && k + 1 < Raw.size()) {
      out += NamedReference(F, static_cast<unsigned char>(Raw[k + 1]));
      ++k;
    } else {
      out += Raw[k];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  static const int CodePages[] = {1252, 1251, 932};
  auto& fixtures = TemplateFixtures();
  const TFixture& f = fixtures[Data[0] % fixtures.size()];
  const int codePage = CodePages[(Data[0] / fixtures.size()) % 3];
  const bool widths = (Data[0] / (3 * fixtures.size())) % 2 == 1;
  if (Platform::AnsiCodePage() != codePage) Platform::SetAnsiCodePage(codePage);

  const std::string raw(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const std::string tmpl = widths ? WithWidths(f, raw) : raw;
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
