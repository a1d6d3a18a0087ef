// The parser of expressions (Tester/ExpressionParts.h): trees of expressions from PCRE's own
// documentation, agreement with PCRE on every expression the project ships, the text and JSON
// forms, and where a name stopped matching.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "ExplainAgreement.h"
#include "Platform/CodePage.h"
#include "Platform/Stack.h"
#include "TemplateFixtures.h"
#include "TestSupport.h"
#include "Tester/Evaluation.h"
#include "Tester/ExpressionParts.h"
#include "Tester/Presets.h"

namespace {

// The tree in short: kind@start-end, the parts of a part in braces.
std::string Shape(const Explain::Tree& TheTree) {
  std::string out;
  // An explicit stack of pairs: the index of a part and how many of its children are already
  // written. The walk needs no recursion, so a deep tree takes heap memory and not call stack.
  std::vector<std::pair<int, std::size_t>> open{{0, 0}};
  const auto head = [&](int Index) {
    const Explain::Part& part = TheTree.Parts[Index];
    out += std::string(Explain::KindName(part.Kind)) + "@" + std::to_string(part.Start) + "-" +
           std::to_string(part.End);
  };
  // A head is written when its part goes on the stack. The root, part 0, is put there by the
  // initializer above, so its head is due before the loop.
  head(0);
  while (!open.empty()) {
    // Both names refer into the vector. The emplace_back below may move its elements and leave
    // them dangling, so done is advanced before that call and neither name is used after it.
    auto& [index, done] = open.back();
    const std::vector<int>& children = TheTree.Parts[index].Children;
    // A leaf arrives here on its first visit and a parent after its last child. The leaf got no
    // opening brace, so it must get no closing one. A part with two children is visited three
    // times, with done at 0, 1 and 2, and the third visit closes it.
    if (done == children.size()) {
      if (!children.empty()) out += "}";
      open.pop_back();
      continue;
    }
    // The brace waits for the first child, and later children get a blank as separator: "a{b c}"
    // comes from done being 0, then 1.
    out += done == 0 ? "{" : " ";
    const int child = children[done++];
    head(child);
    open.emplace_back(child, 0);
  }
  return out;
}

// Names come out in the order in which the tree holds them, and the expected rows depend on it:
// `(?<n>a)(?'m'b)(?P<o>c)` gives "3 m=2 n=1 o=3", by name and not by number. A name used by two
// groups appears twice, as in "2 a=1 a=2".
std::string Groups(const Explain::Tree& TheTree) {
  std::string out = std::to_string(TheTree.GroupCount);
  for (const auto& [name, number] : TheTree.Names) out += " " + name + "=" + std::to_string(number);
  return out;
}

// One expression with its expected tree, as two strings, so that a failure shows both forms side
// by side and a new case is just one more row.
struct TreeRow {
  const char* Expression;
  const char* Shape;   // Shape() of the tree
  const char* Groups;  // the count of groups, then name=number for each name
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TreeRow. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const TreeRow& Row, std::ostream* Out) {
  *Out << Row.Expression;
}

class ExpressionPartsTree : public testing::TestWithParam<TreeRow> {};

// The first two checks compare the tree with what the row says, the last compares the same tree
// with PCRE. A wrong row and a parser that departs from PCRE therefore show up as different
// failures.
TEST_P(ExpressionPartsTree, HasTheDocumentedParts) {
  const TreeRow& row = GetParam();
  const Explain::Tree tree = Explain::Parse(row.Expression);
  // The left side is a std::string, so this compares the characters and not the pointer in the
  // row.
  EXPECT_EQ(Shape(tree), row.Shape) << row.Expression;
  EXPECT_EQ(Groups(tree), row.Groups) << row.Expression;
  EXPECT_EQ(ExplainAgreement::Disagreement(row.Expression, tree), "") << row.Expression;
}

// From PCRE's documentation of its syntax (pcrepattern), one construct or a few a row.
const TreeRow kTreeRows[] = {
    {"the ((red|white) (king|queen))",
     "expression@0-30{literal@0-4 capturing group@4-30{capturing group@5-16{alternation@6-15{"
     "branch@6-9{literal@6-9} branch@10-15{literal@10-15}}} literal@16-17 capturing group@17-29{"
     "alternation@18-28{branch@18-22{literal@18-22} branch@23-28{literal@23-28}}}}}",
     "3"},
    {"(?|(Sat)ur|(Sun))day",
     "expression@0-20{branch reset@0-17{alternation@3-16{branch@3-10{capturing group@3-8{"
     "literal@4-7} literal@8-10} branch@11-16{capturing group@11-16{literal@12-15}}}} "
     "literal@17-20}",
     "1"},
    {"(?<n>a)(?'m'b)(?P<o>c)",
     "expression@0-22{capturing group@0-7{literal@5-6} capturing group@7-14{literal@12-13} "
     "capturing group@14-22{literal@20-21}}",
     "3 m=2 n=1 o=3"},
    {"(?J)(?<a>x)|(?<a>y)",
     "expression@0-19{alternation@0-19{branch@0-11{option setting@0-4 capturing group@4-11{"
     "literal@9-10}} branch@12-19{capturing group@12-19{literal@17-18}}}}",
     "2 a=1 a=2"},
    {"\\d{2,4}+a{2}?b{3,}x{,6}y{a}",
     "expression@0-27{quantifier@0-8{character type@0-2} quantifier@8-13{literal@8-9} "
     "quantifier@13-18{literal@13-14} literal@18-19 literal braces@19-23 literal@23-24 "
     "literal braces@24-27}",
     "0"},
    {"(?<=\\d{3})(?<!999)foo",
     "expression@0-21{lookbehind@0-10{quantifier@4-9{character type@4-6}} negative "
     "lookbehind@10-18{literal@14-17} literal@18-21}",
     "0"},
    {"(sens|respons)e and \\1ibility",
     "expression@0-29{capturing group@0-14{alternation@1-13{branch@1-5{literal@1-5} "
     "branch@6-13{literal@6-13}}} literal@14-20 back reference@20-22 literal@22-29}",
     "1"},
    {"\\(((?>[^()]+)|(?R))*\\)",
     "expression@0-22{escape@0-2 quantifier@2-20{capturing group@2-19{alternation@3-18{"
     "branch@3-13{atomic group@3-13{quantifier@6-12{character class@6-11{literal@8-9 "
     "literal@9-10}}}} branch@14-18{recursion@14-18}}}} escape@20-22}",
     "1"},
    {"(?(?=[^a-z]*[a-z])\\d{2}|x)",
     "expression@0-26{conditional@0-26{lookahead@2-18{quantifier@5-12{character class@5-11{"
     "class range@7-10{literal@7-8 literal@9-10}}} character class@12-17{class range@13-16{"
     "literal@13-14 literal@15-16}}} alternation@18-25{branch@18-23{quantifier@18-23{"
     "character type@18-20}} branch@24-25{literal@24-25}}}}",
     "0"},
    {"(?(DEFINE)(?<byte>25[0-5]|1\\d\\d))\\b(?&byte)(\\.(?&byte)){3}",
     "expression@0-58{conditional@0-33{condition@2-10 capturing group@10-32{alternation@18-31{"
     "branch@18-25{literal@18-20 character class@20-25{class range@21-24{literal@21-22 "
     "literal@23-24}}} branch@26-31{literal@26-27 character type@27-29 character type@29-31}}}} "
     "word boundary@33-35 subroutine call@35-43 quantifier@43-58{capturing group@43-55{"
     "escape@44-46 subroutine call@46-54}}}",
     "2 byte=1"},
    {"(?(1)a|b)(x)\\g{-1}\\k<n>(?<n>y)(?P=n)(?P>n)(?1)(?-1)(?+1)(z)",
     "expression@0-59{conditional@0-9{condition@2-5 alternation@5-8{branch@5-6{literal@5-6} "
     "branch@7-8{literal@7-8}}} capturing group@9-12{literal@10-11} back reference@12-18 "
     "back reference@18-23 capturing group@23-30{literal@28-29} back reference@30-36 "
     "subroutine call@36-42 subroutine call@42-46 subroutine call@46-51 subroutine call@51-56 "
     "capturing group@56-59{literal@57-58}}",
     "3 n=2"},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10\\11",
     "expression@0-36{capturing group@0-3{literal@1-2} capturing group@3-6{literal@4-5} "
     "capturing group@6-9{literal@7-8} capturing group@9-12{literal@10-11} capturing "
     "group@12-15{literal@13-14} capturing group@15-18{literal@16-17} capturing group@18-21{"
     "literal@19-20} capturing group@21-24{literal@22-23} capturing group@24-27{literal@25-26} "
     "capturing group@27-30{literal@28-29} back reference@30-33 escape@33-36}",
     "10"},
    {"(*UTF8)(*CRLF)a(*COMMIT)b(*MARK:x)(*F)",
     "expression@0-38{start setting@0-7 start setting@7-14 literal@14-15 verb@15-24 "
     "literal@24-25 verb@25-34 verb@34-38}",
     "0"},
    {"a\\Q.*\\E+b\\E(?#note)c+",
     "expression@0-21{literal@0-1 quantifier@1-8{quoted@1-7} literal@8-9 quoted@9-11 "
     "comment@11-19 quantifier@19-21{literal@19-20}}",
     "0"},
    {"[[:^digit:]a-z\\d-][]a][^]x]",
     "expression@0-27{character class@0-18{posix class@1-11 class range@11-14{literal@11-12 "
     "literal@13-14} character type@14-16 literal@16-17} character class@18-22{literal@19-20 "
     "literal@20-21} character class@22-27{literal@24-25 literal@25-26}}",
     "0"},
    {"(?x) a b+ # comment (x)\n(c)",
     "expression@0-27{option setting@0-4 spacing@4-5 literal@5-6 spacing@6-7 quantifier@7-9{"
     "literal@7-8} spacing@9-10 comment@10-23 spacing@23-24 capturing group@24-27{"
     "literal@25-26}}",
     "1"},
    {"(?i-s:a)(?x: b )c d",
     "expression@0-19{option group@0-8{literal@6-7} option group@8-16{spacing@12-13 "
     "literal@13-14 spacing@14-15} literal@16-19}",
     "0"},
    {"^\\bword\\B$\\A\\Z\\z\\G\\K",
     "expression@0-20{anchor@0-1 word boundary@1-3 literal@3-7 word boundary@7-9 anchor@9-10 "
     "anchor@10-12 anchor@12-14 anchor@14-16 anchor@16-18 reset start@18-20}",
     "0"},
};

