#pragma once

// The tables of each supported code page, built from ICU's converters on first use: how every
// byte decodes, how every BMP character encodes, which bytes lead a double-byte character, and
// how letters change case. Shared by the parts of the platform layer's code page support
// (CodePage.cpp, AnsiConversion.cpp, AnsiCase.cpp); nothing outside Platform uses them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Platform::CodePageTables {

// The supported code pages and the ICU tables that hold them. The 125x names are ICU's canonical
// names for "windows-125x" (the alias alone is ambiguous in ICU's alias table); 932 is ICU's
// "windows-31j".
struct CodePageEntry {
  int CodePage;
  const char* ConverterName;
};

inline constexpr CodePageEntry kCodePages[] = {
    {874, "windows-874-2000"},    {932, "ibm-943_P15A-2003"},   {936, "windows-936-2000"},
    {949, "windows-949-2000"},    {950, "windows-950-2000"},    {1250, "ibm-5346_P100-1998"},
    {1251, "ibm-5347_P100-1998"}, {1252, "ibm-5348_P100-1997"}, {1253, "ibm-5349_P100-1998"},
    {1254, "ibm-5350_P100-1998"}, {1255, "ibm-9447_P100-2002"}, {1256, "ibm-9448_X100-2005"},
    {1257, "ibm-9449_P100-2002"}, {1258, "ibm-5354_P100-1998"},
};
constexpr std::size_t kCodePageCount = sizeof(kCodePages) / sizeof(kCodePages[0]);

// The index of a code page in kCodePages; -1 when it is not supported.
int IndexOf(int CodePage);

// Replacement byte pairs for double-byte characters, indexed by lead and trail byte; 0 means
// "no replacement". Only the rows of lead bytes that have an entry are allocated.
class PairMap {
 public:
  uint16_t Get(unsigned char Lead, unsigned char Trail) const {
    const uint16_t row = row_[Lead];
    return row == 0 ? 0 : rows_[row - 1][Trail];
  }
  void Set(unsigned char Lead, unsigned char Trail, uint16_t Value) {
    if (row_[Lead] == 0) {
      rows_.emplace_back();
      rows_.back().fill(0);
      row_[Lead] = static_cast<uint16_t>(rows_.size());
    }
    rows_[row_[Lead] - 1][Trail] = Value;
  }

 private:
  std::array<uint16_t, 256> row_{};
  std::vector<std::array<uint16_t, 256>> rows_;
};

struct Tables {
  const char* ConverterName = nullptr;
  bool DoubleByte = false;
  bool Lead[256] = {};
  // Single-byte code pages: the character of every byte, whether ICU assigns one (bytes it does
  // not are decoded as U+0080..U+00FF of the same value), and the byte for every BMP code unit
  // ('?' where there is none; best-fit mappings included).
  char16_t Decode[256] = {};
  bool Assigned[256] = {};
  std::vector<unsigned char> Encode;
  // Case mapping of single bytes (all bytes in a single-byte code page, the non-lead bytes in a
  // double-byte one).
  unsigned char Upper[256] = {};
  unsigned char Lower[256] = {};
  // Case mapping of double-byte characters, built on first use.
  std::once_flag PairsOnce;
  PairMap UpperPairs;
  PairMap LowerPairs;
};

// The index of the code page in force (1252's when that is not supported). Defined with the code
// page in force, in CodePage.cpp.
int CurrentIndex();

// The tables of kCodePages[Index], built on first use.
Tables& TablesAt(int Index);

// The double-byte case pairs of a code page's tables, built on first use.
const PairMap& CasePairs(Tables& t, bool Upper);

}  // namespace Platform::CodePageTables
