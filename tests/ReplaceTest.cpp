#include <algorithm>
#include <string>
#include <vector>

#include "Components/TDuzeZavId/OnePassReplace.h"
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
  int searchStart = 0;  // 0: compared between the two paths only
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
      // the last empty match at the end: the next search would start one further on
      {"ab", "x*", "-", false, true, "-a-b-", 7},
      {"ab", "x*", "-", true, false, "ab"},
      {"", "x*", "-", false, true, "-"},
      {"Test - ## 2008", "[a-zA-Z\\d]+\\b", "", true, true, " - ## "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.subject) + " / " + c.pattern + " / " + c.tmpl);
    // The one-pass path, then the step-by-step loop (a handler that changes nothing).
    int searchStart[2] = {};
    for (int stepwise = 0; stepwise < 2; ++stepwise) {
      TDuzeZavId re(nullptr);
      if (!c.notEmpty) re.SetMatchFlags({});
      re.SetRegEx(c.pattern);
      re.SetReplacement(c.tmpl);
      re.SetSubject(c.subject);
      if (stepwise) re.SetOnReplace([](Platform::TObject*, std::string&) {});
      EXPECT_EQ(re.ReplaceAll(), c.found) << stepwise;
      EXPECT_EQ(re.Subject(), c.expected) << stepwise;
      EXPECT_FALSE(re.FoundMatch()) << stepwise;
      EXPECT_EQ(re.SearchStop(), static_cast<int>(re.Subject().size())) << stepwise;
      searchStart[stepwise] = re.SearchStart();
    }
    EXPECT_EQ(searchStart[0], searchStart[1]);
    if (c.searchStart != 0) {
      EXPECT_EQ(searchStart[0], c.searchStart);
    }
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

// ReplaceAll with and without a handler that changes nothing: the step-by-step loop and the
// one-pass path.
struct BothPaths {
  std::string subject[2];
  int searchStart[2];
  int searchStop[2];
  bool found[2];
};

BothPaths ReplaceAllBothWays(const std::string& subject, const std::string& pattern,
                             const std::string& tmpl) {
  BothPaths r{};
  for (int stepwise = 0; stepwise < 2; ++stepwise) {
    TDuzeZavId re(nullptr);
    re.SetRegEx(pattern);
    re.SetReplacement(tmpl);
    re.SetSubject(subject);
    if (stepwise) re.SetOnReplace([](Platform::TObject*, std::string&) {});
    r.found[stepwise] = re.ReplaceAll();
    r.subject[stepwise] = re.Subject();
    r.searchStart[stepwise] = re.SearchStart();
    r.searchStop[stepwise] = re.SearchStop();
    EXPECT_GE(re.SearchStart(), 1);
    EXPECT_LE(re.SearchStart(), static_cast<int>(re.Subject().size()) + 1);
  }
  return r;
}

struct PathCase {
  std::string subject;
  const char* pattern;
  const char* tmpl;
  std::string expected;
};

void ExpectBothPaths(const PathCase& c) {
  SCOPED_TRACE(std::string(c.pattern) + " / " + c.tmpl + " / " + c.subject);
  BothPaths r = ReplaceAllBothWays(c.subject, c.pattern, c.tmpl);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(r.found[i]) << i;
    EXPECT_EQ(r.subject[i], c.expected) << i;
    EXPECT_EQ(r.searchStop[i], static_cast<int>(c.expected.size())) << i;
  }
  EXPECT_EQ(r.searchStart[0], r.searchStart[1]);
}

// \K in a lookahead: PCRE reports a match that ends before it starts. It removes nothing and
// the text goes in at its start; no text of the subject is lost.
TEST(ReplaceAll, MatchEndingBeforeItStartsRemovesNothing) {
  const PathCase cases[] = {
      {"abc", "a(?=b\\K)", "X", "abXc"},
      {"abzzzz", "a(?=b\\K)|z", "X", "abXXXXX"},
      {"abcabc", "a(?=bc\\K)", "<$&>", "abc<>abc<>"},
      {"xab", "x(?=ab\\K)", "$'", "xabab"},
      // \K in a lookbehind: the match starts before the search start
      {"ab", "(?<=\\Ka)b", "X", "X"},
      {"aab", "a(?<=\\Kaa)|b", "-", "--"},
  };
  for (const auto& c : cases) ExpectBothPaths(c);
}

TEST(Replace, MatchEndingBeforeItStartsKeepsTheWindowInTheSubject) {
  TDuzeZavId re(nullptr);
  re.SetRegEx("a(?=b\\K)");
  re.SetReplacement("X");
  re.SetSubject("abc");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchedOffset(), 3);  // as PCRE reported it
  EXPECT_EQ(re.MatchedLength(), -1);
  EXPECT_EQ(re.Replace(), "X");
  EXPECT_EQ(re.Subject(), "abXc");
  EXPECT_EQ(re.SearchStop(), 4);
  EXPECT_EQ(re.SearchStart(), 3);
  EXPECT_FALSE(re.MatchNext());  // searches "abXc" within its length (the sanitizers watch)
  EXPECT_EQ(re.MatchResult(), -1);
}