// Spans are byte offsets with the end excluded: `\d{2,4}+` is 2 + 5 + 1 characters, hence
// quantifier@0-8 with its repeated part at 0-2. Some rows turn on context. `{,6}` is literal text
// because PCRE wants a lower bound there. After ten groups `\10` is a back reference, while `\11`
// has no group 11 to refer to and is read as a character escape.
INSTANTIATE_TEST_SUITE_P(FromPcreDocumentation, ExpressionPartsTree, testing::ValuesIn(kTreeRows));

// An expression that PCRE refuses. The tree is still expected to hold the parts before the error,
// so the row has a shape as well as the error itself.
struct RefusedRow {
  const char* Expression;
  const char* Shape;  // the parts read before PCRE stopped, then the error part
  // The byte where the error part starts; that part runs to the end of the expression. In `x**` it
  // is 2, giving error@2-3. In `(abc` it is 4, the length, so the error part is empty: error@4-4.
  std::size_t Offset;
  const char* Message;
};

// Serves the same purpose as the PrintTo of TreeRow; each row type needs its own overload.
void PrintTo(const RefusedRow& Row, std::ostream* Out) {
  *Out << Row.Expression;
}

class ExpressionPartsRefused : public testing::TestWithParam<RefusedRow> {};

// The error is recorded twice, in tree.Error and as a part of the tree, and both must carry PCRE's
// message.
TEST_P(ExpressionPartsRefused, StopsWherePcreStoppedWithItsMessage) {
  const RefusedRow& row = GetParam();
  const Explain::Tree tree = Explain::Parse(row.Expression);
  EXPECT_EQ(Shape(tree), row.Shape);
  // Fatal, unlike the other checks: the error fields mean something only for a refused expression,
  // so the test ends here if the parse went through.
  ASSERT_TRUE(tree.Failed);
  EXPECT_EQ(tree.Error.Offset, row.Offset);
  EXPECT_EQ(tree.Error.Message, row.Message);
  // The error part has to be the last element of Parts, whatever its depth in the tree would
  // suggest; a part appended after it would break this line.
  EXPECT_EQ(tree.Parts.back().Description, row.Message);
  EXPECT_EQ(ExplainAgreement::Disagreement(row.Expression, tree), "");
}

