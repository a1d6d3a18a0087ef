/*
 * Converts text between the locale's charset and the ANSI code page, with UTF-16 in the middle.
 * The constructor settles which route later calls take: a plain copy for ASCII, the UTF-8
 * functions, or an ICU converter. Losses in the converter come back through conversion_lost_,
 * which its callbacks set and the caller clears before a conversion whose verdict it needs. Decode
 * leaves its result in unicode_, so a caller has to use it before another conversion overwrites
 * it.
 */
#include "tools/commandline/Charset.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Platform/AnsiConversion.h"
#include "Platform/CodePage.h"
#include "Platform/Escaping.h"

namespace CommandLine {

namespace {

// Dashes, underscores and ASCII case do not count: "UTF-8", "utf_8" and "Utf8" all match. Case is
// folded by hand, so the result does not depend on a locale.
bool IsUtf8Name(std::string_view Name) {
  std::string lower;
  for (char c : Name) {
    if (c != '-' && c != '_') lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  }
  return lower == "utf8";
}

// The codeset part of a locale name: "ru_RU.UTF-8@x" gives "UTF-8"; empty when there is none.
std::string_view CodesetOfLocaleName(std::string_view Name) {
  const std::size_t dot = Name.find('.');
  if (dot == std::string_view::npos) return {};
  // The search starts at the dot. For "ru_RU.UTF-8@x" the dot is at 5 and '@' at 11, so 11 - 5 - 1
  // = 5 characters are taken.
  const std::size_t at = Name.find('@', dot);
  return Name.substr(dot + 1, at == std::string_view::npos ? std::string_view::npos : at - dot - 1);
}

std::u16string AsciiUnicode() {
  std::u16string s(128, u'\0');
  for (int c = 0; c < 128; ++c) s[static_cast<std::size_t>(c)] = static_cast<char16_t>(c);
  return s;
}

std::string AsciiBytes() {
  std::string s(128, '\0');
  for (int c = 0; c < 128; ++c) s[static_cast<std::size_t>(c)] = static_cast<char>(c);
  return s;
}

// The converter's callbacks: the usual substitution, and a mark that something was lost.
void MarkLostToUnicode(const void* Lost, UConverterToUnicodeArgs* Args, const char* Units,
                       int32_t Length, UConverterCallbackReason Reason, UErrorCode* Status) {
  // ICU also calls this for reset, close and clone, whose reasons come after UCNV_IRREGULAR; those
  // lose no text and must not set the mark. The cast is needed because ICU passes the context as
  // const, though it points to the non-const conversion_lost_.
  if (Reason <= UCNV_IRREGULAR) *static_cast<bool*>(const_cast<void*>(Lost)) = true;
  // The null context asks ICU to substitute in every failing case, rather than stop at illegal
  // sequences.
  UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, Args, Units, Length, Reason, Status);
}

void MarkLostFromUnicode(const void* Lost, UConverterFromUnicodeArgs* Args, const UChar* Units,
                         int32_t Length, UChar32 Code, UConverterCallbackReason Reason,
                         UErrorCode* Status) {
  if (Reason <= UCNV_IRREGULAR) *static_cast<bool*>(const_cast<void*>(Lost)) = true;
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, Args, Units, Length, Code, Reason, Status);
}

}  // namespace

std::string LocaleCharset::DetectName() {
  // A locale object of our own: the global locale stays "C", so the object's character tables
  // (built from the C library's ctype) are the same whatever the user's locale is.
  std::string name;
  // The empty name makes the C library read the environment; a null result means that it could not
  // provide that locale.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale != static_cast<locale_t>(nullptr)) {
    // The name is copied before freelocale, since the returned pointer may belong to the locale
    // object.
    name = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    if (name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII") name = "UTF-8";
  } else {
    name = std::string(CodesetOfLocaleName(Platform::EnvironmentLocaleName()));
  }
  // Reached with an empty name when, for example, the locale is just "ru_RU", without a dot.
  if (name.empty()) name = "UTF-8";
  return name;
}

