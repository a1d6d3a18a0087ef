#include "app/NaturalOrder.h"

#include <QChar>
#include <cstdint>

#include "Platform/AnsiConversion.h"

namespace {

bool IsDigit(char32_t C) {
  return C >= '0' && C <= '9';
}

// The first byte of a digit run's key: '0' to '8' for runs of that many digits (without leading
// zeros), '9' for longer runs, whose count follows in four bytes. It sorts a run where a digit
// would sort among other characters.
char RunMark(std::size_t Digits) {
  return static_cast<char>('0' + (Digits < 9 ? Digits : 9));
}

// The code point of the UTF-8 sequence at At, and its length; length 0 when the bytes there are
// not a whole, shortest sequence.
char32_t DecodeUtf8(std::string_view Text, std::size_t At, std::size_t& Length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(Text[k]); };
  const unsigned char lead = byte(At);
  std::size_t count = 0;
  char32_t c = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, c = lead & 0x07, least = 0x10000;
  }
  Length = 0;
  if (count == 0 || At + count > Text.size()) return 0;
  for (std::size_t k = 1; k < count; ++k) {
    if ((byte(At + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(At + k) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  Length = count;
  return c;
}

// The code point at At of a UTF-16 text, and how many units it takes.
char32_t CodePointAt(QStringView Text, qsizetype At, qsizetype& Units) {
  const QChar c = Text[At];
  if (c.isHighSurrogate() && At + 1 < Text.size() && Text[At + 1].isLowSurrogate()) {
    Units = 2;
    return QChar::surrogateToUcs4(c, Text[At + 1]);
  }
  Units = 1;
  return c.unicode();
}

// The digits of the run at At: where they start after the leading zeros, and where the run ends.
void DigitRun(QStringView Text, qsizetype At, qsizetype& First, qsizetype& End) {
  First = At;
  while (First < Text.size() && Text[First] == u'0') ++First;
  End = First;
  while (End < Text.size() && IsDigit(Text[End].unicode())) ++End;
}

}  // namespace

void AppendNaturalKey(std::string_view Utf8Name, std::string& Key) {
  const std::size_t n = Utf8Name.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = Utf8Name[i];
    if (IsDigit(static_cast<unsigned char>(c))) {
      std::size_t first = i;
      while (first < n && Utf8Name[first] == '0') ++first;
      std::size_t end = first;
      while (end < n && IsDigit(static_cast<unsigned char>(Utf8Name[end]))) ++end;
      const std::size_t digits = end - first;
      Key += RunMark(digits);
      if (digits >= 9) {
        const auto count = static_cast<std::uint32_t>(digits);
        for (int shift = 24; shift >= 0; shift -= 8)
          Key += static_cast<char>((count >> shift) & 0xFF);
      }
      Key.append(Utf8Name.data() + first, digits);
      i = end;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      Key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
    } else {
      std::size_t length = 0;
      const char32_t code = DecodeUtf8(Utf8Name, i, length);
      if (length == 0) {
        Key += c;  // not UTF-8: the byte as it is
        ++i;
      } else {
        Platform::AppendUtf8(QChar::toCaseFolded(code), Key);
        i += length;
      }
    }
  }
}

int NaturalCompare(QStringView A, QStringView B) {
  qsizetype i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    qsizetype unitsA = 1, unitsB = 1;
    const char32_t a = CodePointAt(A, i, unitsA);
    const char32_t b = CodePointAt(B, j, unitsB);
    if (IsDigit(a) && IsDigit(b)) {
      qsizetype firstA, endA, firstB, endB;
      DigitRun(A, i, firstA, endA);
      DigitRun(B, j, firstB, endB);
      const qsizetype digitsA = endA - firstA, digitsB = endB - firstB;
      if (digitsA != digitsB) return digitsA < digitsB ? -1 : 1;
      for (qsizetype k = 0; k < digitsA; ++k)
        if (A[firstA + k] != B[firstB + k]) return A[firstA + k] < B[firstB + k] ? -1 : 1;
      i = endA;
      j = endB;
      continue;
    }
    // A digit run against another character sorts as its key's first byte does.
    char32_t keyA = QChar::toCaseFolded(a), keyB = QChar::toCaseFolded(b);
    if (IsDigit(a)) {
      qsizetype first, end;
      DigitRun(A, i, first, end);
      keyA = static_cast<unsigned char>(RunMark(static_cast<std::size_t>(end - first)));
    } else if (IsDigit(b)) {
      qsizetype first, end;
      DigitRun(B, j, first, end);
      keyB = static_cast<unsigned char>(RunMark(static_cast<std::size_t>(end - first)));
    }
    if (keyA != keyB) return keyA < keyB ? -1 : 1;
    i += unitsA;
    j += unitsB;
  }
  if (i < A.size()) return 1;
  if (j < B.size()) return -1;
  return 0;
}
