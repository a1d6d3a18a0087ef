/*
 * Exercises a PCRE search object through its life: pattern and subject are set, Match searches
 * from position 1, MatchNext goes on from SearchStart, and the accessors read the recorded match.
 * Positions are 1-based. MatchResult keeps PCRE's result: the number of pairs set, 0 when the
 * groups overflow the vector, negative on failure. Later tests turn to stack use, where
 * Platform::RunWithStack runs a search on a stack of chosen size and captured variables carry the
 * results out, and to the limit on subject length.
 */
#include <pcre.h>

#include <functional>
#include <string>
#include <vector>

#include "Components/TDuzeZavId/EngineSearch.h"
#include "Platform/Stack.h"
#include "TestSupport.h"

namespace {

using Platform::EAssertionFailed;
using Platform::Exception;

const char kNoMatch[] = "REQUIRE: There must be a successful match first";
const char kBadIndex[] = "REQUIRE: Index <= SubExpressionCount";

// GoogleTest builds a new fixture for each test, so options, flags and handler set on re in one
// test do not reach the next.
class RegExObject : public ::testing::Test {
 protected:
  TDuzeZavId re{nullptr};

  // SetSubject drops a match that SetRegEx with an equal pattern would keep, so re has no current
  // match afterwards. Match flags and the handler stay as they were, which lets a test set them
  // beforehand.
  void Prepare(const std::string& pattern, const std::string& subject) {
    re.SetRegEx(pattern);
    re.SetSubject(subject);
  }
};

TEST_F(RegExObject, FreshObjectHasDefaults) {
  EXPECT_EQ(re.RegEx(), "");
  EXPECT_TRUE(re.Options().Empty());
  EXPECT_EQ(re.MatchFlags(), TMatchFlags{NotEmpty});
  // Both bounds are 0 until a subject is set; after that the start is at least 1.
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
  // The next start is offset plus length: 1 + 2 = 3.
  EXPECT_EQ(re.SearchStart(), 3);

  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchedOffset(), 6);
  EXPECT_EQ(re.MatchedLength(), 2);
  EXPECT_EQ(re.TextBeforeMatch(), "ab12 ");
  EXPECT_EQ(re.TextAfterMatch(), "");
  // 6 + 2 = 8 is one past the last character, at 7. Searches from there fail with -1 and leave the
  // start where it is, so MatchNext can be repeated after a failure.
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
  // PCRE returns the highest group that matched plus one, so group 2 gives 3 although group 1 is
  // unset. The unset group reads as offset 0, which cannot be mistaken for a 1-based position.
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
  // The optional last group is unset, so PCRE returns 2 and the highest valid index is 1. For an
  // index outside the match the text accessor gives an empty string, while offset and length raise
  // the assertion.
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
         // Here a match does exist for a moment, so this case checks that the new pattern drops
         // it.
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
    // Index 5 would be out of range as well; getting kNoMatch shows that the check for a match
    // comes before the check of the index.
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
  // In "ab" the pattern x* can match only with zero length, which the default NotEmpty flag rules
  // out.
  Prepare("x*", "ab");
  EXPECT_FALSE(re.Match());
  Prepare("a", "");
  EXPECT_FALSE(re.Match());
}

TEST_F(RegExObject, EmptyMatchesStepOnWithoutNotEmpty) {
  struct Row {
    const char* pattern;
    const char* subject;
    std::vector<int> offsets;       // of the empty matches, in order
    std::vector<int> searchStarts;  // after each of them
  };
  // After an empty match at p the start becomes p + 1, or the same match would be found again. For
  // x* on "ab" the starts are 2, 3 and, after the match at the end of the text, 4; from there the
  // next search reports -1.
  const Row rows[] = {
      {"x*", "ab", {1, 2, 3}, {2, 3, 4}},
      // the empty match is followed by no step of its own: the next search must not find it
      // again
      {"(?=a)", "ba", {2}, {3}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " on " + r.subject);
    // Clears the default NotEmpty flag, which Prepare does not bring back.
    re.SetMatchFlags({});
    Prepare(r.pattern, r.subject);
    for (std::size_t i = 0; i < r.offsets.size(); ++i) {
      ASSERT_TRUE(i == 0 ? re.Match() : re.MatchNext()) << i;
      EXPECT_EQ(re.MatchedOffset(), r.offsets[i]);
      EXPECT_EQ(re.MatchedLength(), 0);
      EXPECT_EQ(re.SearchStart(), r.searchStarts[i]);
    }
    EXPECT_FALSE(re.MatchNext());
    EXPECT_EQ(re.MatchResult(), -1);
  }
}

