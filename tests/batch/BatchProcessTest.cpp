// kelmo-regex-batch as a process: its output, messages and exit status for given command lines.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "BatchProcess.h"

namespace {

// Each test gives the batch program arguments, standard input and a locale, then compares its
// standard output, standard error and exit status with exact expected text. Most tests are tables
// of Row values handed to Check; those that need files make them in a TempDir first, and those
// that need a copied program, a shell or a special environment call RunProgram or RunProcess
// directly. The expected texts fix the record format: line number, status word and tab-separated
// fields on standard output, summary and messages on standard error. Exit status is 0 for a clean
// run, 1 for a refused expression, 2 for usage, input or output errors, and 3 when lines failed or
// lost characters.
const std::string kFilm =
    R"(^(?P<title>.+?)[. ]+(?:\(?(?P<year>\d{4})\)?|S(?P<season>\d+)E(?P<episode>\d+)))";
// One line for each way through kFilm. In the first, the lazy title grows only until a separator
// and four digits follow, so it stops at "The.Title" with year 2008 and S01E02 is never captured.
// The second has its year in parentheses, the third has no year and takes the season branch, and
// the fourth fits neither.
const std::string kNames =
    "The.Title.2008.S01E02.720p.mkv\n"
    "Title (1999).avi\n"
    "Show Name - S03E11 - Episode Title.mp4\n"
    "nothing here\n";

// A locale whose charset is not UTF-8. Its name alone picks the charset when the system lacks
// the locale.
constexpr char kCp1251Locale[] = "ru_RU.CP1251";

// One run of the program and all it must produce. Rows are filled by position, so a row that sets
// the locale has to spell out the status before it, even when that is 0.
struct Row {
  const char* name;
  std::vector<std::string> args;
  std::string stdinText;
  std::string out;
  std::string err;  // the whole of standard error
  int status = 0;
  // Under this locale the messages expected below name code page 1252, with UTF-8 as the charset
  // of arguments and input.
  std::string locale = "C.UTF-8";
};

// Runs one row and compares all three results. The checks are EXPECT, not ASSERT, so one failing
// does not hide the others, and each prints the row's name because many rows share these lines.
void Check(const Row& r) {
  const BatchResult result = RunBatch(r.args, r.stdinText, r.locale);
  // A wrong status is printed with standard error, which usually holds the program's own reason
  // for it.
  EXPECT_EQ(result.Status, r.status) << r.name << "\n" << result.Err;
  EXPECT_EQ(result.Out, r.out) << r.name;
  EXPECT_EQ(result.Err, r.err) << r.name;
}

// In Find mode a key whose group took no part in the match still gets its field, with nothing
// after the colon: "Season: " for a film found by its year. A line that does not match has no
// fields after the status word.
TEST(BatchProcess, FindModeWritesTheFindReportOfEachLine) {
  // The keys are recognised in the expression's text, not from PCRE's group names: a bare
  // "<title>" that is no group yields an empty Title field, while a group named with quotes
  // matches but yields none.
  const Row rows[] = {
      {"film names",
       {"-e", kFilm},
       kNames,
       "1\tmatch\tTitle: The.Title\tYear: 2008\tSeason: \tEpisode: \n"
       "2\tmatch\tTitle: Title\tYear: 1999\tSeason: \tEpisode: \n"
       "3\tmatch\tTitle: Show Name -\tYear: \tSeason: 03\tEpisode: 11\n"
       "4\tnomatch\n",
       "4 lines: 3 matched, 1 did not match\n"},
      {"report in the report's order, whatever the expression's",
       {"-e", "(?P<episode>\\d+)-(?P<season>\\d+)-(?P<year>\\d+)-(?P<title>\\w+)"},
       "1-2-2008-T\n",
       "1\tmatch\tTitle: T\tYear: 2008\tSeason: 2\tEpisode: 1\n",
       "1 line: 1 matched, 0 did not match\n"},
      {"no keys: a match without report lines",
       {"-e", "[a-z]+"},
       "abc\n",
       "1\tmatch\n",
       "1 line: 1 matched, 0 did not match\n"},
      {"a literal tag without a group gives the prefix alone",
       {"-e", "<title>"},
       "a <title> b\n",
       "1\tmatch\tTitle: \n",
       "1 line: 1 matched, 0 did not match\n"},
      {"a group whose syntax lacks the key gives no line",
       {"-e", "(?'title'\\w+)"},
       "Film\n",
       "1\tmatch\n",
       "1 line: 1 matched, 0 did not match\n"},
      {"leading and trailing blanks of the expression are trimmed",
       {"-e", " \t(?P<title>a b)\r\n "},
       "xa by\n",
       "1\tmatch\tTitle: a b\n",
       "1 line: 1 matched, 0 did not match\n"},
      {"empty lines are test strings too",
       {"-e", "x"},
       "\n\nx\n",
       "1\tnomatch\n2\tnomatch\n3\tmatch\n",
       "3 lines: 1 matched, 2 did not match\n"},
      {"no input", {"-e", "x"}, "", "", "0 lines: 0 matched, 0 did not match\n"},
      {"options after the input and --",
       {"-", "-e", "(?P<year>\\d+)", "--", "-"},
       "a1\n",
       "1\tmatch\tYear: 1\n",
       "1 line: 1 matched, 0 did not match\n"},
  };
  for (const Row& r : rows) Check(r);
}

// In Replace mode the third field is the whole line after replacement, and a line without a match
// is written unchanged instead of being dropped, so output and input stay line for line.
TEST(BatchProcess, ReplaceModeWritesTheRewrittenTestString) {
  // The width row pads but never cuts: season 1 with ":02" gives 01, while 12 stays 12. In the
  // last row the CR LF after "\b" is trimmed off the expression, as in Find mode; "Test" and
  // "2008" are deleted, and the Cyrillic word stays because the class names Latin letters and
  // digits only.
  const Row rows[] = {
      {"template with group references",
       {"-e", "^(.+?) \\((\\d{4})\\)", "-r", "$2 - $1"},
       "Title (1999).avi\nplain.mkv\n",
       "1\tmatch\t1999 - Title.avi\n2\tnomatch\tplain.mkv\n",
       "2 lines: 1 matched, 1 did not match\n"},
      {"every match is replaced",
       {"-e", "\\d", "-r", "<$&>"},
       "a1b22\n",
       "1\tmatch\ta<1>b<2><2>\n",
       "1 line: 1 matched, 0 did not match\n"},
      {"an empty template deletes the matches",
       {"-e", "\\d", "-r", ""},
       "a1b2\n",
       "1\tmatch\tab\n",
       "1 line: 1 matched, 0 did not match\n"},
      {"case directives",
       {"-e", "(\\w+)", "-r", "\\U1"},
       "abc def\n",
       "1\tmatch\tABC DEF\n",
       "1 line: 1 matched, 0 did not match\n"},
      {"numbers with a width",
       {"-e", "S(?P<season>\\d+)E(?P<episode>\\d+)", "-r", "S${season:02}E${episode:02}"},
       "Show S1E2\nShow S01E12\n",
       "1\tmatch\tShow S01E02\n2\tmatch\tShow S01E12\n",
       "2 lines: 2 matched, 0 did not match\n"},
      {"a width too large for any result fails the line, not the run",
       {"-e", "\\d+", "-r", "${0:09999999999999}"},
       "x7\n8\n",
       "1\terror\tTDuzeZavId.Replace() - Subject would exceed 2147483647 characters\n"
       "2\terror\tTDuzeZavId.Replace() - Subject would exceed 2147483647 characters\n",
       "2 lines: 0 matched, 0 did not match, 2 failed\n",
       3},
      {"the window's first replace, under a Russian locale",
       {"-e", "[a-zA-Z\\d]+\\b\r\n", "-r", ""},
       "Test - Тест 2008\n",
       "1\tmatch\t - Тест \n",
       "1 line: 1 matched, 0 did not match\n",
       0,
       "ru_RU.UTF-8"},
  };
  for (const Row& r : rows) Check(r);
}

// Escaping keeps a record on one line and its fields apart: without it, a tab in a file name would
// look like the start of another field. The backslash is doubled so that a typed "\t" differs from
// a real tab. A zero byte is written as "\0".
TEST(BatchProcess, FieldsEscapeBackslashTabCrAndLf) {
  // The zero-byte row must stay last, because the second half of this test picks it by position
  // and runs it again. Its input is built with an explicit length of 4, since a plain literal
  // would end at the zero byte.
  const Row rows[] = {
      {"find report",
       {"-e", "(?P<title>.+)"},
       "x\\y\tz\rw\n",
       "1\tmatch\tTitle: x\\\\y\\tz\\rw\n",
       "1 line: 1 matched, 0 did not match\n"},
      // The template's last "\" is no construct and stays; LF and tab come in as typed.
      {"replaced text",
       {"-e", "b", "-r", "\n\t\\"},
       "abc\n",
       "1\tmatch\ta\\n\\t\\\\c\n",
       "1 line: 1 matched, 0 did not match\n"},
      {"unchanged test string",
       {"-e", "q", "-r", "x"},
       "a\tb\\\n",
       "1\tnomatch\ta\\tb\\\\\n",
       "1 line: 0 matched, 1 did not match\n"},
      // A charset other than UTF-8 with a non-ASCII byte in the field: escaped another way.
      {"zero byte, in code page 1251 bytes",
       {"-e", "x", "-r", "y"},
       std::string("\xC6\0x\n", 4),
       "1\tmatch\t\xC6\\0y\n",
       "kelmo-regex-batch: warning: standard input looks binary (it holds a zero byte): inputs "
       "are listings, one name a line, not the files themselves; `ls` or `find` gives one, as "
       "in: ls | kelmo-regex-batch -e ...\n1 line: 1 matched, 0 did not match\n",
       0,
       kCp1251Locale},
  };
  for (const Row& r : rows) Check(r);

  // The same with the locale installed (in a folder of the test's own), so that the charset
  // comes from the locale's data rather than from its name.
  TempDir locales;
  // The folder reaches the shell as $0, so its path needs no quoting inside the script. "2>&1"
  // moves the messages of localedef into Out, where the assertion below can print them. The exit
  // status is not looked at here; the charmap query decides whether the locale is usable.
  const BatchResult made = RunProgram(
      "/bin/sh",
      {"-c", "localedef -i ru_RU -f CP1251 \"$0/" + std::string(kCp1251Locale) + "\" 2>&1",
       locales.Path()},
      "", "C.UTF-8");
  // With LOCPATH set, the C library keeps the folder list it parsed until the process ends; the
  // sanitizer build would report that as a leak of the program.
  const std::string suppressions = locales.Write("lsan.supp", "leak:__argz_add_sep\n");
  // LC_ALL picks the locale and LOCPATH tells the C library where to find it. print_suppressions=0
  // matters because standard error is compared whole: a listing of the suppressions used would
  // make the comparison fail.
  const std::vector<std::string> environment{
      "LC_ALL=" + std::string(kCp1251Locale), "LOCPATH=" + locales.Path(),
      "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions};
  // Guards the rest of the test. If the locale did not load, the program would fall back on the
  // locale's name, as in the table above, and the run below would pass without testing the
  // installed data.
  ASSERT_EQ(RunProcess("/usr/bin/locale", {"charmap"}, environment).Out, "CP1251\n")
      << "localedef could not make " << kCp1251Locale
      << " (scripts/install-deps.sh installs the locales package): " << made.Out;
  const Row& last = rows[std::size(rows) - 1];
  // Same arguments, input and expected texts as in the table, so both ways of finding the charset
  // must give identical bytes. RunProcess is used because it takes a whole environment, where
  // RunBatch takes only a locale.
  const BatchResult result = RunProcess(KELMO_REGEX_BATCH, last.args, environment, last.stdinText);
  EXPECT_EQ(result.Status, last.status) << result.Err;
  EXPECT_EQ(result.Out, last.out);
  EXPECT_EQ(result.Err, last.err);
}

// Find mode gives a "report" array and Replace mode a "result" string. An empty array can mean no
// match or a match without keys, so readers must go by "status". The summary stays plain text on
// standard error.
TEST(BatchProcess, JsonWritesOneObjectALine) {
  const Row rows[] = {
      {"find",
       {"--json", "-e", kFilm},
       "The.Title.2008.S01E02.720p.mkv\nnothing here\n",
       "{\"line\":1,\"status\":\"match\",\"report\":[\"Title: The.Title\",\"Year: 2008\","
       "\"Season: \",\"Episode: \"]}\n"
       "{\"line\":2,\"status\":\"nomatch\",\"report\":[]}\n",
       "2 lines: 1 matched, 1 did not match\n"},
      {"find without keys",
       {"--json", "-e", "a"},
       "a\n",
       "{\"line\":1,\"status\":\"match\",\"report\":[]}\n",
       "1 line: 1 matched, 0 did not match\n"},
      {"replace",
       {"-e", "^(.+?) \\((\\d{4})\\)", "-r", "$2 - $1", "--json"},
       "Title (1999).avi\nplain.mkv\n",
       "{\"line\":1,\"status\":\"match\",\"result\":\"1999 - Title.avi\"}\n"
       "{\"line\":2,\"status\":\"nomatch\",\"result\":\"plain.mkv\"}\n",
       "2 lines: 1 matched, 1 did not match\n"},
      {"escaping and non-ASCII text",
       {"--json", "-e", "(?P<title>.+)"},
       "q\"b\\\x01\tÉté\n",
       "{\"line\":1,\"status\":\"match\",\"report\":[\"Title: q\\\"b\\\\\\u0001\\tÉté\"]}\n",
       "1 line: 1 matched, 0 did not match\n"},
  };
  for (const Row& r : rows) Check(r);
}

// --explain describes the expression and reads no test strings, so there are no records and no
// summary. --why keeps the normal records and adds a reason only to lines that did not match.
TEST(BatchProcess, ExplainPrintsThePartsAndWhySaysWhereALineStopped) {
  // Part ranges are half-open: in "(?P<y>\d)x" the group opener takes 0 to 5, so "\d" is [6,8),
  // the group [0,9) and "x" [9,10). A refused expression still prints the parts found before the
  // error and gives status 1, but with --explain the error goes into the output, leaving standard
  // error empty. The "why" offset counts bytes of the UTF-8 input: "Été.Film." has 9 characters
  // but 11 bytes, so it is 11. Outside any group, "group" and "name" are left out.
  const Row rows[] = {
      {"the parts as text",
       {"--explain", "-e", "(?P<y>\\d)x"},
       "",
       "expression [0,10) `(?P<y>\\d)x`: the whole expression: 1 capturing group\n"
       "  capturing group 1 <y> [0,9) `(?P<y>\\d)`: capturing group 1, named 'y'\n"
       "    character type [6,8) `\\d`: a digit\n"
       "  literal [9,10) `x`: the character 'x'\n",
       ""},
      {"a refused expression as JSON, up to PCRE's error",
       {"--explain", "--json", "-e", "(a"},
       "",
       "{\"kind\":\"expression\",\"start\":0,\"end\":2,\"description\":\"the whole expression: 1 "
       "capturing group\",\"error\":{\"offset\":2,\"message\":\"missing )\"},\"parts\":[{\"kind\":"
       "\"capturing group\",\"start\":0,\"end\":2,\"group\":1,\"description\":\"capturing group "
       "1\",\"parts\":[{\"kind\":\"literal\",\"start\":1,\"end\":2,\"description\":\"the character "
       "'a'\"}]},{\"kind\":\"error\",\"start\":2,\"end\":2,\"description\":\"missing )\"}]}\n",
       "",
       1},
      {"why, as text, for the lines that do not match",
       {"--why", "-e", "^(?P<title>.+?)\\.(?P<year>\\d{4})"},
       "Été.Film.mkv\nx.1999\n",
       "1\tnomatch\twhy: matched up to `^(?P<title>.+?)\\\\.`; `(?P<year>\\\\d{4})` failed at "
       "«Été.Film.▸mkv»\n"
       "2\tmatch\tTitle: x\tYear: 1999\n",
       "2 lines: 1 matched, 1 did not match\n"},
      {"why as JSON: the part, its group, and the offset in bytes of the line as given",
       {"--why", "--json", "-e", "^(?P<title>.+?)\\.(?P<year>\\d{4})"},
       "Été.Film.mkv\n",
       "{\"line\":1,\"status\":\"nomatch\",\"report\":[],\"why\":{\"part\":\"(?P<year>\\\\d{4})\","
       "\"group\":2,\"name\":\"year\",\"offset\":11,\"text\":\"matched up to "
       "`^(?P<title>.+?)\\\\.`; `(?P<year>\\\\d{4})` failed at «Été.Film.▸mkv»\"}}\n",
       "1 line: 0 matched, 1 did not match\n"},
      {"why in Replace mode, outside any group",
       {"--why", "--json", "-r", "y", "-e", "abc"},
       "x\n",
       "{\"line\":1,\"status\":\"nomatch\",\"result\":\"x\",\"why\":{\"part\":\"abc\",\"offset\":1,"
       "\"text\":\"`abc` matched nowhere in «x»\"}}\n",
       "1 line: 0 matched, 1 did not match\n"},
  };
  for (const Row& r : rows) Check(r);
}

// Status 1 is for an expression that is refused, status 2 for a wrong command line or a file that
// cannot be read. A command line error stops the run, but an unreadable input does not: the inputs
// after it are still processed and the status stays 2.
TEST(BatchProcess, FailuresGiveAMessageAndTheirExitStatus) {
  TempDir dir;
  const std::string folder = dir.Path();
  // File gives a path without creating anything, so the rows that use it meet a file that does not
  // exist.
  const std::string missing = dir.File("missing.txt");
  // The line break at the end is trimmed before compiling, and the error offset 1 points at the
  // ")" in the remaining "a)".
  const std::string badExpression = dir.Write("bad.txt", "a)\r\n");
  // In the compile-order row the input is missing as well, yet only the compile error is expected.
  // In the folder row the folder adds no lines, so the record from standard input is still number
  // 1.
  const Row rows[] = {
      {"expression that does not compile",
       {"-e", "("},
       "x\n",
       "",
       "kelmo-regex-batch: TDuzeZavId.Compile() - Error in regex at offset 1: missing )\n",
       1},
      {"expression that trims to empty",
       {"-e", " \r\n\t"},
       "x\n",
       "",
       "kelmo-regex-batch: TDuzeZavId.Compile() - Please specify a regular expression in RegEx "
       "first\n",
       1},
      {"expression file that does not compile",
       {"-f", badExpression},
       "x\n",
       "",
       "kelmo-regex-batch: TDuzeZavId.Compile() - Error in regex at offset 1: unmatched "
       "parentheses\n",
       1},
      {"the expression is compiled before any input is opened",
       {"-e", "(", missing},
       "",
       "",
       "kelmo-regex-batch: TDuzeZavId.Compile() - Error in regex at offset 1: missing )\n",
       1},
      {"unknown option",
       {"-x"},
       "",
       "",
       "kelmo-regex-batch: unknown option '-x'\nTry 'kelmo-regex-batch --help' for more "
       "information.\n",
       2},
      {"-e and -f",
       {"-e", "a", "-f", badExpression},
       "",
       "",
       "kelmo-regex-batch: give the expression with -e or with -f, not both\nTry "
       "'kelmo-regex-batch --help' for more information.\n",
       2},
      {"option without its value",
       {"-r"},
       "",
       "",
       "kelmo-regex-batch: option -r needs a value\nTry 'kelmo-regex-batch --help' for more "
       "information.\n",
       2},
      {"option given twice",
       {"-e", "a", "--expression=b"},
       "",
       "",
       "kelmo-regex-batch: option --expression (-e) given twice\nTry 'kelmo-regex-batch --help' "
       "for more information.\n",
       2},
      {"missing expression file",
       {"-f", missing},
       "",
       "",
       "kelmo-regex-batch: cannot read expression file " + missing +
           ": No such file or directory\n",
       2},
      {"missing input",
       {"-e", "a", missing},
       "",
       "",
       "kelmo-regex-batch: cannot read input " + missing + ": No such file or directory\n",
       2},
      {"a folder as input: reported, the other inputs read",
       {"-e", "a", folder, "-"},
       "a\n",
       "1\tmatch\n",
       "kelmo-regex-batch: cannot read input " + folder +
           ": Is a directory\nkelmo-regex-batch: hint: \"" + folder +
           "\" is a folder; inputs are listings, one name a line, as in: ls " + folder +
           " | kelmo-regex-batch ...\n1 line: 1 matched, 0 did not match\n",
       2},
      // Nothing read, no summary; the hint at a listing is given once.
      {"only folders as inputs",
       {"-e", "a", folder, folder},
       "",
       "",
       "kelmo-regex-batch: cannot read input " + folder +
           ": Is a directory\nkelmo-regex-batch: hint: \"" + folder +
           "\" is a folder; inputs are listings, one name a line, as in: ls " + folder +
           " | kelmo-regex-batch ...\nkelmo-regex-batch: cannot read input " + folder +
           ": Is a directory\n",
       2},
  };
  for (const Row& r : rows) Check(r);
}

// Removes all permissions from an input and expects the program to report it. The row is shared by
// both branches: an ordinary user runs it through Check, root through setpriv with the same
// arguments and expectations.
TEST(BatchProcess, InputWithoutReadPermissionGivesExitStatus2) {
  TempDir dir;
  const std::string locked = dir.Write("locked.txt", "a\n");
  chmod(locked.c_str(), 0);
  const Row row{"no permission",
                {"-e", "a", locked},
                "",
                "",
                "kelmo-regex-batch: cannot read input " + locked + ": Permission denied\n",
                2};
  if (geteuid() != 0) {
    Check(row);
    return;
  }
  // Root reads every file: the program runs as nobody instead, from a copy in the test's folder
  // (the build folder may be closed to other users).
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  // The copy lies in the test's own folder, which the line above opened to other users so that uid
  // 65534 can reach both the program and the locked file. The file itself keeps mode 0, so the
  // failure can only come from it.
  const std::string program = dir.File("kelmo-regex-batch");
  std::filesystem::copy_file(KELMO_REGEX_BATCH, program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  // setpriv drops to the given user and then runs the program with the arguments that follow, so
  // its own options must come first. --clear-groups goes with --regid: setpriv wants to be told
  // what to do with the supplementary groups, and root's should not be kept.
  std::vector<std::string> args{"--reuid=65534", "--regid=65534", "--clear-groups", program};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const BatchResult result = RunProcess("/usr/bin/setpriv", args, {"LC_ALL=" + row.locale});
  EXPECT_EQ(result.Status, row.status) << result.Err;
  EXPECT_EQ(result.Out, row.out);
  EXPECT_EQ(result.Err, row.err);
}

// The nested repetition can cut a word of n letters in 2 to the power n-1 ways. On a line without
// "!x" the first branch tries these cuts before the second branch gets a turn: 128 for "Extended"
// alone, which is cheap, but far too many for the long title.
const std::string kGiveUp = "^(?:(\\w+\\.?)*!x|.*?(?P<title>Extended))";
// Ends in "!" with no "x" after it, so the first branch gets close and fails for every cut. The
// second branch would match "Extended", but the engine gives up before reaching it, so the line is
// neither match nor nomatch.
const std::string kGivenUpOn = "The.Lord.Of.The.Rings.The.Two.Towers.Extended!";
const std::string kMatchLimit = "the search took more steps than the engine allows (match limit)";

// A line the engine gives up on becomes an error record, counts as failed, and the run goes on. In
// the replace row the leading "x" is replaced before the second search gives up; the record then
// holds the message and no half-replaced text. When an input is also unreadable, status 2 takes
// precedence over 3.
TEST(BatchProcess, SearchThatTheEngineGivesUpOnIsAnErrorLine) {
  TempDir dir;
  const std::string missing = dir.File("missing.txt");
  const Row rows[] = {
      {"find mode",
       {"-e", kGiveUp},
       kGivenUpOn + "\nExtended\n",
       "1\terror\t" + kMatchLimit + "\n2\tmatch\tTitle: Extended\n",
       "2 lines: 1 matched, 0 did not match, 1 failed\n",
       3},
      {"replace mode, after a first replacement",
       {"-e", "^x|(\\w+\\.?)*!x", "-r", "y"},
       "x" + kGivenUpOn + "\n",
       "1\terror\t" + kMatchLimit + "\n",
       "1 line: 0 matched, 0 did not match, 1 failed\n",
       3},
      {"JSON",
       {"--json", "-e", kGiveUp},
       kGivenUpOn + "\n",
       "{\"line\":1,\"status\":\"error\",\"message\":\"" + kMatchLimit + "\"}\n",
       "1 line: 0 matched, 0 did not match, 1 failed\n",
       3},
      {"a failed line and an input that cannot be read: the input's status wins",
       {"-e", kGiveUp, "-", missing},
       kGivenUpOn + "\n",
       "1\terror\t" + kMatchLimit + "\n",
       "kelmo-regex-batch: cannot read input " + missing +
           ": No such file or directory\n1 line: 0 matched, 0 did not match, 1 failed\n",
       2},
  };
  for (const Row& r : rows) Check(r);
}

// The expression and the test strings are treated differently: an expression that the code page
// cannot hold is refused before any line is read, while a test string is evaluated with "?" for
// each lost character and its record is marked.
TEST(BatchProcess, CharactersTheCodePageLacks) {
  TempDir dir;
  const std::string utf8File = dir.Write("utf8.txt", "Am\xc3\xa9lie");
  // The same word as in the UTF-8 file, with é as the single byte 0xE9 of code page 1252. This one
  // matches "Amélie"; in the UTF-8 file é is two bytes, hence two characters, and does not.
  const std::string ansiFile = dir.Write("ansi.txt", "Am\xe9lie");
  const std::string utf8Warning = "kelmo-regex-batch: warning: " + utf8File +
                                  " looks like UTF-8 text, but expression files are read as "
                                  "bytes of code page 1252, as the window reads lastexp.txt; its "
                                  "non-ASCII characters will not match as typed (give the "
                                  "expression with -e, or save the file in the code page)\n";
  // Lost lines still count as matched or not, and the summary counts them once more: 3 matched
  // includes the 2 marked match-lost. Losing characters gives status 3 although no line failed. A
  // byte that is not valid UTF-8 counts as lost too. In JSON the status word stays "match" and a
  // separate "lost" field carries the mark.
  const Row rows[] = {
      {"an expression that the code page cannot hold is refused",
       {"-e", "Le.東京"},
       "Le.Mans\n",
       "",
       "kelmo-regex-batch: the expression holds what code page 1252 cannot hold: '東' (U+6771), "
       "'京' (U+4EAC)\n",
       1},
      {"each character named once",
       {"-e", "ЖЖ"},
       "",
       "",
       "kelmo-regex-batch: the expression holds what code page 1252 cannot hold: 'Ж' (U+0416)\n",
       1,
       "C.UTF-8"},
      {"bytes not valid in the locale's charset",
       {"-e", "a\xff"},
       "",
       "",
       "kelmo-regex-batch: the expression holds what code page 1252 cannot hold: bytes not valid "
       "in UTF-8\n",
       1},
      {"test strings: the evaluation stays, the record says what was lost",
       {"-e", "(?P<year>\\d{4})"},
       "Мастер.2005.mkv\nAmélie.2001.mkv\nplain\nbad\xff 1999\n",
       "1\tmatch-lost\tYear: 2005\n2\tmatch\tYear: 2001\n3\tnomatch\n4\tmatch-lost\tYear: 1999\n",
       "4 lines: 3 matched, 1 did not match, 2 with lost characters\n",
       3,
       "de_DE.UTF-8"},
      {"test strings in Replace mode and JSON",
       {"--json", "-e", "\\d+", "-r", "#"},
       "Мастер.2005\nx\n",
       "{\"line\":1,\"status\":\"match\",\"lost\":true,\"result\":\"??????.#\"}\n"
       "{\"line\":2,\"status\":\"nomatch\",\"result\":\"x\"}\n",
       "2 lines: 1 matched, 1 did not match, 1 with lost characters\n",
       3},
      {"a UTF-8 expression file is read as code-page bytes, with a warning",
       {"-f", utf8File},
       "Amélie\n",
       "1\tnomatch\n",
       utf8Warning + "1 line: 0 matched, 1 did not match\n",
       0},
      {"a code-page expression file, without one",
       {"-f", ansiFile},
       "Amélie\n",
       "1\tmatch\n",
       "1 line: 1 matched, 0 did not match\n",
       0},
  };
  for (const Row& r : rows) Check(r);
}

// A file that looks binary gets a warning but is read like any other and leaves the status at 0.
// The warning belongs to each reading, so the file named twice is reported twice, unlike the
// folder hint, which is given once in a run.
TEST(BatchProcess, InputsThatAreNotListings) {
  TempDir dir;
  // The explicit length of 6 keeps the two zero bytes and what follows them; from the bare literal
  // the string would stop after two bytes.
  const std::string binary = dir.Write("video.mkv", std::string("\x1a\x45\0\0b\n", 6));
  const std::string listing = dir.Write("names.txt", "b\n");
  const std::string warning =
      "kelmo-regex-batch: warning: " + binary +
      " looks binary (it holds a zero byte): inputs are listings, one name a line, not the files "
      "themselves; `ls` or `find` gives one, as in: ls | kelmo-regex-batch -e ...\n";
  // In the first row each zero byte is a match of its own: "$&" puts it between angle brackets,
  // and the output writes it as "\0". In the second, "^$" does match an empty line, but with no
  // characters, so the line is reported as nomatch.
  const Row rows[] = {
      {"a binary input: warned once, read all the same, zero bytes escaped",
       {"-e", "b|\\x00", "-r", "<$&>", binary, listing, binary},
       "",
       "1\tmatch\t\x1a\x45<\\0><\\0><b>\n"
       "2\tmatch\t<b>\n"
       "3\tmatch\t\x1a\x45<\\0><\\0><b>\n",
       warning + warning + "3 lines: 3 matched, 0 did not match\n",
       0},
      {"an empty match never counts",
       {"-e", "^$"},
       "\n\n",
       "1\tnomatch\n2\tnomatch\n",
       "2 lines: 0 matched, 2 did not match\n",
       0},
  };
  for (const Row& r : rows) Check(r);
}

// Every write to /dev/full fails for lack of space. The records never arrive, so a summary
// claiming that lines were processed would mislead; only the write error and status 2 are
// expected.
TEST(BatchProcess, NoSummaryAfterAWriteError) {
  TempDir dir;
  const std::string input = dir.Write("names.txt", "a\nb\n");
  // exec replaces the shell by the program, so the status seen is the program's own. $0 is the
  // program and $1 the input file, passed as arguments so that their paths need no quoting in the
  // script.
  const BatchResult result = RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" -e a \"$1\" > /dev/full", KELMO_REGEX_BATCH, input});
  EXPECT_EQ(result.Status, 2);
  EXPECT_EQ(result.Err,
            "kelmo-regex-batch: cannot write standard output: No space left on device\n");
}

TEST(BatchProcess, CrLfAndLfFilesGiveTheSameOutput) {
  TempDir dir;
  // Covers a lone CR inside a line, an empty line and a last line without a line break; each
  // counts as one test string, so four records are expected.
  const std::string lf = dir.Write("lf.txt", "Title (1999).avi\na\rb\n\nlast");
  // Only the CR directly before an LF belongs to the line break: "a\rb\r\n" gives the same test
  // string as "a\rb\n".
  const std::string crlf = dir.Write("crlf.txt", "Title (1999).avi\r\na\rb\r\n\r\nlast");
  const std::string expected =
      "1\tmatch\tTitle: Title\tYear: 1999\tSeason: \tEpisode: \n"
      "2\tnomatch\n3\tnomatch\n4\tnomatch\n";
  for (const std::string& file : {lf, crlf}) {
    const BatchResult result = RunBatch({"-e", kFilm, file});
    EXPECT_EQ(result.Status, 0) << file;
    EXPECT_EQ(result.Out, expected) << file;
  }
  // The lone CR is part of its line: a pattern for it matches there.
  const BatchResult cr = RunBatch({"-e", "(?P<title>a\\rb)", lf});
  // The CR that was matched comes back escaped as "\r" in the field, not as a raw byte that would
  // disturb the record.
  EXPECT_EQ(cr.Out, "1\tnomatch\n2\tmatch\tTitle: a\\rb\n3\tnomatch\n4\tnomatch\n");
}

TEST(BatchProcess, InputsAreNumberedOnAcrossFilesAndStandardInput) {
  TempDir dir;
  const std::string one = dir.Write("one.txt", "a1\nb\n");
  const std::string two = dir.Write("two.txt", "c3");
  const BatchResult result = RunBatch({"-e", "(?P<year>\\d)", one, "-", two}, "x\n4\n");
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Out,
            "1\tmatch\tYear: 1\n2\tnomatch\n3\tnomatch\n4\tmatch\tYear: 4\n5\tmatch\tYear: 3\n");
  EXPECT_EQ(result.Err, "5 lines: 3 matched, 2 did not match\n");
}

