// The reference expansion used by the template fuzz target: first checked against worked
// examples of the template language, then compared with the object's ExpandReplacement on
// templates drawn from a seeded generator over the characters that matter.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Platform/CodePage.h"
#include "ReferenceExpansion.h"
#include "TemplateFixtures.h"

using KelmoReference::Expand;
using KelmoReference::TMatch;
using KelmoReference::Visible;

namespace {

// The code page is shared state, so each test sets 1252 and then puts back the value it found,
// leaving later tests in the process unaffected.
class CodePage1252 : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Platform::AnsiCodePage();
    Platform::SetAnsiCodePage(1252);
  }
  void TearDown() override { Platform::SetAnsiCodePage(saved_); }
  int saved_ = 1252;
};

// «say hello world now», match «hello world» at 5, groups «hello» (first) and «world» (second).
TMatch HelloWorld() {
  TMatch m;
  m.Subject = "say hello world now";
  // Offsets count from 1: "say " takes 1 to 4, so the match starts at 5. Its 11 characters end at
  // 15, which leaves " now" for the text after the match.
  m.Offset = 5;
  m.Length = 11;
  // Entry 0 is the whole match, so the numbers in Names index this list directly.
  m.Groups = {"hello world", "hello", "world"};
  m.Names = {{"first", 1}, {"second", 2}};
  return m;
}

struct TCase {
  const char* Template;
  const char* Expected;
};

using ReferenceExamples = CodePage1252;

// Without braces, digits are taken only as far as a group exists: there is no group 12, so "$12"
// is group 1 and a plain "2". With braces the whole number counts, so "${99}" is empty. An unknown
// name stays as text in "${nope}" but vanishes in "\g<nope>". A case form needs a digit right
// after its letter, so "\U$1" keeps "\U" as text and expands "$1" unchanged.
TEST_F(ReferenceExamples, HelloWorldMatch) {
  // A form that is never closed stays as text, yet what follows its opening is still expanded:
  // "\g<ab$1" gives "\g<abhello".
  const TCase cases[] = {
      {"", ""},
      {"[$1]", "[hello]"},
      {"$2 $1", "world hello"},
      {"\\1-\\2", "hello-world"},
      {"$0", "hello world"},
      {"\\0", "hello world"},
      {"$&", "hello world"},
      {"${0}", "hello world"},
      {"${002}", "world"},
      {"${2}", "world"},
      {"${first}", "hello"},
      {"\\g<second>", "world"},
      {"${nope}", "${nope}"},
      {"\\g<nope>|", "|"},
      {"$+", "world"},
      {"$_", "say hello world now"},
      {"$'", " now"},
      {"$`", "say "},
      {"$9", ""},
      {"${99}", ""},
      {"$12", "hello2"},
      {"$01", "hello"},
      {"$$1", "$1"},
      {"\\$1", "$1"},
      {"\\\\1", "\\1"},
      {"$$$1", "$hello"},
      {"\\\\\\1", "\\hello"},
      {"\\U1", "HELLO"},
      {"\\u2", "WORLD"},
      {"\\F2", "World"},
      {"\\I0", "Hello World"},
      {"\\L1", "hello"},
      {"\\U12", "HELLO2"},
      {"\\U$1", "\\Uhello"},
      {"\\Ux", "\\Ux"},
      {"$x", "$x"},
      {"\\x", "\\x"},
      {"\\_", "\\_"},
      {"\\{1}", "\\{1}"},
      {"${}", "${}"},
      {"${1a}", "${1a}"},
      {"${first", "${first"},
      {"\\g<1>", "\\g<1>"},
      {"\\gx", "\\gx"},
      {"\\g<ab", "\\g<ab"},
      {"\\g<ab$1", "\\g<abhello"},
      {"${ab$1}", "${abhello}"},
      {"a$", "a$"},
      {"a\\", "a\\"},
      {"$", "$"},
      {"\\", "\\"},
      {"${99999999999999999999}", ""},
      {"\\U", "\\U"},
      {"$`$'", "say  now"},
  };
  const TMatch m = HelloWorld();
  for (const TCase& c : cases)
    EXPECT_EQ(Expand(c.Template, m), c.Expected) << "template " << c.Template;
}

// «S1E02.E12.000.x264»: groups season «1», episode «02», twelve «12», zeros «000», codec «x264».
TMatch Episode() {
  TMatch m;
  m.Subject = "Show.S1E02.E12.000.x264.mkv";
  m.Offset = 6;
  // 18 characters run from the "S" at 6 to the end of "x264" at 23, which leaves ".mkv" outside
  // the match.
  m.Length = 18;
  m.Groups = {"S1E02.E12.000.x264", "1", "02", "12", "000", "x264"};
  m.Names = {{"season", 1}, {"episode", 2}, {"twelve", 3}, {"zeros", 4}, {"codec", 5}};
  return m;
}

