#include <pcre.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Stack.h"
#include "TestSupport.h"

namespace {

using Platform::EAssertionFailed;
using Platform::Exception;

const char kNoMatch[] = "REQUIRE: There must be a successful match first";
const char kBadIndex[] = "REQUIRE: Index <= SubExpressionCount";

class RegExObject : public ::testing::Test {
 protected:
  TDuzeZavId re{nullptr};

  void Prepare(const std::string& pattern, const std::string& subject) {
    re.SetRegEx(pattern);
    re.SetSubject(subject);
  }
};

TEST_F(RegExObject, FreshObjectHasDefaults) {
  EXPECT_EQ(re.RegEx(), "");
  EXPECT_TRUE(re.Options().Empty());
  EXPECT_EQ(re.MatchFlags(), TMatchFlags{NotEmpty});
  EXPECT_EQ(re.SearchStart(), 0);
  EXPECT_EQ(re.SearchStop(), 0);
  EXPECT_EQ(re.MatchResult(), 0);
  EXPECT_FALSE(re.IsCompiled());
  EXPECT_EQ(re.CompileOptions(), 0);
  EXPECT_EQ(re.MaxSubjectLength(), 2147483647);
}

TEST_F(RegExObject, WalksMatchesWithOneBasedPositions) {
  Prepare("[a-z]+", "ab12 cd");
  EXPECT_EQ(re.SearchStart(), 1);
  EXPECT_EQ(re.SearchStop(), 7);
  EXPECT_FALSE(re.FoundMatch());

  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchResult(), 1);
  EXPECT_EQ(re.SubExpressionCount(), 0);
  EXPECT_EQ(re.MatchedOffset(), 1);
  EXPECT_EQ(re.MatchedLength(), 2);
  EXPECT_EQ(re.SubExpressionText(0), "ab");
  EXPECT_EQ(re.TextBeforeMatch(), "");
  EXPECT_EQ(re.TextAfterMatch(), "12 cd");
  EXPECT_EQ(re.SearchStart(), 3);

  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchedOffset(), 6);
  EXPECT_EQ(re.MatchedLength(), 2);
  EXPECT_EQ(re.TextBeforeMatch(), "ab12 ");
  EXPECT_EQ(re.TextAfterMatch(), "");
  EXPECT_EQ(re.SearchStart(), 8);

  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(re.MatchNext());
    EXPECT_EQ(re.MatchResult(), -1);
    EXPECT_EQ(re.SearchStart(), 8);
  }

  ASSERT_TRUE(re.Match());  // starts again at position 1
  EXPECT_EQ(re.SubExpressionText(0), "ab");
}

TEST_F(RegExObject, GroupsThatTookNoPartAreEmpty) {
  Prepare("(a)|(b)", "b");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchResult(), 3);
  EXPECT_EQ(re.SubExpressionCount(), 2);
  EXPECT_EQ(re.SubExpressionOffset(1), 0);
  EXPECT_EQ(re.SubExpressionLength(1), 0);
  EXPECT_EQ(re.SubExpressionText(1), "");
  EXPECT_EQ(re.SubExpressionOffset(2), 1);
  EXPECT_EQ(re.SubExpressionLength(2), 1);
  EXPECT_EQ(re.SubExpressionText(2), "b");
}

TEST_F(RegExObject, IndexOutsideTheMatch) {
  Prepare("(a)(b)?", "a");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchResult(), 2);
  EXPECT_EQ(re.SubExpressionText(2), "");
  EXPECT_EQ(re.SubExpressionText(-7), "");
  EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { re.SubExpressionOffset(2); }), kBadIndex);
  EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { re.SubExpressionLength(-1); }), kBadIndex);
}

