#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/CodePage.h"

namespace {

using namespace std::literals;

constexpr int kSupported[] = {874,  932,  936,  949,  950,  1250, 1251,
                              1252, 1253, 1254, 1255, 1256, 1257, 1258};
constexpr int kSingleByte[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

std::string Hex(std::string_view Bytes) {
  std::string out;
  char buffer[4];
  for (const char c : Bytes) {
    std::snprintf(buffer, sizeof(buffer), "%02X ", static_cast<unsigned char>(c));
    out += buffer;
  }
  return out;
}

std::string Hex(std::u16string_view Text) {
  std::string out;
  char buffer[8];
  for (const char16_t c : Text) {
    std::snprintf(buffer, sizeof(buffer), "%04X ", static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

// UTF-16 text that may hold unpaired surrogates (which u"" literals cannot).
std::u16string Units(std::initializer_list<int> Values) {
  std::u16string out;
  for (const int v : Values) out += static_cast<char16_t>(v);
  return out;
}

// Puts back the code page in force when the test ends.
class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Platform::AnsiCodePage(); }
  void TearDown() override { Platform::SetAnsiCodePage(saved_); }

 private:
  int saved_ = 0;
};

TEST(CodePageForLocaleTest, LanguageAndTerritoryChooseTheCodePage) {
  struct Case {
    const char* Locale;
    int CodePage;
  };
  const Case cases[] = {
      {"ru_RU.UTF-8", 1251},
      {"uk_UA", 1251},
      {"be_BY.UTF-8", 1251},
      {"bg_BG", 1251},
      {"mk_MK", 1251},
      {"kk_KZ", 1251},
      {"ky_KG", 1251},
      {"mn_MN", 1251},
      {"tt_RU", 1251},
      {"sr_RS@latin", 1250},
      {"sr_RS.UTF-8@latin", 1250},
      {"sr_ME@latin", 1250},
      {"sr_RS.UTF-8", 1251},
      {"sr_RS", 1251},
      {"sr_ME", 1251},
      {"sr", 1251},
      {"cs_CZ.UTF-8", 1250},
      {"hu_HU", 1250},
      {"pl_PL", 1250},
      {"ro_RO", 1250},
      {"hr_HR", 1250},
      {"sk_SK", 1250},
      {"sl_SI", 1250},
      {"sq_AL", 1250},
      {"bs_BA", 1250},
      {"el_GR.UTF-8", 1253},
      {"tr_TR", 1254},
      {"az_AZ", 1254},
      {"he_IL.UTF-8", 1255},
      {"iw_IL", 1255},
      {"ar_EG.UTF-8", 1256},
      {"fa_IR", 1256},
      {"ur_PK", 1256},
      {"et_EE", 1257},
      {"lv_LV", 1257},
      {"lt_LT.UTF-8", 1257},
      {"vi_VN", 1258},
      {"th_TH.UTF-8", 874},
      {"ja_JP.eucJP", 932},
      {"ja_JP.UTF-8", 932},
      {"ja", 932},
      {"ko_KR.EUC-KR", 949},
      {"zh_CN", 936},
      {"zh_CN.GB18030", 936},
      {"zh_SG.UTF-8", 936},
      {"zh", 936},
      {"zh_TW.UTF-8", 950},
      {"zh_TW.Big5", 950},
      {"zh_HK", 950},
      {"zh_MO.UTF-8", 950},
      {"C", 1252},
      {"C.UTF-8", 1252},
      {"POSIX", 1252},
      {"", 1252},
      {"en_US.UTF-8", 1252},
      {"de_DE@euro", 1252},
      {"fr_FR.ISO-8859-1", 1252},
      {"pt_BR", 1252},
      {"RU_ru.utf8", 1251},
      {"tr", 1254},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::CodePageForLocale(c.Locale), c.CodePage) << "locale \"" << c.Locale << '"';
  }
}

// Saves LC_ALL, LC_CTYPE and LANG and puts them back when the test ends.
class EnvironmentLocaleTest : public CodePageTest {
 protected:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};

  void SetUp() override {
    CodePageTest::SetUp();
    for (std::size_t i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      if (value != nullptr) saved_[i] = value;
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < 3; ++i) Put(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    CodePageTest::TearDown();
  }
  static void Put(const char* Name, const char* Value) {
    if (Value != nullptr) {
      setenv(Name, Value, 1);
    } else {
      unsetenv(Name);
    }
  }

 private:
  std::optional<std::string> saved_[3];
};

// The code page is chosen once, when the program starts, from its environment. So the test
// runs itself again under locales that pick other code pages; this variable tells such a run
// which code page its locale picks.
constexpr char kStartupCodePageVariable[] = "KELMO_TEST_STARTUP_CODE_PAGE";

TEST_F(EnvironmentLocaleTest, StartupCodePageFollowsTheEnvironment) {
  EXPECT_EQ(Platform::AnsiCodePage(),
            Platform::CodePageForLocale(Platform::EnvironmentLocaleName()));
  if (const char* expected = std::getenv(kStartupCodePageVariable)) {
    EXPECT_EQ(Platform::AnsiCodePage(), std::atoi(expected));
    return;
  }
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  const struct {
    const char* Variable;
    int CodePage;
  } rows[] = {
      {"LC_ALL=ru_RU.UTF-8", 1251},
      {"LANG=ja_JP.UTF-8", 932},
      {"LC_CTYPE=uk_UA.KOI8-U", 1251},
      {"LANG=C.UTF-8", 1252},
  };
  for (const auto& row : rows) {
    const std::string command =
        "env -i " + std::string(row.Variable) + " " + kStartupCodePageVariable + "=" +
        std::to_string(row.CodePage) + " '" + self +
        "' --gtest_filter=EnvironmentLocaleTest.StartupCodePageFollowsTheEnvironment 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, child)) > 0) output.append(buffer, n);
    const int status = pclose(child);
    EXPECT_EQ(status, 0) << row.Variable << "\n" << output;
    // A run that found no test to run would pass too.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << row.Variable << "\n"
                                                                      << output;
  }
}

TEST_F(EnvironmentLocaleTest, FirstNonEmptyVariableWins) {
  struct Case {
    const char* LcAll;  // nullptr: not set
    const char* LcCtype;
    const char* Lang;
    const char* Expected;
  };
  const Case cases[] = {
      {"ru_RU.UTF-8", "de_DE", "ja_JP", "ru_RU.UTF-8"},
      {nullptr, "de_DE", "ja_JP", "de_DE"},
      {"", "de_DE", "ja_JP", "de_DE"},
      {nullptr, nullptr, "ja_JP", "ja_JP"},
      {"", "", "ja_JP", "ja_JP"},
      {"C", nullptr, "ja_JP", "C"},
      {nullptr, nullptr, nullptr, ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    Put("LC_ALL", c.LcAll);
    Put("LC_CTYPE", c.LcCtype);
    Put("LANG", c.Lang);
    EXPECT_EQ(Platform::EnvironmentLocaleName(), c.Expected)
        << "LC_ALL=" << (c.LcAll ? c.LcAll : "(unset)")
        << " LC_CTYPE=" << (c.LcCtype ? c.LcCtype : "(unset)")
        << " LANG=" << (c.Lang ? c.Lang : "(unset)");
  }
}

TEST_F(CodePageTest, SetAnsiCodePageAcceptsOnlySupportedCodePages) {
  for (const int codePage : kSupported) {
    EXPECT_TRUE(Platform::SetAnsiCodePage(codePage)) << codePage;
    EXPECT_EQ(Platform::AnsiCodePage(), codePage);
  }
  ASSERT_TRUE(Platform::SetAnsiCodePage(1251));
  for (const int codePage : {0, -1, 437, 1200, 1249, 1259, 20127, 28591, 65001}) {
    EXPECT_FALSE(Platform::SetAnsiCodePage(codePage)) << codePage;
    EXPECT_EQ(Platform::AnsiCodePage(), 1251) << "after " << codePage;
  }
}

TEST_F(CodePageTest, FarEastAndLeadBytes) {
  struct Case {
    int CodePage;
    bool FarEast;
    // Lead bytes: First..Last and Second..SecondLast (empty ranges when First > Last).
    int First, Last, SecondFirst, SecondLast;
  };
  const Case cases[] = {
      {932, true, 0x81, 0x9F, 0xE0, 0xFC},
      {936, true, 0x81, 0xFE, 1, 0},
      {949, true, 0x81, 0xFE, 1, 0},
      {950, true, 0x81, 0xFE, 1, 0},
      {874, false, 1, 0, 1, 0},
      {1250, false, 1, 0, 1, 0},
      {1251, false, 1, 0, 1, 0},
      {1252, false, 1, 0, 1, 0},
      {1253, false, 1, 0, 1, 0},
      {1254, false, 1, 0, 1, 0},
      {1255, false, 1, 0, 1, 0},
      {1256, false, 1, 0, 1, 0},
      {1257, false, 1, 0, 1, 0},
      {1258, false, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(c.CodePage));
    EXPECT_EQ(Platform::SysLocaleFarEast(), c.FarEast) << c.CodePage;
    for (int b = 0; b < 256; ++b) {
      const bool expected =
          (b >= c.First && b <= c.Last) || (b >= c.SecondFirst && b <= c.SecondLast);
      EXPECT_EQ(Platform::IsLeadByte(static_cast<unsigned char>(b)), expected)
          << "code page " << c.CodePage << " byte " << b;
    }
  }
}

// One characteristic character per code page: shows that its converter opened and is the right one.
TEST_F(CodePageTest, EveryCodePageConvertsItsOwnCharacters) {
  struct Case {
    int CodePage;
    std::u16string_view Unicode;
    std::string_view Bytes;
  };
  const Case cases[] = {
      {874, u"\u0E01\u20AC", "\xA1\x80"},  // Thai ko kai, euro
      {932, u"\u3042\u65E5", "\x82\xA0\x93\xFA"}, {936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
      {949, u"\uD55C\uAE00", "\xC7\xD1\xB1\xDB"}, {950, u"\u4E2D\u6587", "\xA4\xA4\xA4\xE5"},
      {1250, u"\u0141\u0159", "\xA3\xF8"},        {1251, u"\u0416\u0451", "\xC6\xB8"},
      {1252, u"\u20AC\u00E9", "\x80\xE9"},        {1253, u"\u03A9\u0386", "\xD9\xA2"},
      {1254, u"\u011F\u0130", "\xF0\xDD"},        {1255, u"\u05D0\u20AA", "\xE0\xA4"},
      {1256, u"\u0639\u067E", "\xDA\x81"},        {1257, u"\u0173\u0160", "\xF8\xD0"},
      {1258, u"\u20AB\u01A0", "\xFE\xD5"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(c.CodePage));
    EXPECT_EQ(Hex(Platform::UnicodeToAnsi(c.Unicode)), Hex(c.Bytes)) << "code page " << c.CodePage;
    EXPECT_EQ(Hex(Platform::AnsiToUnicode(c.Bytes)), Hex(c.Unicode)) << "code page " << c.CodePage;
  }
}

TEST_F(CodePageTest, UnicodeToAnsi) {
  struct Case {
    const char* Name;
    int CodePage;
    std::u16string Unicode;
    std::string_view Bytes;
    bool RoundTrips;  // AnsiToUnicode gives the Unicode text back
  };
  const Case cases[] = {
      {"Cyrillic in 1251", 1251, u"\u0422\u0435\u0441\u0442", "\xD2\xE5\xF1\xF2", true},
      {"Cyrillic in 1252", 1252, u"\u0422\u0435\u0441\u0442", "????", false},
      {"CJK in 1252", 1252, u"a\u4E2Db", "a?b", false},
      {"CJK in 1251", 1251, u"\u4E2D", "?", false},
      {"Thai in 932", 932, u"x\u0E01y", "x?y", false},
      {"Cyrillic in 874", 874, u"\u0416", "?", false},
      {"empty", 1252, u"", "", true},
      {"NUL in 1252", 1252, u"a\0b\0"s, "a\0b\0"sv, true},
      {"NUL in 932", 932, u"\u3042\0\u3044"s, "\x82\xA0\0\x82\xA2"sv, true},
      {"NUL in 1251", 1251, u"\0\u0416"s, "\0\xC6"sv, true},
      {"kana in 932", 932, u"\u3042\u3044\u3046", "\x82\xA0\x82\xA2\x82\xA4", true},
      {"kanji in 932", 932, u"\u65E5\u672C\u8A9E", "\x93\xFA\x96\x7B\x8C\xEA", true},
      {"halfwidth katakana in 932", 932, u"A\uFF71B",
       "A\xB1"
       "B",
       true},
      {"C1 control in 1252", 1252, u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D", true},
      {"supplementary in 1252", 1252, u"a\U0001F600b", "a?b", false},
      {"supplementary in 932", 932, u"a\U0001F600b", "a?b", false},
      {"lone lead surrogate in 1252", 1252, Units({'a', 0xD800, 'b'}), "a?b", false},
      {"lone trail surrogate in 1252", 1252, Units({'a', 0xDC00, 'b'}), "a?b", false},
      {"lead surrogate ends 1252 text", 1252, Units({'a', 0xD800}), "a?", false},
      {"lone lead surrogate in 932", 932, Units({'a', 0xD800, 'b'}), "a?b", false},
      {"lone trail surrogate in 932", 932, Units({0xDC00, 0x3042}), "?\x82\xA0", false},
      {"lead surrogate ends 932 text", 932, Units({'a', 0xD800}), "a?", false},
      {"reversed pair in 1251", 1251, Units({0xDC00, 0xD800}), "??", false},
      {"best fit: fullwidth A in 1252", 1252, u"\uFF21", "A", false},
      {"best fit: e acute in 949", 949, u"\u00E9", "e", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(c.CodePage));
    const std::string bytes = Platform::UnicodeToAnsi(c.Unicode);
    EXPECT_EQ(Hex(bytes), Hex(c.Bytes)) << c.Name;
    if (c.RoundTrips) {
      EXPECT_EQ(Hex(Platform::AnsiToUnicode(bytes)), Hex(c.Unicode)) << c.Name;
    }
  }
}

TEST_F(CodePageTest, AnsiToUnicode) {
  struct Case {
    const char* Name;
    int CodePage;
    std::string_view Bytes;
    std::u16string_view Unicode;
  };
  const Case cases[] = {
      {"unassigned byte in 1252", 1252, "\x81", u"\u0081"},
      {"unassigned byte in 1251", 1251, "\x98", u"\u0098"},
      {"unassigned byte above 0x9F in 1253", 1253, "\xD2", u"\u00D2"},
      {"unassigned byte above 0x9F in 1255", 1255, "\xFB", u"\u00FB"},
      {"lead byte ends 932 text", 932, "A\x82", u"A?"},
      {"lone lead byte in 932", 932, "\x82", u"?"},
      {"lead byte ends 936 text", 936, "\xD6\xD0\xD6", u"\u4E2D?"},
      {"lead byte ends 950 text", 950, "\xA4", u"?"},
      {"invalid trail keeps the ASCII byte in 932", 932,
       "\x82\x20"
       "A",
       u"? A"},
      {"undecodable single byte in 932", 932,
       "a\x80"
       "b",
       u"a?b"},
      {"NUL after lead byte in 932", 932, "\x82\0\x82\xA0"sv, u"?\0\u3042"sv},
      {"trail byte that looks like ASCII in 932", 932, "\x83\x61", u"\u30C2"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(c.CodePage));
    EXPECT_EQ(Hex(Platform::AnsiToUnicode(c.Bytes)), Hex(c.Unicode)) << c.Name;
  }
}

TEST_F(CodePageTest, EveryByteRoundTripsInSingleByteCodePages) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const int codePage : kSingleByte) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(codePage));
    const std::u16string unicode = Platform::AnsiToUnicode(all);
    ASSERT_EQ(unicode.size(), 256u) << "code page " << codePage;
    for (int b = 0; b < 128; ++b) {
      EXPECT_EQ(unicode[static_cast<std::size_t>(b)], static_cast<char16_t>(b))
          << "code page " << codePage << " byte " << b;
    }
    EXPECT_EQ(Hex(Platform::UnicodeToAnsi(unicode)), Hex(all)) << "code page " << codePage;
  }
}

// Long texts take the same paths as short ones, all the way through.
TEST_F(CodePageTest, LongTextRoundTrips) {
  struct Case {
    int CodePage;
    std::u16string_view Unit;
    std::string_view Bytes;
  };
  const Case cases[] = {
      {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442, world\0\r\n"sv,
       "\xCF\xF0\xE8\xE2\xE5\xF2, world\0\r\n"sv},
      {932, u"\u65E5\u672C\u8A9Ea\uFF71\0"sv,
       "\x93\xFA\x96\x7B\x8C\xEA"
       "a\xB1\0"sv},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(c.CodePage));
    std::u16string unicode;
    std::string bytes;
    for (int i = 0; i < 100000; ++i) {
      unicode += c.Unit;
      bytes += c.Bytes;
    }
    EXPECT_TRUE(Platform::UnicodeToAnsi(unicode) == bytes) << "code page " << c.CodePage;
    EXPECT_TRUE(Platform::AnsiToUnicode(bytes) == unicode) << "code page " << c.CodePage;
  }
}

