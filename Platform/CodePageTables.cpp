/*
 * Builds the byte, encoding and case tables of a code page by asking ICU about one character at a
 * time. TablesAt runs the builder once for each index and then returns the same object, while
 * CasePairs adds the double-byte case pairs only when they are first wanted. The helpers use
 * converters that stop at anything they cannot map, which lets them tell a real mapping from a
 * substitute. When a converter does not open, Latin-1 tables take the place of the page's own.
 */
#include "Platform/CodePageTables.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <memory>

#include "Platform/IcuConverter.h"

namespace Platform::CodePageTables {
namespace {

// A converter that reports every unmapped or illegal sequence as an error instead of
// substituting; with Fallback, from-Unicode also uses ICU's best-fit mappings.
IcuConverterPtr OpenStrict(const char* Name, bool Fallback) {
  UErrorCode status = U_ZERO_ERROR;
  IcuConverterPtr cnv(ucnv_open(Name, &status));
  if (U_FAILURE(status)) return nullptr;
  // ICU's default callbacks write a substitute and report success. With the STOP callbacks the
  // failure stays in the status, which DecodeOne and EncodeOne rely on.
  ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFallback(cnv.get(), Fallback);
  if (U_FAILURE(status)) return nullptr;
  return cnv;
}

// Decodes Bytes as exactly one character; -1 when they are not one.
UChar32 DecodeOne(UConverter* Strict, const char* Bytes, std::size_t Count) {
  // Drops any state that an earlier failed call left in the shared converter.
  ucnv_reset(Strict);
  UChar buffer[4];
  UChar* target = buffer;
  const char* source = Bytes;
  UErrorCode status = U_ZERO_ERROR;
  // The flush argument (true) says that no more input follows, so a lead byte on its own is an
  // error instead of being held back for its trail byte.
  ucnv_toUnicode(Strict, &target, buffer + 4, &source, Bytes + Count, nullptr, true, &status);
  if (U_FAILURE(status) || source != Bytes + Count) return -1;
  const int32_t length = static_cast<int32_t>(target - buffer);
  if (length == 0) return -1;
  int32_t i = 0;
  UChar32 c;
  U16_NEXT(buffer, i, length, c);
  // Bytes that decode to more than one code point leave i short of length and are refused.
  return i == length ? c : -1;
}

// Encodes one character; the number of bytes written to Out, 0 when the converter has no mapping.
std::size_t EncodeOne(UConverter* Strict, UChar32 c, char (&Out)[8]) {
  UChar buffer[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(buffer, length, c);
  ucnv_reset(Strict);
  char* target = Out;
  const UChar* source = buffer;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUnicode(Strict, &target, Out + sizeof(Out), &source, buffer + length, nullptr, true,
                   &status);
  if (U_FAILURE(status)) return 0;
  return static_cast<std::size_t>(target - Out);
}

// Encodes one character only when it decodes back to the same character: the byte count, else 0.
std::size_t EncodeRoundTrip(UConverter* Strict, UChar32 c, char (&Out)[8]) {
  // Refuses one-way mappings. Without the decoding step, a case change could yield bytes that read
  // back as a different character.
  const std::size_t count = EncodeOne(Strict, c, Out);
  if (count == 0 || DecodeOne(Strict, Out, count) != c) return 0;
  return count;
}

// Runs last in each builder, so that the 26 ASCII pairs hold whatever the converter gave: 'a'
// (0x61) and 'A' (0x41) map to each other.
void ForceAsciiCase(Tables& t) {
  for (int c = 'a'; c <= 'z'; ++c) {
    t.Upper[c] = static_cast<unsigned char>(c - 'a' + 'A');
    t.Lower[c - 'a' + 'A'] = static_cast<unsigned char>(c);
  }
}

// Latin-1 stand-in for a converter that does not open (ICU data missing): still lossless.
void BuildLatin1(Tables& t) {
  // One entry for each possible UTF-16 unit, so a unit can be used as the index without a range
  // check.
  t.Encode.assign(0x10000, static_cast<unsigned char>('?'));
  for (int b = 0; b < 256; ++b) {
    t.Decode[b] = static_cast<char16_t>(b);
    t.Assigned[b] = true;
    t.Encode[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b);
    t.Upper[b] = t.Lower[b] = static_cast<unsigned char>(b);
  }
  ForceAsciiCase(t);
}

void BuildSingleByte(Tables& t, UConverter* Strict, UConverter* BestFit) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const UChar32 c = DecodeOne(Strict, &byte, 1);
    t.Assigned[b] = c >= 0 && c <= 0xFFFF;
    // A byte 0x81 without a character of its own would be stored as U+0081.
    t.Decode[b] = static_cast<char16_t>(t.Assigned[b] ? c : b);
  }

