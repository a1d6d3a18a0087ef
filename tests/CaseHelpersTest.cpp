/*
 * Checks FirstCapital, InitialCapitals and the WordSeparators table against fixed rows. Case
 * depends on the ANSI code page, so the conversion tests set one with CodePageScope before calling
 * the functions. The separators decide where InitialCapitals begins a new word.
 */
#include <string>

#include "TestSupport.h"

namespace {

struct CaseRow {
  std::string input;
  std::string expected;
};

TEST(CaseHelpers, FirstCapital) {
  CodePageScope cp(1252);
  const CaseRow rows[] = {
      {"", ""},
      {"hELLO wORLD", "Hello world"},
      {" abc", " abc"},
      {"1st PLACE", "1st place"},
      {"\xC9"
       "COLE",
       "\xC9"
       "cole"},  // ÉCOLE
  };
  for (const auto& r : rows) EXPECT_EQ(FirstCapital(r.input), r.expected) << r.input;
}

TEST(CaseHelpers, InitialCapitals) {
  CodePageScope cp(1252);
  // An apostrophe inside a word starts no new one (O'neil), yet at a word's start it is passed
  // over ('Tis). In that place "=" uses the start up, so z stays small.
  const CaseRow rows[] = {
      {"", ""},
      {"hello wORLD", "Hello World"},
      {"McDONALD", "Mcdonald"},
      {"x-ray", "X-Ray"},
      {"o'neil", "O'neil"},
      {"'tis", "'Tis"},
      {"rock 'n' roll", "Rock 'N' Roll"},
      {"3rd time", "3rd Time"},
      {"=z", "=z"},
      {"a/b c:d e;f g_h", "A/b C:d E;f G_h"},
      {"a.b,c(d)e", "A.B,C(D)E"},
      {"[x]y {z}w <a>b ?q", "[X]y {Z}w <A>b ?Q"},
      {"#tag $var", "#Tag $Var"},
      {std::string("a\tb\nc\0d", 7), std::string("A\tB\nC\0D", 7)},
      {"\xC9"
       "COLE",
       "\xC9"
       "cole"},
      {"l\xB7l", "L\xB7L"},  // the middle dot separates words
      {"\xE9t\xE9 \xE0 paris", "\xC9t\xE9 \xC0 Paris"},
  };
  for (const auto& r : rows) EXPECT_EQ(InitialCapitals(r.input), r.expected) << r.input;
}

TEST(CaseHelpers, WordSeparatorsAreExactlyTheListedBytes) {
  std::string separators;
  for (int c = 0; c < 256; ++c)
    if (WordSeparators.test(static_cast<std::size_t>(c)) && c > 32)
      separators += static_cast<char>(c);
  // The loop runs upwards, so these bytes must stand in ascending order. With the check of 0 to 32
  // below, all 256 values are covered.
  EXPECT_EQ(separators, "!\"#$%&()*+,-.<?[{\xB7");
  for (int c = 0; c <= 32; ++c) EXPECT_TRUE(WordSeparators.test(static_cast<std::size_t>(c))) << c;
}

TEST(CaseHelpers, DoubleByteCharactersArePassedOverWhole) {
  CodePageScope cp(932);
  const std::string kana = Bytes({0x83, 0x61});          // a katakana whose trail byte is "a"
  const std::string bracketTrail = Bytes({0x83, 0x5B});  // trail byte "["
  // Trail byte 0x61 must not be raised to 0x41, nor 0x5B count as "[". The character leaves the
  // word state alone: a letter after it is raised at the start of the text, but not inside a word.
  const CaseRow rows[] = {
      {kana + "abc def", kana + "Abc Def"},
      {"abc" + kana + "def", "Abc" + kana + "def"},
      {bracketTrail + "x", bracketTrail + "X"},
      {"ab " + std::string(1, '\x83'), "Ab " + std::string(1, '\x83')},  // lead byte at the end
  };
  for (const auto& r : rows) EXPECT_EQ(InitialCapitals(r.input), r.expected);
}

TEST(CaseHelpers, CyrillicInWindows1251) {
  CodePageScope cp(1251);
  // "пРИВЕТ мИР" -> "Привет Мир" / "Привет мир"
  const std::string input = Platform::Utf8ToAnsi("пРИВЕТ мИР");
  EXPECT_EQ(Platform::AnsiToUtf8(InitialCapitals(input)), "Привет Мир");
  EXPECT_EQ(Platform::AnsiToUtf8(FirstCapital(input)), "Привет мир");
}

}  // namespace
