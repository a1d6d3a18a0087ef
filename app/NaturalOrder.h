#pragma once

// Natural order: names as people read them. A run of digits counts as its number («Episode 2»
// before «Episode 10», «7» and «007» alike), and letters count without their case («alien»
// beside «Alien»); everything else counts by its character.
//
// For a long list, a name's key is made once (AppendNaturalKey) and keys then compare as plain
// bytes, so that sorting allocates nothing per comparison. NaturalCompare gives the same order
// on shown texts directly, without a key, for columns whose texts are not kept.

#include <QStringView>
#include <string>
#include <string_view>

// Appends the key of a UTF-8 name to Key: letters case-folded, and each digit run written as a
// count of its digits without leading zeros, then those digits. Two keys compare as byte strings
// in the natural order of their names; names that differ only in case or in leading zeros get
// equal keys. Bytes that are not UTF-8 are kept as they are.
void AppendNaturalKey(std::string_view Utf8Name, std::string& Key);

// Negative, zero or positive as A comes before, together with or after B in natural order.
int NaturalCompare(QStringView A, QStringView B);