TEST_F(RegExObject, AccessorsNeedACurrentMatch) {
  struct Situation {
    const char* name;
    std::function<void(TDuzeZavId&)> setUp;
  };
  const std::vector<Situation> situations = {
      {"after SetSubject", [](TDuzeZavId& r) { r.SetSubject("abc"); }},
      {"after a failed search",
       [](TDuzeZavId& r) {
         r.SetSubject("xyz");
         r.Match();
       }},
      {"after the pattern changed",
       [](TDuzeZavId& r) {
         r.SetSubject("abc");
         r.Match();
         r.SetRegEx("c");
       }},
  };
  for (const auto& s : situations) {
    TDuzeZavId r(nullptr);
    r.SetRegEx("b");
    s.setUp(r);
    SCOPED_TRACE(s.name);
    EXPECT_FALSE(r.FoundMatch());
    EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { r.SubExpressionCount(); }), kNoMatch);
    EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { r.SubExpressionOffset(0); }), kNoMatch);
    EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { r.SubExpressionLength(5); }), kNoMatch);
    EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { r.SubExpressionText(0); }), kNoMatch);
    EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { r.MatchedOffset(); }), kNoMatch);
    EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { r.MatchedLength(); }), kNoMatch);
    EXPECT_EQ(FailureMessage<EAssertionFailed>([&] { r.Replace(); }), kNoMatch);
    // These read the vector as it stands and never fail.
    EXPECT_NO_THROW(r.TextBeforeMatch());
    EXPECT_NO_THROW(r.TextAfterMatch());
    EXPECT_LT(r.SubExpressionIndex("x"), 0);
  }
}

TEST_F(RegExObject, EmptyMatchesAreRefusedByDefault) {
  Prepare("x*", "ab");
  EXPECT_FALSE(re.Match());
  Prepare("a", "");
  EXPECT_FALSE(re.Match());
}

TEST_F(RegExObject, EmptyMatchesStepOnWithoutNotEmpty) {
  re.SetMatchFlags({});
  Prepare("x*", "ab");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchedOffset(), 1);
  EXPECT_EQ(re.MatchedLength(), 0);
  EXPECT_EQ(re.SearchStart(), 2);
  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchedOffset(), 2);
  EXPECT_EQ(re.SearchStart(), 3);
  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchedOffset(), 3);
  EXPECT_EQ(re.SearchStart(), 4);
  EXPECT_FALSE(re.MatchNext());
  EXPECT_EQ(re.MatchResult(), -1);
}

TEST_F(RegExObject, NulBytes) {
  Prepare("b", std::string("a\0b", 3));
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchedOffset(), 3);

  // A NUL in the pattern ends it: only "a" is compiled.
  Prepare(std::string("a\0z", 3), "a");
  EXPECT_TRUE(re.Match());
}

TEST_F(RegExObject, SameRegExKeepsTheMatchAndAnotherDropsIt) {
  Prepare("(b)", "abc");
  ASSERT_TRUE(re.Match());
  re.SetRegEx("(b)");
  EXPECT_TRUE(re.FoundMatch());
  EXPECT_EQ(re.SubExpressionText(1), "b");
  re.SetRegEx("c");
  EXPECT_FALSE(re.FoundMatch());
  EXPECT_FALSE(re.IsCompiled());
}

TEST_F(RegExObject, SetSubjectDropsTheMatchButNotThePattern) {
  Prepare("b", "abc");
  ASSERT_TRUE(re.Match());
  re.SetSubject("bcd");
  EXPECT_FALSE(re.FoundMatch());
  EXPECT_TRUE(re.IsCompiled());
}

TEST_F(RegExObject, CompileFailures) {
  re.SetSubject("abc");
  EXPECT_EQ(FailureMessage<Exception>([&] { re.Match(); }),
            "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first");
  EXPECT_EQ(FailureMessage<Exception>([&] { re.MatchNext(); }),
            "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first");

  re.SetRegEx("a(b");
  const std::string expected = "TDuzeZavId.Compile() - Error in regex at offset 3: missing )";
  EXPECT_EQ(FailureMessage<Exception>([&] { re.Match(); }), expected);
  EXPECT_FALSE(re.IsCompiled());
  EXPECT_EQ(FailureMessage<Exception>([&] { re.Match(); }), expected);  // tried again, same error

  re.SetRegEx("*a");
  EXPECT_EQ(FailureMessage<Exception>([&] { re.Compile(); }),
            "TDuzeZavId.Compile() - Error in regex at offset 0: nothing to repeat");
}

