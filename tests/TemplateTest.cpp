#include <string>

#include "TestSupport.h"

namespace {

struct TemplateCase {
  const char* tmpl;
  const char* expected;
};

// One current match: «hello world» at 5 in «say hello world now»; group 1 «hello» named first,
// group 2 «world» named second.
class Expansion : public ::testing::Test {
 protected:
  TDuzeZavId re{nullptr};
  void SetUp() override {
    re.SetRegEx("(?P<first>h\\w+) (?P<second>\\w+)");
    re.SetSubject("say hello world now");
    ASSERT_TRUE(re.Match());
    ASSERT_EQ(re.MatchedOffset(), 5);
  }
  std::string Expand(const std::string& t) {
    re.SetReplacement(t);
    return re.ExpandReplacement();
  }
};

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
  };
  for (const auto& c : cases)
    EXPECT_EQ(Expand(c.tmpl), c.expected) << "template «" << c.tmpl << "»";
}

TEST_F(Expansion, ChangesNoStateAndKeepsTheTemplate) {
  re.SetReplacement("$1$_");
  re.ExpandReplacement();
  EXPECT_EQ(re.Replacement(), "$1$_");
  EXPECT_EQ(re.Subject(), "say hello world now");
  EXPECT_TRUE(re.FoundMatch());
  EXPECT_EQ(re.SearchStart(), 16);
}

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
