#pragma once

// The character set of the user's arguments, input and output (the locale's), and the
// conversions between it and the ANSI code page in which the regular-expression object works.
//
//   CommandLine::LocaleCharset charset(CommandLine::LocaleCharset::DetectName());
//   std::string ansi;
//   charset.ToAnsi(line, ansi);               // what the window's edit would hold
//   charset.AppendField(re.Subject(), out);   // back to the user, \ tab CR LF escaped
//
// Conversions go through Unicode, as the window's do; lines of pure ASCII take a shortcut when
// both sides agree on ASCII. Not thread-safe: one object is used from one thread.

#include <string>
#include <string_view>

#include "Platform/IcuConverter.h"

namespace CommandLine {

class LocaleCharset {
 public:
  // The charset that the environment's locale (LC_ALL, LC_CTYPE, LANG) gives the character type.
  // The global locale is not changed. When the locale is not installed, the codeset part of its
  // name ("ru_RU.UTF-8" gives "UTF-8"), or "UTF-8" when the name has none. The C locale's
  // "ANSI_X3.4-1968" is taken as "UTF-8", of which ASCII is a part, so that non-ASCII text
  // survives in the C locale.
  static std::string DetectName();

  // A charset by name ("UTF-8", "KOI8-R", "ISO-8859-5", ...). A name that no converter knows
  // falls back to UTF-8; Known() tells.
  explicit LocaleCharset(const std::string& Name);
  ~LocaleCharset();
  LocaleCharset(const LocaleCharset&) = delete;
  LocaleCharset& operator=(const LocaleCharset&) = delete;

  bool IsUtf8() const { return utf8_; }
  bool Known() const { return known_; }
  const std::string& Name() const { return name_; }

  // Text in this charset to the ANSI code page, into Out (whose old content is dropped).
  // Characters that the code page lacks become "?" (or a best-fit look-alike), and so do byte
  // sequences that are not valid in this charset. Returns whether Out holds all of Text: false
  // when anything was lost on the way. This is the one verdict on lost characters that the
  // command-line programs give.
  bool ToAnsi(std::string_view Text, std::string& Out);

  // ANSI text in this charset, into Out (whose old content is dropped), nothing escaped.
  // Characters that this charset lacks become "?". Returns whether Out holds all of Ansi.
  bool FromAnsi(std::string_view Ansi, std::string& Out);

  // What ToAnsi loses of Text, for a message in this charset: the characters that the code page
  // lacks, each once, as "'X' (U+XXXX)" joined by ", ", and "bytes not valid in CHARSET" when
  // some do not decode. Empty when nothing is lost.
  std::string DescribeLoss(std::string_view Text);

  // ANSI text appended to Out in this charset, with backslash, tab, CR, LF and NUL written as
  // \\, \t, \r, \n and \0.
  void AppendField(std::string_view Ansi, std::string& Out);

  // Text in this charset as UTF-8; byte sequences that do not decode become U+FFFD.
  std::string ToUtf8(std::string_view Text);

  // Text in this charset appended to Out with backslash, tab, CR, LF and NUL escaped as
  // AppendEscaped does, but character by character: a multi-byte character that holds the byte
  // of a backslash (Shift_JIS, Big5, GBK) stays whole. Bytes that do not decode are escaped as
  // bytes.
  void AppendEscapedText(std::string_view Text, std::string& Out);

  // ANSI text appended to Out as the inside of a JSON string: UTF-8 whatever this charset is
  // (JSON text is UTF-8), with '"', '\' and the control characters escaped.
  void AppendJsonString(std::string_view Ansi, std::string& Out);

 private:
  std::string name_;
  bool utf8_ = true;
  bool known_ = true;
  // Whether the code page in force holds ASCII as ASCII both ways, so that pure ASCII text needs
  // no conversion on a side that is ASCII too.
  bool ascii_same_ = false;
  // Decodes Text into unicode_; false when a byte sequence did not decode (it became U+FFFD).
  bool Decode(std::string_view Text);

  Platform::IcuConverterPtr converter_;  // null for UTF-8
  bool conversion_lost_ = false;         // set by the converter's callbacks
  std::u16string unicode_;               // scratch
  std::string bytes_;                    // scratch
};

// True when every byte is below 0x80.
bool IsAscii(std::string_view Text);

// Text appended to Out with \ tab CR LF NUL escaped; the other bytes as they are.
void AppendEscaped(std::string_view Text, std::string& Out);

// UTF-8 text appended to Out as the inside of a JSON string.
void AppendJsonEscaped(std::string_view Utf8, std::string& Out);

}  // namespace CommandLine
