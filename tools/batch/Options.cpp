/*
 * Turns the argument list into an Options value and refuses combinations that contradict each
 * other. ParseOptions goes through the arguments once, from left to right, and records what it
 * finds; the checks between options come after the loop, so the order in which options are typed
 * does not matter to them. The first check that fails decides the message of the UsageError.
 * HelpText is independent of this and returns a constant text. Both functions are handed to the
 * program frame in main.cpp as template arguments.
 */
#include "tools/batch/Options.h"

#include "tools/commandline/OptionValue.h"

namespace Batch {

// Index 0 must be the first real argument, not the program's name, since the loop starts there.
// Inputs and the name for --restore-preset are copied as given and not looked up here, so a name
// that does not exist passes.
Options ParseOptions(const std::vector<std::string>& Arguments) {
  Options options;
  // Set by the first "--" and not reset. With "-- --json" the second argument goes to Inputs and
  // Json stays false; a further "--" is then an input too.
  bool optionsEnded = false;
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    // Bound to the element, not to the index, so the error message below names the option even if
    // i has moved on.
    const std::string& argument = Arguments[i];
    // This test has to come first: once options have ended, the short circuit sends every argument
    // to Inputs before its text is compared with an option name. Inputs keeps the typed order,
    // which main.cpp uses as the order of reading and of line numbers.
    if (optionsEnded || CommandLine::IsOperand(argument)) {
      options.Inputs.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--json") {
      options.Json = true;
    } else if (argument == "--find") {
      options.Find = true;
    } else if (argument == "--explain") {
      options.Explain = true;
    } else if (argument == "--why") {
      options.Why = true;
    } else if (argument == "--check") {
      options.Check = true;
    } else if (argument == "--restore-preset") {
      // The value is a separate argument. For a list that holds just the option, i + 1 is 1 and
      // the size is 1, so the error is raised before the element past the end is read.
      if (i + 1 >= Arguments.size())
        throw CommandLine::UsageError("option --restore-preset needs a value");
      // Stepping i here keeps the loop from reading the name as an input. The next argument is
      // taken whatever it looks like: "--restore-preset --json" asks for a preset called "--json"
      // and leaves Json false. Given twice, the option keeps the last name.
      options.RestorePreset = Arguments[++i];
    } else if (!CommandLine::TakeCommonOption(Arguments, i, options)) {
      // Reached only when neither the names above nor the common options match. The common options
      // are tried last and fill the base part of the same object, so one pass collects both kinds.
      throw CommandLine::UsageError("unknown option '" + argument + "'");
    }
  }
  // Two sources for one expression would need a rule for which one wins. --preset is not part of
  // this check, because -e or -f given with it overrides the preset's expression.
  if (options.Expression && options.ExpressionFile) {
    throw CommandLine::UsageError("give the expression with -e or with -f, not both");
  }
  // Only a template typed with -r counts. The template inside a preset is not known at this point,
  // so --find gets through with a preset in Replace mode and shows the find report.
  if (options.Find && options.Template) {
    throw CommandLine::UsageError("--find shows the find report: give no template (-r) with it");
  }
  // What may stand beside --explain is the source of the expression, -e, -f or --preset, and
  // --json for the form. An input is refused rather than ignored, since RunOnExpressions prints
  // the parts and reads no line. "--explain names.txt" fails here because Inputs holds one name.
  if (options.Explain &&
      (options.Why || options.Find || options.Template || !options.Inputs.empty() ||
       !options.Then.empty() || options.ListPresets)) {
    throw CommandLine::UsageError(
        "--explain shows the expression's parts: give no input, template, --why, --find or --then "
        "with it");
  }
  // Both modes are tested against both options here, so the two checks below need not name Explain
  // or Why. "--explain --check" gets this message, while "--explain --check film" is stopped
  // earlier by its non-empty Inputs.
  if ((options.Check || options.RestorePreset) && (options.Explain || options.Why)) {
    throw CommandLine::UsageError(
        "--explain and --why take an expression, not --check or "
        "--restore-preset");
  }
  // Inputs is not in this list: with --check it holds the presets to test, and it may be empty.
  // RestorePreset is not in it either; the next check catches that pair.
  if (options.Check &&
      (options.Expression || options.ExpressionFile || options.Template || options.Preset ||
       options.Json || options.ListPresets || options.Find || !options.Then.empty())) {
    throw CommandLine::UsageError(
        "--check takes presets to check, no expression, template, --preset or --json");
  }
  // The optional is tested, not its text, so an empty name still counts as given. The one name
  // travels in RestorePreset: "--restore-preset film scene" leaves "scene" in Inputs and is
  // refused. RunWithoutExpression looks at this option before --check, so letting both through
  // would silently skip the tests.
  if (options.RestorePreset &&
      (options.Check || options.Expression || options.ExpressionFile || options.Template ||
       options.Preset || options.Json || options.ListPresets || !options.Inputs.empty())) {
    throw CommandLine::UsageError("--restore-preset takes one preset's name and nothing else");
  }
  // Callers can rely on at most one of Expression and ExpressionFile being set, and on Inputs
  // being empty under --explain and --restore-preset.
  return options;
}

