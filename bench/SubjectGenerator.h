#pragma once

#include <cstddef>
#include <random>
#include <string>

// A test string of about Bytes bytes with a short number every six bytes or so, as a long
// listing of numbered names would have: "abc12 de3 fgh456 ...".
inline std::string GenerateNumberedText(std::size_t Bytes) {
  std::mt19937 rng(42);
  std::string text;
  text.reserve(Bytes + 16);
  while (text.size() < Bytes) {
    int letters = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < letters; ++i) text += static_cast<char>('a' + rng() % 26);
    int digits = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + rng() % 10);
    text += rng() % 16 == 0 ? '\n' : ' ';
  }
  text.resize(Bytes);
  return text;
}