  // Best-fit mappings first, then every byte's own character on top, so that decoding and
  // encoding are exact inverses for all 256 bytes.
  t.Encode.assign(0x10000, static_cast<unsigned char>('?'));
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
  // The set names the characters that the converter can encode, so only these are tried. If the
  // call fails, the bytes' own characters are still entered below.
  ucnv_getUnicodeSet(BestFit, set, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
  if (U_SUCCESS(status)) {
    const int32_t ranges = uset_getItemCount(set);
    for (int32_t r = 0; r < ranges; ++r) {
      UChar32 start = 0, end = 0;
      UErrorCode itemStatus = U_ZERO_ERROR;
      if (uset_getItem(set, r, &start, &end, nullptr, 0, &itemStatus) != 0) continue;  // string
      for (UChar32 c = start; c <= end && c <= 0xFFFF; ++c) {
        if (U16_IS_SURROGATE(c)) continue;
        char bytes[8];
        // 0x1A is ICU's own substitute byte, not a mapping.
        if (EncodeOne(BestFit, c, bytes) == 1 && (bytes[0] != 0x1A || c == 0x1A)) {
          t.Encode[static_cast<std::size_t>(c)] = static_cast<unsigned char>(bytes[0]);
        }
      }
    }
  }
  uset_close(set);
  for (int b = 0; b < 256; ++b) t.Encode[t.Decode[b]] = static_cast<unsigned char>(b);

  // Case mapping between assigned characters that the code page holds both cases of.
  for (int b = 0; b < 256; ++b) {
    t.Upper[b] = t.Lower[b] = static_cast<unsigned char>(b);
    if (!t.Assigned[b]) continue;
    const UChar32 c = t.Decode[b];
    // Needs the finished Encode table, whose answer may be '?' or a best-fit byte, so the answer
    // must decode back to the character asked for. In 1252, byte 0xFF (U+00FF) has the capital
    // U+0178 and becomes 0x9F; byte 0xB5 (U+00B5) has the capital U+039C, which the page lacks,
    // and stays 0xB5.
    const auto mapTo = [&](UChar32 other) -> unsigned char {
      if (other == c || other > 0xFFFF || U16_IS_SURROGATE(other))
        return static_cast<unsigned char>(b);
      const unsigned char e = t.Encode[static_cast<std::size_t>(other)];
      return (t.Assigned[e] && t.Decode[e] == other) ? e : static_cast<unsigned char>(b);
    };
    t.Upper[b] = mapTo(u_toupper(c));
    t.Lower[b] = mapTo(u_tolower(c));
  }
  ForceAsciiCase(t);
}

void BuildDoubleByte(Tables& t, UConverter* Strict) {
  UErrorCode status = U_ZERO_ERROR;
  UBool starters[256] = {};
  ucnv_getStarters(Strict, starters, &status);
  // Filled in a loop of its own because mapTo below may look up the Lead entry of a byte that the
  // second loop has not reached yet.
  for (int b = 0; b < 256; ++b) t.Lead[b] = U_SUCCESS(status) && starters[b];

  for (int b = 0; b < 256; ++b) {
    t.Upper[b] = t.Lower[b] = static_cast<unsigned char>(b);
    // A lead byte is only half a character, so it keeps the identity mapping.
    if (t.Lead[b]) continue;
    const char byte = static_cast<char>(b);
    const UChar32 c = DecodeOne(Strict, &byte, 1);
    if (c < 0) continue;
    const auto mapTo = [&](UChar32 other) -> unsigned char {
      char bytes[8];
      // A partner that takes two bytes is refused, so changing the case of a byte never changes
      // the length of the text.
      if (other == c || EncodeRoundTrip(Strict, other, bytes) != 1) {
        return static_cast<unsigned char>(b);
      }
      const auto e = static_cast<unsigned char>(bytes[0]);
      // A result marked as a lead byte would absorb the byte after it when the text is read again.
      return t.Lead[e] ? static_cast<unsigned char>(b) : e;
    };
    t.Upper[b] = mapTo(u_toupper(c));
    t.Lower[b] = mapTo(u_tolower(c));
  }
  ForceAsciiCase(t);
}

// The double-byte characters whose other case is again a double-byte character, found by
// decoding every lead/trail pair once.
void BuildPairs(Tables& t) {
  IcuConverterPtr strict = OpenStrict(t.ConverterName, false);
  // The maps then stay empty, which PairMap::Get reports as 0, no replacement.
  if (!strict) return;
  for (int lead = 0; lead < 256; ++lead) {
    if (!t.Lead[lead]) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const UChar32 c = DecodeOne(strict.get(), pair, 2);
      if (c < 0) continue;
      const auto add = [&](UChar32 other, PairMap& map) {
        char bytes[8];
        // Only partners of two bytes are kept, so a replacement fits in place. In 932 the
        // full-width A is 0x82 0x60 and its small letter 0x82 0x81, so LowerPairs holds 0x8281 for
        // the pair, lead byte in the high half.
        if (other != c && EncodeRoundTrip(strict.get(), other, bytes) == 2) {
          map.Set(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail),
                  static_cast<uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                        static_cast<unsigned char>(bytes[1])));
        }
      };
      add(u_toupper(c), t.UpperPairs);
      add(u_tolower(c), t.LowerPairs);
    }
  }
}

