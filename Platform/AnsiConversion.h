#pragma once

// Conversions between the ANSI code page in force (Platform/CodePage.h) and Unicode, through
// ICU, and the loop that runs a whole text through any ICU converter.
//
//   std::string ansi = Platform::UnicodeToAnsi(u"Test - \u0422\u0435\u0441\u0442");
//   std::string utf8 = Platform::AnsiToUtf8(ansi);

#include <string>
#include <string_view>
#include <vector>

#include "Platform/IcuConverter.h"

struct UConverter;

namespace Platform {

// Unicode (UTF-16) to the code page. A character that the code page lacks becomes "?" (after a
// best-fit look-alike where the code page has one). NUL characters are kept.
std::string UnicodeToAnsi(std::u16string_view Text);

// The code page to Unicode (UTF-16). Lossless for every byte of a single-byte code page: a byte
// that has no assigned character decodes to U+0080..U+00FF of the same value (the C1 control for
// 0x80..0x9F), and UnicodeToAnsi turns that back into the byte. In a double-byte code page every
// byte sequence that does not decode, a lead byte that ends the text included, becomes "?".
std::u16string AnsiToUnicode(std::string_view Text);

// For each UTF-16 unit of AnsiToUnicode(Text), the offset in Text of the first byte of the
// character it comes from (of the byte sequence that became "?", for one that does not decode).
// Empty in a single-byte code page, where unit i comes from byte i.
std::vector<std::uint32_t> AnsiToUnicodeSources(std::string_view Text);

// Whether the code page holds every character of Text: UnicodeToAnsi and then AnsiToUnicode give
// Text back. False when a character became "?" or a best-fit look-alike ("\u00e9" as "e"), or
// Text holds U+FFFD, the mark of a byte sequence that did not decode.
bool AnsiHolds(std::u16string_view Text);

// The characters of Text that the code page lacks (as AnsiHolds judges them), each once, in the
// order of their first occurrence.
std::u32string CharactersAnsiLacks(std::u16string_view Text);

// UTF-8 to UTF-16 into Out (whose old content is dropped); each maximal ill-formed subsequence
// becomes one U+FFFD. True when Utf8 was well-formed.
bool Utf8ToUnicode(std::string_view Utf8, std::u16string& Out);

// UTF-8 helpers built on the ones above (for programs whose own text is UTF-8). Ill-formed UTF-8
// becomes U+FFFD and so "?".
std::string Utf8ToAnsi(std::string_view Utf8);
std::string AnsiToUtf8(std::string_view Text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string UnicodeToUtf8(std::u16string_view Text);

// Appends the code point C (at most U+10FFFF) to Out as UTF-8.
void AppendUtf8(char32_t C, std::string& Out);

// The whole of Text through Converter (reset first) into Out, whose old content is dropped. The
// output grows as far as the converter needs; the converter's callbacks decide what becomes of
// what it cannot convert.
void IcuToUnicode(UConverter* Converter, std::string_view Text, std::u16string& Out);
void IcuFromUnicode(UConverter* Converter, std::u16string_view Text, std::string& Out);

}  // namespace Platform
