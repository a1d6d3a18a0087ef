// Presets on the command line, the same in kelmo-regex-batch and kelmo-regex-rename: --preset
// and the options that override it, --list-presets, and kelmo-regex-batch --check with its
// output and exit statuses. The user's presets are in a folder of the test's own
// (XDG_CONFIG_HOME); the shipped ones are the build tree's copy of the starter set.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "BatchProcess.h"
#include "Tester/Presets.h"

namespace {

// Runs the command-line programs as child processes on preset files in a temporary folder and
// compares their exit statuses and printed text with the expected ones. The preset texts are
// constants that start with this header line; UserPresets writes four of them when it is
// constructed, and AddRulePresets adds the five that concern rules and chains. Where a test is a
// table, each Row goes through Check, which starts the program once and compares the result. The
// expected texts hold test counts, offsets and line numbers that follow from the constants, so a
// change to a preset text must be carried into the tables. A preset added or a folder mode changed
// within a test counts for the runs after it, so the order of those steps matters.
const std::string kHeader = "kelmo-regex-tester preset 1\n";

// A Find preset and a Replace preset whose tests pass, one whose tests fail, one whose
// expression does not compile, and a damaged one.
const std::string kFind = kHeader +
                          "description: Film title and year\n"
                          "expression: ^(?P<title>.+?) \\((?P<year>\\d{4})\\)\n"
                          "test: Alien (1979).avi\n  verdict: match\n  title: Alien\n  year: 1979\n"
                          "test: notes.txt\n  verdict: no match\n";
// The groups have no names, so the template refers to them by number. The expression covers only
// "Alien (1979)", and the rest of the name stays after the replacement: "1979 - Alien" + ".avi".
const std::string kReplace = kHeader +
                             "description: Year first\n"
                             "expression: ^(.+?) \\((\\d{4})\\)\n"
                             "template: $2 - $1\n"
                             "mode: replace\n"
                             "test: Alien (1979).avi\n  verdict: match\n"
                             "  new name: 1979 - Alien.avi\n";
// Both tests fail, each in its own way. In "Heat 1995" the title is as expected, but the template
// turns "Heat" into "[Heat]", so the new name is "[Heat] 1995" and only that field differs. "..."
// holds no word character, so there is no match where one is expected.
const std::string kFailing = kHeader +
                             "expression: ^(?P<title>\\w+)\n"
                             "template: [$1]\nmode: replace\n"
                             "test: Heat 1995\n  verdict: match\n  title: Heat\n"
                             "  new name: Heat (1995)\n"
                             "test: ...\n  verdict: match\n";
// The header is well formed and the fields are known, so the file loads; the fault shows only when
// the expression is compiled. Its one test gives --check something to report as failed.
const std::string kBroken = kHeader + "expression: (unclosed\ntest: a\n  verdict: match\n";
const std::string kDamaged = kHeader + "expression: a\ncolour: red\n";
// A preset of two rules whose new names pass on to "upper", presets that pass their names back
// round, and a preset with a rule that does not compile.
const std::string kRules = kHeader +
                           "description: Two forms\n"
                           "rule: year\n"
                           "expression: ^(?P<title>.+?) \\((?P<year>\\d{4})\\)\n"
                           "template: ${year} - ${title}\nmode: replace\n"
                           "rule: dotted\n"
                           "expression: ^(?P<title>\\w+)\\.(?P<year>\\d{4})\n"
                           "template: ${title} [${year}]\nmode: replace\n"
                           "then: upper\n"
                           "test: Alien.1979.avi\n  verdict: match\n  title: Alien\n"
                           "  new name: ALIEN [1979].avi\n";
// It changes the one word "Alien", not letters in general. A second pass finds nothing left to
// replace and leaves the name as it is, which the row that chains it twice relies on.
const std::string kUpper = kHeader + "expression: Alien\ntemplate: ALIEN\nmode: replace\n";
// The loop exists only while the two files are saved as loopa and loopb, because "then:" refers to
// presets by file name. The test line is here so that --check has a test to fail with the chain.
const std::string kLoopA = kHeader + "expression: x\ntemplate: y\nmode: replace\nthen: loopb\n" +
                           "test: x\n  verdict: match\n";
// Passes back to loopa and so closes the circle. It needs no test of its own, since the checks
// start from loopa.
const std::string kLoopB = kHeader + "expression: y\ntemplate: x\nmode: replace\nthen: loopa\n";
// The first rule has no "rule:" line, yet it counts as rule 1, so the broken one is reported as
// "rule 2 (two)". Test "a" is settled by the first rule and passes; "b" does not match it, gets to
// the second rule and fails with that rule's compile error.
const std::string kBrokenRule = kHeader +
                                "expression: ^a\ntemplate: A\nmode: replace\n"
                                "rule: two\nexpression: (b\ntemplate: B\nmode: replace\n"
                                "test: a\n  verdict: match\n  new name: A\n"
                                "test: b\n  verdict: match\n";

// The user's preset folder of one test, with the presets above in it.
class UserPresets {
 public:
  UserPresets() {
    // Add spells out the same relative path below the temporary folder. The two must change
    // together, or the presets would be written elsewhere than Path and Folder say.
    folder_ = dir_.Path() + "/kelmo-regex-tester/presets";
    // The mode matters: a preset folder that group or others can write is refused by the programs.
    // With -p, the -m option sets the mode of the last folder only; the folders above it get
    // theirs from the umask.
    EXPECT_EQ(std::system(("mkdir -p -m 700 '" + folder_ + "'").c_str()), 0);
    ::chmod(folder_.c_str(), 0700);
    Add("find", kFind);
    Add("replace", kReplace);
    Add("failing", kFailing);
    Add("broken", kBroken);
  }
  // Const although it writes a file, because the object's own members stay as they are; tests can
  // therefore add presets to a const UserPresets.
  void Add(const std::string& Name, const std::string& Text) const {
    dir_.Write("kelmo-regex-tester/presets/" + Name + ".preset", Text);
  }
  std::string Folder() const { return folder_; }
  // Only builds the path and does not look whether the file exists; tests also use it for presets
  // that are absent or have a folder in their place.
  std::string Path(const std::string& Name) const { return folder_ + "/" + Name + ".preset"; }
  // For files that belong outside the preset folder, such as presets named by path and the files
  // to rename.
  const TempDir& Dir() const { return dir_; }
  // Both HOME and XDG_CONFIG_HOME point to the temporary folder, so the presets of whoever runs
  // the tests do not get into the results. The locale is fixed because the expected messages are
  // compared word for word.
  std::vector<std::string> Environment() const {
    return {"LC_ALL=C.UTF-8", "HOME=" + dir_.Path(), "XDG_CONFIG_HOME=" + dir_.Path()};
  }