const RefusedRow kRefusedRows[] = {
    {"(?#comment (x)a)b", "expression@0-17{comment@0-14 literal@14-15 error@15-17}", 15,
     "unmatched parentheses"},
    {"(abc", "expression@0-4{capturing group@0-4{literal@1-4} error@4-4}", 4, "missing )"},
    {"(?<=a+)b", "expression@0-8{lookbehind@0-6{quantifier@4-6{literal@4-5}} error@6-8}", 6,
     "lookbehind assertion is not fixed length"},
    {"(?P<n>a)(?P<n>b)",
     "expression@0-16{capturing group@0-8{literal@6-7} capturing group@8-13 error@13-16}", 13,
     "two named subpatterns have the same name"},
    {"x**", "expression@0-3{quantifier@0-2{literal@0-1} error@2-3}", 2, "nothing to repeat"},
    {"[[:word:]", "expression@0-9{character class@0-9{posix class@1-9} error@9-9}", 9,
     "missing terminating ] for character class"},
    {"a\\", "expression@0-2{literal@0-1 escape@1-2 error@2-2}", 2, "\\ at end of pattern"},
    // PCRE checks the UTF-8 first: the repeat after the start setting is read, as text.
    {"(*UTF8)*a|b\xC1",
     "expression@0-12{start setting@0-7 alternation@7-11{branch@7-9{literal@7-9} "
     "branch@10-11{literal@10-11}} error@11-12}",
     11, "invalid UTF-8 string"},
};

