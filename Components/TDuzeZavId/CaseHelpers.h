#pragma once

// The case conversions of the replacement templates that the platform does not give whole:
// a first capital and initial capitals. Both take 8-bit text in the ANSI code page and return
// a new text.

#include <bitset>
#include <string>

// Bytes that end a word for InitialCapitals: the control characters, the blank,
// ! " # $ % & ( ) * + , - . < ? [ { and 0xB7.
extern const std::bitset<256> WordSeparators;

// The text in lower case with its first byte upper-cased (locale-aware, ANSI code page).
std::string FirstCapital(const std::string& S);
// The text in lower case with the first byte of each word (after leading apostrophes)
// upper-cased. Double-byte characters are passed over whole.
std::string InitialCapitals(const std::string& S);
