#pragma once

// Locale-aware case mapping of 8-bit text in the ANSI code page in force (Platform/CodePage.h).
//
//   std::string ansi = Platform::Utf8ToAnsi("Test - \u0422\u0435\u0441\u0442");
//   Platform::AnsiUpperInPlace(ansi.data(), ansi.size());

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

// Maps a run of 8-bit text in place. Every byte of the run is processed, NUL bytes included. A
// character whose other case the code page lacks, or whose encoded length would change, stays as
// it is. The ASCII letters always map onto each other. In a double-byte code page a lead byte
// with its trail byte is mapped as one character; a lead byte that ends the run stays as it is.
void AnsiUpperInPlace(char* Text, std::size_t Length);
void AnsiLowerInPlace(char* Text, std::size_t Length);

// Whole-text conversions: a copy, mapped over its full length.
std::string AnsiUpperCase(std::string_view Text);
std::string AnsiLowerCase(std::string_view Text);

}  // namespace Platform