// The offset can fall inside a construct, which is then cut short. In `(?P<n>a)(?P<n>b)` the
// second group starts at 8 and PCRE stops at 13, on the `>` after the repeated name, so the group
// is 8-13 and the error 13-16. In `(?<=a+)b` the offset is 6, the closing parenthesis, which
// therefore belongs to the error part and not to the lookbehind.
INSTANTIATE_TEST_SUITE_P(Refused, ExpressionPartsRefused, testing::ValuesIn(kRefusedRows));

// Expressions that would break a recursive parser or a careless one: no crash, PCRE's verdict.
TEST(ExpressionParts, BadInputAgreesWithPcre) {
  // The rows are std::string and not char pointers because one of them holds a null byte: it is
  // built with its length, 3, as a plain literal would end after the "a".
  const std::string rows[] = {
      std::string(1000, '(') + "a" + std::string(1000, ')'),
      [] {
        // Non-capturing groups, 200 deep and properly closed, so this row is about nesting alone
        // and adds nothing to the count of groups.
        std::string nested;
        for (int i = 0; i < 200; ++i) nested += "(?:";
        return nested + "a" + std::string(200, ')');
      }(),
      std::string(64 * 1024, '('),
      std::string(64 * 1024, 'a'),
      [] {
        // Two bytes a turn, so 32,768 turns make exactly 64 KiB. No `]` ever comes, so the later
        // `[` characters all stand inside the first class, which stays open to the end.
        std::string classes;
        while (classes.size() < 64 * 1024) classes += "[a";
        return classes;
      }(),
      "(?x)#" + std::string(60000, '#'),
      "\\E",
      "a\\Eb\\Q\\E+",
      "(?x)a#a comment that never closes",
      "(?<=a(?i)b)c",
      "(*LIMIT_RECURSION=100)(*LIMIT_MATCH=5)a+",
      std::string("a\0(", 3),
  };
  // Accepted and refused expressions are treated alike: an empty string means agreement in both
  // cases. The message shows 40 bytes at most, since some rows are 64 KiB long.
  for (const std::string& row : rows)
    EXPECT_EQ(ExplainAgreement::Disagreement(row), "") << row.substr(0, 40);
}

// Starts at 1; the null byte is met in the row with its explicit length in the test above.
TEST(ExpressionParts, EveryByteValueAloneAndEscapedAgreesWithPcre) {
  for (int byte = 1; byte < 256; ++byte) {
    // Above 127 the value may not fit a signed char, but the cast keeps the bit pattern, so byte
    // 200 still gives the byte 0xC8.
    const std::string alone(1, static_cast<char>(byte));
    // Five places where the same byte can change its meaning: alone, after a backslash, in a
    // class, before a repeat, and in extended mode. For `(` that gives `(`, `\(`, `[(]`, `a(+` and
    // `(?x)(b*`, some of which PCRE refuses; then the refusals have to agree.
    for (const std::string& row :
         {alone, "\\" + alone, "[" + alone + "]", "a" + alone + "+", "(?x)" + alone + "b*"})
      EXPECT_EQ(ExplainAgreement::Disagreement(row), "") << "byte " << byte << ": " << row;
  }
}