TEST_F(CodePageTest, Utf8Conversions) {
  struct Case {
    const char* Name;
    int CodePage;
    std::string_view Utf8;
    std::string_view Ansi;
    std::string_view BackToUtf8;
  };
  const Case cases[] = {
      {"Cyrillic in 1251", 1251, "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82", "\xD2\xE5\xF1\xF2",
       "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"},
      {"Cyrillic in 1252", 1252, "\xD0\xA2\xD0\xB5", "??", "??"},
      {"euro in 1252", 1252, "\xE2\x82\xAC", "\x80", "\xE2\x82\xAC"},
      {"kana in 932", 932,
       "\xE3\x81\x82"
       "a",
       "\x82\xA0"
       "a",
       "\xE3\x81\x82"
       "a"},
      {"NUL", 1252, "a\0b"sv, "a\0b"sv, "a\0b"sv},
      {"empty", 1252, "", "", ""},
      {"invalid byte", 1252,
       "a\xFF"
       "b",
       "a?b", "a?b"},
      {"truncated sequence at the end", 1252, "a\xC3", "a?", "a?"},
      {"overlong encoding", 1252, "\xC0\x80", "??", "??"},
      {"encoded surrogate", 1251, "\xED\xA0\x80", "???", "???"},
      {"supplementary character", 1252, "\xF0\x9F\x98\x80", "?", "?"},
      {"C1 control in 1252", 1252, "\xC2\x81", "\x81", "\xC2\x81"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(c.CodePage));
    EXPECT_EQ(Hex(Platform::Utf8ToAnsi(c.Utf8)), Hex(c.Ansi)) << c.Name;
    EXPECT_EQ(Hex(Platform::AnsiToUtf8(c.Ansi)), Hex(c.BackToUtf8)) << c.Name;
  }
}