std::unique_ptr<Tables> BuildTables(const CodePageEntry& Entry) {
  auto t = std::make_unique<Tables>();
  t->ConverterName = Entry.ConverterName;
  IcuConverterPtr strict = OpenStrict(Entry.ConverterName, false);
  IcuConverterPtr bestFit = OpenStrict(Entry.ConverterName, true);
  // Both converters must open, even though only the single-byte builder uses bestFit.
  if (!strict || !bestFit) {
    BuildLatin1(*t);
    return t;
  }
  t->DoubleByte = ucnv_getMaxCharSize(strict.get()) > 1;
  if (t->DoubleByte) {
    BuildDoubleByte(*t, strict.get());
  } else {
    BuildSingleByte(*t, strict.get(), bestFit.get());
  }
  return t;
}

}  // namespace

int IndexOf(int CodePage) {
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    if (kCodePages[i].CodePage == CodePage) return static_cast<int>(i);
  }
  return -1;
}

Tables& TablesAt(int Index) {
  // A flag for each page lets threads that ask for different pages build them independently, while
  // those that ask for the same page wait for one build. Index must be a valid position in
  // kCodePages; the -1 of IndexOf must not be passed on.
  static std::once_flag once[kCodePageCount];
  static std::unique_ptr<Tables> tables[kCodePageCount];
  const auto i = static_cast<std::size_t>(Index);
  std::call_once(once[i], [i] { tables[i] = BuildTables(kCodePages[i]); });
  return *tables[i];
}

const PairMap& CasePairs(Tables& t, bool Upper) {
  // For a single-byte page no byte is marked as lead, so both maps come out empty.
  std::call_once(t.PairsOnce, [&t] { BuildPairs(t); });
  return Upper ? t.UpperPairs : t.LowerPairs;
}

}  // namespace Platform::CodePageTables