// The starter presets' expressions (every rule) and the reference expansion's.
TEST(ExpressionParts, AgreesWithPcreOnThePresetsAndTheReferenceExpressions) {
  // A named object, so it lives to the end of the test and covers both loops. It has to come
  // before the first preset is read.
  CodePageScope codePage(1252);
  // Counts over both loops, for the check at the end: a directory without presets would otherwise
  // let the test pass with nothing compared.
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KELMO_PRESETS_SOURCE)) {
    // extension() keeps the dot, so the suffix has to be compared with its dot too.
    if (entry.path().extension() != Presets::FileSuffix) continue;
    const Presets::Preset preset =
        Presets::ReadFile(entry.path().string(), Presets::Origin::Shipped, true);
    for (const Presets::Rule& rule : Presets::RulesOf(preset)) {
      // Trimmed as in RuleExpression below, so the offsets in a reported disagreement count from
      // the first character of the trimmed text.
      const std::string expression = Tester::TrimExpression(rule.Expression);
      EXPECT_EQ(ExplainAgreement::Disagreement(expression), "")
          << entry.path() << ": " << rule.Label;
      ++checked;
    }
  }
  for (const KelmoReference::TFixture& fixture : KelmoReference::TemplateFixtures()) {
    EXPECT_EQ(ExplainAgreement::Disagreement(fixture.Re->RegEx()), "") << fixture.Name;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no expressions found";
}

TEST(ExpressionParts, TextAndJsonForms) {
  // 17 bytes: the group takes 0-15, the bar stands at 15 and the `x` at 16. The bar belongs to no
  // branch, which is why the branches below are [0,15) and [16,17).
  const std::string expression = "(?P<year>\\d{4})|x";
  const Explain::Tree tree = Explain::Parse(expression);
  // One line a part, two blanks deeper for each level. The quoted source text is cut out of the
  // expression by the part's offsets, so the tree must go together with the expression it was
  // parsed from.
  EXPECT_EQ(Explain::TextForm(tree, expression),
            "expression [0,17) `(?P<year>\\d{4})|x`: the whole expression: 1 capturing group\n"
            "  alternation [0,17) `(?P<year>\\d{4})|x`: one of 2 alternatives\n"
            "    branch [0,15) `(?P<year>\\d{4})`: an alternative\n"
            "      capturing group 1 <year> [0,15) `(?P<year>\\d{4})`: capturing group 1, named "
            "'year'\n"
            "        quantifier [9,14) `\\d{4}`: exactly 4 times\n"
            "          character type [9,11) `\\d`: a digit\n"
            "    branch [16,17) `x`: an alternative\n"
            "      literal [16,17) `x`: the character 'x'\n");
  // Keys appear only where they apply: the literals and the character type have no "parts", and
  // "group" and "name" stand on the capturing group alone.
  EXPECT_EQ(
      Explain::JsonForm(tree, expression),
      R"j({"kind":"expression","start":0,"end":17,"description":"the whole expression: 1 capturing group","parts":[)j"
      R"j({"kind":"alternation","start":0,"end":17,"description":"one of 2 alternatives","parts":[)j"
      R"j({"kind":"branch","start":0,"end":15,"description":"an alternative","parts":[)j"
      R"j({"kind":"capturing group","start":0,"end":15,"group":1,"name":"year","description":"capturing group 1, named 'year'","parts":[)j"
      R"j({"kind":"quantifier","start":9,"end":14,"description":"exactly 4 times","parts":[)j"
      R"j({"kind":"character type","start":9,"end":11,"description":"a digit"}]}]}]},)j"
      R"j({"kind":"branch","start":16,"end":17,"description":"an alternative","parts":[)j"
      R"j({"kind":"literal","start":16,"end":17,"description":"the character 'x'"}]}]}]})j");
  // Covers two things at once: a quote that must be escaped in the JSON, and a group that is left
  // open. PCRE stops at 3, the end, so the error part is empty.
  const std::string refused = "(a\"";
  // The error stands on the root as an object and again as its last part. The raw strings need the
  // delimiter j because the message "missing )" puts a parenthesis right before a quote, which
  // would end a plain raw string.
  EXPECT_EQ(
      Explain::JsonForm(Explain::Parse(refused), refused),
      R"j({"kind":"expression","start":0,"end":3,"description":"the whole expression: 1 capturing group",)j"
      R"j("error":{"offset":3,"message":"missing )"},"parts":[)j"
      R"j({"kind":"capturing group","start":0,"end":3,"group":1,"description":"capturing group 1","parts":[)j"
      R"j({"kind":"literal","start":1,"end":3,"description":"the text 'a\"'"}]},)j"
      R"j({"kind":"error","start":3,"end":3,"description":"missing )"}]})j");
}

