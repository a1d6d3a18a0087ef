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
  m.Offset = 5;
  m.Length = 11;
  m.Groups = {"hello world", "hello", "world"};
  m.Names = {{"first", 1}, {"second", 2}};
  return m;
}

struct TCase {
  const char* Template;
  const char* Expected;
};

using ReferenceExamples = CodePage1252;

TEST_F(ReferenceExamples, HelloWorldMatch) {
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

TEST_F(ReferenceExamples, TwelveGroupsAndGroupsThatTookNoPart) {
  TMatch twelve;
  twelve.Subject = "abcdefghijkl";
  twelve.Offset = 1;
  twelve.Length = 12;
  twelve.Groups.push_back(twelve.Subject);
  for (char c : twelve.Subject) twelve.Groups.push_back(std::string(1, c));
  EXPECT_EQ(Expand("$12", twelve), "l");
  EXPECT_EQ(Expand("$13", twelve), "a3");

  TMatch pay;  // «pay 5$», match «5», group 1 «5»
  pay.Subject = "pay 5$";
  pay.Offset = 5;
  pay.Length = 1;
  pay.Groups = {"5", "5"};
  EXPECT_EQ(Expand("$'1", pay), "$1");
  EXPECT_EQ(Expand("[$'$1]", pay), "[$5]");

  TMatch b;  // «(a)|(b)» matching «b»
  b.Subject = "b";
  b.Offset = 1;
  b.Length = 1;
  b.Groups = {"b", "", "b"};
  EXPECT_EQ(Expand("[$1|$2|$+]", b), "[|b|b]");
  b.Groups = {"b"};  // «(a)|b»: no group reported
  EXPECT_EQ(Expand("[$1|$+]", b), "[|b]");
}

// The object's expansion equals the reference one on many templates, for every fixed match.
TEST(ReferenceAgainstObject, SeededTemplatesAgreeOnEveryFixture) {
  const int saved = Platform::AnsiCodePage();
  const std::string alphabet = "$$$\\\\\\{}<>g_&+`'0123456789aZUuLlFfIiabfirstecond";
  std::mt19937 rng(6);
  for (int codePage : {1252, 1251, 932}) {
    ASSERT_TRUE(Platform::SetAnsiCodePage(codePage));
    for (auto& f : KelmoReference::TemplateFixtures()) {
      for (int n = 0; n < 3000; ++n) {
        std::string tmpl;
        const int length = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int k = 0; k < length; ++k)
          tmpl += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        f.Re->SetReplacement(tmpl);
        ASSERT_EQ(Visible(f.Re->ExpandReplacement()), Visible(Expand(tmpl, f.Match)))
            << "fixture " << f.Name << ", code page " << codePage << ", template " << Visible(tmpl);
      }
    }
  }
  Platform::SetAnsiCodePage(saved);
}

}  // namespace