TEST_F(RegExObject, NulBytes) {
  // The explicit length 3 keeps the NUL and the "b" in the string; built from the bare literal it
  // would end after "a".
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
  // Setting an equal pattern leaves the match in place, while a different one drops both the match
  // and the compiled code.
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
  // Compiled code does not depend on the subject, so it can serve one subject after another.
  EXPECT_TRUE(re.IsCompiled());
}

TEST_F(RegExObject, CompileFailures) {
  re.SetSubject("abc");
  // Nothing calls Compile here: both searches compile on demand and let its exception through to
  // the caller.
  EXPECT_EQ(FailureMessage<Exception>([&] { re.Match(); }),
            "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first");
  EXPECT_EQ(FailureMessage<Exception>([&] { re.MatchNext(); }),
            "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first");

  re.SetRegEx("a(b");
  // The offset is PCRE's own and counts from 0, unlike match positions: "a(b" is read to its end
  // at 3 before the missing bracket shows, and "*a" fails at 0.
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
  // A value below -1 can be told from PCRE's plain "no match". A missing subject thus ends as a
  // failed search, whereas a missing pattern raises an exception.
  EXPECT_LT(re.MatchResult(), -1);
  EXPECT_FALSE(re.MatchNext());
  EXPECT_LT(re.MatchResult(), 0);
}

TEST_F(RegExObject, GroupsBeyondTheVectorCountAsNoMatch) {
  std::string pattern;
  for (int i = 0; i < 101; ++i) pattern += "(a)";
  Prepare(pattern, std::string(101, 'a'));
  EXPECT_FALSE(re.Match());
  // The text does match, but 101 groups and the whole match need 102 pairs. pcre_exec returns 0
  // when the vector is too small, and the object counts that as a failure. With 99 groups, 100
  // pairs are enough.
  EXPECT_EQ(re.MatchResult(), 0);

  // 99 groups still fit.
  pattern.clear();
  for (int i = 0; i < 99; ++i) pattern += "(a)";
  Prepare(pattern, std::string(99, 'a'));
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.SubExpressionCount(), 99);
  // Each group takes one character, so group 99 stands at position 99.
  EXPECT_EQ(re.SubExpressionOffset(99), 99);
}

TEST_F(RegExObject, NamedGroups) {
  Prepare("(?P<title>\\w+) \\((?P<year>\\d{4})\\)", "Film (1999)");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.SubExpressionIndex("title"), 1);
  EXPECT_EQ(re.SubExpressionIndex("year"), 2);
  EXPECT_EQ(re.SubExpressionText(re.SubExpressionIndex("year")), "1999");
  EXPECT_EQ(re.SubExpressionIndex("season"), PCRE_ERROR_NOSUBSTRING);
  // The negative index of an unknown name may go straight into SubExpressionText, which answers
  // with an empty string, so the two calls can be chained without a check.
  EXPECT_EQ(re.SubExpressionText(re.SubExpressionIndex("season")), "");
}

TEST_F(RegExObject, OptionsAndTheNewlineConvention) {
  EXPECT_EQ(re.CompileOptions(), 0);
  re.SetOptions({});  // equal to the current set: nothing happens
  EXPECT_EQ(re.CompileOptions(), 0);

  re.SetOptions({preCaseLess});
  // The first real change of options brings in PCRE_NEWLINE_ANY, and going back to the empty set
  // below keeps it. An empty set can therefore stand for 0 or for PCRE_NEWLINE_ANY, depending on
  // what was set before.
  EXPECT_EQ(re.CompileOptions(), PCRE_NEWLINE_ANY | PCRE_CASELESS);
  Prepare("ABC", "xabc");
  EXPECT_TRUE(re.Match());

  re.SetOptions({});
  EXPECT_EQ(re.CompileOptions(), PCRE_NEWLINE_ANY);
  // The Match above had compiled the pattern. PCRE takes these options at compile time, so a
  // change has to drop the compiled code.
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
  // Multi-line mode is switched on inside the pattern, so SetOptions is not called and the newline
  // convention stays the built-in one.
  plain.SetRegEx("(?m)^b");
  plain.SetSubject("a\rb");
  EXPECT_FALSE(plain.Match());
}