TEST_F(RegExObject, SearchWithoutSubjectFailsQuietly) {
  re.SetRegEx("a");
  EXPECT_FALSE(re.Match());
  EXPECT_LT(re.MatchResult(), -1);
  EXPECT_FALSE(re.MatchNext());
  EXPECT_LT(re.MatchResult(), 0);
}

TEST_F(RegExObject, GroupsBeyondTheVectorCountAsNoMatch) {
  std::string pattern;
  for (int i = 0; i < 101; ++i) pattern += "(a)";
  Prepare(pattern, std::string(101, 'a'));
  EXPECT_FALSE(re.Match());
  EXPECT_EQ(re.MatchResult(), 0);

  // 99 groups still fit.
  pattern.clear();
  for (int i = 0; i < 99; ++i) pattern += "(a)";
  Prepare(pattern, std::string(99, 'a'));
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.SubExpressionCount(), 99);
  EXPECT_EQ(re.SubExpressionOffset(99), 99);
}

TEST_F(RegExObject, NamedGroups) {
  Prepare("(?P<title>\\w+) \\((?P<year>\\d{4})\\)", "Film (1999)");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.SubExpressionIndex("title"), 1);
  EXPECT_EQ(re.SubExpressionIndex("year"), 2);
  EXPECT_EQ(re.SubExpressionText(re.SubExpressionIndex("year")), "1999");
  EXPECT_EQ(re.SubExpressionIndex("season"), PCRE_ERROR_NOSUBSTRING);
  EXPECT_EQ(re.SubExpressionText(re.SubExpressionIndex("season")), "");
}

TEST_F(RegExObject, OptionsAndTheNewlineConvention) {
  EXPECT_EQ(re.CompileOptions(), 0);
  re.SetOptions({});  // equal to the current set: nothing happens
  EXPECT_EQ(re.CompileOptions(), 0);

  re.SetOptions({preCaseLess});
  EXPECT_EQ(re.CompileOptions(), PCRE_NEWLINE_ANY | PCRE_CASELESS);
  Prepare("ABC", "xabc");
  EXPECT_TRUE(re.Match());

  re.SetOptions({});
  EXPECT_EQ(re.CompileOptions(), PCRE_NEWLINE_ANY);
  EXPECT_FALSE(re.IsCompiled());

  re.SetOptions({preCaseLess, preMultiLine, preSingleLine, preExtended, preAnchored, preUnGreedy,
                 preNoAutoCapture});
  EXPECT_EQ(re.CompileOptions(), PCRE_NEWLINE_ANY | PCRE_CASELESS | PCRE_MULTILINE | PCRE_DOTALL |
                                     PCRE_EXTENDED | PCRE_ANCHORED | PCRE_UNGREEDY |
                                     PCRE_NO_AUTO_CAPTURE);

  // With PCRE_NEWLINE_ANY a lone CR ends a line; with the built-in convention (LF) it does not.
  TDuzeZavId fresh(nullptr);
  fresh.SetRegEx("^b");
  fresh.SetOptions({preMultiLine});
  fresh.SetSubject("a\rb");
  EXPECT_TRUE(fresh.Match());
  TDuzeZavId plain(nullptr);
  plain.SetRegEx("(?m)^b");
  plain.SetSubject("a\rb");
  EXPECT_FALSE(plain.Match());
}

TEST_F(RegExObject, MatchFlagsReachTheSearch) {
  re.SetMatchFlags({NotBOL});
  Prepare("^a", "ab");
  EXPECT_FALSE(re.Match());
  re.SetMatchFlags({NotEOL});
  Prepare("b$", "ab");
  EXPECT_FALSE(re.Match());
}

TEST_F(RegExObject, MatchNextSeesTheTextBeforeItsStart) {
  Prepare("(?<=a)b|\\Ab", "bab");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchedOffset(), 1);  // \A at the very start
  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchedOffset(), 3);  // lookbehind sees the "a"
}

