/*
 * Builds the fixed matches on which two template expanders can be compared. Recipes lists patterns
 * and subjects, Build runs the searches on a real TDuzeZavId and copies the outcome into plain
 * values, and TemplateFixtures keeps the results for the life of the process. A recipe that finds
 * no match raises an error instead of giving a fixture without one.
 */
#include "TemplateFixtures.h"

#include <cstdio>
#include <stdexcept>

namespace KelmoReference {

namespace {

constexpr int kFixtureMaxSubjectLength = 4096;

// Filled by position in Recipes, so the order of the fields matters. Names is written by hand and
// has to agree with the group numbers in Pattern.
struct TRecipe {
  const char* Name;
  std::string Pattern;
  std::string Subject;
  std::map<std::string, int> Names;
  bool AllowEmpty;  // NotEmpty taken out of MatchFlags
  int Searches;     // Match, then Searches - 1 times MatchNext
};

TFixture Build(const TRecipe& R) {
  TFixture f;
  f.Name = R.Name;
  f.Re = std::make_unique<TDuzeZavId>(nullptr);
  if (R.AllowEmpty) f.Re->SetMatchFlags(TMatchFlags{});
  // Low enough that a template with a huge width ("${1:0999999999}") stays cheap to compare.
  f.Re->SetMaxSubjectLength(kFixtureMaxSubjectLength);
  f.Match.MaxSubjectLength = kFixtureMaxSubjectLength;
  f.Re->SetRegEx(R.Pattern);
  f.Re->SetSubject(R.Subject);
  bool found = f.Re->Match();
  for (int i = 1; i < R.Searches && found; ++i) found = f.Re->MatchNext();
  if (!found) throw std::logic_error(std::string("fixture without a match: ") + R.Name);

  // The plain values come from the raw vector, not from the accessors under test.
  const auto& v = f.Re->OffsetVector();
  f.Match.Subject = R.Subject;
  f.Match.Offset = v[0];
  f.Match.Length = v[1] - v[0];
  for (int i = 0; i < f.Re->MatchResult(); ++i) {
    // Starts are 1-based and ends lie one past the text: "say" at the start of a subject is 1 and
    // 4, giving substr(0, 3). The test of start keeps a group that took no part away from substr,
    // where start - 1 would be out of range.
    const int start = v[2 * i], end = v[2 * i + 1];
    f.Match.Groups.push_back(start > 0 && end > start ? R.Subject.substr(start - 1, end - start)
                                                      : std::string());
  }
  f.Match.Names = R.Names;
  return f;
}

std::vector<TRecipe> Recipes() {
  std::vector<TRecipe> r;
  r.push_back({"two named groups",
               "(?<first>\\w+) (?<second>\\w+)",
               "say hello world now",
               {{"first", 1}, {"second", 2}},
               false,
               1});
  r.push_back({"a group that took no part", "(a)|(b)", "xby", {}, false, 1});
  r.push_back({"no group reported", "(a)|b", "b", {}, false, 1});
  r.push_back({"empty group and a named group above the count",
               "(?<e>x*)(?<a>a)(?<n>q)?",
               "za",
               {{"e", 1}, {"a", 2}, {"n", 3}},
               false,
               1});
  {
    // The named first group, 97 plain ones and last_one make 99. The lookbehind leaves "--" before
    // the match, and 11 of the 110 characters remain after it.
    std::string pattern = "(?<=--)(?<g1>.)";
    for (int i = 2; i <= 98; ++i) pattern += "(.)";
    pattern += "(?<last_one>.)";
    std::string subject = "--";
    const std::string pieces = "aB$\\1{}<g>_&+`'9zY";
    for (int i = 0; i < 110; ++i) subject += pieces[static_cast<std::size_t>(i) % pieces.size()];
    r.push_back({"99 groups", pattern, subject, {{"g1", 1}, {"last_one", 99}}, false, 1});
  }
  r.push_back(
      {"subject holding $ and \\", "(\\d)", "pay 5$\\1 $& after ${x} \\g<a>", {}, false, 1});
  // "\x43" is the letter C written as an escape, because a C straight after "\xC9" would be read
  // as one more hex digit.
  r.push_back({"case conversion",
               "(?<w1>\\S+) (?<w2>\\S+) (?<rest>.*)",
               "\xE9lan \xC9\x43OLE mIxEd-case o'neil's \xFF\xB7word \x82\xA0\x81\x40z",
               {{"w1", 1}, {"w2", 2}, {"rest", 3}},
               false,
               1});
  // The subject has no "x", so a match can only be empty, and the search would fail with NotEmpty
  // left on.
  r.push_back({"an empty whole match in the middle", "(?<e>)(x?)", "abc", {{"e", 1}}, true, 2});
  // A width pads "1", "002" and "000" but leaves "0a7" alone, since it is not all digits.
  r.push_back({"numbers with leading zeros",
               "S(?<season>\\d+)E(?<episode>\\d+)\\.(?<zeros>0+)\\.(?<mixed>\\w+)",
               "Show.S1E002.000.0a7.mkv",
               {{"season", 1}, {"episode", 2}, {"zeros", 3}, {"mixed", 4}},
               false,
               1});
  // The second match is "345" with an empty group s, and there is text on both sides of it.
  r.push_back({"second match of several",
               "(?<d>\\d+)(?<s>[a-z]*)",
               "12ab 345 6c",
               {{"d", 1}, {"s", 2}},
               false,
               2});
  return r;
}

}  // namespace

// Callers share these objects: one that searches again or changes the subject leaves Re out of
// step with Match for the others.
std::vector<TFixture>& TemplateFixtures() {
  static std::vector<TFixture> fixtures = [] {
    std::vector<TFixture> all;
    for (const TRecipe& r : Recipes()) all.push_back(Build(r));
    return all;
  }();
  return fixtures;
}

std::string Visible(const std::string& Bytes) {
  std::string out;
  // Read as unsigned, since a negative char would be widened and print as "\xFFFFFFE9". The
  // backslash is escaped too, so that an escape in the output cannot be confused with the same
  // characters in the input.
  for (unsigned char c : Bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

}  // namespace KelmoReference