namespace {

// The text of --help.
constexpr char kHelpText[] =
    R"HELP(Usage: kelmo-regex-batch [-e EXPRESSION | -f FILE] [-r TEMPLATE] [--json] [--why] [INPUT ...]
       kelmo-regex-batch --preset NAME|FILE [--then NAME|FILE ...] [-e EXPRESSION | -f FILE] [-r TEMPLATE] [--json] [--why] [INPUT ...]
       kelmo-regex-batch --explain [--preset NAME|FILE | -e EXPRESSION | -f FILE] [--json]
       kelmo-regex-batch --check [NAME|FILE ...]
       kelmo-regex-batch --list-presets
       kelmo-regex-batch --restore-preset NAME

Tests one regular expression against many test strings, one a line, and prints for
each line what the Kelmo RegEx Tester window shows for it as the test string.

The expression
  -e, --expression EXPRESSION  the expression as given, in the locale's character set;
                               refused when the code page lacks some of its characters
  -f, --file FILE              an expression file, read as the window reads lastexp.txt:
                               bytes of the ANSI code page, whatever the locale's
                               character set (a warning when the file looks like UTF-8
                               text), line breaks made CR LF, a zero byte ends the text
  With neither, the lastexp.txt beside the installed programs is read, in the same
  way: the expression last typed in the window. The expression is then trimmed as
  the window trims it (leading and trailing blanks, tabs, line breaks and other
  control characters removed) and compiled once, before any input is read.
  As in the window, an empty match never counts: "^$" does not match an empty line,
  and "x*" matches only where there is an x.

Presets: an expression kept with a name, a template, a mode and tests
  --preset NAME|FILE  the expression, the template and the mode from a preset: the
                      user's or a shipped one by NAME, or a preset FILE (an argument
                      with a "/" or ending in .preset); -e, -f and -r given too
                      override the preset's
  --then NAME|FILE    pass the new names on to another preset, as a preset's
                      "then:" line does; give it again for more, in order
  --find              the find report of the rule that matched, also for a
                      preset in Replace mode; no template (-r) with it
  --list-presets      list the presets, one a line:
                        NAME <tab> user|shipped <tab> N tests <tab> DESCRIPTION
  --check [NAME|FILE ...]
                      run the tests of the given presets, or of every preset when
                      none is given; print each failing test with what it expected
                      and what it got, then "N presets, T tests: P pass, F fail"
  --restore-preset NAME
                      put the shipped preset NAME back: remove the user's own
                      preset of that name, which hides it
  The user's presets are in $XDG_CONFIG_HOME/kelmo-regex-tester/presets (default
  ~/.config/kelmo-regex-tester/presets), a folder that only the user may write; the
  shipped ones in share/kelmo-regex-tester/presets of the install. A user preset
  hides a shipped one of the same name. The file format: man kelmo-regex-batch.

The test strings
  INPUT ...  files whose lines are the test strings; standard input when none is
             given or a name is "-". LF or CR LF ends a line and is not part of it
             (a lone CR is). Lines are numbered from 1 on across all inputs. An input
             that cannot be opened is reported and the others are read. Inputs are
             listings, one name a line (as ls or find gives one), not the files
             themselves: an input whose first block holds a zero byte gets a warning.
  Text is converted from the locale's character set to the ANSI code page (chosen
  from the locale's name, as the window chooses it) and back on output; characters
  the code page lacks become "?", and so do bytes not valid in the locale's
  character set. Such a line is evaluated as it arrived in the code page, and its
  status says that it lost characters: match-lost, nomatch-lost or error-lost
  instead of match, nomatch or error ("lost":true in JSON). In the C locale the
  character set is taken as UTF-8; when the locale is not installed, the character
  set is taken from its name ("ru_RU.UTF-8": UTF-8), or UTF-8 when the name has
  none.

Find mode (no -r): one line out per line in, fields separated by tabs:
  LINE <tab> match <tab> REPORT LINE <tab> ...   the find report, as the window's
                                                 result memo shows it ("Title: ...")
  LINE <tab> nomatch
  The report has a line for each of the keys <title>, <origtitle>, <year>,
  <eptitle>, <season>, <episode> that occurs in the expression, in that order,
  with the text that the group of that name captured in the first match.