// \K in a lookbehind makes PCRE report a match that starts before the search start and ends
// right at it; the next search must still begin further on, or MatchNext finds it forever.
TEST_F(RegExObject, MatchNextMovesOnAfterAMatchEndingAtTheSearchStart) {
  Prepare("(?<=\\Ka)?|c", "abcab");
  ASSERT_TRUE(re.Match());
  int searches = 0;
  int before = re.SearchStart();
  while (re.MatchNext()) {
    EXPECT_GT(re.SearchStart(), before);
    before = re.SearchStart();
    ASSERT_LT(++searches, 10);
  }
  EXPECT_EQ(re.MatchResult(), -1);
}

TEST_F(RegExObject, OnMatchFiresAfterEachSuccessfulSearch) {
  std::vector<int> seen;
  re.SetOnMatch([&](Platform::TObject* sender) {
    EXPECT_EQ(sender, &re);
    seen.push_back(re.MatchedOffset());
    EXPECT_EQ(re.SearchStart(), re.MatchedOffset() + 1);
  });
  Prepare("\\d", "1a2");
  EXPECT_TRUE(re.Match());
  EXPECT_TRUE(re.MatchNext());
  EXPECT_FALSE(re.MatchNext());
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

TEST_F(RegExObject, FailureInOnMatchLeavesTheMatchRecorded) {
  re.SetOnMatch([](Platform::TObject*) { throw Exception("handler"); });
  Prepare("b", "abc");
  EXPECT_EQ(FailureMessage<Exception>([&] { re.Match(); }), "handler");
  EXPECT_TRUE(re.FoundMatch());
  EXPECT_EQ(re.MatchedOffset(), 2);
  EXPECT_EQ(re.SearchStart(), 3);
}

TEST_F(RegExObject, OwnerFreesTheObject) {
  Platform::TComponent owner(nullptr);
  auto* owned = new TDuzeZavId(&owner);
  owned->SetRegEx("a");
  owned->Compile();
  EXPECT_EQ(owner.ComponentCount(), 1);
}  // the owner's destruction frees it; the sanitizer build reports a leak otherwise

// Deeply recursing searches end as failed searches instead of overflowing the stack.
TEST(RegExStack, DeepRecursionEndsCleanly) {
  std::string alternating(1000000, 'a');
  for (std::size_t i = 1; i < alternating.size(); i += 2) alternating[i] = 'b';
  struct Case {
    const char* pattern;
    const std::string* subject;
  };
  const Case cases[] = {{"(a|b)*", &alternating},
                        {"(.|\\n)*", &alternating},
                        {"(?:a|b)*c", &alternating},
                        {"((?:a|b)(?=[ab]|$))*", &alternating}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    TDuzeZavId re(nullptr);
    re.SetRegEx(c.pattern);
    re.SetSubject(*c.subject);
    EXPECT_FALSE(re.Match());
    EXPECT_EQ(re.MatchResult(), PCRE_ERROR_RECURSIONLIMIT);
  }
}

TEST(RegExStack, BigStackCarriesDeepSearches) {
  std::string alternating(100000, 'a');
  for (std::size_t i = 1; i < alternating.size(); i += 2) alternating[i] = 'b';
  bool matched = false;
  int length = 0;
  Platform::RunWithStack(512u << 20, [&] {
    TDuzeZavId re(nullptr);
    re.SetRegEx("(a|b)*");
    re.SetSubject(alternating);
    matched = re.Match();
    if (matched) length = re.MatchedLength();
  });
  EXPECT_TRUE(matched);
  EXPECT_EQ(length, 100000);
}

TEST(RegExStack, FailureOnTheBigStackReachesTheCaller) {
  EXPECT_THROW(Platform::RunWithStack(1u << 20,
                                      [] {
                                        TDuzeZavId re(nullptr);
                                        re.Match();
                                      }),
               Exception);
}

}  // namespace
