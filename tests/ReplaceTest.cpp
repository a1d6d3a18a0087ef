#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using Platform::EAssertionFailed;
using Platform::Exception;

struct ReplaceAllCase {
  const char* subject;
  const char* pattern;
  const char* tmpl;
  bool notEmpty;
  bool found;
  const char* expected;
};

TEST(ReplaceAll, RewritesTheSubject) {
  const ReplaceAllCase cases[] = {
      {"a1b22c", "\\d+", "", true, true, "abc"},
      {"aba", "a", "aa", true, true, "aabaa"},
      {"ab", "b", "X", true, true, "aX"},
      {"abc", "z", "X", true, false, "abc"},
      {"say hello world now", "(\\w+) (\\w+)", "$2 $1", true, true, "hello say now world"},
      // later searches see the rewritten text
      {"aa", "^a", "", true, true, ""},
      {"ab", "a|(?<=x)b", "x", true, true, "xx"},
      {"ab ab", "\\bab", "ab!", true, true, "ab! ab!"},
      // the subject-text constructs see earlier replacements
      {"ab", ".", "[$`]", true, true, "[][[]]"},
      {"ab", ".", "[$']", true, true, "[b][]"},
      {"ab", ".", "$_", true, true, "ababb"},
      // empty matches
      {"ab", "x*", "-", false, true, "-a-b-"},
      {"ab", "x*", "-", true, false, "ab"},
      {"", "x*", "-", false, true, "-"},
      {"Test - ## 2008", "[a-zA-Z\\d]+\\b", "", true, true, " - ## "},
  };
  for (const auto& c : cases) {
    TDuzeZavId re(nullptr);
    if (!c.notEmpty) re.SetMatchFlags({});
    re.SetRegEx(c.pattern);
    re.SetReplacement(c.tmpl);
    re.SetSubject(c.subject);
    EXPECT_EQ(re.ReplaceAll(), c.found) << c.subject << " / " << c.pattern << " / " << c.tmpl;
    EXPECT_EQ(re.Subject(), c.expected) << c.subject << " / " << c.pattern << " / " << c.tmpl;
    EXPECT_FALSE(re.FoundMatch());
    EXPECT_EQ(re.SearchStop(), static_cast<int>(re.Subject().size()));
  }
}

TEST(Replace, ShiftsTheSearchWindow) {
  TDuzeZavId re(nullptr);
  re.SetRegEx("b");
  re.SetSubject("abc");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.SearchStart(), 3);
  EXPECT_EQ(re.SearchStop(), 3);
  re.SetReplacement("XYZ");
  EXPECT_EQ(re.Replace(), "XYZ");
  EXPECT_EQ(re.Subject(), "aXYZc");
  EXPECT_EQ(re.SearchStart(), 5);
  EXPECT_EQ(re.SearchStop(), 5);
  EXPECT_FALSE(re.FoundMatch());
  EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { re.Replace(); }),
            "REQUIRE: There must be a successful match first");
  EXPECT_EQ(re.Subject(), "aXYZc");
}

TEST(Replace, HandlerSeesAndChangesTheText) {
  TDuzeZavId re(nullptr);
  std::vector<std::string> events;
  re.SetOnMatch([&](Platform::TObject*) { events.push_back("match " + re.SubExpressionText(0)); });
  re.SetOnReplace([&](Platform::TObject* sender, std::string& with) {
    EXPECT_EQ(sender, &re);
    events.push_back("replace " + with);
    if (with == "<b>") with.clear();
  });
  re.SetRegEx("\\w");
  re.SetReplacement("<$0>");
  re.SetSubject("abc");
  EXPECT_TRUE(re.ReplaceAll());
  EXPECT_EQ(re.Subject(), "<a><c>");
  EXPECT_EQ(events, (std::vector<std::string>{"match a", "replace <a>", "match b", "replace <b>",
                                              "match c", "replace <c>"}));
}

TEST(Replace, EmptyHandlerTextDeletesTheMatchAndPullsTheWindowBack) {
  TDuzeZavId re(nullptr);
  re.SetOnReplace([](Platform::TObject*, std::string& with) { with.clear(); });
  re.SetReplacement("long replacement");
  re.SetRegEx("bb");
  re.SetSubject("abbc");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.Replace(), "");
  EXPECT_EQ(re.Subject(), "ac");
  EXPECT_EQ(re.SearchStart(), 2);
  EXPECT_EQ(re.SearchStop(), 2);
}

TEST(Replace, HandlerFailureChangesNothing) {
  TDuzeZavId re(nullptr);
  int calls = 0;
  re.SetOnReplace([&](Platform::TObject*, std::string&) {
    if (++calls == 2) throw Exception("stop");
  });
  re.SetRegEx("\\d");
  re.SetReplacement("#");
  re.SetSubject("1a2b3");
  EXPECT_EQ(FailureMessage<Exception>([&] { re.ReplaceAll(); }), "stop");
  EXPECT_EQ(re.Subject(), "#a2b3");  // the first replacement stays
  EXPECT_TRUE(re.FoundMatch());      // the second match is still current
  EXPECT_EQ(re.MatchedOffset(), 3);
}

TEST(ReplaceAll, CompileFailureComesFirst) {
  TDuzeZavId re(nullptr);
  re.SetRegEx("(");
  re.SetReplacement("x");
  re.SetSubject("abc");
  EXPECT_THROW(re.ReplaceAll(), Exception);
  EXPECT_EQ(re.Subject(), "abc");
}

TEST(ReplaceAll, SubjectGrowthStopsAtTheLimit) {
  TDuzeZavId re(nullptr);
  re.SetRegEx("a");
  re.SetReplacement("$_");
  re.SetSubject(std::string(40, 'a'));
  re.SetMaxSubjectLength(1000);
  EXPECT_EQ(FailureMessage<Exception>([&] { re.ReplaceAll(); }),
            "TDuzeZavId.Replace() - Subject would exceed 1000 characters");
  // Five doublings fit (40 -> 79 -> 157 -> ...); the match that would cross the limit is still
  // current and the subject is as the earlier replacements left it.
  EXPECT_LE(re.Subject().size(), 1000u);
  EXPECT_TRUE(re.FoundMatch());
  EXPECT_EQ(re.SearchStop(), static_cast<int>(re.Subject().size()));
  const std::string before = re.Subject();
  const int start = re.SearchStart();
  EXPECT_THROW(re.Replace(), Exception);
  EXPECT_EQ(re.Subject(), before);
  EXPECT_EQ(re.SearchStart(), start);
}

TEST(ReplaceAll, ExactlyAtTheLimitIsAllowed) {
  TDuzeZavId re(nullptr);
  re.SetRegEx("b");
  re.SetReplacement("xyz");
  re.SetSubject("abc");
  re.SetMaxSubjectLength(5);
  EXPECT_TRUE(re.ReplaceAll());
  EXPECT_EQ(re.Subject(), "axyzc");
}

}  // namespace