TEST(BatchProcess, ExpressionFileIsLoadedAsTheWindowLoadsIt) {
  TempDir dir;
  // In the zero-byte row an unclosed "(" follows the zero byte. Had it been read, the expression
  // would be refused with status 1, so status 0 shows that the text was cut there.
  const struct {
    const char* name;
    std::string content;
    std::string input;
    std::string out;
  } rows[] = {
      // An LF becomes CR LF, so the class holds CR and matches the lone CR of the line.
      {"line breaks made CR LF", "^x[\n]y", "x\ry\n", "1\tmatch\n"},
      {"a zero byte ends the text", std::string("(?P<title>a+)\0(", 16), "aa\n",
       "1\tmatch\tTitle: aa\n"},
      {"trimmed as the memo's text", "\r\n  (?P<title>a+)\r\n\r\n", "aa\n",
       "1\tmatch\tTitle: aa\n"},
      // A byte-order mark stays: its three bytes are characters of the code page (1252 here).
      {"byte-order mark kept", "\xEF\xBB\xBF(?P<title>a)", "a\nï»¿a\n",
       "1\tnomatch\n2\tmatch\tTitle: a\n"},
  };
  for (const auto& r : rows) {
    const std::string file = dir.Write("expression.txt", r.content);
    // The locale fixes the code page at 1252, on which the byte-order mark row depends: its three
    // bytes have to equal the three characters typed in the input.
    const BatchResult result = RunBatch({"-f", file}, r.input, "en_US.UTF-8");
    EXPECT_EQ(result.Status, 0) << r.name << "\n" << result.Err;
    EXPECT_EQ(result.Out, r.out) << r.name;
  }
}

