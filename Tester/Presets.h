#pragma once

// Presets: an expression that the user keeps, names, tests and shares. A preset is a short
// description, the expression, the template and the mode, and tests: test names, each with what
// it must give (the verdict, and maybe the values of the find report's groups and, in Replace
// mode, the new name). One preset is one plain UTF-8 text file, NAME.preset:
//
//   kelmo-regex-tester preset 1
//   # A comment. Blank lines and comments are skipped.
//   description: Scene-release film to Title (Year).ext
//   expression: ^(?P<title>.+?)\.(?P<year>\d{4})\..*(?P<ext>\.\w+)$
//   template: ${title} (${year})${ext}
//   mode: replace
//
//   test: Heat.1995.1080p.BluRay.x264-GROUP.mkv
//     verdict: match
//     title: Heat
//     year: 1995
//     new name: Heat (1995).mkv
//   test: notes.txt
//     verdict: no match
//
// A preset may hold several rules, each an expression, a template and a mode: a name is given
// to the rules in order, and the first whose expression matches it gives the new name. The
// fields above are the first rule; "rule: LABEL" begins the next one, with its own expression
// (required), template and mode (find when not given). A "rule:" line before the first rule's
// fields labels the first rule. A preset may also pass the new names it gives on to other
// presets, one "then: NAME" line each, in order; each of them renames what the one before gave
// (a preset named there may pass its names on in turn, but never back to one on its way). A
// name that no rule matches is not passed on. The tests check the final name, and the groups of
// the rule that matched:
//
//   description: S01E02 or 1x02, then dots to spaces
//   rule: S01E02
//   expression: ^(?P<title>.+?)\.[Ss](?P<season>\d\d)[Ee](?P<episode>\d\d)(?P<ext>\.\w+)$
//   template: ${title} - S${season}E${episode}${ext}
//   mode: replace
//   rule: 1x02
//   expression: ^(?P<title>.+?)\.(?P<season>\d)x(?P<episode>\d\d)(?P<ext>\.\w+)$
//   template: ${title} - S${season:02}E${episode}${ext}
//   mode: replace
//   then: dots-to-spaces
//
// The writer puts a blank line before each rule after the first and the "then:" lines after the
// rules. It keeps the comments of a file that was read: those among the preset's fields after the
// format line, those before or among a rule's or a test's fields before its "rule:" or "test:"
// line, and those after the last field at the end. A preset of one rule, without a label or
// "then:", is written as the first example shows, byte for byte as before rules came.
//
// The first line names the format and its version. Every other line is blank, a comment or
// "FIELD: VALUE". A value is the rest of the line, blanks around it removed, or a quoted value
// ("...") in which \\, \", \t, \r, \n and \xHH (ASCII) stand for those characters; the writer
// quotes the values that need it (blanks at an end, control characters, a leading quote). The
// preset's fields (description, expression, template, mode: find or replace, rule, then) come
// before its first test; "test: NAME" begins a test, whose fields are verdict (match or no match,
// required), the groups title, origtitle, year, eptitle, season and episode, and new name (Replace
// mode).
//
// Texts are converted to the ANSI code page on load, as everything that reaches the expression
// is: a preset whose text the code page cannot hold is refused with the line, never changed.
// Failures raise Presets::Error, whose what() is "PATH:LINE: REASON" (or "PATH: REASON").
//
// Where presets live: the user's own in UserFolder() (the state folder's ownership rules), and
// the shipped ones, read-only, under the data prefix (ShippedFolders). A user preset hides a
// shipped one of the same name. Load gathers them all; a damaged file is a problem of its own
// and never stops the others.
//
//   Presets::Library library =
//   Presets::Load(Presets::ShippedFolders(ExpressionFile::ProgramFolder())); for (const
//   Presets::Error& e : library.Problems) Warn(e.what()); TDuzeZavId re(nullptr); for (const
//   Presets::TestResult& r : Presets::CheckTests(re, library.Presets[0])) ...
// Checking runs searches, which recurse on the machine stack: run it on a big one
// (Platform::RunWithStack).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/PathError.h"
#include "Tester/Evaluation.h"

class TDuzeZavId;

