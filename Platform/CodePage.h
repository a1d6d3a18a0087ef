#pragma once

// The system's ANSI code page: the 8-bit character set in which every text that reaches the
// regular-expression engine is held. This header chooses it; the conversions to and from Unicode
// are in Platform/AnsiConversion.h, the case mapping in Platform/AnsiCase.h (both included here,
// for code that uses the whole of it).
//
// The code page is chosen once, at start, from the locale that the environment names (LC_ALL,
// then LC_CTYPE, then LANG), by language and territory. Tests and tools may set it explicitly with
// SetAnsiCodePage; everything below follows the code page in force at the moment of the call.
//
// Usage:
//   Platform::SetAnsiCodePage(1251);
//   std::string ansi = Platform::UnicodeToAnsi(u"Test - \u0422\u0435\u0441\u0442");
//   Platform::AnsiUpperInPlace(ansi.data(), ansi.size());

#include <string>
#include <string_view>

#include "Platform/AnsiCase.h"
#include "Platform/AnsiConversion.h"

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

// Whether the code page is a double-byte character set, and whether a byte begins a double-byte
// character in it (always false in a single-byte code page).
bool SysLocaleFarEast();
bool IsLeadByte(unsigned char Byte);

}  // namespace Platform