// A lookbehind inside a lookbehind reaches back by the sum of both, further than the longest
// single one. A single lookbehind longer than the window's fixed margin is seen by the window.
TEST(ReplaceAll, NestedLookbehindsSeeTheRewrittenText) {
  const std::string a20(20, 'a'), b20(20, 'b');
  const std::string a10(10, 'a'), b10(10, 'b'), c10(10, 'c');
  const PathCase cases[] = {
      {a20 + "b", "(a)|(?<=a{20})b", "$1", a20},
      {a20 + b20 + "c", "^([ab]+)|(?<=(?<=a{20})b{20})c", "$1", a20 + b20},
      {a10 + b10 + c10 + "d", "^([abc]+)|(?<=(?<=(?<=a{10})b{10})c{10})d", "$1", a10 + b10 + c10},
      {a20 + b20 + "c", "^([ab]+)|(?<=(?=b)(?<=a{20})b{20})c", "$1", a20 + b20},
      // through a subroutine call: the group's lookbehind runs inside the outer one
      {a20 + b20 + "c", "^([ab]+)|(?<=(?2)b{20})c|((?<=a{20}))", "$1", a20 + b20},
  };
  for (const auto& c : cases) ExpectBothPaths(c);
}

TEST(ReplaceAll, PatternsThatMayNestLookbehindsAreSeen) {
  struct Row {
    const char* pattern;
    bool seen;
  };
  const Row rows[] = {
      {"(?<=ab)c", true},
      {"(?<!a)b|c", true},
      {"(?<name>a)\\k<name>", true},
      {"(?1)(a)", true},
      {"(?<=(?<=a)b)c", false},
      {"(?<=a)b|(?<!c)d", false},
      {"(?<=(?1))b|(a)", false},
      {"(?<=(?R)?)a", false},
      {"(?<=(?&n))(?<n>a)", false},
      {"(?<=(?P>n))(?P<n>a)", false},
      {"(?<=\\g<1>)(a)", false},
      {"(?<=(?-1))", false},
      {"(a)(?<=(?+1))(b)", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(DuzeZavIdDetail::WindowSeesLookbehind(r.pattern), r.seen) << r.pattern;
}

// The length check stops the expansion as soon as the result must be too long: a template that
// would copy a 1 MB subject 10,000 times (10 GB) ends with the length error, on both paths.
TEST(ReplaceAll, GrowthStopsBeforeTheExpansionIsBuilt) {
  std::string tmpl;
  for (int i = 0; i < 10000; ++i) tmpl += "$_";
  const std::string subject(1000000, 'a');
  for (bool direct : {false, true}) {
    TDuzeZavId re(nullptr);
    re.SetRegEx("a");
    re.SetReplacement(tmpl);
    re.SetMaxSubjectLength(1000);
    re.SetSubject(subject);
    EXPECT_EQ(FailureMessage<Exception>([&] {
                if (direct) {
                  ASSERT_TRUE(re.Match());
                  re.Replace();
                } else {
                  re.ReplaceAll();
                }
              }),
              "TDuzeZavId.Replace() - Subject would exceed 1000 characters")
        << direct;
    EXPECT_EQ(re.Subject().size(), subject.size());
    EXPECT_TRUE(re.FoundMatch());
    EXPECT_EQ(re.MatchedOffset(), 1);
    EXPECT_EQ(re.SearchStart(), 2);
  }
}

TEST(ReplaceAll, LengthLimitRows) {
  struct Row {
    const char* subject;
    const char* tmpl;
    int max;
    bool handlerEmpties;
    const char* error;  // null: no error
    const char* expected;
  };
  const char kError[] = "TDuzeZavId.Replace() - Subject would exceed 4 characters";
  const Row rows[] = {
      {"ab", "$_$_", 4, false, kError, "ab"},
      {"a", "$_$_$_$_", 4, false, nullptr, "aaaa"},
      {"ab", "xyz", 4, false, kError, "ab"},
      {"ab", "xy", 4, false, nullptr, "xyxy"},
      // a handler sees the whole expansion and may shorten it
      {"ab", "$_$_$_", 4, true, nullptr, ""},
      // a width fails past the limit as any other text too long does
      {"7", "${0:04}", 4, false, nullptr, "0007"},
      {"7", "${0:05}", 4, false, kError, "7"},
      // zeros alone (the digits "0" have none left) that exactly fill the room fit; one more not
      {"0", "${0:04}", 4, false, nullptr, "0000"},
      {"0", "${0:05}", 4, false, kError, "0"},
      {"7", "${0:01000000000000}", 4, false, kError, "7"},
      {"7", "x${0:01000000000000}", 4, false, kError, "7"},
      // a handler sees the zeros of a huge width only up to one past the limit: 5 and the digit
      {"7", "${0:01000000000000}", 4, true, nullptr, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.subject) + " / " + r.tmpl);
    for (bool stepwise : {false, true}) {
      if (r.handlerEmpties && !stepwise) continue;
      TDuzeZavId re(nullptr);
      re.SetRegEx(".");
      re.SetReplacement(r.tmpl);
      re.SetMaxSubjectLength(r.max);
      re.SetSubject(r.subject);
      std::size_t seen = 0;
      if (stepwise)
        re.SetOnReplace([&](Platform::TObject*, std::string& with) {
          seen = std::max(seen, with.size());
          if (r.handlerEmpties) with.clear();
        });
      std::string message;
      try {
        re.ReplaceAll();
      } catch (const Exception& e) {
        message = e.what();
      }
      EXPECT_EQ(message, r.error ? r.error : "") << stepwise;
      if (r.handlerEmpties) {
        EXPECT_EQ(seen, 6u);
      }
      if (!r.error) {
        EXPECT_EQ(re.Subject(), r.expected) << stepwise;
      }
    }
  }
}

}  // namespace
