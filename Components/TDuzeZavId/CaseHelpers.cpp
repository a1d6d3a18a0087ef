/*
 * Both conversions lower the whole text first and then raise single bytes in place, so capitals
 * inside a word are lost: McDONALD becomes Mcdonald.
 */
#include "Components/TDuzeZavId/CaseHelpers.h"

#include "Platform/CodePage.h"

const std::bitset<256> WordSeparators = [] {
  std::bitset<256> set;
  for (int c = 0; c <= 32; ++c) set.set(c);
  for (int c = 33; c <= 38; ++c) set.set(c);
  // 39, the apostrophe, is left out, so don't stays one word and becomes Don't.
  for (int c = 40; c <= 46; ++c) set.set(c);
  for (unsigned char c : {'<', '?', '[', '{'}) set.set(c);
  set.set(0xB7);
  return set;
}();

std::string FirstCapital(const std::string& S) {
  if (S.empty()) return std::string();
  std::string result = Platform::AnsiLowerCase(S);
  Platform::AnsiUpperInPlace(&result[0], 1);
  return result;
}

std::string InitialCapitals(const std::string& S) {
  std::string result = Platform::AnsiLowerCase(S);
  const bool farEast = Platform::SysLocaleFarEast();
  bool wordStart = true;
  std::size_t i = 0;
  while (i < result.size()) {
    unsigned char c = static_cast<unsigned char>(result[i]);
    if (farEast && Platform::IsLeadByte(c)) {
      i += 2;  // a double-byte character neither starts nor ends a word
      continue;
    }
    if (WordSeparators.test(c)) {
      wordStart = true;
    } else if (wordStart && c != '\'') {
      // Apostrophes leave wordStart set, so 'tis gives 'Tis; a digit uses it up, so 3d stays 3d.
      Platform::AnsiUpperInPlace(&result[i], 1);
      wordStart = false;
    }
    ++i;
  }
  return result;
}
