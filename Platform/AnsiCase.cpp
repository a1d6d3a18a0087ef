#include "Platform/AnsiCase.h"

#include <cstdint>

#include "Platform/CodePageTables.h"

namespace Platform {
namespace {

using namespace CodePageTables;

void MapCase(char* Text, std::size_t Length, bool Upper) {
  if (Length == 0) return;
  const int index = CurrentIndex();
  Tables& t = TablesAt(index);
  const unsigned char* table = Upper ? t.Upper : t.Lower;
  auto* p = reinterpret_cast<unsigned char*>(Text);
  if (!t.DoubleByte) {
    for (std::size_t i = 0; i < Length; ++i) p[i] = table[p[i]];
    return;
  }
  const PairMap& pairs = CasePairs(t, Upper);
  for (std::size_t i = 0; i < Length;) {
    if (!t.Lead[p[i]]) {
      p[i] = table[p[i]];
      ++i;
    } else if (i + 1 < Length) {
      // A lead byte and its trail byte are one character, even when the pair is not a valid
      // one: the trail byte is never mapped on its own.
      const uint16_t mapped = pairs.Get(p[i], p[i + 1]);
      if (mapped != 0) {
        p[i] = static_cast<unsigned char>(mapped >> 8);
        p[i + 1] = static_cast<unsigned char>(mapped & 0xFF);
      }
      i += 2;
    } else {
      ++i;  // a lead byte that ends the run
    }
  }
}

}  // namespace

void AnsiUpperInPlace(char* Text, std::size_t Length) {
  MapCase(Text, Length, true);
}

void AnsiLowerInPlace(char* Text, std::size_t Length) {
  MapCase(Text, Length, false);
}

std::string AnsiUpperCase(std::string_view Text) {
  std::string copy(Text);
  AnsiUpperInPlace(copy.data(), copy.size());
  return copy;
}

std::string AnsiLowerCase(std::string_view Text) {
  std::string copy(Text);
  AnsiLowerInPlace(copy.data(), copy.size());
  return copy;
}

}  // namespace Platform
