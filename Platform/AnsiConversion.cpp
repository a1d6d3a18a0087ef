#include "Platform/AnsiConversion.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "Platform/CodePageTables.h"

namespace Platform {
namespace {

using namespace CodePageTables;

// The one loop that runs a whole text through an ICU converter: ucnv_toUnicode and
// ucnv_fromUnicode take the same arguments, with source and target types swapped. The output
// grows until the converter has taken all of the text.
template <typename Source, typename Target, typename Step>
void ConvertAll(UConverter* Converter, Step Convert, const Source* Text, std::size_t Length,
                std::basic_string<Target>& Out, std::size_t InitialSize) {
  ucnv_reset(Converter);
  Out.resize(InitialSize);
  const Source* source = Text;
  const Source* sourceEnd = Text + Length;
  std::size_t used = 0;
  for (;;) {
    Target* target = Out.data() + used;
    UErrorCode status = U_ZERO_ERROR;
    Convert(Converter, &target, Out.data() + Out.size(), &source, sourceEnd, nullptr, true,
            &status);
    used = static_cast<std::size_t>(target - Out.data());
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    Out.resize(Out.size() * 2);
  }
  Out.resize(used);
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
IcuConverterPtr OpenForText(const char* Name) {
  UErrorCode status = U_ZERO_ERROR;
  IcuConverterPtr cnv(ucnv_open(Name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setFallback(cnv.get(), true);
  ucnv_setSubstChars(cnv.get(), "?", 1, &status);
  ucnv_setToUCallBack(cnv.get(), QuestionMarkToUnicode, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return cnv;
}

// This thread's text converter for a double-byte code page (UConverter objects must not be
// shared between threads).
UConverter* TextConverter(int Index) {
  struct Cache {
    IcuConverterPtr Converters[kCodePageCount];
  };
  thread_local Cache cache;
  IcuConverterPtr& cnv = cache.Converters[static_cast<std::size_t>(Index)];
  if (!cnv) cnv = OpenForText(kCodePages[Index].ConverterName);
  return cnv.get();
}

}  // namespace

void IcuToUnicode(UConverter* Converter, std::string_view Text, std::u16string& Out) {
  ConvertAll(Converter, ucnv_toUnicode, Text.data(), Text.size(), Out, Text.size() + 16);
}

void IcuFromUnicode(UConverter* Converter, std::u16string_view Text, std::string& Out) {
  const auto perUnit = static_cast<std::size_t>(ucnv_getMaxCharSize(Converter));
  ConvertAll(Converter, ucnv_fromUnicode, Text.data(), Text.size(), Out,
             Text.size() * perUnit + 16);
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
  IcuFromUnicode(cnv, Text, out);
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
  IcuToUnicode(cnv, Text, out);
  return out;
}

std::vector<std::uint32_t> AnsiToUnicodeSources(std::string_view Text) {
  std::vector<std::uint32_t> sources;
  const int index = CurrentIndex();
  if (Text.empty() || !TablesAt(index).DoubleByte) return sources;
  UConverter* cnv = TextConverter(index);
  if (cnv == nullptr) {
    // AnsiToUnicode gives one "?" a byte.
    sources.resize(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) sources[i] = static_cast<std::uint32_t>(i);
    return sources;
  }
  // The same conversion as AnsiToUnicode, asking ICU where each unit comes from.
  ucnv_reset(cnv);
  std::u16string out(Text.size() + 16, u'\0');
  std::vector<int32_t> offsets(out.size());
  const char* source = Text.data();
  const char* sourceEnd = Text.data() + Text.size();
  std::size_t used = 0;
  for (;;) {
    UChar* target = out.data() + used;
    // ICU counts the offsets of each call from where that call's source begins.
    const auto callStart = static_cast<int32_t>(source - Text.data());
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, out.data() + out.size(), &source, sourceEnd, offsets.data() + used,
                   true, &status);
    const std::size_t produced = static_cast<std::size_t>(target - out.data());
    for (std::size_t i = used; i < produced; ++i) offsets[i] += callStart;
    used = produced;
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    out.resize(out.size() * 2);
    offsets.resize(out.size());
  }
  sources.assign(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(used));
  return sources;
}

bool AnsiHolds(std::u16string_view Text) {
  const Tables& t = TablesAt(CurrentIndex());
  if (!t.DoubleByte) {
    // None of the single-byte code pages holds a character beyond the BMP.
    bool holds = true;
    for (const char16_t c : Text) {
      holds &= !U16_IS_SURROGATE(c) && c != 0xFFFD && t.Decode[t.Encode[c]] == c;
    }
    return holds;
  }
  return Text.find(u'\uFFFD') == std::u16string_view::npos &&
         AnsiToUnicode(UnicodeToAnsi(Text)) == Text;
}

std::u32string CharactersAnsiLacks(std::u16string_view Text) {
  std::u32string lacking;
  for (std::size_t i = 0; i < Text.size();) {
    const std::size_t start = i;
    UChar32 c;
    U16_NEXT(Text.data(), i, Text.size(), c);
    if (AnsiHolds(Text.substr(start, i - start))) continue;
    if (lacking.find(static_cast<char32_t>(c)) == std::u32string::npos) {
      lacking += static_cast<char32_t>(c);
    }
  }
  return lacking;
}

bool Utf8ToUnicode(std::string_view Utf8, std::u16string& Out) {
  Out.resize(Utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(Utf8.data());
  const std::size_t length = Utf8.size();
  std::size_t n = 0;
  bool wellFormed = true;
  for (std::size_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      c = 0xFFFD;
      wellFormed = false;
    }
    U16_APPEND_UNSAFE(&Out[0], n, c);
  }
  Out.resize(n);
  return wellFormed;
}

std::string Utf8ToAnsi(std::string_view Utf8) {
  std::u16string utf16;
  Utf8ToUnicode(Utf8, utf16);
  return UnicodeToAnsi(utf16);
}

std::string AnsiToUtf8(std::string_view Text) {
  return UnicodeToUtf8(AnsiToUnicode(Text));
}

std::string UnicodeToUtf8(std::u16string_view Text) {
  std::string out(Text.size() * 3, '\0');
  auto* d = reinterpret_cast<uint8_t*>(&out[0]);
  std::size_t n = 0;
  for (std::size_t i = 0; i < Text.size();) {
    UChar32 c;
    U16_NEXT(Text.data(), i, Text.size(), c);
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    U8_APPEND_UNSAFE(d, n, c);
  }
  out.resize(n);
  return out;
}

void AppendUtf8(char32_t C, std::string& Out) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

}  // namespace Platform