TEST_F(CodePageTest, CaseMapping) {
  struct Case {
    const char* Name;
    int CodePage;
    std::string_view Text;
    std::string_view Upper;
    std::string_view Lower;
  };
  const Case cases[] = {
      {"French word", 1252,
       "\xC9"
       "cole",
       "\xC9"
       "COLE",
       "\xE9"
       "cole"},
      {"y diaeresis", 1252, "\xFF\x9F", "\x9F\x9F", "\xFF\xFF"},
      {"micro sign and sharp s have no upper case here", 1252, "\xB5\xDF", "\xB5\xDF", "\xB5\xDF"},
      {"S caron", 1252, "\x8A\x9A", "\x8A\x8A", "\x9A\x9A"},
      {"unassigned byte", 1252, "\x81\x8D", "\x81\x8D", "\x81\x8D"},
      {"NUL bytes", 1252, "a\0B\0"sv, "A\0B\0"sv, "a\0b\0"sv},
      {"Cyrillic", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xCF\xD0\xC8\xC2\xC5\xD2",
       "\xEF\xF0\xE8\xE2\xE5\xF2"},
      {"Cyrillic yo", 1251, "\xB8\xA8", "\xA8\xA8", "\xB8\xB8"},
      {"micro sign has no upper case in 1251", 1251, "\xB5\xE9", "\xB5\xC9", "\xB5\xE9"},
      {"Turkish dotless and dotted i", 1254, "i\xFD\xDD", "II\xDD", "i\xFDi"},
      {"Greek final sigma", 1253, "\xE1\xF2", "\xC1\xD3", "\xE1\xF2"},
      {"unassigned byte in 1253", 1253, "\xD2", "\xD2", "\xD2"},
      {"unassigned bytes in 1255", 1255, "\xFB\xDB", "\xFB\xDB", "\xFB\xDB"},
      {"Polish", 1250, "\xB3\xF3\xA3", "\xA3\xD3\xA3", "\xB3\xF3\xB3"},
      {"fullwidth letters in 932", 932, "\x82\x81\x82\x60", "\x82\x60\x82\x60", "\x82\x81\x82\x81"},
      {"Greek in 932", 932, "\x83\xBF\x83\x9F", "\x83\x9F\x83\x9F", "\x83\xBF\x83\xBF"},
      {"Cyrillic in 932", 932, "\x84\x70\x84\x40", "\x84\x40\x84\x40", "\x84\x70\x84\x70"},
      {"trail byte that looks like a letter", 932,
       "\x83\x61"
       "a\x83\x41",
       "\x83\x61"
       "A\x83\x41",
       "\x83\x61"
       "a\x83\x41"},
      {"lead byte ends the run", 932, "a\x82", "A\x82", "a\x82"},
      {"halfwidth katakana and kana", 932, "\xB1\x82\xA0", "\xB1\x82\xA0", "\xB1\x82\xA0"},
      {"NUL after lead byte in 932", 932, "\x82\0a"sv, "\x82\0A"sv, "\x82\0a"sv},
      {"fullwidth letters in 936", 936, "\xA3\xE1\xA3\xC1", "\xA3\xC1\xA3\xC1", "\xA3\xE1\xA3\xE1"},
      {"fullwidth letters in 949", 949, "\xA3\xE1\xA3\xC1", "\xA3\xC1\xA3\xC1", "\xA3\xE1\xA3\xE1"},
      {"empty", 1252, "", "", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(c.CodePage));
    EXPECT_EQ(Hex(Platform::AnsiUpperCase(c.Text)), Hex(c.Upper)) << c.Name;
    EXPECT_EQ(Hex(Platform::AnsiLowerCase(c.Text)), Hex(c.Lower)) << c.Name;

    std::string inPlace(c.Text);
    Platform::AnsiUpperInPlace(inPlace.data(), inPlace.size());
    EXPECT_EQ(Hex(inPlace), Hex(c.Upper)) << c.Name << " (in place)";
    Platform::AnsiLowerInPlace(inPlace.data(), inPlace.size());
    EXPECT_EQ(Hex(inPlace), Hex(Platform::AnsiLowerCase(c.Upper))) << c.Name << " (in place)";
  }
}