// A width is a "0" followed by a number above zero; "0", "00" and "2" leave the whole form as
// text. Leading zeros are dropped before padding, so "02" at width 1 is "2", while "000" keeps one
// zero. A value that is not a number, such as "x264", passes unchanged, and a missing group number
// gives nothing rather than zeros.
TEST_F(ReferenceExamples, NumberWidths) {
  const TCase cases[] = {
      {"S${season:02}E${episode:02}", "S01E02"},
      {"${season:01}x${episode:01}", "1x2"},
      {"${twelve:02}", "12"},
      {"${twelve:03}", "012"},
      {"${2:03}", "002"},
      {"${episode:001}", "2"},
      {"${zeros:01}", "0"},
      {"${zeros:04}", "0000"},
      {"${codec:05}", "x264"},
      {"${nope:02}", "${nope:02}"},
      {"${9:02}", ""},
      {"$1:02", "1:02"},
      {"${season:0}", "${season:0}"},
      {"${season:00}", "${season:00}"},
      {"${season:", "${season:"},
      {"${season:02", "${season:02"},
      {"${season:2}", "${season:2}"},
  };
  TMatch m = Episode();
  for (const TCase& c : cases)
    EXPECT_EQ(Expand(c.Template, m), c.Expected) << "template " << c.Template;
  m.MaxSubjectLength = 10;  // the zeros stop one past it
  // The cap counts the zeros, not the whole width: 10 + 1 zeros and then the digit make 12
  // characters.
  EXPECT_EQ(Expand("${season:0999}", m), std::string(11, '0') + "1");
  // This width does not fit in 64 bits; it has to meet the same cap instead of wrapping round to a
  // small number.
  EXPECT_EQ(Expand("${season:099999999999999999999999}", m), std::string(11, '0') + "1");
}

TEST_F(ReferenceExamples, TwelveGroupsAndGroupsThatTookNoPart) {
  TMatch twelve;
  twelve.Subject = "abcdefghijkl";
  twelve.Offset = 1;
  twelve.Length = 12;
  twelve.Groups.push_back(twelve.Subject);
  // Groups 1 to 12 each hold one letter, so "$12" is now a real group, "l". There is no group 13,
  // so "$13" falls back to group 1 and a plain "3".
  for (char c : twelve.Subject) twelve.Groups.push_back(std::string(1, c));
  EXPECT_EQ(Expand("$12", twelve), "l");
  EXPECT_EQ(Expand("$13", twelve), "a3");

  TMatch pay;  // «pay 5$», match «5», group 1 «5»
  pay.Subject = "pay 5$";
  pay.Offset = 5;
  pay.Length = 1;
  pay.Groups = {"5", "5"};
  // The text after the match is "$". Put before the "1" it spells "$1", which must stay as it is:
  // inserted text is not scanned again.
  EXPECT_EQ(Expand("$'1", pay), "$1");
  EXPECT_EQ(Expand("[$'$1]", pay), "[$5]");

  TMatch b;  // «(a)|(b)» matching «b»
  b.Subject = "b";
  b.Offset = 1;
  b.Length = 1;
  b.Groups = {"b", "", "b"};
  // Group 1 took no part and prints as empty, while "$+" gives the last group, 2.
  EXPECT_EQ(Expand("[$1|$2|$+]", b), "[|b|b]");
  b.Groups = {"b"};  // «(a)|b»: no group reported
  // With no groups beyond entry 0, "$+" falls back to the whole match.
  EXPECT_EQ(Expand("[$1|$+]", b), "[|b]");
}

// The object's expansion equals the reference one on many templates, for every fixed match.
TEST(ReferenceAgainstObject, SeededTemplatesAgreeOnEveryFixture) {
  const int saved = Platform::AnsiCodePage();
  // "$" and "\" stand three times each, so a draw hits either of them three times as often as a
  // given digit, and more templates hold a form to expand.
  const std::string alphabet = "$$$\\\\\\{}<>g_&+`'0123456789aZUuLlFfIiabfirstecond";
  std::mt19937 rng(6);
  for (int codePage : {1252, 1251, 932}) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(codePage));
    // The fixtures are asked for after the code page is set, once for each code page.
    for (auto& f : KelmoReference::TemplateFixtures()) {
      for (int n = 0; n < 3000; ++n) {
        std::string tmpl;
        const int length = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int k = 0; k < length; ++k)
          tmpl += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        // ExpandReplacement takes no argument and works on the template stored here, so this call
        // must come first.
        f.Re->SetReplacement(tmpl);
        ASSERT_EQ(Visible(f.Re->ExpandReplacement()), Visible(Expand(tmpl, f.Match)))
            << "fixture " << f.Name << ", code page " << codePage << ", template " << Visible(tmpl);
      }
    }
  }
  Platform::SetAnsiCodePage(saved);
}

// The same with pieces of the braced forms with a width, whole and broken, so that they occur
// often enough to meet every fixture's groups and names.
TEST(ReferenceAgainstObject, SeededWidthTemplatesAgreeOnEveryFixture) {
  // Four draws can give "${", "first", ":02" and "}", a complete form that single characters would
  // rarely spell. The broken widths ":0", ":00" and ":2" are in the list to reach the cases that
  // stay as text.
  const std::string pieces[] = {
      "${", "}",      ":",       ":0", ":00",  ":01", ":02",   ":03", ":0999",
      ":2", "0",      "1",       "2",  "9",    "99",  "first", "e",   "a",
      "n",  "season", "episode", "$1", "\\U1", "$",   "\\",    "{",   ":099999999999999999"};
  std::mt19937 rng(26);
  for (auto& f : KelmoReference::TemplateFixtures()) {
    for (int n = 0; n < 3000; ++n) {
      std::string tmpl;
      const int length = std::uniform_int_distribution<int>(0, 8)(rng);
      for (int k = 0; k < length; ++k)
        tmpl += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
      f.Re->SetReplacement(tmpl);
      ASSERT_EQ(Visible(f.Re->ExpandReplacement()), Visible(Expand(tmpl, f.Match)))
          << "fixture " << f.Name << ", template " << Visible(tmpl);
    }
  }
}

}  // namespace
