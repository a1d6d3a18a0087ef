#pragma once

// The replacement-template language, written once for every place that expands a template.
//
// The template is scanned left to right; each construct is replaced by the text it stands for and
// that text is appended to the output, never scanned again. Whatever is not a complete construct
// is copied as written, and the template's last character never starts a construct.
//
// A Source gives the expansion what it reads from the current match:
//   int Count() const;                                  // the highest group number of the match
//   std::string_view Group(int N) const;                // 0 <= N <= Count(); empty if not taking
//   part int Index(const std::string& Name) const;           // named group's number, negative if
//   none void AppendSubject(std::string& Out) const;         // the whole subject void
//   AppendBefore(std::string& Out) const;          // the subject text before the match void
//   AppendAfter(std::string& Out) const;           // the subject text after the match
// Count() is consulted only by the constructs that need it, so that a Source may fail there.
//
// An expansion may be given a limit: it then stops after the first construct that takes the
// output past the limit, so a template that multiplies a long subject costs memory in proportion
// to the limit and the subject, not to the whole expansion.
//
// Numbers with a width: "${12:03}" and "${name:03}" write the group's text, when it is all
// digits, without its leading zeros and then padded with zeros to at least 3 digits ("7" gives
// "007", "0042" gives "042", "1234" stays); a text that is not all digits is written as it is.
// The width is "0" followed by a decimal number of at least 1; "${x:0}", "${x:00}" and an
// unclosed "${x:" are not this form and stay as written. Zeros that would take the output past
// the limit are not written at all: the expansion stops there and reports that the text does not
// fit, so a huge width costs nothing. Without a limit a width adds at most PadCap zeros.

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

#include "Components/TDuzeZavId/CaseHelpers.h"
#include "Platform/CodePage.h"

namespace DuzeZavIdDetail {

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsNameStart(char c) {
  return IsLetter(c) || c == '_';
}
inline bool IsNameChar(char c) {
  return IsNameStart(c) || IsDigit(c);
}

template <class Source>
class TemplateExpander {
 public:
  TemplateExpander(std::string_view Template, const Source& Src, std::string& Out,
                   std::size_t Limit, std::size_t PadCap)
      : t_(Template), n_(Template.size()), src_(Src), out_(Out), limit_(Limit), pad_cap_(PadCap) {}

  // False when the output does not fit in the limit.
  bool Run() {
    while (i_ + 1 < n_ && out_.size() <= limit_ && !overflow_) {
      char c = t_[i_];
      if (c == '$') {
        j_ = i_ + 1;
        if (t_[j_] == '$') {
          out_ += '$';
          i_ += 2;
        } else {
          case_ = 0;
          ReadReference(kDollar);
        }
      } else if (c == '\\') {
        j_ = i_ + 1;
        char d = t_[j_];
        if (d == '$' || d == '\\') {
          out_ += d;
          i_ += 2;
        } else if (IsCaseLetter(d)) {
          case_ = d;
          ++j_;
          ReadReference(kCase);
        } else if (d == 'g') {
          ReadNamed();
        } else {
          case_ = 0;
          ReadReference(kBackslash);
        }
      } else {
        // Copy the run of ordinary characters in one piece.
        std::size_t end = i_ + 1;
        while (end + 1 < n_ && t_[end] != '$' && t_[end] != '\\') ++end;
        out_.append(t_.data() + i_, end - i_);
        i_ = end;
      }
    }
    if (i_ < n_ && out_.size() <= limit_ && !overflow_) out_.append(t_.data() + i_, n_ - i_);
    return !overflow_ && out_.size() <= limit_;
  }

 private:
  enum Mode { kDollar, kBackslash, kCase };
  static constexpr long kNone = LONG_MIN;
  static constexpr long kDone = LONG_MIN + 1;  // the construct appended its text itself

  static bool IsCaseLetter(char c) {
    switch (c) {
      case 'F':
      case 'I':
      case 'L':
      case 'U':
      case 'f':
      case 'i':
      case 'l':
      case 'u':
        return true;
      default:
        return false;
    }
  }

  void ReadReference(Mode mode) {
    long n = kNone;
    width_ = 0;
    if (j_ < n_ && IsDigit(t_[j_])) {
      n = ReadNumber();
    } else if (mode == kCase) {
      // Only a digit may follow a case letter.
    } else if (mode == kDollar && j_ + 1 < n_ && t_[j_] == '{') {
      n = ReadBraced();
    } else {
      n = ReadSign(mode);
    }
    if (n == kDone) return;
    if (n == kNone || n < 0) {
      out_ += t_[i_];
      ++i_;
      return;
    }
    InsertGroup(n);
  }

  // One digit, or two while they name a group of the match.
  long ReadNumber() {
    long n = t_[j_] - '0';
    ++j_;
    if (j_ < n_ && IsDigit(t_[j_]) && 10 * n + (t_[j_] - '0') <= src_.Count()) {
      n = 10 * n + (t_[j_] - '0');
      ++j_;
    }
    return n;
  }

  // "${12}" or "${name}", each also with a width ("${12:02}"), with j_ at the brace.
  long ReadBraced() {
    long n = kNone;
    ++j_;
    if (IsDigit(t_[j_])) {
      n = 0;
      while (j_ < n_ && IsDigit(t_[j_])) {
        // Numbers too large for a group saturate: no group carries them.
        n = n > INT_MAX / 10 ? INT_MAX : 10 * n + (t_[j_] - '0');
        ++j_;
      }
      ReadWidth();
    } else if (IsNameStart(t_[j_])) {
      while (j_ < n_ && IsNameChar(t_[j_])) ++j_;
      const std::size_t nameEnd = j_;
      ReadWidth();
      if (j_ < n_ && t_[j_] == '}')
        n = src_.Index(std::string(t_.substr(i_ + 2, nameEnd - i_ - 2)));
    }
    if (j_ < n_ && t_[j_] == '}')
      ++j_;
    else
      n = kNone;
    return n;
  }