Replace mode (-r, --replace TEMPLATE): the template (in the locale's character set)
  is expanded for every match, as the window's Replace mode does:
  LINE <tab> match <tab> RESULT      at least one match was replaced
  LINE <tab> nomatch <tab> LINE      no match: the test string unchanged
  RESULT is the replaced test string itself; line breaks that the template put in
  are shown escaped, not made CR LF as in the window's memo.

Explaining the expression
  --explain  print the expression's parts instead of reading input, one a line,
             indented by nesting: KIND [GROUP <NAME>] [START,END) `TEXT`: WORDS
             START and END are byte offsets in the expression (in the code page);
             with --json, one JSON object for the whole expression, one object a
             part: {"kind":...,"start":...,"end":...,"group":...,"name":...,
             "description":...,"parts":[...]} (group and name for capturing groups).
             An expression that PCRE refuses is shown up to where PCRE stopped, then
             an "error" part with PCRE's message (JSON: "error":{"offset":...,
             "message":...}), and the exit status is 1. For a preset of several
             rules, each rule's expression is shown, after a line "rule N: LABEL"
             (JSON: one object a rule).
  --why      for each line that the expression does not match, where it stopped:
             the longest leading part of the expression that matches somewhere in
             the line, the part after it that failed and where in the line it was
             tried last, as a further field:
               LINE <tab> nomatch <tab> why: matched up to `...`; `...` failed at «...▸...»
             in JSON a field "why":{"part":"...","group":N,"name":"...","offset":K,
             "text":"..."} (group and name when the part is or lies in a capturing
             group; offset in bytes of the line as given). The search runs with the
             same limits as the evaluation; when it gives up, "why" holds only
             "text" with the reason. Not for a preset of several rules or "then:".

In every field a backslash, tab, CR, LF and zero byte are written as \\, \t, \r, \n
and \0. A line whose evaluation fails (a replaced text longer than the object allows,
or a search that the engine gave up on, such as "the search took more steps than
the engine allows (match limit)") gives
  LINE <tab> error <tab> MESSAGE
and the run goes on.

  --json     one JSON object a line instead (UTF-8, whatever the locale):
               {"line":1,"status":"match","report":["Title: Alien","Year: 1979"]}
               {"line":2,"status":"nomatch","report":[]}
               {"line":1,"status":"match","result":"..."}        (Replace mode)
               {"line":3,"status":"error","message":"..."}
  -h, --help     this text
  --version      the program's version

At the end, a summary on standard error: "N lines: M matched, K did not match",
followed by ", E failed" when lines failed and ", L with lost characters" when lines
lost characters; none after output that could not be written, nor when no input
could be read. A folder given as an input is reported with a hint, once, at a
listing of its names: ls FOLDER | kelmo-regex-batch ... While a large input runs,
standard error is a terminal and standard output is not, a progress bar is shown
there.

Exit status
  0  the input was processed (whether or not anything matched), and no line failed
     or lost characters; --check: every test passed; --list-presets: listed;
     --restore-preset: the user's own preset was removed
  1  the expression is empty or does not compile; the message is the regular-
     expression object's ("TDuzeZavId.Compile() - Error in regex at offset 3: ...")
     and no input is read; or the expression given with -e holds characters that
     the code page lacks (the message names them and the code page); --check: a
     test failed
  2  a usage error, or an expression file, preset or input that cannot be read, or
     output that cannot be written (the inputs that could be read are processed
     first); --check and --list-presets: a preset that cannot be read;
     --restore-preset: no shipped preset or no user's own of that name, or the
     file cannot be removed
  3  the input was processed, but some line failed (error) or lost characters

Examples
  Take a listing of file names apart, with the expression from the window:
    ls ~/Videos | kelmo-regex-batch
  Find title, year, season and episode, as JSON:
    kelmo-regex-batch --json \
      -e '^(?P<title>.+?)[. ]+(?:\(?(?P<year>\d{4})\)?|S(?P<season>\d+)E(?P<episode>\d+))' names.txt
  Rename preview: "Title (1999).avi" becomes "1999 - Title.avi":
    kelmo-regex-batch -e '^(.+?) \((\d{4})\)' -r '$2 - $1' names.txt
  The same with the shipped preset for scene-release films, and its tests:
    kelmo-regex-batch --preset film names.txt
    kelmo-regex-batch --check film
)HELP";

}  // namespace

std::string HelpText() {
  // The array becomes a string up to its first zero byte. The literal is raw, so the \0 that the
  // help mentions is a backslash and a digit and does not cut the text short.
  return kHelpText;
}

}  // namespace Batch
