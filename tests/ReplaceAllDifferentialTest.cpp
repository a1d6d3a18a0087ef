// ReplaceAll builds its result in one pass when no handler is assigned. With a handler assigned
// it runs the literal loop (Replace, then MatchNext, until nothing is found), which serves here as
// the reference: both must leave the object in the same observable state.

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

struct Outcome {
  bool threw = false;
  std::string message;
  bool result = false;
  std::string subject;
  int searchStart = 0;
  int searchStop = 0;
  int matchResult = 0;
  std::vector<std::string> groups;  // of the match still current after a failure
  int matchedOffset = 0;
  std::vector<std::string> events;
  std::string log;  // the replacement log, "match->text" spans

  bool operator==(const Outcome& o) const {
    return threw == o.threw && message == o.message && result == o.result && subject == o.subject &&
           searchStart == o.searchStart && searchStop == o.searchStop &&
           matchResult == o.matchResult && groups == o.groups && matchedOffset == o.matchedOffset &&
           log == o.log;
  }
};

std::string LogText(const std::vector<TReplacementSpan>& Log) {
  std::string text;
  for (const TReplacementSpan& r : Log)
    text += std::to_string(r.MatchStart) + "-" + std::to_string(r.MatchEnd) + "->" +
            std::to_string(r.TextStart) + "-" + std::to_string(r.TextEnd) + " ";
  return text;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "{threw=" << o.threw << " msg='" << o.message << "' result=" << o.result << " subject='"
     << o.subject << "' start=" << o.searchStart << " stop=" << o.searchStop
     << " matchResult=" << o.matchResult << " offset=" << o.matchedOffset << " groups=";
  for (const auto& g : o.groups) os << "[" << g << "]";
  return os << " log=" << o.log << "}";
}

struct Scenario {
  std::string pattern;
  std::string tmpl;
  std::string subject;
  TMatchFlags flags;
  TDuzeZavIdOptions options;
  int maxLength;
};

Outcome RunOnce(const Scenario& s, bool stepByStep) {
  TDuzeZavId re(nullptr);
  re.SetRegEx(s.pattern);
  re.SetReplacement(s.tmpl);
  re.SetMatchFlags(s.flags);
  re.SetOptions(s.options);
  re.SetMaxSubjectLength(s.maxLength);
  re.SetSubject(s.subject);
  if (stepByStep) re.SetOnReplace([](Platform::TObject*, std::string&) {});
  std::vector<TReplacementSpan> log{{9, 9, 9, 9}};  // ReplaceAll empties it first
  re.SetReplacementLog(&log);
  Outcome o;
  try {
    o.result = re.ReplaceAll();
  } catch (const std::exception& e) {
    o.threw = true;
    o.message = e.what();
  }
  o.subject = re.Subject();
  o.searchStart = re.SearchStart();
  o.searchStop = re.SearchStop();
  o.matchResult = re.MatchResult();
  o.log = LogText(log);
  if (re.FoundMatch()) {
    o.matchedOffset = re.MatchedOffset();
    for (int i = 0; i <= re.SubExpressionCount(); ++i) o.groups.push_back(re.SubExpressionText(i));
  }
  return o;
}

const std::vector<std::string> kPatternPieces = {
    "a",
    "b",
    "\\d+",
    "x*",
    "(?<=a)b",
    "(?<!b)a",
    "\\b",
    "\\B",
    "^",
    "$",
    "(a|b)",
    "(?:ab|c)",
    "(a)?",
    ".",
    "\\w+",
    "(?<=ab)",
    "\\A",
    "\\z",
    "\\G",
    "(?=a)",
    "(?P<n>b)",
    "(?m)^",
    "\\s",
    "(?<=aaaaaaaaaaaaaaaaaaaaaaaaa)b",
    "(?<=\\b)",
    "(\\d)(\\d)?",
    "[^a]",
    "a{2,}",
    "(?i)A",
    "\\R",
    "(?:)",
    "(?<=^a)",
    "(?<=\\n)",
    "$(?m)",
    "(?=\\z)",
    "(?<=x|yy)",
    // \K in assertions: matches that end before they start or start before the search start
    "a(?=b\\K)",
    "(?=a\\K)",
    "(?=\\w\\K)",
    "(?<=\\Ka)",
    "(?<=\\Kab)",
    "(?<=a\\K)b?",
    // nested lookbehinds reach further back than any single one
    "(?<=(?<=a{20})b{20})",
    "(?<=(?<=a)b)",
    "(?<!(?<=a{5})a{5})b",
    "(?<=(?<=b{8})a{8})",
    "^([ab]+)",
    "(?<=(?<=(?<=a{6})b{6})a{6})",
};

const std::vector<std::string> kTemplatePieces = {
    "X",  "",     "$1",   "$&",   "$_",   "$`", "$'", "\\U1", "\\I0", "${n}", "\\g<n>", "$+",
    "$$", "\\\\", "${1}", "\\F0", "\\L0", "<",  ">",  "$2",   "\\u&", "ab",   "\\",     "$",
};