TEST(BatchProcess, WithoutAnExpressionReadsLastexpBesideTheRealProgram) {
  TempDir programs;
  TempDir links;
  const std::string program = programs.File("kelmo-regex-batch");
  const std::string copy = "cp '" + std::string(KELMO_REGEX_BATCH) + "' '" + program + "'";
  // A copy in a folder of its own lets the test place a lastexp.txt beside it without touching the
  // build folder.
  ASSERT_EQ(std::system(copy.c_str()), 0);
  const std::string link = links.File("kelmo-regex-batch");
  ASSERT_EQ(symlink(program.c_str(), link.c_str()), 0);

  // This run has to come before lastexp.txt is written: it checks the message for the missing
  // file, and the next run differs from it only by that file.
  const BatchResult none = RunProgram(link, {}, "abc\n");
  EXPECT_EQ(none.Status, 2);
  EXPECT_EQ(none.Err, "kelmo-regex-batch: no expression given (-e or -f), and cannot read " +
                          programs.File("lastexp.txt") + ": No such file or directory\n");

  programs.Write("lastexp.txt", "(?P<title>\\w+)\r\n");
  const BatchResult found = RunProgram(link, {}, "abc\n");
  EXPECT_EQ(found.Status, 0) << found.Err;
  EXPECT_EQ(found.Out, "1\tmatch\tTitle: abc\n");
}

