/*
 * Turns the command line into an Options value and cuts a block of text into paths. ParseOptions
 * walks the arguments once and mostly just records what it sees; CheckCombination then judges the
 * finished result, so a clash is found whichever option came first. That check also edits the
 * options: for an undo it moves a lone path into Journal. SplitPaths stands apart and works on
 * content the caller has already read.
 */
#include "tools/rename/RenameOptions.h"

#include <algorithm>

#include "tools/commandline/Errors.h"
#include "tools/commandline/OptionValue.h"

namespace Rename {
namespace {

// --history stands alone. Raises CommandLine::UsageError.
void CheckHistory(const Options& Parsed) {
  // "--undo=JOURNAL" sets UndoRun as well, so Journal needs no test of its own here.
  if (Parsed.ApplyPlan || Parsed.UndoRun) {
    throw CommandLine::UsageError("give one of --apply, --undo and --history");
  }
  // Companions, SkipConflicts and FromList are absent from this list because CheckCombination
  // refuses them before it calls this.
  if (Parsed.Expression || Parsed.ExpressionFile || Parsed.Template || Parsed.Preset ||
      Parsed.NulSeparated || Parsed.Format || !Parsed.Paths.empty()) {
    throw CommandLine::UsageError("--history takes no expression, template, paths or format");
  }
}

// --from-list takes the paths and the new names from its list. Raises CommandLine::UsageError.
void CheckFromList(const Options& Parsed) {
  if (Parsed.Expression || Parsed.ExpressionFile || Parsed.Template || Parsed.Preset) {
    throw CommandLine::UsageError(
        "--from-list takes no expression, template or preset: its list "
        "gives the new names");
  }
  if (Parsed.NulSeparated || !Parsed.Paths.empty()) {
    throw CommandLine::UsageError("--from-list takes no paths: its list gives them");
  }
}

// Raises UsageError for options that do not go together; an undo takes its journal from the
// paths.
void CheckCombination(Options& Parsed) {
  // This test and the next must come first: the branches below return early and never look at
  // these options.
  if (Parsed.Companions && (Parsed.ListHistory || Parsed.UndoRun)) {
    throw CommandLine::UsageError("--companions goes with a plan, not with --undo or --history");
  }
  if ((Parsed.SkipConflicts || Parsed.FromList) && (Parsed.ListHistory || Parsed.UndoRun)) {
    throw CommandLine::UsageError(
        "--skip-conflicts and --from-list go with a plan, not with --undo or --history");
  }
  // Returns before the template check at the end, which a list without -r or --preset would fail.
  // --apply and a format stay allowed.
  if (Parsed.FromList && !Parsed.ListHistory && !Parsed.UndoRun) {
    CheckFromList(Parsed);
    return;
  }
  if (Parsed.ListHistory) {
    CheckHistory(Parsed);
    return;
  }
  if (Parsed.UndoRun) {
    if (Parsed.ApplyPlan) throw CommandLine::UsageError("give --apply or --undo, not both");
    if (Parsed.Expression || Parsed.ExpressionFile || Parsed.Template || Parsed.Preset ||
        Parsed.NulSeparated) {
      throw CommandLine::UsageError(
          "--undo takes no expression, template or paths, only a journal");
    }
    // "--undo" carries no value of its own, so in "--undo run1" the journal arrives as a path and
    // is moved over here. "--undo a b" and "--undo=a b" both name two and are refused. With
    // neither form Journal stays unset, and the caller picks the newest run.
    if (!Parsed.Paths.empty()) {
      if (Parsed.Journal || Parsed.Paths.size() > 1) {
        throw CommandLine::UsageError("--undo takes one journal");
      }
      Parsed.Journal = Parsed.Paths.front();
      Parsed.Paths.clear();
    }
    return;
  }
  if (Parsed.Expression && Parsed.ExpressionFile) {
    throw CommandLine::UsageError("give the expression with -e or with -f, not both");
  }
  if (!Parsed.Template && !Parsed.Preset) {
    throw CommandLine::UsageError(
        "give the template of the new names with -r (or a preset with --preset)");
  }
  // Gather reads standard input only when no paths were given, so -0 would otherwise be silently
  // ignored.
  if (Parsed.NulSeparated && !Parsed.Paths.empty()) {
    throw CommandLine::UsageError("-0 reads the paths from standard input; give no paths with it");
  }
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& Arguments) {
  Options options;
  bool optionsEnded = false;
  // Repeating one format is accepted, as in "--tsv --tsv"; only a different second one raises.
  const auto setFormat = [&options](OutputFormat Format) {
    if (options.Format && *options.Format != Format) {
      throw CommandLine::UsageError("give one of --tsv, --json and --csv");
    }
    options.Format = Format;
  };
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    const std::string& argument = Arguments[i];
    // After "--" even "-0" is taken as a path.
    if (optionsEnded || CommandLine::IsOperand(argument)) {
      options.Paths.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-0" || argument == "--null") {
      options.NulSeparated = true;
    } else if (argument == "--tsv") {
      setFormat(OutputFormat::Tsv);
    } else if (argument == "--json") {
      setFormat(OutputFormat::Json);
    } else if (argument == "--csv") {
      setFormat(OutputFormat::Csv);
    } else if (argument == "--skip-conflicts") {
      options.SkipConflicts = true;
    } else if (argument == "--apply") {
      options.ApplyPlan = true;
    } else if (argument == "--history") {
      options.ListHistory = true;
    } else if (argument == "--companions") {
      options.Companions = true;
    } else if (argument == "--undo") {
      options.UndoRun = true;
    } else if (argument.compare(0, 7, "--undo=") == 0) {
      options.UndoRun = true;
      options.Journal = argument.substr(7);
    } else if (!CommandLine::TakeCommonOption(Arguments, i, options) &&
               !CommandLine::TakeOptionValue(Arguments, i, '\0', "from-list", options.FromList)) {
      throw CommandLine::UsageError("unknown option '" + argument + "'");
    }
  }
  // A bare --help must not fail for want of a template.
  if (!options.Help && !options.Version && !options.ListPresets) CheckCombination(options);
  return options;
}

std::vector<std::string> SplitPaths(const std::string& Content, bool NulSeparated) {
  const char separator = NulSeparated ? '\0' : '\n';
  std::vector<std::string> paths;
  // Room for every path at once: a million of them are not moved again and again.
  paths.reserve(static_cast<std::size_t>(std::count(Content.begin(), Content.end(), separator)) +
                1);
  std::size_t start = 0;
  // "a\r\n\nb" gives "a" (end 2, length cut from 2 to 1), then an empty piece at 3 that is
  // dropped, then "b".
  while (start < Content.size()) {
    std::size_t end = Content.find(separator, start);
    if (end == std::string::npos) end = Content.size();
    std::size_t length = end - start;
    // At most one CR goes, and only in line mode; with NUL separators it stays part of the name.
    // The length test comes first because end - 1 would wrap around when end is 0.
    if (!NulSeparated && length > 0 && Content[end - 1] == '\r') --length;
    if (length > 0) paths.emplace_back(Content, start, length);
    start = end + 1;
  }
  return paths;
}

}  // namespace Rename