TEST_F(CodePageTest, AsciiLettersMapInEveryCodePage) {
  std::string ascii, upper, lower;
  for (int b = 0; b < 128; ++b) {
    ascii += static_cast<char>(b);
    upper += static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    lower += static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
  }
  for (const int codePage : kSupported) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(codePage));
    EXPECT_EQ(Hex(Platform::AnsiUpperCase(ascii)), Hex(upper)) << "code page " << codePage;
    EXPECT_EQ(Hex(Platform::AnsiLowerCase(ascii)), Hex(lower)) << "code page " << codePage;
  }
}

TEST_F(CodePageTest, InPlaceMappingStaysInsideTheRun) {
  struct Case {
    const char* Name;
    int CodePage;
    std::string_view Buffer;
    std::size_t Length;
    std::string_view Upper;
  };
  const Case cases[] = {
      {"single-byte", 1252, "ab", 1, "Ab"},
      {"lead byte is the last byte of the run", 932,
       "\x82\x81"
       "a",
       1,
       "\x82\x81"
       "a"},
      {"whole character inside the run", 932,
       "\x82\x81"
       "a",
       2,
       "\x82\x60"
       "a"},
      {"nothing", 932, "ab", 0, "ab"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(c.CodePage));
    std::string buffer(c.Buffer);
    Platform::AnsiUpperInPlace(buffer.data(), c.Length);
    EXPECT_EQ(Hex(buffer), Hex(c.Upper)) << c.Name;
  }
  Platform::AnsiUpperInPlace(nullptr, 0);
  Platform::AnsiLowerInPlace(nullptr, 0);
}

