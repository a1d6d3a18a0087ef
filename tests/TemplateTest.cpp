/*
 * Checks how a replacement template is expanded against the current match, without replacing
 * anything in the subject. Most tests make one match, then set template after template on the same
 * object and compare what ExpandReplacement returns, which works because neither call discards the
 * match. Two fixtures supply ready matches, one with words and one with numbers, the second
 * reusing the helper of the first. The remaining tests build their own object where the pattern,
 * the group count or the absence of a match is the point.
 */
#include <string>

#include "TestSupport.h"

namespace {

// One row: a template as the engine receives it, after C++ has undone its own escapes, so "\\1" in
// a table is a backslash and a 1.
struct TemplateCase {
  const char* tmpl;
  const char* expected;
};

// One current match: «hello world» at 5 in «say hello world now»; group 1 «hello» named first,
// group 2 «world» named second.
class Expansion : public ::testing::Test {
 protected:
  TDuzeZavId re{nullptr};
  // Offsets count from 1, so the four characters of "say " put the match at 5. A failed ASSERT
  // here makes GoogleTest skip the test body, so no table runs without a match.
  void SetUp() override {
    re.SetRegEx("(?P<first>h\\w+) (?P<second>\\w+)");
    re.SetSubject("say hello world now");
    ASSERT_TRUE(re.Match());
    ASSERT_EQ(re.MatchedOffset(), 5);
  }
  // Needs a current match for templates that refer to one. It only swaps the template, so calls
  // can follow each other in any order.
  std::string Expand(const std::string& t) {
    re.SetReplacement(t);
    return re.ExpandReplacement();
  }
};

// The match has two groups, which decides the two-digit rows: 12 is no group here, so "$12" is
// group 1 followed by a literal 2. Unknown names differ by form: "${nope}" stays as written, while
// "\g<nope>" expands to nothing. Unknown numbers such as "$9" also expand to nothing.
TEST_F(Expansion, TemplateLanguage) {
  const TemplateCase cases[] = {
      {"", ""},
      {"[$1]", "[hello]"},
      {"$2 $1", "world hello"},
      {"\\1-\\2", "hello-world"},
      {"$1", "hello"},
      {"$0", "hello world"},
      {"\\0", "hello world"},
      {"$&", "hello world"},
      {"\\&", "hello world"},
      {"${0}", "hello world"},
      {"${002}", "world"},
      {"${2}", "world"},
      {"${first}", "hello"},
      {"\\g<second>", "world"},
      {"${nope}", "${nope}"},
      {"\\g<nope>|", "|"},
      {"$+", "world"},
      {"\\+", "world"},
      {"$_", "say hello world now"},
      {"$'", " now"},
      {"\\'", " now"},
      {"$`", "say "},
      {"\\`", "say "},
      {"$9", ""},
      {"${99}", ""},
      {"${99999999999999999999}", ""},
      {"$12", "hello2"},
      {"$01", "hello"},
      {"\\12", "hello2"},
      // escapes
      {"$$1", "$1"},
      {"\\$1", "$1"},
      {"\\\\1", "\\1"},
      {"$$$1", "$hello"},
      {"\\\\\\1", "\\hello"},
      // case directives
      {"\\U1", "HELLO"},
      {"\\u2", "WORLD"},
      {"\\F2", "World"},
      {"\\f0", "Hello world"},
      {"\\I0", "Hello World"},
      {"\\i0", "Hello World"},
      {"\\L1", "hello"},
      {"\\U12", "HELLO2"},
      {"\\U$1", "\\Uhello"},
      {"\\Ux", "\\Ux"},
      {"\\U", "\\U"},
      {"\\U9", ""},
      // not recognised
      {"$x", "$x"},
      {"\\x", "\\x"},
      {"\\_", "\\_"},
      {"\\{1}", "\\{1}"},
      {"${}", "${}"},
      {"${1a}", "${1a}"},
      {"${first", "${first"},
      {"${", "${"},
      {"\\g<1>", "\\g<1>"},
      {"\\gx", "\\gx"},
      {"\\g", "\\g"},
      {"\\g<", "\\g<"},
      {"\\g<ab", "\\g<ab"},
      {"\\g<ab$1", "\\g<abhello"},
      {"${ab$1}", "${abhello}"},
      // a trailing "$" or "\" is kept
      {"a$", "a$"},
      {"a\\", "a\\"},
      {"$", "$"},
      {"\\", "\\"},
      {"$1$", "hello$"},
      // a width: a text that is not all digits is written as it is
      {"${first:02}", "hello"},
      {"${2:03}", "world"},
      {"${9:02}", ""},
      // a width that is not complete: the construct stays as written
      {"${nope:02}", "${nope:02}"},
      {"${first:0}", "${first:0}"},
      {"${first:00}", "${first:00}"},
      {"${first:000}", "${first:000}"},
      {"${first:2}", "${first:2}"},
      {"${first:02x}", "${first:02x}"},
      {"${first:", "${first:"},
      {"${first:02", "${first:02"},
      {"${1:", "${1:"},
      {"${1:0", "${1:0"},
      {"${:02}", "${:02}"},
      {"\\g<first:02>", "\\g<first:02>"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the message names the template that
  // failed.
  for (const auto& c : cases)
    EXPECT_EQ(Expand(c.tmpl), c.expected) << "template «" << c.tmpl << "»";
}

// «S1E02.E12.000.x264» in «Show.S1E02.E12.000.x264.mkv»: groups season «1», episode «02»,
// twelve «12», zeros «000», codec «x264».
class NumberExpansion : public Expansion {
 protected:
  // Replaces the base SetUp instead of extending it, so the words of the other fixture are not
  // loaded; only re and Expand are shared.
  void SetUp() override {
    re.SetRegEx(
        "S(?<season>\\d+)E(?<episode>\\d+)\\.E(?<twelve>\\d+)\\.(?<zeros>0+)\\.(?<codec>\\w+)");
    re.SetSubject("Show.S1E02.E12.000.x264.mkv");
    ASSERT_TRUE(re.Match());
  }
};

// The width is a minimum number of digits: leading zeros are dropped, then added back up to the
// width. "02" with :01 gives "2" and with :03 gives "002"; "12" with :01 stays "12", since
// significant digits are not cut. "000" with :01 keeps one zero. A text with a letter, such as
// "x264", is left alone. The width itself must begin with 0 and contain a nonzero digit.
TEST_F(NumberExpansion, WidthPadsOrStripsTheDigits) {
  const TemplateCase cases[] = {
      {"S${season:02}E${episode:02}", "S01E02"},
      {"${season:01}x${episode:01}", "1x2"},
      {"${episode:02}", "02"},
      {"${episode:03}", "002"},
      {"${twelve:01}", "12"},
      {"${twelve:02}", "12"},
      {"${twelve:03}", "012"},
      {"${episode:010}", "0000000002"},
      {"${2:01}", "2"},
      {"${1:02}", "01"},
      {"${002:03}", "002"},
      {"${episode:001}", "2"},
      {"${zeros:01}", "0"},
      {"${zeros:02}", "00"},
      {"${zeros:05}", "00000"},
      {"${codec:05}", "x264"},
      {"${season:02}${season:03}", "01001"},
      // a width belongs to its reference only: the next one is written as it is
      {"${season:03}\\g<episode>", "00102"},
      {"${season:03}$2", "00102"},
      {"${season:03}\\2", "00102"},
      // only the braced forms take a width
      {"$1:02", "1:02"},
      {"\\1:02", "1:02"},
      {"\\U1:02", "1:02"},
      // the width is read only when it is complete
      {"${season:0}", "${season:0}"},
      {"${season:00}", "${season:00}"},
      {"${season:", "${season:"},
      {"${season:02", "${season:02"},
      {"${1:02 $2", "${1:02 02"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Expand(c.tmpl), c.expected) << "template «" << c.tmpl << "»";
}

// The zeros added are capped at the limit plus one, enough for a later length check to fail
// without building a huge string. With limit 10 that is 11 zeros and then the digit, and a
// preceding "a" does not lower the cap. With limit 0, "12" at width 5 wants three zeros and gets
// one: "012". In the first row the limit is the largest 32-bit int, so limit plus one does not fit
// that type.
TEST_F(NumberExpansion, LargeWidthsStopOnePastMaxSubjectLength) {
  struct Case {
    int max;
    const char* tmpl;
    std::string expected;
  } const cases[] = {
      {2147483647, "${season:0999}", std::string(998, '0') + "1"},
      {1000, "${season:0999}", std::string(998, '0') + "1"},
      {10, "${season:0999}", std::string(11, '0') + "1"},
      {10, "a${season:0999999999999999999999}", "a" + std::string(11, '0') + "1"},
      {0, "${twelve:05}", "012"},
  };
  for (const auto& c : cases) {
    // Set after the match was made: limits shorter than the subject still leave the match usable
    // for expansion.
    re.SetMaxSubjectLength(c.max);
    EXPECT_EQ(Expand(c.tmpl), c.expected) << c.max << " «" << c.tmpl << "»";
  }
}

TEST_F(Expansion, ChangesNoStateAndKeepsTheTemplate) {
  re.SetReplacement("$1$_");
  re.ExpandReplacement();
  EXPECT_EQ(re.Replacement(), "$1$_");
  EXPECT_EQ(re.Subject(), "say hello world now");
  EXPECT_TRUE(re.FoundMatch());
  // The match begins at 5 and is 11 characters long, so the next search starts at 16, the same as
  // before the expansion.
  EXPECT_EQ(re.SearchStart(), 16);
}

// In the first row "$'" inserts the "$" that follows the match and the template goes on with a
// literal 1. The result "$1" must stay as it is; a second scan would turn it into "5".
TEST(ExpansionSubject, InsertedTextIsNeverScannedAgain) {
  TDuzeZavId re(nullptr);
  re.SetRegEx("(5)");
  re.SetSubject("pay 5$");
  ASSERT_TRUE(re.Match());
  const TemplateCase cases[] = {{"$'1", "$1"}, {"[$'$1]", "[$5]"}};
  for (const auto& c : cases) {
    re.SetReplacement(c.tmpl);
    EXPECT_EQ(re.ExpandReplacement(), c.expected) << c.tmpl;
  }
}

// An unset group and a group that matched nothing both expand to empty text. With "b" as the
// subject, "$+" gives group 2 in the first row and nothing in the second, where the only group
// took no part.
TEST(ExpansionSubject, GroupsThatTookNoPart) {
  struct Case {
    const char* pattern;
    const char* tmpl;
    const char* expected;
  } const cases[] = {
      {"(a)|(b)", "[$1|$2|$+]", "[|b|b]"},
      {"(a)|b", "[$1|$+]", "[|b]"},
      {"(x?)b", "[$1|\\U1]", "[|]"},  // a group that matched the empty string
  };
  for (const auto& c : cases) {
    TDuzeZavId re(nullptr);
    re.SetRegEx(c.pattern);
    re.SetSubject("b");
    ASSERT_TRUE(re.Match());
    re.SetReplacement(c.tmpl);
    EXPECT_EQ(re.ExpandReplacement(), c.expected) << c.pattern << " " << c.tmpl;
  }
}

// Two digits are read as one number only if such a group exists. With twelve groups "$12" is the
// last one, "l", while "$13" falls back to group 1 and a literal 3. Case directives follow the
// same rule.
TEST(ExpansionSubject, TwoDigitRuleFollowsTheGroupCount) {
  TDuzeZavId re(nullptr);
  re.SetRegEx("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)");
  re.SetSubject("abcdefghijkl");
  ASSERT_TRUE(re.Match());
  ASSERT_EQ(re.SubExpressionCount(), 12);
  re.SetReplacement("$12");
  EXPECT_EQ(re.ExpandReplacement(), "l");
  re.SetReplacement("$13");
  EXPECT_EQ(re.ExpandReplacement(), "a3");
  re.SetReplacement("\\I12");
  EXPECT_EQ(re.ExpandReplacement(), "L");
}

// No pattern is set and no search is made. Group references need a match, but "$_" needs only the
// subject, and "${x}" names no group, so it is copied as text.
TEST(ExpansionSubject, WithoutAMatchOnlyConstructsThatNeedItFail) {
  TDuzeZavId re(nullptr);
  re.SetSubject("abc");
  const char* needsMatch[] = {"$1", "$12", "$+", "\\U1", "${1}"};
  for (const char* t : needsMatch) {
    re.SetReplacement(t);
    EXPECT_EQ(FailureMessage<Platform::EAssertionFailed>([&] { re.ExpandReplacement(); }),
              "REQUIRE: There must be a successful match first")
        << t;
  }
  const TemplateCase fine[] = {{"plain", "plain"}, {"$$", "$"}, {"$_", "abc"}, {"${x}", "${x}"}};
  for (const auto& c : fine) {
    re.SetReplacement(c.tmpl);
    EXPECT_EQ(re.ExpandReplacement(), c.expected) << c.tmpl;
  }
}

}  // namespace