// Whoever can write beside the programs does not choose the expression that another user's run
// without -e takes: a lastexp.txt that the expression file's rules refuse is reported with its
// path, and nothing is evaluated. The other user is uid 65532, which the superuser plays.
TEST(BatchProcess, WithoutAnExpressionRefusesALastexpThatOthersChose) {
  // Each row isolates one reason for refusal. In the first the link's owner is enough, as the
  // folder is writable by its owner alone; in the second the link is the user's own, and the
  // folder open to others is what makes it refused.
  const struct {
    const char* name;
    bool link;           // lastexp.txt is a link to a file with an expression, else that file
    uid_t owner;         // of lastexp.txt; 0: the user running the test
    mode_t folder_mode;  // of the programs' folder
    const char* reason;
  } rows[] = {
      {"another user's link", true, 65532, 0755,
       "It is a symbolic link that another user owns (uid 65532)"},
      {"the user's own link in a folder that others can write", true, 0, 01777,
       "It is a symbolic link in a folder that others can write"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Giving a file to another user needs root. The row is passed over with continue rather than
    // GTEST_SKIP, so that the row which needs no other user still runs.
    if (row.owner != 0 && geteuid() != 0) {
      std::cout << "skipped row \"" << row.name << "\": needs the superuser to play another user\n";
      continue;
    }
    TempDir programs;
    TempDir elsewhere;
    const std::string program = programs.File("kelmo-regex-batch");
    const std::string copy = "cp '" + std::string(KELMO_REGEX_BATCH) + "' '" + program + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    const std::string lastexp = programs.File("lastexp.txt");
    if (row.link) {
      // The linked file holds a valid expression that would match "abc". The empty output expected
      // below therefore shows that the link was not followed, not merely that nothing matched.
      const std::string chosen = elsewhere.Write("chosen.txt", "(?P<title>\\w+)\r\n");
      ASSERT_EQ(symlink(chosen.c_str(), lastexp.c_str()), 0);
    } else {
      programs.Write("lastexp.txt", "(?P<title>\\w+)\r\n");
    }
    const uid_t owner = row.owner != 0 ? row.owner : geteuid();
    // lchown changes the owner of the link itself; chown would follow it and change the target,
    // leaving the case untested.
    ASSERT_EQ(lchown(lastexp.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(programs.Path().c_str(), row.folder_mode), 0);

    const BatchResult result = RunProgram(program, {}, "abc\n");
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "kelmo-regex-batch: no expression given (-e or -f), and cannot read " +
                              lastexp + ": " + row.reason + "\n");
  }
}

TEST(BatchProcess, WithoutAnExpressionPassesOverAnotherUsersLastexpToTheStateFolder) {
  // Another user's plain file beside the program is neither read nor followed: the expression
  // is looked for in the user's state folder, as when the program's folder cannot be written.
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to play another user";
  TempDir programs;
  TempDir state;
  const std::string program = programs.File("kelmo-regex-batch");
  const std::string copy = "cp '" + std::string(KELMO_REGEX_BATCH) + "' '" + program + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  const std::string lastexp = programs.Write("lastexp.txt", "(?P<title>\\w+)\r\n");
  ASSERT_EQ(lchown(lastexp.c_str(), 65532, 65532), 0);
  ASSERT_EQ(chmod(programs.Path().c_str(), 01777), 0);

  // Run with a state folder that is still empty. The message must name the path there, not the one
  // beside the program, which shows that the other user's file was passed over instead of being
  // reported as an error.
  const BatchResult missing =
      RunProcess(program, {}, {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state.Path()}, "abc\n");
  EXPECT_EQ(missing.Status, 2);
  EXPECT_EQ(missing.Err, "kelmo-regex-batch: no expression given (-e or -f), and cannot read " +
                             state.Path() +
                             "/kelmo-regex-tester/lastexp.txt: No such file or directory\n");

  // The subfolder must exist before the file is written into it.
  ASSERT_EQ(mkdir((state.Path() + "/kelmo-regex-tester").c_str(), 0700), 0);
  // This expression has no title group on purpose: it gives a bare "match", while the other user's
  // file would give "Title: abc", so the output tells which of the two was used.
  state.Write("kelmo-regex-tester/lastexp.txt", "b\r\n");
  const BatchResult own =
      RunProcess(program, {}, {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state.Path()}, "abc\n");
  EXPECT_EQ(own.Status, 0) << own.Err;
  EXPECT_EQ(own.Out, "1\tmatch\n");
}

TEST(BatchProcess, CodePageFollowsTheLocaleName) {
  // ru_RU.UTF-8 need not be installed: the code page (1251) comes from the name, and so does
  // the character set of arguments and input (UTF-8).
  const std::string expression = "(?P<title>[А-Яа-я]+) (?P<year>\\d+)";
  const BatchResult russian = RunBatch({"-e", expression}, "Тест 2008\n", "ru_RU.UTF-8");
  EXPECT_EQ(russian.Out, "1\tmatch\tTitle: Тест\tYear: 2008\n");

  // Upper-casing has to work on Cyrillic letters of the code page too. "ok" stays as it is,
  // because the class holds Cyrillic letters only and the group never takes it.
  const BatchResult upper = RunBatch({"-e", "([а-я]+)", "-r", "\\U1"}, "тест ok\n", "ru_RU.UTF-8");
  EXPECT_EQ(upper.Out, "1\tmatch\tТЕСТ ok\n");

  // Code page 1252 holds no Cyrillic: every such letter becomes "?", and the record says so.
  const BatchResult western =
      RunBatch({"-e", "(?P<title>\\S+) (?P<year>\\d+)"}, "Тест 2008\n", "en_US.UTF-8");
  // The expression is plain ASCII and so is accepted. Each of the four letters becomes one "?",
  // which "\S+" still matches, so the year is found; only the record's mark and status 3 tell that
  // the title is not the real one.
  EXPECT_EQ(western.Out, "1\tmatch-lost\tTitle: ????\tYear: 2008\n");
  EXPECT_EQ(western.Status, 3);
}

// Each of the 100000 letters takes another round of the repeated group, the kind of pattern for
// which PCRE can recurse once per round. The whole line must come back as the title with status 0,
// not as an error record with status 3.
TEST(BatchProcess, DeepRecursionRunsOnTheBigStack) {
  std::string alternating(100000, 'a');
  // Makes "abab...", so that neighbouring rounds of the group take different branches.
  for (std::size_t i = 1; i < alternating.size(); i += 2) alternating[i] = 'b';
  const BatchResult result = RunBatch({"-e", "(?P<title>(a|b)*)"}, alternating + "\n");
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Out, "1\tmatch\tTitle: " + alternating + "\n");
}

TEST(BatchProcess, HelpExplainsWithExamples) {
  const BatchResult help = RunBatch({"--help"});
  EXPECT_EQ(help.Status, 0);
  // rfind with position 0 can only find the text at the very start, so this checks that the help
  // begins with the usage line.
  EXPECT_EQ(help.Out.rfind("Usage: kelmo-regex-batch [-e EXPRESSION | -f FILE] [-r TEMPLATE]", 0),
            0u);
  EXPECT_NE(help.Out.find("Examples"), std::string::npos);
  // Phrases for behaviour that users could not guess and that tests above pin down: empty matches,
  // status 3, expression files read as code-page bytes, and the match-lost mark. Rewording the
  // help means changing them here too.
  for (const char* told : {"an empty match never counts", "3  the input was processed, but",
                           "bytes of the ANSI code page", "match-lost"}) {
    EXPECT_NE(help.Out.find(told), std::string::npos) << told;
  }
  EXPECT_NE(help.Out.find("lastexp.txt"), std::string::npos);
  // Help that was asked for goes to standard output; nothing may appear on standard error.
  EXPECT_EQ(help.Err, "");
}

}  // namespace