 private:
  TempDir dir_;
  std::string folder_;
};

// Adds the presets of rules and "then:" above.
void AddRulePresets(const UserPresets& Presets) {
  // The file names are part of the test data: "then: upper", "then: loopb" and "then: loopa" find
  // their presets by them, and the expected chain "loopa -> loopb -> loopa" prints them.
  Presets.Add("rules", kRules);
  Presets.Add("upper", kUpper);
  Presets.Add("loopa", kLoopA);
  Presets.Add("loopb", kLoopB);
  Presets.Add("brokenrule", kBrokenRule);
}

// The shipped preset Name as the programs find it beside themselves.
std::string ShippedPreset(const std::string& Name) {
  // With a null buffer realpath allocates the result itself, so it has to be freed here. Links are
  // resolved first, so that the folder is the one where the program really lies.
  char* program = ::realpath(KELMO_REGEX_BATCH, nullptr);
  std::string folder = program != nullptr ? program : "";
  std::free(program);
  // Keeps what is before the last "/": "/build/kelmo-regex-batch" becomes "/build".
  folder.resize(folder.rfind('/'));
  // The path comes from the library's own search, so the expected warnings follow if the place of
  // the starter set changes.
  return Presets::ShippedFile(Name, Presets::ShippedFolders(folder));
}

// One run of a program and everything it should print. The texts are compared whole, so a row must
// also account for the summary line and for warnings.
struct Row {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// Uses EXPECT and not ASSERT, so that one wrong row still shows all its differences and the rows
// after it run. Stdin can be left out for runs that read no names, such as --check.
void Check(const Row& TheRow, const UserPresets& Presets, const std::string& Program,
           const std::string& Stdin = "") {
  const BatchResult result = RunProcess(Program, TheRow.args, Presets.Environment(), Stdin);
  EXPECT_EQ(result.Status, TheRow.status) << TheRow.name << "\n" << result.Err;
  EXPECT_EQ(result.Out, TheRow.out) << TheRow.name;
  EXPECT_EQ(result.Err, TheRow.err) << TheRow.name;
}

TEST(PresetCommands, CheckPrintsFailingTestsAndSummaryWithItsExitStatus) {
  const UserPresets presets;
  AddRulePresets(presets);
  // "(unclosed" has 9 characters, so offset 9 is the end of the expression, where the closing
  // parenthesis is missed.
  const std::string compile = "TDuzeZavId.Compile() - Error in regex at offset 9: missing )";
  // A preset file whose name does not end in .preset: a "/" makes it a file all the same.
  ASSERT_EQ(::mkdir(presets.Dir().File("mine").c_str(), 0700), 0);
  presets.Dir().Write("mine/film", kFind);
  // The rows fix three statuses: 0 when the tests pass, 1 when some fail, and 2 for trouble such
  // as an unknown preset or wrong usage. Trouble outranks failing tests: "failing" with a missing
  // file gives 2, though its failures are still printed. The summary counts the presets that could
  // be loaded, so "find" and "nothing" make 1 preset, while "broken" counts, because its file
  // loads: 1 + 2 = 3 tests.
  const Row rows[] = {
      {"every test passes",
       {"--check", "find", "replace"},
       "2 presets, 3 tests: 3 pass, 0 fail\n",
       "",
       0},
      {"a preset given as a file",
       {"--check", presets.Path("find")},
       "1 preset, 2 tests: 2 pass, 0 fail\n",
       "",
       0},
      {"a preset file named with a \"/\" but without .preset",
       {"--check", presets.Dir().File("mine/film")},
       "1 preset, 2 tests: 2 pass, 0 fail\n",
       "",
       0},
      {"failing tests: each difference, expected and got",
       {"--check", "failing"},
       "failing: FAIL Heat 1995\n"
       "  new name: expected \"Heat (1995)\", got \"[Heat] 1995\"\n"
       "failing: FAIL ...\n"
       "  verdict: expected match, got no match\n"
       "1 preset, 2 tests: 0 pass, 2 fail\n",
       "",
       1},
      {"an expression that does not compile fails its tests with the message",
       {"--check", "broken", "find"},
       "broken: FAIL a\n  verdict: expected match, got error: " + compile +
           "\n2 presets, 3 tests: 2 pass, 1 fails\n",
       "",
       1},
      {"an unknown preset is trouble",
       {"--check", "find", "nothing"},
       "1 preset, 2 tests: 2 pass, 0 fail\n",
       "kelmo-regex-batch: nothing: no such preset (--list-presets lists them)\n",
       2},
      {"a preset file that cannot be read is trouble, even with failing tests",
       {"--check", "failing", presets.Dir().Path() + "/missing.preset"},
       "failing: FAIL Heat 1995\n"
       "  new name: expected \"Heat (1995)\", got \"[Heat] 1995\"\n"
       "failing: FAIL ...\n"
       "  verdict: expected match, got no match\n"
       "1 preset, 2 tests: 0 pass, 2 fail\n",
       "kelmo-regex-batch: " + presets.Dir().Path() +
           "/missing.preset: No such file or directory\n",
       2},
      {"rules and then: checked through the library",
       {"--check", "rules"},
       "1 preset, 1 test: 1 pass, 0 fail\n",
       "",
       0},
      {"a then: loop fails the tests with the chain",
       {"--check", "loopa"},
       "loopa: FAIL x\n  verdict: expected match, got error: \"then:\" passes the names back to "
       "a preset on their way: loopa -> loopb -> loopa\n1 preset, 1 test: 0 pass, 1 fails\n",
       "",
       1},
      {"a rule that does not compile fails its tests, the other rule works",
       {"--check", "brokenrule"},
       "brokenrule: FAIL b\n  verdict: expected match, got error: rule 2 (two): "
       "TDuzeZavId.Compile() - Error in regex at offset 2: missing )\n"
       "1 preset, 2 tests: 1 pass, 1 fails\n",
       "",
       1},
      {"--check takes no --then",
       {"--check", "rules", "--then", "upper"},
       "",
       "kelmo-regex-batch: --check takes presets to check, no expression, template, --preset or "
       "--json\nTry 'kelmo-regex-batch --help' for more information.\n",
       2},
      {"--check takes no expression",
       {"--check", "-e", "x"},
       "",
       "kelmo-regex-batch: --check takes presets to check, no expression, template, --preset or "
       "--json\nTry 'kelmo-regex-batch --help' for more information.\n",
       2},
  };
  for (const Row& row : rows) Check(row, presets, KELMO_REGEX_BATCH);
}

TEST(PresetCommands, CheckOfEveryPresetReportsADamagedFileAndGoesOn) {
  const UserPresets presets;
  presets.Add("damaged", kDamaged);
  const BatchResult result = RunProcess(KELMO_REGEX_BATCH, {"--check"}, presets.Environment());
  // The failing presets alone would give 1; the damaged file raises it to 2.
  EXPECT_EQ(result.Status, 2) << result.Err;
  // The whole error output is this one line: the expression of "broken" that does not compile is a
  // failed test and belongs to the standard output.
  EXPECT_EQ(result.Err,
            "kelmo-regex-batch: " + presets.Path("damaged") + ":3: unknown field \"colour\"\n");
  // The other user presets and the shipped ones were checked.
  EXPECT_NE(result.Out.find("failing: FAIL Heat 1995\n"), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find("broken: FAIL a\n"), std::string::npos) << result.Out;
  EXPECT_EQ(result.Out.find("film: FAIL"), std::string::npos) << result.Out;
}

TEST(PresetCommands, PresetFolderOthersCanWriteIsRefusedWithItsPath) {
  const UserPresets presets;
  ::chmod(presets.Folder().c_str(), 0777);
  const BatchResult result =
      RunProcess(KELMO_REGEX_BATCH, {"--list-presets"}, presets.Environment());
  // Listing reports the refused folder as an error, whereas --preset below only warns and goes on
  // with status 0.
  EXPECT_EQ(result.Status, 2);
  EXPECT_EQ(result.Err, "kelmo-regex-batch: " + presets.Folder() +
                            ": refusing the preset folder \"" + presets.Folder() +
                            "\": group or others can write it (mode 0777)\n");
  // The second column is the origin, so no line with "user" in it means that nothing from the
  // refused folder was listed.
  EXPECT_EQ(result.Out.find("\tuser\t"), std::string::npos) << result.Out;
  // --preset by name then takes the shipped preset: the user hears why and which file.
  const BatchResult film = RunProcess(KELMO_REGEX_BATCH, {"--preset", "film"},
                                      presets.Environment(), "Alien (1979).avi\n");
  EXPECT_EQ(film.Status, 0) << film.Err;
  // The order is fixed: first why the folder was passed over, then which file is used instead, and
  // the usual summary last.
  EXPECT_EQ(film.Err, "kelmo-regex-batch: warning: refusing the preset folder \"" +
                          presets.Folder() + "\": group or others can write it (mode 0777)\n" +
                          "kelmo-regex-batch: warning: --preset film takes the shipped preset \"" +
                          ShippedPreset("film") + "\"\n1 line: 1 matched, 0 did not match\n");

  // A folder of the user's own that cannot be listed is told the same way. The superuser plays a
  // user without the capabilities that read past permissions (setpriv drops them).
  ::chmod(presets.Folder().c_str(), 0300);
  std::string program = KELMO_REGEX_BATCH;
  std::vector<std::string> arguments = {"--preset", "film"};
  // Root reads folders whatever their mode, so with 0300 the program would list the folder and
  // give no warning. Without the two capabilities it meets the same refusal as an ordinary user.
  if (::geteuid() == 0) {
    program = "/usr/bin/setpriv";
    // They go in front, so that setpriv gets its own options first, then the program to start,
    // then that program's --preset film.
    arguments.insert(
        arguments.begin(),
        {"--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", KELMO_REGEX_BATCH});
  }
  // On a system without setpriv a run as root cannot test this; that part is then skipped with a
  // note and does not fail.
  if (::access(program.c_str(), X_OK) == 0) {
    const BatchResult unread =
        RunProcess(program, arguments, presets.Environment(), "Alien (1979).avi\n");
    EXPECT_EQ(unread.Status, 0) << unread.Err;
    EXPECT_EQ(unread.Err, "kelmo-regex-batch: warning: cannot read the preset folder \"" +
                              presets.Folder() + "\": Permission denied\n" +
                              "kelmo-regex-batch: warning: --preset film takes the shipped preset "
                              "\"" +
                              ShippedPreset("film") + "\"\n1 line: 1 matched, 0 did not match\n");
  } else {
    std::cout << "skipped: a preset folder that cannot be listed (no " << program << ")\n";
  }
  ::chmod(presets.Folder().c_str(), 0700);
}

TEST(PresetCommands, ListPresetsNamesOriginTestsAndDescription) {
  const UserPresets presets;
  // A user preset hides the shipped one of the same name.
  presets.Add("film", kFind);
  // The braces hold C strings, and each is turned into a std::string for the loop. Both programs
  // must give the same list.
  for (const std::string program : {KELMO_REGEX_BATCH, KELMO_REGEX_RENAME}) {
    const BatchResult result = RunProcess(program, {"--list-presets"}, presets.Environment());
    EXPECT_EQ(result.Status, 0) << program << result.Err;
    EXPECT_EQ(result.Err, "") << program;
    // Columns are separated by tabs: name, origin, number of tests, description. The line for
    // fansub is checked only up to its origin, so its tests and description can change freely; the
    // leading line break makes sure that the name starts a line.
    for (const char* line :
         {"find\tuser\t2 tests\tFilm title and year\n", "replace\tuser\t1 test\tYear first\n",
          "film\tuser\t2 tests\tFilm title and year\n", "\nfansub\tshipped\t"}) {
      EXPECT_NE(result.Out.find(line), std::string::npos) << program << ": " << line;
    }
    EXPECT_EQ(result.Out.find("film\tshipped"), std::string::npos) << program;
  }
}

TEST(PresetCommands, PresetGivesExpressionTemplateAndModeUnlessOptionsOverrideThem) {
  const UserPresets presets;
  const std::string names = "Alien (1979).avi\nnotes.txt\n";
  // A preset of the user's that cannot be read (here a folder in its place).
  EXPECT_EQ(::mkdir((presets.Folder() + "/film.preset").c_str(), 0700), 0);
  // The first name fits the presets' expression and the second does not, so a row shows both
  // outcomes. With -e it is the other way round: "notes.txt" gives the groups "notes" and "txt",
  // and the preset's template "$2 - $1" makes "txt - notes" of them. An expression that does not
  // compile ends with 1, a preset that cannot be loaded with 2.
  const Row batchRows[] = {
      {"a Find preset: the find report",
       {"--preset", "find"},
       "1\tmatch\tTitle: Alien\tYear: 1979\n2\tnomatch\n",
       "2 lines: 1 matched, 1 did not match\n",
       0},
      {"a Replace preset: the new names",
       {"--preset", "replace"},
       "1\tmatch\t1979 - Alien.avi\n2\tnomatch\tnotes.txt\n",
       "2 lines: 1 matched, 1 did not match\n",
       0},
      {"a preset as a file",
       {"--preset=" + presets.Path("replace")},
       "1\tmatch\t1979 - Alien.avi\n2\tnomatch\tnotes.txt\n",
       "2 lines: 1 matched, 1 did not match\n",
       0},
      {"-r overrides the template",
       {"--preset", "replace", "-r", "$1"},
       "1\tmatch\tAlien.avi\n2\tnomatch\tnotes.txt\n",
       "2 lines: 1 matched, 1 did not match\n",
       0},
      {"-r puts a Find preset in Replace mode",
       {"--preset", "find", "-r", "${year}"},
       "1\tmatch\t1979.avi\n2\tnomatch\tnotes.txt\n",
       "2 lines: 1 matched, 1 did not match\n",
       0},
      {"-e overrides the expression, the template stays",
       {"-e", "^(\\w+)\\.(\\w+)$", "--preset", "replace"},
       "1\tnomatch\tAlien (1979).avi\n2\tmatch\ttxt - notes\n",
       "2 lines: 1 matched, 1 did not match\n",
       0},
      {"an expression that does not compile stops the run",
       {"--preset", "broken"},
       "",
       "kelmo-regex-batch: TDuzeZavId.Compile() - Error in regex at offset 9: missing )\n",
       1},
      {"an unknown preset",
       {"--preset", "nothing"},
       "",
       "kelmo-regex-batch: nothing: no such preset (--list-presets lists them)\n",
       2},
      {"an unreadable preset of the user's says that it hides the shipped one",
       {"--preset", "film"},
       "",
       "kelmo-regex-batch: " + presets.Path("film") +
           ": Is a directory (it hides the shipped "
           "preset \"" +
           ShippedPreset("film") + "\")\n",
       2},
      {"a damaged preset names its line",
       {"--preset", presets.Dir().Write("damaged.preset", kDamaged)},
       "",
       "kelmo-regex-batch: " + presets.Dir().Path() +
           "/damaged.preset:3: unknown field \"colour\"\n",
       2},
      {"--preset given twice",
       {"--preset", "find", "--preset", "replace"},
       "",
       "kelmo-regex-batch: option --preset given twice\n"
       "Try 'kelmo-regex-batch --help' for more information.\n",
       2},
  };
  // The names go in as standard input, since no row gives an input file.
  for (const Row& row : batchRows) Check(row, presets, KELMO_REGEX_BATCH, names);

  // A whole preset: its rules, then "then:" and --then.
  AddRulePresets(presets);
  // One name for each rule of "rules" and one that fits neither.
  const std::string forms = "Alien (1979).avi\nAlien.1979.avi\nnotes.txt\n";
  // "then:" stands below the second rule but holds for the whole preset: the first name becomes
  // "1979 - Alien.avi" by rule "year" and still passes through "upper". A name that did not match
  // is not passed on: with --then, "Alien.1979.avi" does not fit "replace" and keeps its "Alien",
  // though "upper" would change it. --find shows the groups before any chain, hence "Alien" and
  // not "ALIEN".
  const Row wholeRows[] = {
      {"--preset runs every rule, then the presets of then:",
       {"--preset", "rules"},
       "1\tmatch\t1979 - ALIEN.avi\n2\tmatch\tALIEN [1979].avi\n3\tnomatch\tnotes.txt\n",
       "3 lines: 2 matched, 1 did not match\n",
       0},
      {"--then chains presets on the command line",
       {"--preset", "replace", "--then", "upper", "--then", presets.Path("upper")},
       "1\tmatch\t1979 - ALIEN.avi\n2\tnomatch\tAlien.1979.avi\n3\tnomatch\tnotes.txt\n",
       "3 lines: 1 matched, 2 did not match\n",
       0},
      {"--find shows the groups of the rule that matched",
       {"--preset", "rules", "--find"},
       "1\tmatch\tTitle: Alien\tYear: 1979\n2\tmatch\tTitle: Alien\tYear: 1979\n3\tnomatch\n",
       "3 lines: 2 matched, 1 did not match\n",
       0},
      {"--find shows the groups of a Replace preset of one rule",
       {"--preset", "find", "--find"},
       "1\tmatch\tTitle: Alien\tYear: 1979\n2\tnomatch\n3\tnomatch\n",
       "3 lines: 1 matched, 2 did not match\n",
       0},
      {"a then: loop is an error with the chain",
       {"--preset", "loopa"},
       "",
       "kelmo-regex-batch: " + presets.Path("loopa") +
           ": \"then:\" passes the names back to a preset on their way: loopa -> loopb -> loopa\n",
       2},
      {"a rule that does not compile stops the run with its name",
       {"--preset", "brokenrule"},
       "",
       "kelmo-regex-batch: rule 2 (two): TDuzeZavId.Compile() - Error in regex at offset 2: "
       "missing )\n",
       1},
      {"--find takes no template",
       {"--preset", "rules", "--find", "-r", "x"},
       "",
       "kelmo-regex-batch: --find shows the find report: give no template (-r) with it\n"
       "Try 'kelmo-regex-batch --help' for more information.\n",
       2},
  };
  for (const Row& row : wholeRows) Check(row, presets, KELMO_REGEX_BATCH, forms);

  // The renamer plans with the preset's template, or -r's; a Find preset needs -r.
  const std::string file = presets.Dir().Write("Alien (1979).avi", "");
  // The rows share one file and rely on a run only planning: if one renamed it, the next would not
  // find it. In the -e row the expression ends after two digits, so it covers "Alien (19"; that
  // becomes "19 - Alien", and the rest, "79).avi", follows unchanged.
  const Row renameRows[] = {
      {"a Replace preset: the new name",
       {"--tsv", "--preset", "replace", file},
       "rename\t" + file + "\t1979 - Alien.avi\n",
       "1 path: 1 to rename, 0 unchanged, 0 in conflict\n",
       0},
      {"-r overrides the template",
       {"--tsv", "--preset", "replace", "-r", "$2.$1", file},
       "rename\t" + file + "\t1979.Alien.avi\n",
       "1 path: 1 to rename, 0 unchanged, 0 in conflict\n",
       0},
      {"-e overrides the expression",
       {"--tsv", "--preset", "replace", "-e", "^(.+?) \\((\\d{2})", file},
       "rename\t" + file + "\t19 - Alien79).avi\n",
       "1 path: 1 to rename, 0 unchanged, 0 in conflict\n",
       0},
      {"a Find preset needs -r",
       {"--tsv", "--preset", "find", file},
       "",
       "kelmo-regex-rename: the preset \"find\" is in Find mode and has no template: give the "
       "template of the new names with -r\n",
       2},
      {"--then in the renamer",
       {"--tsv", "--preset", "replace", "--then", "upper", file},
       "rename\t" + file + "\t1979 - ALIEN.avi\n",
       "1 path: 1 to rename, 0 unchanged, 0 in conflict\n",
       0},
      {"a Find preset with -r",
       {"--tsv", "--preset", "find", "-r", "${title}", file},
       "rename\t" + file + "\tAlien.avi\n",
       "1 path: 1 to rename, 0 unchanged, 0 in conflict\n",
       0},
  };
  for (const Row& row : renameRows) Check(row, presets, KELMO_REGEX_RENAME);
}

// The shipped films preset renames a film's subtitles as their video's companions would be
// renamed, so that with --companions they follow it without a conflict; its sample keeps a name
// of its own.
TEST(PresetCommands, FilmsPresetAndCompanionsAgreeOnSubtitles) {
  const UserPresets presets;
  // Holds several runs of four digits. The expected title keeps 2049 and takes 2017 as the year,
  // giving "Blade Runner 2049 (2017)".
  const std::string scene = "Blade.Runner.2049.2017.2160p.UHD.BluRay.x265-TERMiNAL";
  // The test's folder has no preset "films", so the name leads to the shipped one.
  std::vector<std::string> args = {"--tsv", "--companions", "--preset", "films"};
  for (const char* tail : {".mkv", ".en.srt", ".de.srt", ".forced.de.srt", ".nfo", "-sample.mkv"})
    args.push_back(presets.Dir().Write(scene + tail, ""));
  const BatchResult result = RunProcess(KELMO_REGEX_RENAME, args, presets.Environment());
  EXPECT_EQ(result.Status, 0) << result.Out << result.Err;
  // A subtitle for which the preset and the companion rule disagreed would show up here as a
  // conflict.
  EXPECT_EQ(result.Err, "6 paths: 6 to rename, 0 unchanged, 0 in conflict\n");
  // The same endings as in the loop that wrote the files; the two lists must stay equal. The
  // leading tab ties the text to the start of the new name, since the old path is in the output
  // too.
  for (const char* tail : {".mkv", ".en.srt", ".de.srt", ".forced.de.srt", ".nfo", "-sample.mkv"})
    EXPECT_NE(result.Out.find("\tBlade Runner 2049 (2017)" + std::string(tail)), std::string::npos)
        << tail << "\n"
        << result.Out;
}

// --restore-preset puts a shipped preset back by removing the user's own copy that hides it:
// only a regular file of the user's, never a link; nothing without a shipped preset to put back.
TEST(PresetCommands, RestorePresetRemovesOnlyTheUsersOwnCopyOfAShippedPreset) {
  // Differs from Row in that the state of the folder matters, before the run (setup) and after it
  // (filmRemains).
  struct RestoreRow {
    const char* name;
    std::string setup;  // a shell command run in the preset folder first
    std::vector<std::string> args;
    std::string out;
    std::string err;  // after "kelmo-regex-batch: "
    int status;
    bool filmRemains;  // whether the folder still holds film.preset afterwards
  };
  // The rows share this folder, so the loop removes film.preset before each setup; otherwise a
  // copy or link left by one row would decide the next.
  const UserPresets presets;
  const std::string film = presets.Path("film");
  const RestoreRow rows[] = {
      {"the user's copy is removed",
       "cp find.preset film.preset",
       {"--restore-preset", "film"},
       "removed " + film + ": the shipped preset film is used again\n",
       "",
       0,
       false},
      {"no user's copy",
       "",
       {"--restore-preset", "film"},
       "",
       film + ": there is no preset of the user's of that name\n",
       2,
       false},
      {"a link is left alone",
       "ln -s find.preset film.preset",
       {"--restore-preset", "film"},
       "",
       film + ": not a regular file: left as it is\n",
       2,
       true},
      {"no shipped preset of the name: the user's own stays",
       "",
       {"--restore-preset", "find"},
       "",
       presets.Path("find") + ": there is no shipped preset \"find\" to put back\n",
       2,
       false},
      {"nothing else on the command line",
       "cp find.preset film.preset",
       {"--restore-preset", "film", "names.txt"},
       "",
       "--restore-preset takes one preset's name and nothing else\n"
       "Try 'kelmo-regex-batch --help' for more information.\n",
       2,
       true},
  };
  for (const RestoreRow& row : rows) {
    ::unlink(film.c_str());
    // Stops the test if the setup fails, since the row would then check the wrong state. The "&&"
    // keeps the command from running in another folder when cd fails.
    if (!row.setup.empty())
      ASSERT_EQ(std::system(("cd '" + presets.Folder() + "' && " + row.setup).c_str()), 0);
    const BatchResult result = RunProcess(KELMO_REGEX_BATCH, row.args, presets.Environment());
    EXPECT_EQ(result.Status, row.status) << row.name << "\n" << result.Err;
    EXPECT_EQ(result.Out, row.out) << row.name;
    // The prefix is added only where a message is expected; an empty err means that nothing at all
    // may be printed.
    EXPECT_EQ(result.Err, row.err.empty() ? "" : "kelmo-regex-batch: " + row.err) << row.name;
    struct stat info {};
    // lstat looks at the entry itself, so a link counts as still there on its own account and not
    // because of the file it points to.
    EXPECT_EQ(::lstat(film.c_str(), &info) == 0, row.filmRemains) << row.name;
    // The user's own preset, and what a link pointed to, are never touched.
    EXPECT_EQ(::stat(presets.Path("find").c_str(), &info), 0) << row.name;
  }
  // Put back, the shipped preset is listed again.
  ::unlink(film.c_str());
  // Status 2 confirms the starting point: with film.preset gone there is no user's copy left to
  // remove.
  ASSERT_EQ(
      RunProcess(KELMO_REGEX_BATCH, {"--restore-preset", "film"}, presets.Environment()).Status, 2);
  // With the user's copy the list would give the origin "user" for film; now the shipped one shows
  // through.
  const BatchResult list = RunProcess(KELMO_REGEX_BATCH, {"--list-presets"}, presets.Environment());
  EXPECT_NE(list.Out.find("film\tshipped\t"), std::string::npos) << list.Out;
}

}  // namespace