TEST_F(RegExObject, MatchFlagsReachTheSearch) {
  // Replaces the whole set, so NotEmpty is gone too. With NotBOL the start of the subject is no
  // line start, and ^ fails although the text begins with "a"; NotEOL does the same for $ at the
  // end.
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
    // Strictly greater: an equal start would repeat the same search without end.
    EXPECT_GT(re.SearchStart(), before);
    before = re.SearchStart();
    // Caps the loop, so that a search that stops moving on fails the test instead of hanging it.
    ASSERT_LT(++searches, 10);
  }
  EXPECT_EQ(re.MatchResult(), -1);
}

TEST_F(RegExObject, OnMatchFiresAfterEachSuccessfulSearch) {
  std::vector<int> seen;
  re.SetOnMatch([&](Platform::TObject* sender) {
    EXPECT_EQ(sender, &re);
    seen.push_back(re.MatchedOffset());
    // The start has already moved on when the handler runs: the digit at 1 gives 2, the one at 3
    // gives 4.
    EXPECT_EQ(re.SearchStart(), re.MatchedOffset() + 1);
  });
  Prepare("\\d", "1a2");
  EXPECT_TRUE(re.Match());
  EXPECT_TRUE(re.MatchNext());
  EXPECT_FALSE(re.MatchNext());
  // Three searches ran but only two succeeded; the failed one does not call the handler.
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

TEST_F(RegExObject, FailureInOnMatchLeavesTheMatchRecorded) {
  re.SetOnMatch([](Platform::TObject*) { throw Exception("handler"); });
  Prepare("b", "abc");
  EXPECT_EQ(FailureMessage<Exception>([&] { re.Match(); }), "handler");
  // The exception leaves Match, yet the match at 2 and the new start 2 + 1 = 3 were stored before
  // the handler was called.
  EXPECT_TRUE(re.FoundMatch());
  EXPECT_EQ(re.MatchedOffset(), 2);
  EXPECT_EQ(re.SearchStart(), 3);
}

TEST_F(RegExObject, OwnerFreesTheObject) {
  Platform::TComponent owner(nullptr);
  auto* owned = new TDuzeZavId(&owner);
  owned->SetRegEx("a");
  // Compiling first gives the object compiled code, which must be freed along with it.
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
    // The exact code matters: "(?:a|b)*c" has no "c" to find, so a false Match alone would not
    // tell the recursion limit from an ordinary failure.
    EXPECT_EQ(re.MatchResult(), PCRE_ERROR_RECURSIONLIMIT);
  }
}

TEST(RegExStack, BigStackCarriesDeepSearches) {
  std::string alternating(100000, 'a');
  for (std::size_t i = 1; i < alternating.size(); i += 2) alternating[i] = 'b';
  bool matched = false;
  int length = 0;
  // The object lives on the inner stack and is gone when the call returns, so the results are
  // copied to variables outside.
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
                                        // No pattern is set, so Match raises its exception on the
                                        // inner stack, and it has to cross back to the calling
                                        // one.
                                        TDuzeZavId re(nullptr);
                                        re.Match();
                                      }),
               Exception);
}