namespace Presets {

// The format version this program reads and writes, and the first line that names it.
constexpr int FormatVersion = 1;
constexpr char FormatLine[] = "kelmo-regex-tester preset 1";
// A preset's file is its name and this suffix.
constexpr char FileSuffix[] = ".preset";

// A preset file that cannot be read, is damaged, or cannot be written. Line is 0 when the
// problem is not at a line (the file cannot be opened, a folder is refused).
class Error : public Platform::PathError {
 public:
  Error(std::string Path, int Line, std::string Reason)
      : Platform::PathError(
            Path + (Line > 0 ? ":" + std::to_string(Line) : std::string()) + ": " + Reason, Path,
            Reason),
        line_(Line) {}
  int Line() const noexcept { return line_; }

 private:
  int line_;
};

// One test: a name (the test string) and what it must give. Texts in the ANSI code page.
struct Test {
  std::string Name;
  bool Match = true;                                // the verdict
  std::vector<std::pair<int, std::string>> Groups;  // report row (Tester::ReportRowGroup), value
  std::optional<std::string> NewName;               // Replace mode: the test name rewritten
  int Line = 0;                                     // where "test:" stands; 0 for a new test
  // The comment lines ("# ...", UTF-8, as the file holds them) read before "test:" and among the
  // test's fields; written back before "test:".
  std::vector<std::string> Comments;
};

enum class Origin { User, Shipped, File };

// A rule of a preset after its first: "rule: LABEL" and its own fields.
struct Rule {
  std::string Label;       // may be empty
  std::string Expression;  // as the expression memo holds it: untrimmed, CR LF line breaks
  std::string Template;
  Tester::Mode EvaluationMode = Tester::Mode::Find;
  int Line = 0;  // where "rule:" stands; 0 for a new rule
  // The comment lines read before "rule:" and among the rule's fields; written before "rule:".
  std::vector<std::string> Comments = {};
};

struct Preset {
  std::string Name;  // the file's name less FileSuffix, as the file system holds it
  std::string Path;  // where it was read from; empty for a preset not saved yet
  Origin From = Origin::File;
  std::string Description;  // the texts in the ANSI code page
  // The first rule.
  std::string Expression;  // as the expression memo holds it: untrimmed, CR LF line breaks
  std::string Template;
  Tester::Mode EvaluationMode = Tester::Mode::Find;
  std::string RuleLabel;        // the first rule's label ("rule:" before its fields); may be empty
  std::vector<Rule> MoreRules;  // the rules after the first, in the order they are tried
  // The presets the new names pass on to, in order: their names as the file system holds them.
  std::vector<std::string> Then;
  std::vector<Test> Tests;
  // The comment lines ("# ...", UTF-8, as the file holds them) among the preset's own fields,
  // written after the format line, and those after the last field of the file, written last. With
  // those of the rules and tests, saving a preset that was read keeps every comment of its file,
  // in their order.
  std::vector<std::string> Comments;
  std::vector<std::string> EndComments;
};

// Every rule of the preset, the first included, in the order they are tried.
std::vector<Rule> RulesOf(const Preset& ThePreset);

// Whether the preset is one rule without "then:", as every preset of the first format was.
bool SingleRule(const Preset& ThePreset);

// The text of a preset file (UTF-8) into a preset; Path is for the messages. Raises Error for a
// file that is not UTF-8, does not begin with the format line (or names a newer version), has an
// unknown field, a field given twice or out of place, a value that cannot be read, a test without
// a verdict, or text that the code page cannot hold.
Preset Parse(std::string_view Text, const std::string& Path);

// The preset as the text of its file (UTF-8): Parse gives it back.
std::string Format(const Preset& ThePreset);

// The preset file at Path, named after the file. A file of the user's presets or a shipped one
// (Chosen false) is read under the rules of the expression file (ExpressionFile::Target::
// ExpressionFile: no one else's link, no one else's file); a file the user named is read as
// chosen. Raises Error.
Preset ReadFile(const std::string& Path, Origin From, bool Chosen = false);

// Saves the preset as NAME.preset in the user's preset folder (made when missing, refused as
// the state folder is): written to a temporary file, flushed to the disk, then renamed over the
// old one, never through another user's link. Returns the path. Raises Error, also for a name
// that cannot be a file's ("", ".", a "/", a leading "."). The folder is opened once and checked
// on what was opened (Platform::OpenOwnFolder), and the file is written through it, whatever is
// put at the folder's path meanwhile. Opened, when set, is called right after the folder is
// opened and checked: a test changes what is at the folder's path there.
std::string Save(const Preset& ThePreset, const std::function<void()>& Opened = {});

// Whether Name can be a preset's name: not empty, no "/", no zero byte, not beginning with ".".
bool ValidName(std::string_view Name);

// "<UserConfigFolder>/kelmo-regex-tester/presets"; empty when there is no home folder.
std::string UserFolder();

// The folders of the shipped presets for a program in ProgramFolder, in the order they are
// looked in: the data prefix beside the program (as the install lays it out, the programs in
// <prefix>/lib/kelmo-regex-tester and the presets in <prefix>/share/kelmo-regex-tester/presets),
// then the one under the prefix the program was built to be installed in.
std::vector<std::string> ShippedFolders(const std::string& ProgramFolder);

// Every preset: the user's and the shipped ones, a user preset hiding a shipped one of the same
// name, sorted by name. Problems: each file that could not be read, and a user folder that is
// refused (its presets are then left out).
struct Library {
  std::vector<Preset> Presets;
  std::vector<Error> Problems;
  const Preset* Find(std::string_view Name) const;
};
Library Load(const std::vector<std::string>& ShippedFolders);

// Whether a command line's NAME|FILE names a file: it holds a "/" or ends in FileSuffix.
bool NamesFile(std::string_view NameOrFile);

// The preset that NameOrFile names: a file (NamesFile) read as chosen, else a preset of Library
// by name. Raises Error for a file that cannot be read and for an unknown name.
Preset Resolve(std::string_view NameOrFile, const Library& TheLibrary);

// What a test expected and what it got, for one thing that differs ("verdict", "title", ...,
// "new name"). Texts in the ANSI code page.
struct Difference {
  std::string What;
  std::string Expected;
  std::string Got;
};

struct TestResult {
  bool Passed() const { return Differences.empty(); }
  std::vector<Difference> Differences;
};

// One test against a prepared expression: Find (for the verdict in Find mode and the groups)
// and, in Replace mode, Replace (for the verdict and the new name), both prepared from the
// same expression. An expression that did not compile fails every test with its message.
TestResult CheckTest(const Tester::PreparedExpression& Find,
                     const Tester::PreparedExpression* Replace, const Test& TheTest);

// Every test of the preset, in order, through Re (its result limit set to Tester::NameCapacity).
// A preset of several rules or with "then:" is checked as Presets::CheckTests(ThePreset,
// Library) checks it (Tester/PresetRun.h), with no library: a preset that "then:" names is not
// found, and every test fails with that.
std::vector<TestResult> CheckTests(TDuzeZavId& Re, const Preset& ThePreset);

// The group values that TheTest expects against Found, the Find-mode outcome of an expression
// whose find report has the rows Rows (Tester::ReportRowsOf); each that differs is added to
// Result.
void CompareGroups(const Tester::Outcome& Found, const std::vector<int>& Rows, const Test& TheTest,
                   TestResult& Result);

// The verdict that differs from what a test expected: the verdict in words, or "error: REASON".
Difference VerdictDifference(bool Expected, const Tester::Outcome& Got);

// The expected outcome of a test, or what a test got, in words: "match", "no match" or
// "error: MESSAGE"; values quoted.
std::string VerdictText(bool Match);

// The file of the shipped preset Name: in the first of ShippedFolders that holds one; empty when
// none does.
std::string ShippedFile(const std::string& Name, const std::vector<std::string>& ShippedFolders);

// Puts the shipped preset Name back by removing the user's own of that name, which hid it. Only a
// regular file of the user's, directly in the user's preset folder (held to its rules), is
// removed: never a link, nor what a link points to. Returns the path removed. Raises Error when
// there is no shipped preset Name, no user's own of that name, or it cannot be removed.
std::string RestoreShipped(const std::string& Name, const std::vector<std::string>& ShippedFolders);

}  // namespace Presets