LocaleCharset::LocaleCharset(const std::string& Name) : name_(Name) {
  utf8_ = IsUtf8Name(Name);
  bool charsetAscii = true;
  if (!utf8_) {
    UErrorCode status = U_ZERO_ERROR;
    converter_.reset(ucnv_open(Name.c_str(), &status));
    if (U_FAILURE(status) || !converter_) {
      // An unknown name leaves converter_ null and utf8_ true together; the other methods use the
      // converter without a null check whenever utf8_ is false. name_ keeps the name that was
      // asked for.
      converter_.reset();
      utf8_ = true;
      known_ = false;
    } else {
      status = U_ZERO_ERROR;
      ucnv_setSubstChars(converter_.get(), "?", 1, &status);
      // ICU keeps the address of conversion_lost_, so this object must stay where it is while the
      // converter lives. Copying is deleted for that reason too.
      ucnv_setToUCallBack(converter_.get(), MarkLostToUnicode, &conversion_lost_, nullptr, nullptr,
                          &status);
      ucnv_setFromUCallBack(converter_.get(), MarkLostFromUnicode, &conversion_lost_, nullptr,
                            nullptr, &status);
      // The charset takes the shortcut for ASCII only when it reads the ASCII bytes as ASCII.
      std::u16string decoded;
      Platform::IcuToUnicode(converter_.get(), AsciiBytes(), decoded);
      // One byte that decodes to something else, such as a backslash read as another character,
      // turns the shortcut off for the whole charset.
      charsetAscii = decoded == AsciiUnicode();
    }
  }
  // Both directions of the code page are tried on all 128 values, NUL included. For UTF-8,
  // charsetAscii is still true here, so the code page alone decides. A false result only means
  // that ASCII text takes the full conversion.
  ascii_same_ = charsetAscii && Platform::UnicodeToAnsi(AsciiUnicode()) == AsciiBytes() &&
                Platform::AnsiToUnicode(AsciiBytes()) == AsciiUnicode();
}

LocaleCharset::~LocaleCharset() = default;

bool LocaleCharset::Decode(std::string_view Text) {
  if (utf8_) return Platform::Utf8ToUnicode(Text, unicode_);
  // The callbacks only ever set the mark, so without this an earlier loss would be reported again.
  conversion_lost_ = false;
  Platform::IcuToUnicode(converter_.get(), Text, unicode_);
  return !conversion_lost_;
}

bool LocaleCharset::ToAnsi(std::string_view Text, std::string& Out) {
  if (ascii_same_ && IsAscii(Text)) {
    Out.assign(Text.data(), Text.size());
    return true;
  }
  const bool decoded = Decode(Text);
  Out = Platform::UnicodeToAnsi(unicode_);
  // Two losses count: bytes that did not decode, and characters that the code page lacks. Out is
  // filled in either case, so a caller that ignores the result still has the substituted text.
  return decoded && Platform::AnsiHolds(unicode_);
}

bool LocaleCharset::FromAnsi(std::string_view Ansi, std::string& Out) {
  if ((ascii_same_ && IsAscii(Ansi)) || Ansi.empty()) {
    Out.assign(Ansi.data(), Ansi.size());
    return true;
  }
  if (utf8_) {
    // Unicode holds what the code page decodes to, so this route has no loss to report.
    Out = Platform::AnsiToUtf8(Ansi);
    return true;
  }
  conversion_lost_ = false;
  Platform::IcuFromUnicode(converter_.get(), Platform::AnsiToUnicode(Ansi), Out);
  return !conversion_lost_;
}

std::string LocaleCharset::DescribeLoss(std::string_view Text) {
  std::string description;
  if (ascii_same_ && IsAscii(Text)) return description;
  const bool decoded = Decode(Text);
  const std::u32string lacking = Platform::CharactersAnsiLacks(unicode_);
  std::u16string one;
  std::string shown;
  for (const char32_t c : lacking) {
    // After a failed decode, a U+FFFD that stands for bad bytes looks the same as one that was in
    // the text. If everything decoded, it is a real character and is listed.
    if (c == 0xFFFD && !decoded) continue;  // told below
    one.clear();
    if (c > 0xFFFF) {
      // UTF-16 needs a surrogate pair above U+FFFF: U+1F600 becomes D83D DE00.
      one += static_cast<char16_t>(U16_LEAD(c));
      one += static_cast<char16_t>(U16_TRAIL(c));
    } else {
      one += static_cast<char16_t>(c);
    }
    if (utf8_) {
      char bytes[4];
      std::size_t n = 0;
      // The macro checks no bounds; four bytes are enough for any code point, and n ends as the
      // number written.
      U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
      shown.assign(bytes, n);
    } else {
      Platform::IcuFromUnicode(converter_.get(), one, shown);
    }
    char code[16];
    // At least four digits, so 0x416 gives "U+0416"; the longest, "U+10FFFF", fits the buffer with
    // its terminator.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    if (!description.empty()) description += ", ";
    description += "'" + shown + "' (" + code + ")";
  }
  if (!decoded) {
    if (!description.empty()) description += ", ";
    description += "bytes not valid in " + name_;
  }
  return description;
}

