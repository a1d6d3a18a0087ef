#include "Platform/CodePage.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {
namespace {

// The supported code pages and the ICU tables that hold them. The 125x names are ICU's canonical
// names for "windows-125x" (the alias alone is ambiguous in ICU's alias table); 932 is ICU's
// "windows-31j".
struct CodePageEntry {
  int CodePage;
  const char* ConverterName;
};

constexpr CodePageEntry kCodePages[] = {
    {874, "windows-874-2000"},    {932, "ibm-943_P15A-2003"},   {936, "windows-936-2000"},
    {949, "windows-949-2000"},    {950, "windows-950-2000"},    {1250, "ibm-5346_P100-1998"},
    {1251, "ibm-5347_P100-1998"}, {1252, "ibm-5348_P100-1997"}, {1253, "ibm-5349_P100-1998"},
    {1254, "ibm-5350_P100-1998"}, {1255, "ibm-9447_P100-2002"}, {1256, "ibm-9448_X100-2005"},
    {1257, "ibm-9449_P100-2002"}, {1258, "ibm-5354_P100-1998"},
};
constexpr std::size_t kCodePageCount = sizeof(kCodePages) / sizeof(kCodePages[0]);

int IndexOf(int CodePage) {
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    if (kCodePages[i].CodePage == CodePage) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Locale names

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

struct LanguageEntry {
  const char* Language;
  int CodePage;
};

// Languages whose code page does not depend on the territory; "sr" and "zh" are handled apart.
constexpr LanguageEntry kLanguages[] = {
    {"cs", 1250}, {"hu", 1250}, {"pl", 1250}, {"ro", 1250}, {"hr", 1250}, {"sk", 1250},
    {"sl", 1250}, {"sq", 1250}, {"bs", 1250}, {"ru", 1251}, {"uk", 1251}, {"be", 1251},
    {"bg", 1251}, {"mk", 1251}, {"kk", 1251}, {"ky", 1251}, {"mn", 1251}, {"tt", 1251},
    {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"iw", 1255}, {"ar", 1256},
    {"fa", 1256}, {"ur", 1256}, {"et", 1257}, {"lv", 1257}, {"lt", 1257}, {"vi", 1258},
    {"th", 874},  {"ja", 932},  {"ko", 949},
};

// ---------------------------------------------------------------------------------------------
// ICU helpers

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that reports every unmapped or illegal sequence as an error instead of
// substituting; with Fallback, from-Unicode also uses ICU's best-fit mappings.
ConverterPtr OpenStrict(const char* Name, bool Fallback) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(Name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFallback(cnv.get(), Fallback);
  if (U_FAILURE(status)) return nullptr;
  return cnv;
}

// Decodes Bytes as exactly one character; -1 when they are not one.
UChar32 DecodeOne(UConverter* Strict, const char* Bytes, std::size_t Count) {
  ucnv_reset(Strict);
  UChar buffer[4];
  UChar* target = buffer;
  const char* source = Bytes;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(Strict, &target, buffer + 4, &source, Bytes + Count, nullptr, true, &status);
  if (U_FAILURE(status) || source != Bytes + Count) return -1;
  const int32_t length = static_cast<int32_t>(target - buffer);
  if (length == 0) return -1;
  int32_t i = 0;
  UChar32 c;
  U16_NEXT(buffer, i, length, c);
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
  const std::size_t count = EncodeOne(Strict, c, Out);
  if (count == 0 || DecodeOne(Strict, Out, count) != c) return 0;
  return count;
}

// Writes "?" for every byte sequence that does not decode, whatever the reason.
void QuestionMarkToUnicode(const void*, UConverterToUnicodeArgs* Args, const char*, int32_t,
                           UConverterCallbackReason Reason, UErrorCode* Status) {
  if (Reason > UCNV_IRREGULAR) return;  // reset, close, clone
  *Status = U_ZERO_ERROR;
  static const UChar kQuestion[] = {u'?'};
  ucnv_cbToUWriteUChars(Args, kQuestion, 1, 0, Status);
}

// The converter used for whole-text conversion in a double-byte code page: best-fit mappings on,
// "?" for whatever cannot be converted in either direction.
ConverterPtr OpenForText(const char* Name) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(Name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setFallback(cnv.get(), true);
  ucnv_setSubstChars(cnv.get(), "?", 1, &status);
  ucnv_setToUCallBack(cnv.get(), QuestionMarkToUnicode, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return cnv;
}

// ---------------------------------------------------------------------------------------------
// Per code page tables

// Replacement byte pairs for double-byte characters, indexed by lead and trail byte; 0 means
// "no replacement". Only the rows of lead bytes that have an entry are allocated.
class PairMap {
 public:
  uint16_t Get(unsigned char Lead, unsigned char Trail) const {
    const uint16_t row = row_[Lead];
    return row == 0 ? 0 : rows_[row - 1][Trail];
  }
  void Set(unsigned char Lead, unsigned char Trail, uint16_t Value) {
    if (row_[Lead] == 0) {
      rows_.emplace_back();
      rows_.back().fill(0);
      row_[Lead] = static_cast<uint16_t>(rows_.size());
    }
    rows_[row_[Lead] - 1][Trail] = Value;
  }

 private:
  std::array<uint16_t, 256> row_{};
  std::vector<std::array<uint16_t, 256>> rows_;
};

struct Tables {
  const char* ConverterName = nullptr;
  bool DoubleByte = false;
  bool Lead[256] = {};
  // Single-byte code pages: the character of every byte, whether ICU assigns one (bytes it does
  // not are decoded as U+0080..U+00FF of the same value), and the byte for every BMP code unit
  // ('?' where there is none; best-fit mappings included).
  char16_t Decode[256] = {};
  bool Assigned[256] = {};
  std::vector<unsigned char> Encode;
  // Case mapping of single bytes (all bytes in a single-byte code page, the non-lead bytes in a
  // double-byte one).
  unsigned char Upper[256] = {};
  unsigned char Lower[256] = {};
  // Case mapping of double-byte characters, built on first use.
  std::once_flag PairsOnce;
  PairMap UpperPairs;
  PairMap LowerPairs;
};

void ForceAsciiCase(Tables& t) {
  for (int c = 'a'; c <= 'z'; ++c) {
    t.Upper[c] = static_cast<unsigned char>(c - 'a' + 'A');
    t.Lower[c - 'a' + 'A'] = static_cast<unsigned char>(c);
  }
}

// Latin-1 stand-in for a converter that does not open (ICU data missing): still lossless.
void BuildLatin1(Tables& t) {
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
    t.Decode[b] = static_cast<char16_t>(t.Assigned[b] ? c : b);
  }

  // Best-fit mappings first, then every byte's own character on top, so that decoding and
  // encoding are exact inverses for all 256 bytes.
  t.Encode.assign(0x10000, static_cast<unsigned char>('?'));
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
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
  for (int b = 0; b < 256; ++b) t.Lead[b] = U_SUCCESS(status) && starters[b];

  for (int b = 0; b < 256; ++b) {
    t.Upper[b] = t.Lower[b] = static_cast<unsigned char>(b);
    if (t.Lead[b]) continue;
    const char byte = static_cast<char>(b);
    const UChar32 c = DecodeOne(Strict, &byte, 1);
    if (c < 0) continue;
    const auto mapTo = [&](UChar32 other) -> unsigned char {
      char bytes[8];
      if (other == c || EncodeRoundTrip(Strict, other, bytes) != 1) {
        return static_cast<unsigned char>(b);
      }
      const auto e = static_cast<unsigned char>(bytes[0]);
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
  ConverterPtr strict = OpenStrict(t.ConverterName, false);
  if (!strict) return;
  for (int lead = 0; lead < 256; ++lead) {
    if (!t.Lead[lead]) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const UChar32 c = DecodeOne(strict.get(), pair, 2);
      if (c < 0) continue;
      const auto add = [&](UChar32 other, PairMap& map) {
        char bytes[8];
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
  ConverterPtr strict = OpenStrict(Entry.ConverterName, false);
  ConverterPtr bestFit = OpenStrict(Entry.ConverterName, true);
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

Tables& TablesAt(int Index) {
  static std::once_flag once[kCodePageCount];
  static std::unique_ptr<Tables> tables[kCodePageCount];
  const auto i = static_cast<std::size_t>(Index);
  std::call_once(once[i], [i] { tables[i] = BuildTables(kCodePages[i]); });
  return *tables[i];
}

const PairMap& CasePairs(Tables& t, bool Upper) {
  std::call_once(t.PairsOnce, [&t] { BuildPairs(t); });
  return Upper ? t.UpperPairs : t.LowerPairs;
}

// This thread's text converter for a double-byte code page (UConverter objects must not be
// shared between threads).
UConverter* TextConverter(int Index) {
  struct Cache {
    ConverterPtr Converters[kCodePageCount];
  };
  thread_local Cache cache;
  ConverterPtr& cnv = cache.Converters[static_cast<std::size_t>(Index)];
  if (!cnv) cnv = OpenForText(kCodePages[Index].ConverterName);
  return cnv.get();
}

// ---------------------------------------------------------------------------------------------
// The code page in force

int StartupCodePage() {
  static const int codePage = CodePageForLocale(EnvironmentLocaleName());
  return codePage;
}

// Read the environment during static initialisation, before the program can change it.
[[maybe_unused]] const int kStartupCodePage = StartupCodePage();

std::atomic<int> g_explicitCodePage{0};

int CurrentIndex() {
  const int index = IndexOf(AnsiCodePage());
  return index >= 0 ? index : IndexOf(1252);
}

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

int AnsiCodePage() {
  const int explicitCodePage = g_explicitCodePage.load(std::memory_order_relaxed);
  return explicitCodePage != 0 ? explicitCodePage : StartupCodePage();
}

bool SetAnsiCodePage(int CodePage) {
  if (IndexOf(CodePage) < 0) return false;
  g_explicitCodePage.store(CodePage, std::memory_order_relaxed);
  return true;
}

int CodePageForLocale(std::string_view LocaleName) {
  // language[_territory][.codeset][@modifier]
  const std::size_t languageEnd = LocaleName.find_first_of("_.@");
  const std::string_view language = LocaleName.substr(0, languageEnd);
  std::string_view territory;
  if (languageEnd != std::string_view::npos && LocaleName[languageEnd] == '_') {
    const std::size_t start = languageEnd + 1;
    territory = LocaleName.substr(start, LocaleName.find_first_of(".@", start) - start);
  }
  std::string_view modifier;
  const std::size_t at = LocaleName.find('@');
  if (at != std::string_view::npos) modifier = LocaleName.substr(at + 1);

  if (EqualsNoCase(language, "sr")) {
    return (EqualsNoCase(modifier, "latin") || EqualsNoCase(modifier, "latn")) ? 1250 : 1251;
  }
  if (EqualsNoCase(language, "zh")) {
    return (EqualsNoCase(territory, "TW") || EqualsNoCase(territory, "HK") ||
            EqualsNoCase(territory, "MO"))
               ? 950
               : 936;
  }
  for (const LanguageEntry& entry : kLanguages) {
    if (EqualsNoCase(language, entry.Language)) return entry.CodePage;
  }
  return 1252;
}

std::string EnvironmentLocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}

std::string UnicodeToAnsi(std::u16string_view Text) {
  std::string out;
  if (Text.empty()) return out;
  const int index = CurrentIndex();
  const Tables& t = TablesAt(index);

  if (!t.DoubleByte) {
    out.resize(Text.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
      const char16_t c = Text[i];
      if (!U16_IS_SURROGATE(c)) {
        out[n++] = static_cast<char>(t.Encode[c]);
        continue;
      }
      // None of the single-byte code pages holds a character beyond the BMP: a surrogate pair
      // becomes one "?", an unpaired surrogate too.
      if (U16_IS_SURROGATE_LEAD(c) && i + 1 < Text.size() && U16_IS_TRAIL(Text[i + 1])) ++i;
      out[n++] = '?';
    }
    out.resize(n);
    return out;
  }

  UConverter* cnv = TextConverter(index);
  if (cnv == nullptr) return std::string(Text.size(), '?');
  ucnv_reset(cnv);
  // At most two bytes per UTF-16 code unit; grow anyway should ICU ask for more.
  out.resize(Text.size() * 2 + 16);
  const UChar* source = Text.data();
  const UChar* sourceEnd = source + Text.size();
  std::size_t used = 0;
  for (;;) {
    char* target = &out[used];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv, &target, out.data() + out.size(), &source, sourceEnd, nullptr, true,
                     &status);
    used = static_cast<std::size_t>(target - out.data());
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

std::u16string AnsiToUnicode(std::string_view Text) {
  std::u16string out;
  if (Text.empty()) return out;
  const int index = CurrentIndex();
  const Tables& t = TablesAt(index);

  if (!t.DoubleByte) {
    out.resize(Text.size());
    // Local copies: stores into the output must not force the table to be read again.
    std::array<char16_t, 256> decode;
    std::copy(std::begin(t.Decode), std::end(t.Decode), decode.begin());
    const auto* source = reinterpret_cast<const unsigned char*>(Text.data());
    char16_t* target = &out[0];
    for (std::size_t i = 0; i < Text.size(); ++i) target[i] = decode[source[i]];
    return out;
  }

  UConverter* cnv = TextConverter(index);
  if (cnv == nullptr) return std::u16string(Text.size(), u'?');
  ucnv_reset(cnv);
  // At most one UTF-16 code unit per byte; grow anyway should ICU ask for more.
  out.resize(Text.size() + 16);
  const char* source = Text.data();
  const char* sourceEnd = source + Text.size();
  std::size_t used = 0;
  for (;;) {
    UChar* target = &out[used];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, out.data() + out.size(), &source, sourceEnd, nullptr, true,
                   &status);
    used = static_cast<std::size_t>(target - out.data());
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

std::string Utf8ToAnsi(std::string_view Utf8) {
  std::u16string utf16(Utf8.size(), u'\0');
  const auto* s = reinterpret_cast<const uint8_t*>(Utf8.data());
  const std::size_t length = Utf8.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;  // each maximal ill-formed subsequence becomes one U+FFFD
    U16_APPEND_UNSAFE(&utf16[0], n, c);
  }
  utf16.resize(n);
  return UnicodeToAnsi(utf16);
}

std::string AnsiToUtf8(std::string_view Text) {
  const std::u16string utf16 = AnsiToUnicode(Text);
  std::string out(utf16.size() * 3, '\0');
  auto* d = reinterpret_cast<uint8_t*>(&out[0]);
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf16.size();) {
    UChar32 c;
    U16_NEXT(utf16.data(), i, utf16.size(), c);
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    U8_APPEND_UNSAFE(d, n, c);
  }
  out.resize(n);
  return out;
}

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

bool SysLocaleFarEast() {
  const int codePage = AnsiCodePage();
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsLeadByte(unsigned char Byte) {
  return TablesAt(CurrentIndex()).Lead[Byte];
}

}  // namespace Platform