// The verdict on lost characters that the command-line programs share.
TEST_F(CodePageTest, WhatTheCodePageHolds) {
  const struct {
    int codePage;
    std::u16string text;
    bool holds;
    std::u32string lacking;
  } rows[] = {
      {1252, u"plain ?", true, U""},
      {1252, u"Am\u00e9lie \u20ac", true, U""},                  // é and the euro sign
      {1252, u"Le.\u6771\u4eac\u6771", false, U"\u6771\u4eac"},  // each once, in order
      {1251, u"Am\u00e9lie", false, U"\u00e9"},  // not in 1251 at all: it becomes "?"
      // Best fits: fullwidth "!" is written as "!", which reads back as another character.
      {1252, u"\uff01", false, U"\uff01"},
      {1251, u"a\uff01\u0416", false, U"\uff01"},
      {1251, u"\u041c\u0430\u0441\u0442\u0435\u0440", true, U""},
      {1252, u"a\ufffdb", false, U"\ufffd"},        // the mark of a bad byte sequence
      {1252, u"\U0001F600", false, U"\U0001F600"},  // beyond the BMP
      {932, u"\u65e5\u672c", true, U""},
      {932, u"\u00e9\u0416", false, U"\u00e9"},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(row.codePage));
    EXPECT_EQ(Platform::AnsiHolds(row.text), row.holds) << row.codePage;
    EXPECT_EQ(Platform::CharactersAnsiLacks(row.text), row.lacking) << row.codePage;
  }
  std::u16string unicode;
  EXPECT_TRUE(Platform::Utf8ToUnicode("Am\xc3\xa9lie", unicode));
  EXPECT_EQ(unicode, u"Am\u00e9lie");
  EXPECT_FALSE(Platform::Utf8ToUnicode("a\xff\xc3", unicode));
  EXPECT_EQ(unicode, u"a\ufffd\ufffd");
}

}  // namespace