  // ":0" and a width of 1 or more, closed by "}": sets width_ and moves j_ to the "}". Anything
  // else leaves both, and the construct is complete only if j_ is at a "}" already.
  void ReadWidth() {
    if (!(j_ + 2 < n_ && t_[j_] == ':' && t_[j_ + 1] == '0' && IsDigit(t_[j_ + 2]))) return;
    std::size_t k = j_ + 2;
    std::size_t width = 0;
    for (; k < n_ && IsDigit(t_[k]); ++k)
      width = width >= kWidthCeiling / 10 ? kWidthCeiling : 10 * width + (t_[k] - '0');
    if (width >= 1 && k < n_ && t_[k] == '}') {
      width_ = width;
      j_ = k;
    }
  }

  // "$_", and "&", "+", "`", "'" after either escape character.
  long ReadSign(Mode mode) {
    if (mode == kDollar && t_[j_] == '_') {
      src_.AppendSubject(out_);
      i_ = j_ + 1;
      return kDone;
    }
    switch (t_[j_]) {
      case '&':
        ++j_;
        return 0;
      case '+':
        ++j_;
        return src_.Count();
      case '`':
        src_.AppendBefore(out_);
        i_ = j_ + 1;
        return kDone;
      case '\'':
        src_.AppendAfter(out_);
        i_ = j_ + 1;
        return kDone;
      default:
        return kNone;
    }
  }

  // "\g<name>": the text of the named group; a name that the pattern lacks removes the construct.
  void ReadNamed() {
    if (!(i_ + 3 < n_ && t_[i_ + 2] == '<' && IsNameStart(t_[i_ + 3]))) {
      out_.append(t_.data() + i_, 2);
      i_ += 2;
      return;
    }
    j_ = i_ + 4;
    while (j_ < n_ && IsNameChar(t_[j_])) ++j_;
    if (j_ >= n_ || t_[j_] != '>') {
      out_.append(t_.data() + i_, j_ - i_);
      i_ = j_;
      return;
    }
    long n = src_.Index(std::string(t_.substr(i_ + 3, j_ - i_ - 3)));
    ++j_;
    case_ = 0;
    width_ = 0;
    if (n >= 1)
      InsertGroup(n);
    else
      i_ = j_;
  }

  // The construct at i_..j_-1 gives way to the text of group n, case-converted as pending.
  void InsertGroup(long n) {
    i_ = j_;
    if (n > src_.Count()) return;
    std::string_view text = src_.Group(static_cast<int>(n));
    if (text.empty()) return;
    if (width_ > 0 && AllDigits(text)) {
      AppendPadded(text);
      return;
    }
    switch (case_) {
      case 'F':
      case 'f':
        out_ += FirstCapital(std::string(text));
        break;
      case 'I':
      case 'i':
        out_ += InitialCapitals(std::string(text));
        break;
      case 'L':
      case 'l':
        out_ += Platform::AnsiLowerCase(text);
        break;
      case 'U':
      case 'u':
        out_ += Platform::AnsiUpperCase(text);
        break;
      default:
        out_.append(text.data(), text.size());
        break;
    }
  }

  static bool AllDigits(std::string_view Text) {
    for (char c : Text)
      if (!IsDigit(c)) return false;
    return true;
  }

  // Digits without their leading zeros, after as many zeros as make width_ digits (at most
  // pad_cap_). Zeros that do not fit in the limit end the expansion instead of being written.
  void AppendPadded(std::string_view Digits) {
    while (!Digits.empty() && Digits.front() == '0') Digits.remove_prefix(1);
    std::size_t zeros = width_ > Digits.size() ? width_ - Digits.size() : 0;
    if (zeros > pad_cap_) zeros = pad_cap_;
    if (zeros > limit_ - out_.size()) {  // Run keeps out_ within the limit
      overflow_ = true;
      return;
    }
    out_.append(zeros, '0');
    out_.append(Digits.data(), Digits.size());
  }

  // Widths saturate here; any width this large is cut by the limit or pad_cap_ anyway.
  static constexpr std::size_t kWidthCeiling = 1'000'000'000'000'000;

  std::string_view t_;
  std::size_t n_;
  const Source& src_;
  std::string& out_;
  std::size_t limit_;
  std::size_t pad_cap_;
  std::size_t i_ = 0;
  std::size_t j_ = 0;
  std::size_t width_ = 0;  // the width of the braced reference being read; 0 for none
  bool overflow_ = false;  // a width's zeros did not fit in the limit
  char case_ = 0;
};

// Appends the expansion of Template to Out; stops once Out is longer than Limit, or once a
// width's zeros would take it there. True when the whole expansion fits in Limit. A width in a
// braced reference adds at most PadCap zeros.
template <class Source>
bool ExpandTemplate(std::string_view Template, const Source& Src, std::string& Out,
                    std::size_t Limit = std::string::npos, std::size_t PadCap = std::string::npos) {
  return TemplateExpander<Source>(Template, Src, Out, Limit, PadCap).Run();
}

}  // namespace DuzeZavIdDetail