// A rule of a starter preset, read from the source tree.
std::string RuleExpression(const char* PresetName, const char* Label) {
  // The expected stops are tied to the presets in the source tree: editing a rule there can change
  // the group numbers and texts in kStopRows.
  const std::string path = std::string(KELMO_PRESETS_SOURCE) + "/" + PresetName + ".preset";
  const Presets::Preset preset = Presets::ReadFile(path, Presets::Origin::Shipped, true);
  for (const Presets::Rule& rule : Presets::RulesOf(preset))
    if (rule.Label == Label) return Tester::TrimExpression(rule.Expression);
  // Not a fatal assertion, since those can only be used in functions that return void. The test is
  // marked as failed and the caller goes on with an empty expression.
  ADD_FAILURE() << "no rule " << Label << " in " << PresetName;
  return "";
}

struct StopRow {
  const char* Preset;
  const char* Rule;
  const char* Name;
  // With nullptr the three fields after it are not read; such rows fill them with 0, "" and 0.
  const char* Failed;  // the text of the part that failed; nullptr when the name matches
  // 0, with an empty GroupName, when the failed part lies outside all capturing groups, as `[._ ]`
  // does for "Sample".
  int Group;           // the capturing group it is or lies in
  const char* GroupName;
  // A byte offset in Name, which may equal its length: "Heat.1995" has 9 bytes and `ext` fails at
  // 9, where nothing is left to read.
  std::size_t Position;  // where it was tried, last
};

void PrintTo(const StopRow& Row, std::ostream* Out) {
  *Out << Row.Name;
}

class ExpressionPartsStop : public testing::TestWithParam<StopRow> {};

TEST_P(ExpressionPartsStop, SaysWhereTheNameStoppedMatching) {
  const StopRow& row = GetParam();
  const std::string expression = RuleExpression(row.Preset, row.Rule);
  const Explain::Tree tree = Explain::Parse(expression);
  Explain::Stop stop;
  // The search runs on a stack of the engine's size. Its result leaves through the captured
  // reference, so stop has to be declared outside the lambda.
  Platform::RunWithStack(Platform::EngineStackSize, [&] {
    stop =
        Explain::WhereItStopped(tree, expression, row.Name, DuzeZavIdDetail::DefaultSearchLimits());
  });
  // A wrong Found ends the test, because the offsets below would then have nothing to say. A name
  // that matches as expected leaves at the next line.
  ASSERT_EQ(stop.Found, row.Failed != nullptr) << stop.Text;
  if (!stop.Found) return;
  EXPECT_EQ(expression.substr(stop.FailedStart, stop.FailedEnd - stop.FailedStart), row.Failed);
  // The matched and the failed part must meet without a gap or an overlap, both being offsets into
  // the expression and not into the name.
  EXPECT_EQ(stop.MatchedEnd, stop.FailedStart);
  EXPECT_EQ(stop.Group, row.Group);
  EXPECT_EQ(stop.Name, row.GroupName);
  EXPECT_EQ(stop.Position, row.Position);
}

// Compared character for character with the text cut out of the preset's rule, so the two must be
// changed together. The whole group is the expected failure, not one of the alternatives inside
// it.
const char kExtension[] =
    "(?P<ext>(?:\\.(?:[a-z]{2,3}(?:-[A-Za-z]{2,4})?|forced|sdh|hi|cc))*\\.(?i:srt|ass|ssa|sub|"
    "idx|vtt)|\\.[A-Za-z0-9]{2,4})";

