#pragma once

// The system's ANSI code page: the 8-bit character set in which every text that reaches the
// regular-expression engine is held.
//
// The code page is chosen once, at start, from the locale that the environment names (LC_ALL,
// then LC_CTYPE, then LANG), by language and territory. Tests and tools may set it explicitly with
// SetAnsiCodePage; everything below follows the code page in force at the moment of the call.
//
// Usage:
//   std::string ansi = Platform::UnicodeToAnsi(u"Test - \u0422\u0435\u0441\u0442");
//   Platform::AnsiUpperInPlace(ansi.data(), ansi.size());

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

// The code page in force (1252, 1251, 932, ...).
int AnsiCodePage();

// Sets the code page in force. Returns false, and changes nothing, for a code page that is not
// supported (supported: 874, 932, 936, 949, 950, 1250 to 1258).
bool SetAnsiCodePage(int CodePage);

// The code page for a locale name such as "ru_RU.UTF-8", "sr_RS@latin", "C" or "" (which means
// C). Does not depend on the locale being installed.
int CodePageForLocale(std::string_view LocaleName);

// The locale name that the environment gives the character type: LC_ALL, then LC_CTYPE, then
// LANG; the first one set and not empty. Empty when none is set.
std::string EnvironmentLocaleName();

// Unicode (UTF-16) to the code page. A character that the code page lacks becomes "?" (after a
// best-fit look-alike where the code page has one). NUL characters are kept.
std::string UnicodeToAnsi(std::u16string_view Text);

// The code page to Unicode (UTF-16). Lossless for every byte of a single-byte code page: a byte
// that has no assigned character decodes to U+0080..U+00FF of the same value (the C1 control for
// 0x80..0x9F), and UnicodeToAnsi turns that back into the byte. In a double-byte code page every
// byte sequence that does not decode, a lead byte that ends the text included, becomes "?".
std::u16string AnsiToUnicode(std::string_view Text);

// UTF-8 helpers built on the two above (for programs whose own text is UTF-8). Ill-formed UTF-8
// becomes U+FFFD and so "?".
std::string Utf8ToAnsi(std::string_view Utf8);
std::string AnsiToUtf8(std::string_view Text);

// Locale-aware case mapping of a run of 8-bit text in place. Every byte of the run is processed,
// NUL bytes included. A character whose other case the code page lacks, or whose encoded length
// would change, stays as it is. The ASCII letters always map onto each other. In a double-byte
// code page a lead byte with its trail byte is mapped as one character; a lead byte that ends the
// run stays as it is.
void AnsiUpperInPlace(char* Text, std::size_t Length);
void AnsiLowerInPlace(char* Text, std::size_t Length);

// Whole-text conversions: a copy, mapped over its full length.
std::string AnsiUpperCase(std::string_view Text);
std::string AnsiLowerCase(std::string_view Text);

// Whether the code page is a double-byte character set, and whether a byte begins a double-byte
// character in it (always false in a single-byte code page).
bool SysLocaleFarEast();
bool IsLeadByte(unsigned char Byte);

}  // namespace Platform
