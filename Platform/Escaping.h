#pragma once

// The escapes with which the programs write a text as one field of a line: a backslash, tab, CR,
// LF and zero as \\, \t, \r, \n and \0, every other character as it is. One routine for bytes and
// for UTF-16 text, so that a charset whose multi-byte characters may hold the byte of a backslash
// can be escaped as characters, not as bytes.
//
//   std::string line;
//   Platform::AppendEscapedField(std::string_view(name), line);

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

// The two-character escape of C; null for a character that stands as it is.
constexpr const char* FieldEscape(char32_t C) {
  switch (C) {
    case U'\\':
      return "\\\\";
    case U'\t':
      return "\\t";
    case U'\r':
      return "\\r";
    case U'\n':
      return "\\n";
    case U'\0':
      return "\\0";
    default:
      return nullptr;
  }
}

// Text appended to Out with FieldEscape's characters escaped, code unit by code unit.
template <typename Char>
void AppendEscapedField(std::basic_string_view<Char> Text, std::basic_string<Char>& Out) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    // Bytes above 127 are no escaped character: as unsigned, they never equal one.
    const char* escape = FieldEscape(static_cast<std::make_unsigned_t<Char>>(Text[i]));
    if (escape == nullptr) continue;
    Out.append(Text.data() + start, i - start);
    Out += static_cast<Char>(escape[0]);
    Out += static_cast<Char>(escape[1]);
    start = i + 1;
  }
  Out.append(Text.data() + start, Text.size() - start);
}

}  // namespace Platform