const StopRow kStopRows[] = {
    {"films", "film", "Holiday.Video.mkv", "(?P<year>(?:19|20)\\d\\d)", 3, "year", 14},
    {"films", "film", "Sample", "[._ ]", 0, "", 6},
    {"films", "film", "Heat.1995", kExtension, 4, "ext", 9},
    {"films", "film", "Heat (1995).mkv", nullptr, 0, "", 0},
    {"films", "film", "The.Office.S01E02.720p.WEB-DL.x264-GRP.mkv", "(?P<year>(?:19|20)\\d\\d)", 3,
     "year", 39},
    {"episodes", "S01E02", "Heat.1995.1080p.BluRay.mkv", "[Ss]", 0, "", 23},
    {"episodes", "S01E02", "The.Office.S01.720p.mkv", "[Ee]", 0, "", 14},
    {"episodes", "S01E02", "Show.S01E02", kExtension, 9, "ext", 11},
    {"episodes", "S01E02", "Show.S01E02.720p.mkv", nullptr, 0, "", 0},
    {"episodes", "1x02", "Show.1x2.mkv", "(?P<episode>\\d{2,3})", 6, "episode", 7},
};

// In "Show.1x2.mkv" the episode group wants two digits and is tried at 7, where only "2" stands
// before the dot. In "The.Office.S01.720p.mkv" the season is read up to 14 and `[Ee]` meets a dot.
INSTANTIATE_TEST_SUITE_P(StarterPresets, ExpressionPartsStop, testing::ValuesIn(kStopRows));

TEST(ExpressionParts, StopTextShowsThePartsAndThePlace) {
  // The title is lazy and grows until a dot or blank follows. In "Blade.Runner.mkv" the furthest
  // try takes the dot at 12 and looks for the year at 13, so the mark stands before "mkv".
  const std::string expression = "(?P<title>.+?)[. ](?P<year>\\d{4})";
  const Explain::Tree tree = Explain::Parse(expression);
  const auto limits = DuzeZavIdDetail::DefaultSearchLimits();
  EXPECT_EQ(Explain::WhereItStopped(tree, expression, "Blade.Runner.mkv", limits).Text,
            "matched up to `(?P<title>.+?)[. ]`; `(?P<year>\\d{4})` failed at "
            "«Blade.Runner.▸mkv»");
  // No dot or blank at all: the title can grow to the whole name, and the mark comes after its
  // last letter.
  EXPECT_EQ(Explain::WhereItStopped(tree, expression, "Blade", limits).Text,
            "matched up to `(?P<title>.+?)`; `[. ]` failed at «Blade▸»");
  // When not even a first part matched there is no place to mark, so the text names the whole
  // expression and shows the name without the mark.
  const std::string word = "abc";
  EXPECT_EQ(Explain::WhereItStopped(Explain::Parse(word), word, "xyz", limits).Text,
            "`abc` matched nowhere in «xyz»");
  // Inside a group whose first part matched: the part inside, with the group's number.
  const std::string inner = "^(?P<code>[A-Z]+-\\d+)$";
  // The letters and the hyphen take 0-4 and `\d+` fails on the "x" at 4. The matched text ends
  // inside the group, so it is shown with its parenthesis still open.
  const Explain::Stop stop = Explain::WhereItStopped(Explain::Parse(inner), inner, "ABC-x", limits);
  EXPECT_EQ(stop.Text, "matched up to `^(?P<code>[A-Z]+-`; `\\d+` failed at «ABC-▸x»");
  EXPECT_EQ(stop.Group, 1);
  EXPECT_EQ(stop.Name, "code");
}

TEST(ExpressionParts, StopUnderTheSearchLimitsGivesTheirReason) {
  // Some thousands of steps: within the engine's own limits, beyond 1,000.
  const std::string expression = "(a+)+b";
  // Twelve letters can be divided into runs of one or more in 2^11 = 2,048 ways, and with no "b"
  // after them every division fails. A shorter subject could stay within the limit of 1,000.
  const std::string subject(12, 'a');
  const Explain::Tree tree = Explain::Parse(expression);
  const Explain::Stop limited = Explain::WhereItStopped(tree, expression, subject, {1000, 1000});
  // Found is false here for another reason than in the rows where the name matches; Reason is what
  // tells the two apart.
  EXPECT_FALSE(limited.Found);
  EXPECT_EQ(limited.Reason, "the search took more steps than the engine allows (match limit)");
  // The same tree and subject with the default limits, which shows that the limits alone made the
  // difference.
  const Explain::Stop unlimited =
      Explain::WhereItStopped(tree, expression, subject, DuzeZavIdDetail::DefaultSearchLimits());
  EXPECT_TRUE(unlimited.Found);
  EXPECT_EQ(unlimited.Reason, "");
}

}  // namespace
