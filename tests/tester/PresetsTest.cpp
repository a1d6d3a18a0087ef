// The preset library (Tester/Presets): the format read and written, damaged files, text the code
// page cannot hold, the check of a preset's tests, and where presets are found and saved.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BatchProcess.h"
#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"
#include "Tester/PresetRun.h"
#include "Tester/Presets.h"

namespace {

// The code page in force for one test; the one before comes back at its end.
class CodePage {
 public:
  // The initialiser reads the page in force before the body replaces it; the other way round the
  // destructor would restore the test's own page. A constructor cannot use ASSERT, so a page that
  // is refused is recorded as a failure and the test runs on.
  explicit CodePage(int Page) : before_(Platform::AnsiCodePage()) {
    EXPECT_TRUE(Platform::SetAnsiCodePage(Page));
  }
  // The page is set without any handle, so without this step the tests that run later would
  // convert their text with this one's page.
  ~CodePage() { Platform::SetAnsiCodePage(before_); }

 private:
  int before_;
};

// XDG_CONFIG_HOME for one test.
class ConfigHome {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid once the variable changes.
  explicit ConfigHome(const std::string& Folder) {
    const char* before = std::getenv("XDG_CONFIG_HOME");
    had_ = before != nullptr;
    if (had_) before_ = before;
    ::setenv("XDG_CONFIG_HOME", Folder.c_str(), 1);
  }
  // A variable that was unset is removed again rather than set to "", so code that tells the two
  // apart finds what it found before.
  ~ConfigHome() {
    if (had_)
      ::setenv("XDG_CONFIG_HOME", before_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }

 private:
  // Whether the variable existed at all; an empty before_ alone could also mean that it was set to
  // "".
  bool had_ = false;
  std::string before_;
};

std::string File(const std::string& Body) {
  return std::string(Presets::FormatLine) + "\n" + Body;
}

// Groups pairs the number of a report row with the value expected there: {0, "Heat"} is written as
// "title: Heat", and row 2 is the year. Without a NewName the new name is not checked, which
// differs from expecting an empty one. The text is in the code page in force, not in UTF-8.
Presets::Test MakeTest(std::string Name, bool Match,
                       std::vector<std::pair<int, std::string>> Groups = {},
                       std::optional<std::string> NewName = std::nullopt) {
  Presets::Test test;
  test.Name = std::move(Name);
  test.Match = Match;
  test.Groups = std::move(Groups);
  test.NewName = std::move(NewName);
  return test;
}

// Compares what a preset says, not where it came from: Line, Path, Name and Comments are left out.
// A rule built in a test has no file line, while one that was read does, so comparing Line would
// fail on equal presets. A field added to the format needs a line here, or a loss on the way
// through the file goes unnoticed.
void ExpectSame(const Presets::Preset& A, const Presets::Preset& B, const char* Row) {
  EXPECT_EQ(A.Description, B.Description) << Row;
  EXPECT_EQ(A.Expression, B.Expression) << Row;
  EXPECT_EQ(A.Template, B.Template) << Row;
  EXPECT_EQ(A.EvaluationMode, B.EvaluationMode) << Row;
  EXPECT_EQ(A.RuleLabel, B.RuleLabel) << Row;
  // The sizes must agree before the loop indexes both lists. ASSERT leaves this function only, so
  // the calling test carries on with its next step.
  ASSERT_EQ(A.MoreRules.size(), B.MoreRules.size()) << Row;
  for (std::size_t i = 0; i < A.MoreRules.size(); ++i) {
    EXPECT_EQ(A.MoreRules[i].Label, B.MoreRules[i].Label) << Row;
    EXPECT_EQ(A.MoreRules[i].Expression, B.MoreRules[i].Expression) << Row;
    EXPECT_EQ(A.MoreRules[i].Template, B.MoreRules[i].Template) << Row;
    EXPECT_EQ(A.MoreRules[i].EvaluationMode, B.MoreRules[i].EvaluationMode) << Row;
  }
  EXPECT_EQ(A.Then, B.Then) << Row;
  ASSERT_EQ(A.Tests.size(), B.Tests.size()) << Row;
  for (std::size_t i = 0; i < A.Tests.size(); ++i) {
    EXPECT_EQ(A.Tests[i].Name, B.Tests[i].Name) << Row;
    EXPECT_EQ(A.Tests[i].Match, B.Tests[i].Match) << Row;
    EXPECT_EQ(A.Tests[i].Groups, B.Tests[i].Groups) << Row;
    EXPECT_EQ(A.Tests[i].NewName, B.Tests[i].NewName) << Row;
  }
}

TEST(Presets, FormatThenParseGivesThePresetBack) {
  CodePage cp1252(1252);
  struct Row {
    const char* name;
    Presets::Preset preset;
  };
  Presets::Preset plain;
  plain.Description = "Scene film";
  plain.Expression = R"(^(?P<title>.+?)\.(?P<year>\d{4})\..*(?P<ext>\.\w+)$)";
  plain.Template = "${title} (${year})${ext}";
  plain.EvaluationMode = Tester::Mode::Replace;
  plain.Tests = {
      MakeTest("Heat.1995.1080p.mkv", true, {{0, "Heat"}, {2, "1995"}}, "Heat (1995).mkv"),
      MakeTest("notes.txt", false)};
  // Collects values that would be damaged on a plain line: blanks at the ends, line breaks, a
  // leading quote, tabs and a zero byte. The reader refuses control characters in a plain value,
  // so these need the quoted form with its escapes.
  Presets::Preset odd;
  odd.Description = "  blanks at both ends\t";
  odd.Expression = "(?x)\r\n  a  # a comment\r\n  b\r\n";
  odd.Template = "\"quoted\" and \\ backslash";
  // The zero byte needs its length given: "zero\0byte" is 9 characters, and without the 9 the
  // string would end after "zero".
  odd.Tests = {MakeTest(" leading blank", true, {{5, ""}}), MakeTest("tab\there", true),
               MakeTest("caf\xE9 r\xE9sum\xE9", true, {{0, "caf\xE9"}}),
               MakeTest(std::string("zero\0byte", 9), false),
               MakeTest("\"starts with a quote", true)};
  // An expression that is given but empty has to load, although a file that lacks the field is
  // refused with "the preset has no expression".
  Presets::Preset empty;
  empty.Expression = "";
  Presets::Preset rules = plain;
  // The first rule lives in the preset's own fields and MoreRules holds those from the second on,
  // so this preset has three rules. The second has no label, and the third has a label whose outer
  // blanks must survive.
  rules.RuleLabel = "scene";
  rules.MoreRules = {{"", "^(\\w+) \\((\\d{4})\\)", "$1 ($2)", Tester::Mode::Replace, 0},
                     {" spaced label ", "x", "", Tester::Mode::Find, 0}};
  rules.Then = {"dots-to-spaces", "caf\xC3\xA9"};
  // A single rule needs no "rule:" line unless it has a label; this row makes sure that the label
  // is not dropped because there is just one rule.
  Presets::Preset labelled = plain;
  labelled.RuleLabel = "only";
  const Row rows[] = {
      {"a Replace preset with groups and new names", plain},
      {"several rules, labels and then: lines", rules},
      {"one rule with a label", labelled},
      {"blanks, line breaks, quotes, tabs, zero bytes and code-page letters survive", odd},
      {"an empty expression and no tests", empty},
  };
  for (const Row& row : rows) {
    const std::string text = Presets::Format(row.preset);
    Presets::Preset back;
    // A throw would end the whole test, so it is turned into a failure that shows the text the
    // reader refused, and the remaining rows still run.
    try {
      back = Presets::Parse(text, "x.preset");
    } catch (const Presets::Error& e) {
      ADD_FAILURE() << row.name << ": " << e.what() << "\n" << text;
      continue;
    }
    ExpectSame(row.preset, back, row.name);
    // Writing what was read must give the same text again, so saving a preset repeatedly does not
    // change its file. This also catches a change in a field that ExpectSame does not compare.
    EXPECT_EQ(Presets::Format(back), text) << row.name;
  }
}

// Pins the layout to the byte, as files already written depend on it. The e acute is the single
// byte E9 in memory and the two bytes C3 A9 in the file, an empty template leaves no blank after
// its colon, and a preset with one unlabelled rule has no "rule:" line.
TEST(Presets, WrittenFileIsPlainReadableText) {
  CodePage cp1252(1252);
  Presets::Preset preset;
  preset.Description = "Caf\xE9";
  preset.Expression = R"(^(?P<title>\w+))";
  preset.Tests = {MakeTest("Alien 1979", true, {{0, "Alien"}})};
  EXPECT_EQ(Presets::Format(preset),
            "kelmo-regex-tester preset 1\n"
            "description: Caf\xC3\xA9\n"
            "expression: ^(?P<title>\\w+)\n"
            "template:\n"
            "mode: find\n"
            "\n"
            "test: Alien 1979\n"
            "  verdict: match\n"
            "  title: Alien\n");
}

TEST(Presets, RulesAndThenAreWrittenReadably) {
  CodePage cp1252(1252);
  Presets::Preset preset;
  preset.Description = "Two forms";
  preset.RuleLabel = "S01E02";
  preset.Expression = "a";
  preset.Template = "b";
  preset.EvaluationMode = Tester::Mode::Replace;
  preset.MoreRules = {{"1x02", "c", "d", Tester::Mode::Replace, 0}};
  preset.Then = {"dots-to-spaces"};
  preset.Tests = {MakeTest("a", true, {}, "b")};
  const std::string text =
      "kelmo-regex-tester preset 1\n"
      "description: Two forms\n"
      "rule: S01E02\n"
      "expression: a\n"
      "template: b\n"
      "mode: replace\n"
      "\n"
      "rule: 1x02\n"
      "expression: c\n"
      "template: d\n"
      "mode: replace\n"
      "then: dots-to-spaces\n"
      "\n"
      "test: a\n"
      "  verdict: match\n"
      "  new name: b\n";
  EXPECT_EQ(Presets::Format(preset), text);
  const Presets::Preset back = Presets::Parse(text, "two.preset");
  ExpectSame(preset, back, "two forms");
  EXPECT_EQ(back.MoreRules.at(0).Line, 8);
  // A rule's mode is find when not given; "then:" and the description may stand among rules.
  const Presets::Preset loose = Presets::Parse(
      File("expression: a\nrule:\nthen: x\nexpression: b\ndescription: d\n"), "loose.preset");
  // "rule:" opens a new set of fields, so the second "expression:" is no duplicate of the first.
  // It still belongs to that rule although "then: x" stands between them, as "then:" is a field of
  // the preset and does not close the rule.
  EXPECT_EQ(loose.MoreRules.at(0).EvaluationMode, Tester::Mode::Find);
  EXPECT_EQ(loose.MoreRules.at(0).Expression, "b");
  EXPECT_EQ(loose.Then, std::vector<std::string>{"x"});
  EXPECT_EQ(loose.Description, "d");
}

// Saving a preset that was read keeps its file's comments, each near the part it stood by: the
// preset's fields, a rule, a test, the end. A file written as the writer writes comes back
// byte for byte.
TEST(Presets, CommentsOfAFileSurviveSavingInTheirPlaces) {
  CodePage cp1252(1252);
  const std::string text =
      "kelmo-regex-tester preset 1\n"
      "# What the preset is for.\n"
      "#   indented text in a comment\n"
      "description: Two forms\n"
      "rule: first\n"
      "expression: a\n"
      "template: b\n"
      "mode: replace\n"
      "\n"
      "# The second form.\n"
      "rule: second\n"
      "expression: c\n"
      "template: d\n"
      "mode: replace\n"
      "\n"
      "# Why this test is here.\n"
      "test: a\n"
      "  verdict: match\n"
      "  new name: b\n"
      "\n"
      "test: x\n"
      "  verdict: no match\n"
      "# Kept at the end.\n";
  const Presets::Preset preset = Presets::Parse(text, "two.preset");
  // The comments stand just where the writer puts them, so equality checks their order, their
  // place and the blanks inside them at once.
  EXPECT_EQ(Presets::Format(preset), text);
  // A comment among fields moves before the part it belongs to, and is never lost.
  const Presets::Preset loose = Presets::Parse(File("description: d\n  # among fields\n"
                                                    "expression: a\ntest: t\n# inside a test\n"
                                                    "  verdict: match\n"),
                                               "loose.preset");
  // The blanks before the mark are dropped on reading, while the text from the mark on is kept as
  // it is.
  EXPECT_EQ(loose.Comments, std::vector<std::string>{"# among fields"});
  ASSERT_EQ(loose.Tests.size(), 1u);
  EXPECT_EQ(loose.Tests[0].Comments, std::vector<std::string>{"# inside a test"});
  // On saving, the comment moves from inside the test to the line before "test: t". Reading that
  // back must give it to the same test and not to the preset.
  EXPECT_EQ(Presets::Parse(Presets::Format(loose), "loose.preset").Tests[0].Comments,
            loose.Tests[0].Comments);
  // A comment given by code that would not read back as one is written so that it does.
  Presets::Preset made;
  made.Expression = "a";
  // Written as it stands, the part after the line break would be read as a field of its own and
  // compete with the real expression. The writer turns the break into a blank and adds the mark,
  // so the whole text stays one comment.
  made.Comments = {"no mark\nexpression: forged"};
  const Presets::Preset back = Presets::Parse(Presets::Format(made), "made.preset");
  EXPECT_EQ(back.Expression, "a");
  EXPECT_EQ(back.Comments, std::vector<std::string>{"# no mark expression: forged"});
  // Carriage returns at a comment's end: written as the reader reads them back, the same each time.
  const Presets::Preset returns =
      Presets::Parse(File("# spaces, k\r\r\r\r\nexpression: a\n"), "returns.preset");
  // The first writing is compared with the second and not with the file it came from, since what
  // matters is that the text has settled after one round.
  const std::string once = Presets::Format(returns);
  EXPECT_EQ(Presets::Format(Presets::Parse(once, "returns.preset")), once);
}

// Each row breaks one rule of the format and must be refused with the line and the start of the
// reason. The end of a reason is left open, so its wording can grow without touching the table.
TEST(Presets, DamagedFileIsRefusedWithItsLine) {
  CodePage cp1252(1252);
  struct Row {
    const char* name;
    std::string text;
    int line;
    std::string reason;  // the start of the reason
  };
  // The row with the control character has a `z` after `\x01` because C++ takes every hexadecimal
  // digit that follows into the escape: `\x01b` would be one character. The row with `\\xE9` shows
  // that a quoted value takes `\x` for ASCII only; a letter above that is written as UTF-8.
  const Row rows[] = {
      {"empty file", "", 1, "an empty file"},
      {"not a preset", "expression: a\n", 1, "not a preset file"},
      {"newer format version", "kelmo-regex-tester preset 2\nexpression: a\n", 1,
       "format version 2 is newer than this program reads (1)"},
      {"not UTF-8", File("expression: a\ndescription: caf\xE9\n"), 3, "not UTF-8 text"},
      {"unknown field", File("expression: a\ncolour: red\n"), 3, "unknown field \"colour\""},
      {"line without a colon", File("expression: a\njust words\n"), 3, "not a field"},
      {"field given twice", File("expression: a\nexpression: b\n"), 3,
       "\"expression\" given twice (first on line 2)"},
      {"preset field after a test", File("expression: a\ntest: x\nverdict: match\nmode: find\n"), 5,
       "\"mode\" belongs before the first test"},
      {"test field before a test", File("expression: a\nverdict: match\n"), 3,
       "\"verdict\" belongs to a test"},
      {"unknown mode", File("expression: a\nmode: search\n"), 3, "the mode is"},
      {"unknown verdict", File("expression: a\ntest: x\nverdict: yes\n"), 4, "the verdict is"},
      {"test without a verdict",
       File("expression: a\ntest: x\ntitle: x\ntest: y\nverdict: match\n"), 3,
       "the test has no verdict"},
      {"no match with a group value", File("expression: a\ntest: x\nverdict: no match\ntitle: x\n"),
       3, "a test whose verdict is \"no match\""},
      {"new name in Find mode", File("expression: a\ntest: x\nverdict: match\nnew name: y\n"), 5,
       "a new name is checked in Replace mode only"},
      {"test given twice", File("expression: a\ntest: x\nverdict: match\ntest: x\n"), 5,
       "test \"x\" given twice (first on line 3)"},
      {"quote not closed", File("expression: \"abc\n"), 2, "the quoted value has no closing quote"},
      {"unknown escape", File("expression: \"a\\qb\"\n"), 2, "unknown escape \\q"},
      {"escape above ASCII", File("expression: \"\\xE9\"\n"), 2,
       "\\x takes two hexadecimal digits"},
      {"text after the quote", File("expression: \"a\" b\n"), 2, "text after the closing quote"},
      {"control character in a plain value", File("expression: a\x01z\n"), 2,
       "a control character in the value"},
      {"no expression", File("description: d\n"), 2, "the preset has no expression"},
      {"a rule without an expression", File("expression: a\nrule: two\ntemplate: b\ntest: x\n"), 3,
       "the rule has no expression"},
      {"the last rule without an expression", File("expression: a\nrule: two\nmode: find\n"), 3,
       "the rule has no expression"},
      {"a rule's field given twice", File("expression: a\nrule:\nexpression: b\nexpression: c\n"),
       5, "\"expression\" given twice (first on line 4)"},
      {"a rule after a test", File("expression: a\ntest: x\nverdict: match\nrule: two\n"), 5,
       "\"rule\" belongs before the first test"},
      {"then: after a test", File("expression: a\ntest: x\nverdict: match\nthen: y\n"), 5,
       "\"then\" belongs before the first test"},
      {"then: that cannot be a preset's name", File("expression: a\nthen: ../other\n"), 3,
       "\"then\" names a preset"},
      {"new name with Find rules only",
       File("expression: a\nrule:\nexpression: b\ntest: x\nverdict: match\nnew name: y\n"), 7,
       "a new name is checked in Replace mode only"},
  };
  for (const Row& row : rows) {
    try {
      Presets::Parse(row.text, "damaged.preset");
      ADD_FAILURE() << row.name << ": loaded";
    } catch (const Presets::Error& e) {
      EXPECT_EQ(e.Line(), row.line) << row.name << ": " << e.what();
      // substr accepts a length past the end, so a reason that is too short gives a plain mismatch
      // with both texts shown instead of an exception.
      EXPECT_EQ(e.Reason().substr(0, row.reason.size()), row.reason)
          << row.name << ": " << e.what();
      // The path is the second argument of Parse, handed on unchanged; the text comes from memory
      // and no such file has to exist.
      EXPECT_EQ(e.Path(), "damaged.preset") << row.name;
    }
  }
}

// The file is UTF-8 but the preset is held in the code page, so a character without a place there
// has to stop the load. Replacing it by a question mark would give an expression or test name that
// means something else.
TEST(Presets, TextTheCodePageCannotHoldIsReportedNotChanged) {
  struct Row {
    const char* name;
    int codePage;
    std::string text;
    int line;  // 0: loads
    std::string reason;
  };
  // "Тест" in UTF-8.
  const std::string cyrillic = "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82";
  // The first two rows load the same text, so only the page decides. The message names the
  // characters by code point: D0 A2 carries the bits 10000 and 100010, together 0x422, and C3 A9
  // gives 0xE9 the same way. The reason is compared as a prefix, so the first two of the Cyrillic
  // letters are enough.
  const Row rows[] = {
      {"test name in Cyrillic, Western code page", 1252,
       File("expression: a\ntest: " + cyrillic + " 2008\nverdict: match\n"), 3,
       "code page 1252 cannot hold '\xD0\xA2' (U+0422), '\xD0\xB5' (U+0435)"},
      {"test name in Cyrillic, Cyrillic code page", 1251,
       File("expression: a\ntest: " + cyrillic + " 2008\nverdict: match\n"), 0, ""},
      {"expression with an e acute, Cyrillic code page", 1251, File("expression: caf\xC3\xA9\n"), 2,
       "code page 1251 cannot hold '\xC3\xA9' (U+00E9)"},
      {"group value in Cyrillic, Western code page", 1252,
       File("expression: a\ntest: a\nverdict: match\ntitle: " + cyrillic + "\n"), 5,
       "code page 1252 cannot hold"},
  };
  for (const Row& row : rows) {
    // Made inside the loop, so each row's page is taken back before the next row sets its own.
    CodePage page(row.codePage);
    try {
      const Presets::Preset preset = Presets::Parse(row.text, "p.preset");
      // Reached only when Parse did not throw, so a row that expects a line number fails here.
      EXPECT_EQ(row.line, 0) << row.name << ": loaded";
      if (row.line == 0) {
        // The eight UTF-8 bytes of the word have become four, one per letter in code page 1251,
        // and the ASCII part is unchanged.
        EXPECT_EQ(preset.Tests.at(0).Name, "\xD2\xE5\xF1\xF2 2008") << row.name;
      }
    } catch (const Presets::Error& e) {
      EXPECT_EQ(e.Line(), row.line) << row.name << ": " << e.what();
      EXPECT_EQ(e.Reason().substr(0, row.reason.size()), row.reason)
          << row.name << ": " << e.what();
    }
  }
}

// Covers the comparison of a test's expectations with what the rules give. A verdict that differs
// is reported alone: "Show.2x03." matches no rule because of its last dot, and the year it also
// expects is not mentioned.
TEST(Presets, CheckGivesWhatEachTestExpectedAndGot) {
  CodePage cp1252(1252);
  struct Row {
    const char* name;
    std::string text;
    // Per test: "" when it passes, else "WHAT: EXPECTED | GOT" of each difference, joined by "; ".
    std::vector<std::string> results;
  };
  const std::string film = File(
      "expression: ^(?P<title>.+?)\\.(?P<year>\\d{4})\\.(?P<ext>\\w+)$\n"
      "template: ${title} (${year}).${ext}\nmode: replace\n");
  // Offsets in the messages count from 0, so 11 is the end of `(?P<title>a`, where the bracket is
  // missed. With several rules, one that does not compile is passed over while the others are
  // tried: "c" still passes through rule 3, and "b", which nothing else matches, gets the error.
  // Messages number the rules from 1, unlike Step::Rule.
  const Row rows[] = {
      {"every expectation met",
       film + "test: Heat.1995.mkv\nverdict: match\ntitle: Heat\nyear: 1995\nnew name: Heat "
              "(1995).mkv\n"
              "test: notes.txt\nverdict: no match\n",
       {"", ""}},
      {"wrong verdict both ways",
       film + "test: notes.txt\nverdict: match\ntest: Heat.1995.mkv\nverdict: no match\n",
       {"verdict: match | no match", "verdict: no match | match"}},
      {"wrong group value and wrong new name",
       film + "test: Heat.1995.mkv\nverdict: match\ntitle: Hot\nnew name: Heat.mkv\n",
       {"title: \"Hot\" | \"Heat\"; new name: \"Heat.mkv\" | \"Heat (1995).mkv\""}},
      {"a group the expression lacks",
       film + "test: Heat.1995.mkv\nverdict: match\nseason: 1\n",
       {"season: \"1\" | no such group: the expression has no <season>"}},
      {"an expression that does not compile fails every test with its message",
       File("expression: (?P<title>a\ntest: a\nverdict: match\ntest: b\nverdict: no match\n"),
       {"verdict: match | error: TDuzeZavId.Compile() - Error in regex at offset 11: missing )",
        "verdict: no match | error: TDuzeZavId.Compile() - Error in regex at offset 11: missing "
        ")"}},
      {"Find mode: the verdict is the first match's",
       File("expression: (?P<year>\\d{4})\ntest: a 1999 b 2000\nverdict: match\nyear: 1999\n"),
       {""}},
      {"rules: the first that matches gives the name, its groups are checked",
       File("expression: ^(?P<title>\\w+)\\.(?P<year>\\d{4})$\ntemplate: ${title} "
            "(${year})\nmode: replace\nrule: nxnn\nexpression: "
            "^(?P<title>\\w+)\\.(?P<season>\\d)x(?P<episode>\\d\\d)$\n"
            "template: ${title} S0${season}E${episode}\nmode: replace\n"
            "test: Heat.1995\nverdict: match\ntitle: Heat\nnew name: Heat (1995)\n"
            "test: Show.1x02\nverdict: match\nseason: 1\nnew name: Show S01E02\n"
            "test: Show.1x2\nverdict: no match\n"
            "test: Show.2x03.\nverdict: match\nyear: 2\n"),
       {"", "", "", "verdict: match | no match"}},
      {"rules: the groups are those of the rule that matched",
       File("expression: ^(?P<title>a)\nrule:\nexpression: ^(?P<title>b)(?P<year>\\d)\n"
            "test: b1\nverdict: match\ntitle: b\nyear: 1\ntest: a1\nverdict: match\nyear: 1\n"),
       {"", "year: \"1\" | no such group: the expression has no <year>"}},
      {"a rule that does not compile fails its tests, the other rules still work",
       File("expression: ^a$\nrule: broken\nexpression: (b\nrule:\nexpression: ^c$\n"
            "test: a\nverdict: match\ntest: b\nverdict: match\ntest: c\nverdict: match\n"),
       {"",
        "verdict: match | error: rule 2 (broken): TDuzeZavId.Compile() - Error in regex at "
        "offset 2: missing )",
        ""}},
      {"a then: preset without a library fails every test",
       File("expression: a\nthen: other\ntest: a\nverdict: match\n"),
       {"verdict: match | error: \"then: other\" names no preset (--list-presets lists them)"}},
  };
  for (const Row& row : rows) {
    const Presets::Preset preset = Presets::Parse(row.text, "p.preset");
    TDuzeZavId re(nullptr);
    // No library is given here, so the name in a "then:" line cannot be found, and the preset's
    // tests fail with that message even where its own expression matches.
    const std::vector<Presets::TestResult> results = Presets::CheckTests(re, preset);
    ASSERT_EQ(results.size(), row.results.size()) << row.name;
    for (std::size_t i = 0; i < results.size(); ++i) {
      std::string got;
      // Flattens the differences of one test into a single text, so a failed row shows them
      // together and their order is checked too.
      for (const Presets::Difference& d : results[i].Differences)
        got += (got.empty() ? "" : "; ") + d.What + ": " + d.Expected + " | " + d.Got;
      EXPECT_EQ(got, row.results[i]) << row.name << ", test " << i;
      EXPECT_EQ(results[i].Passed(), row.results[i].empty()) << row.name;
    }
  }
}

// A library of presets given as texts, each named as given.
Presets::Library LibraryOf(const std::vector<std::pair<std::string, std::string>>& Texts) {
  Presets::Library library;
  // Parse takes the preset's name from the file name, so "film" is passed as "film.preset" and is
  // then found as "film". The path is cleared afterwards because these presets come from no file.
  for (const auto& [name, body] : Texts) {
    library.Presets.push_back(Presets::Parse(File(body), name + ".preset"));
    library.Presets.back().Path.clear();
  }
  return library;
}

// Follows a name through presets linked by "then:", each working on the new name the one before it
// gave. Chains that return to a preset already on the way, or name an unknown one, must end in an
// error and not in an endless run.
TEST(Presets, ThenPassesTheNewNamesOnAndNeverLoops) {
  CodePage cp1252(1252);
  // The main chain is film, spaces, upper. The expression of "spaces" takes a dot only when
  // another dot comes later, so the dot of the extension stays. "a" and "b" point at each other,
  // "self" at itself and "lost" at a preset that is not there.
  const Presets::Library library = LibraryOf({
      {"film",
       "expression: ^(?P<title>.+?)\\.(?P<year>\\d{4})\\.mkv$\n"
       "template: ${title} (${year}).mkv\nmode: replace\nthen: spaces\n"},
      {"spaces", "expression: \\.(?=.*\\.)\ntemplate: \" \"\nmode: replace\nthen: upper\n"},
      {"upper", "rule: heat\nexpression: ^Heat\ntemplate: HEAT\nmode: replace\n"},
      {"a", "expression: x\ntemplate: y\nmode: replace\nthen: b\n"},
      {"b", "expression: y\ntemplate: z\nmode: replace\nthen: a\n"},
      {"self", "expression: x\ntemplate: y\nmode: replace\nthen: self\n"},
      {"lost", "expression: x\ntemplate: y\nmode: replace\nthen: nowhere\n"},
  });
  struct Row {
    const char* name;
    std::string preset;
    std::string testName;
    std::string verdict;  // match, no match, or error: REASON
    std::string newName;
    // RULE counts from 0 and is -1 when no rule matched; the name then stays as it came in.
    // "Heat.1995.mkv" becomes "Heat (1995).mkv", which has one dot left, so "spaces" gives -1 and
    // the chain ends: "upper" is not asked and "Heat" keeps its small letters. The verdict is
    // still a match, as the first preset matched.
    std::string steps;  // PRESET:RULE:NEW NAME of each step, joined by " | "
  };
  const Row rows[] = {
      {"the chain renames what each preset gave", "film", "Blade.Runner.2049.2017.mkv", "match",
       "Blade Runner 2049 (2017).mkv",
       "film:0:Blade.Runner.2049 (2017).mkv | spaces:0:Blade Runner 2049 (2017).mkv | "
       "upper:-1:Blade Runner 2049 (2017).mkv"},
      {"each preset of the chain renames again", "film", "Heat.Wave.2000.mkv", "match",
       "HEAT Wave (2000).mkv",
       "film:0:Heat.Wave (2000).mkv | spaces:0:Heat Wave (2000).mkv | "
       "upper:0:HEAT Wave (2000).mkv"},
      {"a preset of the chain that does not match ends it", "film", "Heat.1995.mkv", "match",
       "Heat (1995).mkv", "film:0:Heat (1995).mkv | spaces:-1:Heat (1995).mkv"},
      {"a name the preset does not match goes no further", "film", "Heat.mkv", "no match",
       "Heat.mkv", "film:-1:Heat.mkv"},
      {"a loop through another preset is an error with the chain", "a", "x",
       "error: "
       "\"then:\" passes the names back to a preset on their way: a -> b -> a",
       "", ""},
      {"a preset that names itself is an error with the chain", "self", "x",
       "error: \"then:\" passes the names back to a preset on their way: self -> self", "", ""},
      {"an unknown preset", "lost", "x",
       "error: \"then: nowhere\" names no preset (--list-presets lists them)", "", ""},
  };
  for (const Row& row : rows) {
    const Presets::Preset& preset = *library.Find(row.preset);
    Presets::Test test = MakeTest(row.testName, row.verdict == "match");
    // A new name is expected only with a match, because a test whose verdict is "no match" may
    // carry no further expectations.
    if (row.verdict == "match") test.NewName = row.newName;
    // A copy takes the row's test, so the library and the presets its chains lead to stay the same
    // for the rows that follow.
    Presets::Preset checked = preset;
    checked.Tests = {test};
    const std::vector<Presets::TestResult> results = Presets::CheckTests(checked, library);
    ASSERT_EQ(results.size(), 1u) << row.name;
    // The tests of these rows expect "no match", so they also show that an error does not count as
    // one. It replaces the verdict and is the single difference.
    if (row.verdict.rfind("error: ", 0) == 0) {
      ASSERT_EQ(results[0].Differences.size(), 1u) << row.name;
      EXPECT_EQ(results[0].Differences[0].Got, row.verdict) << row.name;
      // A broken chain is found when the runner is built, before any name is evaluated, so there
      // is no runner to ask and the row ends here.
      EXPECT_THROW(Presets::Runner(preset, library), Presets::Error) << row.name;
      continue;
    }
    // The text after << is evaluated only when the expectation fails, so at(0) is not reached on
    // the empty list of a test that passed.
    EXPECT_TRUE(results[0].Passed()) << row.name << ": " << results[0].Differences.at(0).Got;
    const Presets::Runner runner(preset, library);
    const Presets::Evaluation got = runner.Evaluate(row.testName);
    // Rewritten holds the name at the end of the whole chain. Where the first preset does not
    // match, it is the name that went in: "Heat.mkv" stays "Heat.mkv".
    EXPECT_EQ(got.Outcome.Rewritten, row.newName) << row.name;
    std::string steps;
    for (const Presets::Step& step : got.Steps)
      steps += (steps.empty() ? "" : " | ") + step.Preset + ":" + std::to_string(step.Rule) + ":" +
               step.NewName;
    EXPECT_EQ(steps, row.steps) << row.name;
  }
  // Which rule gave the name, with its label.
  const Presets::Runner upper(*library.Find("upper"), library);
  // The label comes from the rule that gave the name. Rule() is 0 here for the first rule, and -1
  // for "Alien", which no rule matches.
  EXPECT_EQ(upper.Evaluate("Heat").Steps.at(0).Label, "heat");
  EXPECT_EQ(upper.Evaluate("Heat").Rule(), 0);
  EXPECT_EQ(upper.Evaluate("Alien").Rule(), -1);
}

// A small complete preset with one test. Its description tells it apart from the user's "mine"
// when two presets share a name.
const std::string kGood = File("description: good\nexpression: a\ntest: a\nverdict: match\n");

// Lays out a user folder and a shipped folder with one name in both, a damaged file and two files
// that are no candidates, then checks which presets are listed and what a name or a path resolves
// to.
TEST(Presets, LoadFindsUserAndShippedPresetsAndReportsDamagedOnes) {
  CodePage cp1252(1252);
  TempDir dir;
  // Points the search for the user's presets into the temporary folder, so the presets of whoever
  // runs the tests are neither read nor changed. Declared after dir, it is undone before that
  // object is destroyed.
  ConfigHome home(dir.Path() + "/config");
  const std::string user = dir.Path() + "/config/kelmo-regex-tester/presets";
  // mkdir follows the umask of whoever runs the tests, which may leave the group able to write. A
  // user folder like that is refused, hence the explicit 0700 after it.
  ASSERT_EQ(std::system(("mkdir -p '" + user + "' '" + dir.File("shipped") + "'").c_str()), 0);
  ::chmod(user.c_str(), 0700);
  dir.Write("config/kelmo-regex-tester/presets/film.preset",
            File("description: mine\nexpression: b\n"));
  dir.Write("config/kelmo-regex-tester/presets/broken.preset", File("expression: a\nwhat: x\n"));
  dir.Write("config/kelmo-regex-tester/presets/notes.txt", "not a preset");
  dir.Write("config/kelmo-regex-tester/presets/.hidden.preset", "not read");
  dir.Write("shipped/film.preset", kGood);
  dir.Write("shipped/episode.preset", kGood);

  // The shipped folder is passed twice on purpose: its presets must still be listed once.
  const Presets::Library library = Presets::Load({dir.File("shipped"), dir.File("shipped")});
  std::string names;
  for (const Presets::Preset& p : library.Presets)
    names +=
        p.Name + (p.From == Presets::Origin::User ? "(user:" : "(shipped:") + p.Description + ") ";
  // Sorted by name, with the user's "film" in place of the shipped one. The text file and the
  // hidden file appear neither here nor among the problems.
  EXPECT_EQ(names, "episode(shipped:good) film(user:mine) ");
  ASSERT_EQ(library.Problems.size(), 1u);
  EXPECT_EQ(library.Problems[0].Path(), user + "/broken.preset");
  EXPECT_EQ(library.Problems[0].Line(), 3);

  // The same name as a file, and by name, and a damaged one by name.
  EXPECT_EQ(Presets::Resolve("film", library).Description, "mine");
  // A path picks exactly that file, even though the user's preset of the same name wins when only
  // the name is given.
  EXPECT_EQ(Presets::Resolve(dir.File("shipped/film.preset"), library).Description, "good");
  // A damaged preset by name: its own problem, with the line, not "no such preset".
  try {
    Presets::Resolve("broken", library);
    ADD_FAILURE() << "a damaged preset resolved";
  } catch (const Presets::Error& e) {
    EXPECT_EQ(e.Line(), 3) << e.what();
  }
  EXPECT_THROW(Presets::Resolve("nothing", library), Presets::Error);
}

// A preset folder that others can write is refused as a whole, for reading and for saving. The
// preset in it is a good one, so an empty list can only come from the refusal.
TEST(Presets, UserFolderOthersCanWriteIsRefusedWithItsPath) {
  CodePage cp1252(1252);
  TempDir dir;
  ConfigHome home(dir.Path());
  const std::string user = dir.Path() + "/kelmo-regex-tester/presets";
  ASSERT_EQ(std::system(("mkdir -p '" + user + "'").c_str()), 0);
  dir.Write("kelmo-regex-tester/presets/film.preset", kGood);
  ::chmod(user.c_str(), 0777);
  const Presets::Library library = Presets::Load({});
  EXPECT_TRUE(library.Presets.empty());
  ASSERT_EQ(library.Problems.size(), 1u);
  // The folder appears twice: once as the path the problem belongs to, in front of the colon, and
  // once inside the reason.
  EXPECT_EQ(std::string(library.Problems[0].what()),
            user + ": refusing the preset folder \"" + user +
                "\": group or others can write it (mode 0777)");
  Presets::Preset preset = Presets::Parse(kGood, "film.preset");
  EXPECT_THROW(Presets::Save(preset), Presets::Error);
}

// Saves into a configuration folder that does not exist yet, so the folders on the way have to be
// created too. The later parts reuse that folder and the same preset under other names, so their
// order matters.
TEST(Presets, SaveWritesTheFileAtomicallyAndNeverThroughAnotherUsersLink) {
  CodePage cp1252(1252);
  TempDir dir;
  ConfigHome home(dir.Path() + "/config");
  Presets::Preset preset = Presets::Parse(kGood, "film.preset");
  const std::string path = Presets::Save(preset);
  EXPECT_EQ(path, dir.Path() + "/config/kelmo-regex-tester/presets/film.preset");
  EXPECT_EQ(ReadFile(path), Presets::Format(preset));
  struct stat st {};
  ASSERT_EQ(::stat((dir.Path() + "/config/kelmo-regex-tester/presets").c_str(), &st), 0);
  // The mask removes the bits for the file type. The folder must be 0700, as one that others can
  // write would be refused at the next load.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A saved preset loads as the user's.
  const Presets::Library library = Presets::Load({});
  ASSERT_EQ(library.Presets.size(), 1u);
  EXPECT_EQ(library.Presets[0].From, Presets::Origin::User);

  // Names that would write outside the folder, or a file that is never listed again (a hidden
  // one), are refused and nothing is written.
  const std::string presetFolder = dir.Path() + "/config/kelmo-regex-tester/presets";
  // With the ending added, "" becomes ".preset" and ".." becomes "...preset", both hidden files,
  // while "../escape" would land one folder higher.
  for (const char* refused : {"../escape", ".hidden", "..", ""}) {
    preset.Name = refused;
    EXPECT_THROW(Presets::Save(preset), Presets::Error) << refused;
    struct stat written {};
    // lstat looks at the entry itself, so even a link that leads nowhere would count as something
    // written.
    EXPECT_NE(::lstat((presetFolder + "/" + refused + ".preset").c_str(), &written), 0) << refused;
  }

  // The preset folder swapped for a link after it was checked: the preset goes to the folder
  // that was checked, nothing through the link.
  {
    const std::string folder = dir.Path() + "/config/kelmo-regex-tester/presets";
    const std::string moved = dir.File("moved"), elsewhere = dir.File("swapped-in");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    preset.Name = "swapped";
    // The callback runs inside Save, after the folder was checked and before the preset is
    // written. From then on the folder's path leads to the other folder, so the file reaches the
    // moved one only if Save does not look the path up again. An ASSERT that fails in the callback
    // leaves just the callback.
    Presets::Save(preset, [&] {
      ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
      ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    });
    EXPECT_EQ(ReadFile(moved + "/swapped.preset"), Presets::Format(preset));
    struct stat none {};
    EXPECT_NE(::lstat((elsewhere + "/swapped.preset").c_str(), &none), 0);
    // The link has to go first, since a folder cannot be renamed onto something that is not a
    // folder. unlink removes the link and leaves its target alone. The next part needs the real
    // folder back in its place.
    ASSERT_EQ(::unlink(folder.c_str()), 0);
    ASSERT_EQ(::rename(moved.c_str(), folder.c_str()), 0);
  }

  // Another user's link in the preset's place is not written through.
  if (::geteuid() == 0) {
    const std::string target = dir.File("elsewhere");
    dir.Write("elsewhere", "untouched");
    const std::string link = dir.Path() + "/config/kelmo-regex-tester/presets/linked.preset";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // Giving the link to another user needs root, hence the condition around this part. lchown
    // changes the owner of the link itself, where chown would follow it to the target.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    preset.Name = "linked";
    EXPECT_THROW(Presets::Save(preset), Presets::Error);
    // The exception alone does not show that nothing was written before it, so the target's
    // content is checked as well.
    EXPECT_EQ(ReadFile(target), "untouched");
  }
}

}  // namespace