void LocaleCharset::AppendField(std::string_view Ansi, std::string& Out) {
  if (ascii_same_ && IsAscii(Ansi)) {
    AppendEscaped(Ansi, Out);
    return;
  }
  if (utf8_) {
    // Escaping after the conversion is safe in UTF-8: ASCII bytes occur only as themselves.
    AppendEscaped(Platform::AnsiToUtf8(Ansi), Out);
    return;
  }
  // Other charsets may use ASCII bytes inside multi-byte characters: escape the Unicode text.
  const std::u16string unicode = Platform::AnsiToUnicode(Ansi);
  // AppendEscapedField appends, so what an earlier call left in the scratch string has to go
  // first.
  unicode_.clear();
  Platform::AppendEscapedField(std::u16string_view(unicode), unicode_);
  // The conversion goes into bytes_ so that what Out already holds is kept. Characters that the
  // charset lacks become "?" here without any report.
  Platform::IcuFromUnicode(converter_.get(), unicode_, bytes_);
  Out += bytes_;
}

std::string LocaleCharset::ToUtf8(std::string_view Text) {
  // The verdict is dropped on purpose: the replacement characters in unicode_ are the wanted
  // result for bad bytes.
  Decode(Text);
  return Platform::UnicodeToUtf8(unicode_);
}

void LocaleCharset::AppendEscapedText(std::string_view Text, std::string& Out) {
  // UTF-8 and single-byte charsets hold those ASCII bytes only as themselves.
  if (utf8_ || ucnv_getMaxCharSize(converter_.get()) == 1 || !Decode(Text)) {
    AppendEscaped(Text, Out);
    return;
  }
  // A byte sequence that would not come back as it was is escaped byte by byte.
  Platform::IcuFromUnicode(converter_.get(), unicode_, bytes_);
  // Some charsets have two byte sequences for one character, and the converter writes only one of
  // them back. Escaping through Unicode would then change the user's bytes.
  if (bytes_ != Text) {
    AppendEscaped(Text, Out);
    return;
  }
  std::u16string escaped;
  Platform::AppendEscapedField(std::u16string_view(unicode_), escaped);
  Platform::IcuFromUnicode(converter_.get(), escaped, bytes_);
  Out += bytes_;
}

void LocaleCharset::AppendJsonString(std::string_view Ansi, std::string& Out) {
  if (ascii_same_ && IsAscii(Ansi)) {
    AppendJsonEscaped(Ansi, Out);
  } else {
    AppendJsonEscaped(Platform::AnsiToUtf8(Ansi), Out);
  }
}

bool IsAscii(std::string_view Text) {
  // An OR over all bytes: branch-free, so the compiler vectorises it.
  unsigned char any = 0;
  for (char c : Text) any |= static_cast<unsigned char>(c);
  // A high bit in any byte survives the OR: 0x41 | 0xC3 is 0xC3, so the answer is false. Empty
  // text leaves 0 and counts as ASCII.
  return any < 0x80;
}

void AppendEscaped(std::string_view Text, std::string& Out) {
  Platform::AppendEscapedField(Text, Out);
}

void AppendJsonEscaped(std::string_view Utf8, std::string& Out) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t start = 0;
  for (std::size_t i = 0; i < Utf8.size(); ++i) {
    // Unsigned, so that the bytes of multi-byte characters compare as 0x80 and above and are
    // copied, not taken for control characters.
    const auto c = static_cast<unsigned char>(Utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Plain bytes are copied in runs: start is the first byte not yet written, and each escaped
    // byte ends a run.
    Out.append(Utf8.data() + start, i - start);
    start = i + 1;
    // JSON writes a zero as \u0000, the other field escapes as they are.
    const char* escape = c == 0 ? nullptr : Platform::FieldEscape(c);
    if (escape != nullptr) {
      Out.append(escape, 2);
      continue;
    }
    switch (c) {
      case '"':
        Out += "\\\"";
        break;
      case '\b':
        Out += "\\b";
        break;
      case '\f':
        Out += "\\f";
        break;
      default: {
        const char unicodeEscape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        Out.append(unicodeEscape, 6);
      }
    }
  }
  // The run after the last escape, or the whole text when nothing needed one.
  Out.append(Utf8.data() + start, Utf8.size() - start);
}

}  // namespace CommandLine