std::string RandomSubject(std::mt19937& rng) {
  static const char alphabet[] = "aab1 \nxyAB2\r";
  std::uniform_int_distribution<int> length(0, 30);
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  std::string s;
  int n = length(rng);
  // Now and then a long run, so that lookbehind reaches far behind earlier replacements.
  if (rng() % 8 == 0) s.append(rng() % 40, 'a');
  if (rng() % 4 == 0) s.append(rng() % 40, 'b');
  for (int i = 0; i < n; ++i) s += alphabet[pick(rng)];
  return s;
}

template <typename T>
const T& Pick(std::mt19937& rng, const std::vector<T>& v) {
  return v[rng() % v.size()];
}

TEST(ReplaceAllOnePass, AgreesWithTheStepByStepLoop) {
  std::mt19937 rng(20261215);
  for (int round = 0; round < 20000; ++round) {
    Scenario s;
    int pieces = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < pieces; ++i) {
      std::string piece = Pick(rng, kPatternPieces);
      if (i > 0 && rng() % 4 == 0) s.pattern += "|";
      s.pattern += piece;
    }
    int tpieces = static_cast<int>(rng() % 4);
    for (int i = 0; i < tpieces; ++i) s.tmpl += Pick(rng, kTemplatePieces);
    s.subject = RandomSubject(rng);
    s.flags = rng() % 3 == 0 ? TMatchFlags{} : TMatchFlags{NotEmpty};
    if (rng() % 10 == 0) s.flags.Include(NotBOL);
    s.options = rng() % 4 == 0 ? TDuzeZavIdOptions{preMultiLine} : TDuzeZavIdOptions{};
    // "$_" doubles the subject at every match: the limit keeps each case small.
    s.maxLength = rng() % 5 == 0 ? static_cast<int>(rng() % 80) : 4000;

    Outcome fast = RunOnce(s, false);
    Outcome reference = RunOnce(s, true);
    ASSERT_EQ(fast, reference) << "pattern «" << s.pattern << "» template «" << s.tmpl
                               << "» subject «" << s.subject << "» flags " << int(s.flags.Bits())
                               << " max " << s.maxLength;
  }
}

TEST(ReplaceAllOnePass, LongSubjectWithManyMatches) {
  std::string subject;
  for (int i = 0; i < 3000; ++i) subject += "ab" + std::to_string(i % 97) + " ";
  const char* templates[] = {"", "X", "<$1>", "\\U1", "[$']"};
  for (const char* t : templates) {
    Scenario s{"(\\d+)", t, subject, {NotEmpty}, {}, INT32_MAX};
    if (std::string(t) == "[$']") s.subject.resize(2000);  // quadratic output by nature
    EXPECT_EQ(RunOnce(s, false), RunOnce(s, true)) << t;
  }
}

// Runs of a and b long enough for nested lookbehinds to reach back past the one-pass window,
// behind replacements that leave the text as it was or change its length.
TEST(ReplaceAllOnePass, NestedLookbehindsAndKeepOnRuns) {
  const char* patterns[] = {
      "^([ab]+)|(?<=(?<=a{20})b{20})c",   "([ab])|(?<=(?<=a{20})b{20})c",
      "(a+)|(?<=(?<=a{5})b{5})b",         "(b)|(?<!(?<=a{8})b{8})c",
      "(?<=(?<=(?<=a{6})b{6})c{6})d|(.)", "(a)(?=b\\K)|(b)",
      "(?<=\\K(?<=a{10})b{10})c|(.)",
  };
  const char* templates[] = {"$1", "X", "", "$&$&", "$2"};
  const int lengths[] = {0, 5, 6, 19, 20, 21, 30};
  for (const char* pattern : patterns)
    for (const char* tmpl : templates)
      for (int as : lengths)
        for (int bs : lengths) {
          const std::string subject =
              std::string(as, 'a') + std::string(bs, 'b') + std::string(6, 'c') + "d";
          Scenario s{pattern, tmpl, subject, {NotEmpty}, {}, INT32_MAX};
          ASSERT_EQ(RunOnce(s, false), RunOnce(s, true)) << "pattern «" << pattern << "» template «"
                                                         << tmpl << "» subject «" << subject << "»";
        }
}

// Each replacement as a span of the subject before and a span of the subject after, the same in
// both ways of replacing.
TEST(ReplacementLog, RecordsWhereEachMatchStoodAndWhereItsTextStands) {
  struct Case {
    const char* pattern;
    const char* tmpl;
    const char* subject;
    const char* log;
  };
  const Case cases[] = {
      {"\\d+", "<$0>", "S01E02 1080p", "1-3->1-5 4-6->6-10 7-11->11-17 "},
      {"\\d", "", "a1b22", "1-2->1-1 3-4->2-2 4-5->2-2 "},
      {"x", "y", "abc", ""},
      {"(?<=a)b", "BB", "abab", "1-2->1-3 3-4->4-6 "},
  };
  for (const Case& c : cases) {
    for (bool stepByStep : {false, true}) {
      SCOPED_TRACE(std::string(c.pattern) + (stepByStep ? " step by step" : " one pass"));
      const Outcome o =
          RunOnce({c.pattern, c.tmpl, c.subject, {NotEmpty}, {}, INT32_MAX}, stepByStep);
      EXPECT_EQ(o.log, c.log);
    }
  }
}

}  // namespace