// A search gives the same result on every thread with at least 64 KiB of stack left: one that
// needs more stack than the caller has gets it, and only a search deeper than the documented
// bound ends as PCRE's recursion-limit failure.
TEST(RegExStack, SmallStacksGiveTheSameResults) {
  auto alternating = [](std::size_t n) {
    std::string s(n, 'a');
    for (std::size_t i = 1; i < n; i += 2) s[i] = 'b';
    return s;
  };
  const std::string deep = alternating(100000), tooDeep = alternating(1000000);
  // «(a|b)*» takes two levels a character: just over the bound.
  const std::string overTheBound = alternating(DuzeZavIdDetail::kRecursionBound / 2 + 1000);
  struct Row {
    std::size_t stack;
    const char* pattern;
    const std::string* subject;
    int result;
    int length;
  };
  const std::string mail = "mail me@example now";
  // "me@example" has 10 characters, and the whole match with two groups gives result 3. The
  // 100000-character subject must give the same result on 160 KiB as on 8 MiB, and the
  // recursion-limit rows must fail on a large stack just as on a small one.
  const Row rows[] = {
      {80 << 10, "(\\w+)@(\\w+)", &mail, 3, 10},
      {160 << 10, "(\\w+)@(\\w+)", &mail, 3, 10},
      {256 << 10, "(\\w+)@(\\w+)", &mail, 3, 10},
      {384 << 10, "(\\w+)@(\\w+)", &mail, 3, 10},
      {160 << 10, "(a|b)*", &deep, 2, 100000},
      {8 << 20, "(a|b)*", &deep, 2, 100000},
      {160 << 10, "(a|b)*", &tooDeep, PCRE_ERROR_RECURSIONLIMIT, 0},
      // the bound itself, on a stack that carries far more levels and on one that carries
      // fewer
      {1u << 30, "(a|b)*", &overTheBound, PCRE_ERROR_RECURSIONLIMIT, 0},
      {160 << 10, "(a|b)*", &overTheBound, PCRE_ERROR_RECURSIONLIMIT, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " on a stack of " + std::to_string(r.stack));
    int result = 0, length = 0;
    Platform::RunWithStack(r.stack, [&] {
      TDuzeZavId re(nullptr);
      re.SetRegEx(r.pattern);
      re.SetSubject(*r.subject);
      re.Match();
      result = re.MatchResult();
      // MatchedLength raises an assertion without a match, so failed rows keep the 0 that they
      // expect.
      if (re.FoundMatch()) length = re.MatchedLength();
    });
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(length, r.length);
  }
}

// Under an unlimited stack limit the system reports the whole gap below the main stack.
TEST(RegExStack, UnlimitedStackCountsAsAFiniteSize) {
  struct Row {
    std::size_t reported;
    bool unlimited;
    std::size_t counted;
  };
  const std::size_t huge = std::size_t{46} << 40;
  // The unlimited flag alone does not change the size: 4 MiB reported under it still counts as 4
  // MiB, while 46 TiB is replaced by UnlimitedStackSize. With a finite limit the reported size is
  // taken as it is.
  const Row rows[] = {
      {huge, true, Platform::UnlimitedStackSize},
      {std::size_t{4} << 20, true, std::size_t{4} << 20},
      {std::size_t{8} << 20, false, std::size_t{8} << 20},
      {std::size_t{64} << 20, false, std::size_t{64} << 20},
  };
  for (const auto& r : rows)
    EXPECT_EQ(Platform::CountedMainStackSize(r.reported, r.unlimited), r.counted) << r.reported;
  EXPECT_LE(Platform::RemainingStack(), std::size_t{1} << 40);
}

// Positions are 32-bit: a longer subject is refused before anything changes.
TEST(RegExSubject, LengthBeyondThirtyTwoBitPositionsIsRefused) {
  struct Row {
    std::size_t length;
    bool refused;
  };
  // 2147483647 is the largest 32-bit position and still passes; one more is refused. 4 << 30 is
  // 2^32, whose low 32 bits are 0, so a check made after narrowing to 32 bits would let it through
  // as an empty subject.
  const Row rows[] = {{0, false},
                      {2147483647u, false},
                      {2147483648u, true},
                      {std::size_t{4} << 30, true},
                      {static_cast<std::size_t>(-1), true}};
  for (const auto& r : rows) {
    if (r.refused)
      EXPECT_EQ(FailureMessage<Exception>([&] { TDuzeZavId::CheckSubjectLength(r.length); }),
                "TDuzeZavId.SetSubject() - Subject exceeds 2147483647 characters")
          << r.length;
    else
      EXPECT_NO_THROW(TDuzeZavId::CheckSubjectLength(r.length)) << r.length;
  }
}

}  // namespace
