/*
 * Turns the arguments into checked Options, builds the function that rewrites one file name, and
 * formats a plan and a stopped run as text. A name goes from the locale's charset to the code
 * page, through the prepared expression and back, and each conversion reports whether every
 * character survived. Those verdicts meet in LostReason, so a name that would lose characters
 * comes out as LostCharacters with a reason and not as a rename. The rewriters hold references to
 * the expression and the charset, which therefore have to exist for as long as names are
 * rewritten. The formatting functions read the finished plan and change nothing in it.
 */
#include "tools/rename/RenameCli.h"

#include <unicode/ucnv.h>

#include <map>
#include <memory>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Tester/Evaluation.h"
#include "tools/batch/Charset.h"
#include "tools/batch/Options.h"

namespace Rename {

// Works in two passes: the loop stores each argument by itself, then the checks below it judge the
// combination, so the order of options does not matter. Both passes report a bad command line by
// throwing Batch::UsageError. An unknown option, or --tsv with --json, throws inside the loop and
// so wins even over --help.
Options ParseOptions(const std::vector<std::string>& Arguments) {
  Options options;
  bool optionsEnded = false;
  // Shared by --tsv and --json, so that the same flag given twice is accepted and two different
  // ones are refused. Without either flag Format stays empty, which tells the caller that the user
  // chose nothing.
  const auto setFormat = [&options](OutputFormat Format) {
    if (options.Format && *options.Format != Format) {
      throw Batch::UsageError("give one of --tsv and --json");
    }
    options.Format = Format;
  };
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    const std::string& argument = Arguments[i];
    // A lone "-" and an empty argument count as paths, and so does everything after "--". This
    // test has to come first: once optionsEnded is set, a file named "-r" must not reach the
    // option branches.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      options.Paths.push_back(argument);
    } else if (argument == "--") {
      // Only the first "--" is a separator; a second one is caught by the test above and becomes a
      // path.
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      options.Help = true;
    } else if (argument == "--version") {
      options.Version = true;
    } else if (argument == "-0" || argument == "--null") {
      options.NulSeparated = true;
    } else if (argument == "--tsv") {
      setFormat(OutputFormat::Tsv);
    } else if (argument == "--json") {
      setFormat(OutputFormat::Json);
    } else if (argument == "--apply") {
      options.ApplyPlan = true;
    } else if (argument == "--undo") {
      // Plain --undo takes no value here. A journal that follows as a separate argument lands in
      // Paths and is moved to Journal after the loop.
      options.UndoRun = true;
    } else if (argument.compare(0, 7, "--undo=") == 0) {
      options.UndoRun = true;
      // The prefix "--undo=" is 7 characters long, so "--undo=run.journal" leaves "run.journal".
      // With nothing after the "=" Journal holds an empty string, which still counts as a journal
      // given.
      options.Journal = argument.substr(7);
    } else if (Batch::TakeOptionValue(Arguments, i, 'e', "expression", options.Expression) ||
               Batch::TakeOptionValue(Arguments, i, 'f', "file", options.ExpressionFile) ||
               Batch::TakeOptionValue(Arguments, i, 'r', "replace", options.Template)) {
      // stored
    } else {
      // Whatever arrives here begins with "-" and was claimed by no branch, so a file with such a
      // name has to be given after "--".
      throw Batch::UsageError("unknown option '" + argument + "'");
    }
  }
  // Help and version need no template, so they leave before the combination checks: "--help" alone
  // would otherwise fail for want of -r.
  if (options.Help || options.Version) return options;
  // An undo takes its names from a journal, so anything that describes a new plan is refused. The
  // branch returns by itself, before the check that demands a template.
  if (options.UndoRun) {
    if (options.ApplyPlan) throw Batch::UsageError("give --apply or --undo, not both");
    if (options.Expression || options.ExpressionFile || options.Template || options.NulSeparated) {
      throw Batch::UsageError("--undo takes no expression, template or paths, only a journal");
    }
    // With "--undo run.journal" the loop has left Paths = {"run.journal"} and Journal empty. The
    // single path is taken as the journal.
    if (!options.Paths.empty()) {
      // Two journals can come as two paths, or as "--undo=A B", where Journal is set already and B
      // is in Paths. Both forms are refused, so neither journal is picked silently.
      if (options.Journal || options.Paths.size() > 1) {
        throw Batch::UsageError("--undo takes one journal");
      }
      options.Journal = options.Paths.front();
      // The journal must not stay behind as a path to rename.
      options.Paths.clear();
    }
    return options;
  }
  // Giving neither is accepted here: both members then stay empty, and the caller has to find the
  // expression elsewhere.
  if (options.Expression && options.ExpressionFile) {
    throw Batch::UsageError("give the expression with -e or with -f, not both");
  }
  // Tests whether a template was given, not whether it has text: an empty one is a valid request
  // to delete what matched.
  if (!options.Template) throw Batch::UsageError("give the template of the new names with -r");
  // Paths come from one source, the arguments or standard input; mixing them would leave open
  // which of them form the plan.
  if (options.NulSeparated && !options.Paths.empty()) {
    throw Batch::UsageError("-0 reads the paths from standard input; give no paths with it");
  }
  return options;
}

// The text is a raw string literal, so the backslashes in it are printed as they stand and its
// line breaks and indentation are the output's own. A closing parenthesis directly followed by a
// double quote would end the literal early. The formats and reasons described in it have to be
// kept in step with FormatPlan and LostReason.
std::string HelpText() {
  return R"(Usage: kelmo-regex-rename [-e EXPRESSION | -f FILE] -r TEMPLATE [--tsv | --json] [PATH ...]
       kelmo-regex-rename [-e EXPRESSION | -f FILE] -r TEMPLATE -0 [--tsv | --json] < PATHS
       kelmo-regex-rename ... --apply
       kelmo-regex-rename --undo [JOURNAL]

Renames files with a regular expression and a replacement template, as the Kelmo RegEx
Tester's Replace mode rewrites its test string. Only the file name, the last component
of each path, is rewritten; the file stays in its folder. Without --apply nothing is
touched: the plan is shown.

The expression and the template
  -e, --expression EXPRESSION  the expression, in the locale's character set
  -f, --file FILE              an expression file, read as the window reads lastexp.txt
  With neither, the lastexp.txt beside the installed programs: the expression last
  typed in the window. It is trimmed as the window trims it.
  -r, --replace TEMPLATE       the template of the new name ($1, ${title}, \U1, ...);
                               an empty template deletes what matched
  Names are converted from the locale's character set to the ANSI code page and
  back, as kelmo-regex-batch converts its lines.

The paths
  PATH ...     the files (or folders, or symbolic links themselves) to rename
  none given   one path a line from standard input (LF or CR LF)
  -0, --null   paths from standard input, each ended by a zero byte (find -print0)

The plan: one record a path, on standard output
  on a terminal, for reading:
    rename     PATH -> NEW NAME
    unchanged  PATH (no match | same name)
    CONFLICT   PATH -> NEW NAME: REASON
  --tsv (the default when standard output is not a terminal), fields separated by tabs:
    rename <tab> PATH <tab> NEW NAME
    unchanged <tab> PATH <tab> NAME <tab> no match | same name
    conflict <tab> PATH <tab> NEW NAME <tab> REASON
    In every field a backslash, tab, CR and LF are written as \\, \t, \r and \n.
  --json, one object a line (UTF-8 whatever the locale):
    {"path":"a/x.avi","status":"rename","new":"y.avi"}
    {"path":"a/z.avi","status":"unchanged","new":"z.avi","reason":"no match"}
    {"path":"a/w.avi","status":"conflict","new":"y.avi","reason":"..."}
  The summary goes to standard error: "N paths: R to rename, U unchanged, C in conflict".

Conflicts: any conflict refuses the whole --apply
  - two paths would get the same new name
  - the new name exists already and is not renamed away in the same run
  - the new name is empty, ".", "..", holds "/" or a zero byte, or is longer than the
    file system allows
  - the name or the template holds characters that the code page cannot hold, or the
    new name characters that the locale's character set cannot hold: no name is ever
    written with "?" in place of a character
  - the expression failed on the name
  - the path does not exist, is given twice, or cannot be renamed (no permission to
    write its folder, a read-only file system, an immutable or append-only attribute)

  --apply      carry out the plan when it has no conflicts. Chains (a->b, b->c) are
               taken in order, cycles (a->b, b->a) through a temporary name in the same
               folder. A rename never replaces a file, even one that another program
               creates meanwhile. Each step is written to a journal and synced before it
               is taken; the journal is kept in $XDG_STATE_HOME/kelmo-regex-tester
               (default ~/.local/state/kelmo-regex-tester). The run stops at the first
               failure and says which files were renamed and which were not.
  --undo [JOURNAL]
               reverse the last run (the newest journal), or the one whose journal is
               named. Also after a run that was killed half-way, temporary names
               included. Only files that are still where the run left them (the same
               file, by device and inode) are moved back, never onto another file; the
               rest are reported. Undoing twice changes nothing the second time.
  -h, --help   this text
  --version    the program's version

Exit status
  0  the plan has no conflicts (with --apply: every rename was made); --undo: every
     file is back at its old name
  1  the expression is empty, does not compile, or holds characters that the code page
     cannot hold; nothing is touched
  2  a usage error, an expression file, list of paths or journal that cannot be read,
     a journal that cannot be written (then nothing was renamed), or output that
     cannot be written
  3  the plan has conflicts; with --apply nothing was renamed
  4  --apply stopped half-way (run --undo to go back), or --undo could not restore
     every file (each is named on standard error)

Example: "Title (1999).avi" becomes "1999 - Title.avi"
  $ ls ~/Videos
  Alien (1979).avi  Heat (1995).mkv  notes.txt
  $ cd ~/Videos
  $ kelmo-regex-rename -e '^(.+?) \((\d{4})\)' -r '$2 - $1' *
  rename     Alien (1979).avi -> 1979 - Alien.avi
  rename     Heat (1995).mkv -> 1995 - Heat.mkv
  unchanged  notes.txt (no match)
  3 paths: 2 to rename, 1 unchanged, 0 in conflict
  $ kelmo-regex-rename -e '^(.+?) \((\d{4})\)' -r '$2 - $1' --apply *
  (the same plan)
  renamed 2 files; journal: /home/you/.local/state/kelmo-regex-tester/....journal
  $ ls
  1979 - Alien.avi  1995 - Heat.mkv  notes.txt
  $ kelmo-regex-rename --undo
  restored 2 files, 0 at their old names already, 0 not restored; journal: ...
  With a folder tree: find ~/Videos -name '*.avi' -print0 | kelmo-regex-rename -0 ...
)";
}

namespace {

// The reason for LostCharactersReason from the three conversions' verdicts.
std::string LostReason(bool NameHeld, bool TemplateHeld, bool NewNameHeld) {
  // The first loss found is the one reported, in the order name, template, new name. The inputs
  // come first because a character lost there is the earlier cause: when the name and the new name
  // both fail, the user reads about the name.
  if (!NameHeld) return "the name holds characters that the code page cannot hold";
  if (!TemplateHeld) return "the template holds characters that the code page cannot hold";
  if (!NewNameHeld) {
    return "the new name holds characters that the locale's character set cannot hold";
  }
  // An empty string means that nothing was lost; callers test for it with empty() and need no
  // separate flag.
  return std::string();
}

}  // namespace

// Runs the three conversions only for their verdicts. OldName and TemplateText go towards the code
// page and NewAnsi goes back, the same directions that a rewrite takes.
std::string LostCharactersReason(Batch::LocaleCharset& Charset, const std::string& OldName,
                                 const std::string& TemplateText, const std::string& NewAnsi) {
  // Scratch space that all three calls share; the converted text itself is not used.
  std::string converted;
  const bool nameHeld = Charset.ToAnsi(OldName, converted);
  const bool templateHeld = Charset.ToAnsi(TemplateText, converted);
  return LostReason(nameHeld, templateHeld, Charset.FromAnsi(NewAnsi, converted));
}

// Returns a closure that does the work for one name per call. TemplateHeld is copied into it,
// while the expression and the charset are held by reference. The outcomes are tried in a fixed
// order: failure, no match, lost characters, renamed.
Rewriter MakeRegexRewriter(const Tester::PreparedExpression& Expression,
                           Batch::LocaleCharset& Charset, bool TemplateHeld) {
  return [&Expression, &Charset, TemplateHeld](const std::string& OldName) {
    NameRewrite rewrite;
    std::string ansi;
    // The verdict is kept and not acted on yet. A name with lost characters that does not match
    // keeps its old name, so the loss does no harm and must not be reported as a conflict.
    const bool nameHeld = Charset.ToAnsi(OldName, ansi);
    // The window's own evaluation in Replace mode; a search that PCRE gave up on is a failure,
    // neither "no match" nor a name replaced only up to where the search stopped.
    const Tester::Outcome outcome = Expression.Evaluate(ansi);
    // Tested before anything else, so that a failed search carries its own reason and leaves
    // NewName unset.
    if (outcome.Result == Tester::Verdict::Failed) {
      rewrite.Result = NameRewrite::Failed;
      rewrite.Reason = outcome.Reason;
      return rewrite;
    }
    if (outcome.Result == Tester::Verdict::NoMatch) return rewrite;  // Unchanged
    // Converted straight into NewName, so the proposed name is there for the plan to show even
    // when the result turns out to be LostCharacters.
    const bool newNameHeld = Charset.FromAnsi(outcome.Rewritten, rewrite.NewName);
    rewrite.Reason = LostReason(nameHeld, TemplateHeld, newNameHeld);
    // The reason decides the status: any text in it makes the name LostCharacters, so a rewrite is
    // never Renamed with a reason attached.
    rewrite.Result = rewrite.Reason.empty() ? NameRewrite::Renamed : NameRewrite::LostCharacters;
    return rewrite;
  };
}

// Builds the prepared expression from what Re holds and hands it to the overload above.
// Re.Replacement() supplies the template used for rewriting; TemplateText serves only to find out
// whether its conversion lost characters.
Rewriter MakeRegexRewriter(TDuzeZavId& Re, Batch::LocaleCharset& Charset,
                           const std::string& TemplateText) {
  std::string templateAnsi;
  // Done once here and not for each name, since the template is the same for all of them;
  // templateAnsi is not used afterwards.
  const bool templateHeld = Charset.ToAnsi(TemplateText, templateAnsi);
  // The prepared expression lives as long as the rewriter that uses it.
  auto prepared = std::make_shared<const Tester::PreparedExpression>(
      Re, Re.RegEx(), Tester::Mode::Replace, Re.Replacement());
  // The inner rewriter refers to *prepared, so the closure also holds the shared pointer. Without
  // that capture the object would be destroyed on return and the reference would dangle. Copies of
  // the closure share the one object, whose address does not change.
  return [prepared, rewrite = MakeRegexRewriter(*prepared, Charset, templateHeld)](
             const std::string& OldName) { return rewrite(OldName); };
}

// Cuts the content at each separator and drops empty pieces. In line mode "a\r\n\nb" gives "a" and
// "b"; empty content gives an empty list.
std::vector<std::string> SplitPaths(const std::string& Content, bool NulSeparated) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < Content.size()) {
    std::size_t end = Content.find(NulSeparated ? '\0' : '\n', start);
    // The last path may lack its separator; it then runs to the end of the content.
    if (end == std::string::npos) end = Content.size();
    std::string piece = Content.substr(start, end - start);
    // Drops one CR left by a CR LF line end. With zero bytes as separators a CR or LF belongs to
    // the file name and has to stay.
    if (!NulSeparated && !piece.empty() && piece.back() == '\r') piece.pop_back();
    if (!piece.empty()) paths.push_back(std::move(piece));
    // Steps over the separator. After an unterminated last piece start becomes size + 1, which
    // also ends the loop: for "a\nb" it goes 0, 2, 4 with a size of 3.
    start = end + 1;
  }
  return paths;
}

namespace {

// Bytes in the locale's charset as the inside of a JSON string (UTF-8); bytes that do not
// decode become U+FFFD.
void AppendJsonName(const std::string& Text, Batch::LocaleCharset& Charset, std::string& Out) {
  // U+FFFD takes three bytes in UTF-8, so a name in which no byte decodes still fits. The 16 spare
  // bytes leave room for the terminating zero, also when Text is empty: 5 bytes of text give a
  // buffer of 31.
  std::string utf8(Text.size() * 3 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  // Text that is UTF-8 already is converted too, because that pass is what replaces malformed
  // bytes; copying it unchanged could put invalid UTF-8 into the JSON output.
  const int32_t length = ucnv_convert("UTF-8", Charset.IsUtf8() ? "UTF-8" : Charset.Name().c_str(),
                                      utf8.data(), static_cast<int32_t>(utf8.size()), Text.data(),
                                      static_cast<int32_t>(Text.size()), &status);
  // Cuts the padding off. ICU's warnings count as success; after an error the length says nothing
  // about usable text, so the name becomes empty.
  utf8.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  // Escaping comes last because it has to see the UTF-8 text and not the locale's bytes.
  Batch::AppendJsonEscaped(utf8, Out);
}

// The status words of the tab-separated and JSON records, kept in one place so that the two
// formats agree. The form for reading writes its own padded words.
const char* StatusWord(PlanEntry::Status State) {
  switch (State) {
    case PlanEntry::Rename:
      return "rename";
    case PlanEntry::Unchanged:
      return "unchanged";
    case PlanEntry::Conflict:
      // Leaves the switch for the return below it, so every path returns a word. With no default
      // label, a compiler can warn when a new status is not handled here.
      break;
  }
  return "conflict";
}

}  // namespace

// Writes one record for each entry, in the plan's order, and each ends with a line feed. Charset
// is needed for JSON alone; the other two formats keep the names in the locale's bytes, with
// escapes.
std::string FormatPlan(const Plan& ThePlan, OutputFormat Format, Batch::LocaleCharset& Charset) {
  std::string out;
  for (const PlanEntry& entry : ThePlan.Entries) {
    switch (Format) {
      case OutputFormat::Human:
        switch (entry.State) {
          case PlanEntry::Rename:
            out += "rename     ";
            // Names are escaped in this form too, since a line feed inside a file name would
            // otherwise break the record in two.
            Batch::AppendEscaped(entry.Path, out);
            out += " -> ";
            Batch::AppendEscaped(entry.NewName, out);
            break;
          case PlanEntry::Unchanged:
            out += "unchanged  ";
            Batch::AppendEscaped(entry.Path, out);
            out += " (" + entry.Reason + ")";
            break;
          case PlanEntry::Conflict:
            out += "CONFLICT   ";
            Batch::AppendEscaped(entry.Path, out);
            // A conflict can have no new name to show, for instance when the entry still carries
            // its old one. The arrow is then left out and the line reads "CONFLICT   PATH:
            // REASON".
            if (entry.NewName != entry.OldName) {
              out += " -> ";
              Batch::AppendEscaped(entry.NewName, out);
            }
            out += ": ";
            Batch::AppendEscaped(entry.Reason, out);
            break;
        }
        out += '\n';
        break;
      case OutputFormat::Tsv:
        out += StatusWord(entry.State);
        out += '\t';
        Batch::AppendEscaped(entry.Path, out);
        out += '\t';
        Batch::AppendEscaped(entry.NewName, out);
        // A rename has three fields and the other statuses four, the reason being last. A script
        // can thus read the first three fields without looking at the status.
        if (entry.State != PlanEntry::Rename) {
          out += '\t';
          Batch::AppendEscaped(entry.Reason, out);
        }
        out += '\n';
        break;
      case OutputFormat::Json:
        out += "{\"path\":\"";
        AppendJsonName(entry.Path, Charset, out);
        out += "\",\"status\":\"";
        out += StatusWord(entry.State);
        out += "\",\"new\":\"";
        AppendJsonName(entry.NewName, Charset, out);
        out += '"';
        // For a rename the "reason" key is absent, not empty, so a reader has to treat it as
        // optional.
        if (entry.State != PlanEntry::Rename) {
          out += ",\"reason\":\"";
          AppendJsonName(entry.Reason, Charset, out);
          out += '"';
        }
        out += "}\n";
        break;
    }
  }
  return out;
}

// Uses the counters that the plan carries and does not count the entries again, so they have to be
// up to date. One entry gives "1 path: 1 to rename, 0 unchanged, 0 in conflict"; zero takes the
// plural.
std::string PlanSummary(const Plan& ThePlan) {
  const std::size_t paths = ThePlan.Entries.size();
  return std::to_string(paths) + (paths == 1 ? " path: " : " paths: ") +
         std::to_string(ThePlan.Renames) + " to rename, " + std::to_string(ThePlan.Unchanged) +
         " unchanged, " + std::to_string(ThePlan.Conflicts) + " in conflict";
}

// Replays the finished steps to find where each file is now, then sorts the planned renames into
// two lists. Take a cycle a->b, b->a with the steps a->temp, b->a, temp->b, stopped after two: b
// is listed as renamed to a, while a is listed as not renamed, at its temporary name.
std::string StoppedRunText(const Plan& ThePlan, const ApplyResult& Result) {
  // Where each file is after the steps that were taken.
  std::map<std::size_t, std::string> at;
  // StepsDone is also held against the number of steps, so the index stays inside the plan.
  for (std::size_t i = 0; i < Result.StepsDone && i < ThePlan.Steps.size(); ++i) {
    // A later step of the same entry overwrites the earlier one, so the map ends with the last
    // name reached, not the temporary one before it.
    at[ThePlan.Steps[i].Entry] = ThePlan.Steps[i].To;
  }
  std::string renamed;
  std::string notRenamed;
  for (std::size_t i = 0; i < ThePlan.Entries.size(); ++i) {
    const PlanEntry& entry = ThePlan.Entries[i];
    // Unchanged and conflicting entries were not going to move, so they appear in neither list.
    if (entry.State != PlanEntry::Rename) continue;
    std::string line = "  ";
    Batch::AppendEscaped(entry.Path, line);
    const auto it = at.find(i);
    // No finished step belongs to this entry, so the file is still at its old path.
    if (it == at.end()) {
      notRenamed += line + "\n";
    } else if (it->second == entry.NewName) {
      line += " -> ";
      Batch::AppendEscaped(entry.NewName, line);
      renamed += line + "\n";
    } else {
      // The file has left its old name without reaching the new one. It goes under "not renamed",
      // with the name where the user can find it.
      line += " is at the temporary name ";
      Batch::AppendEscaped(it->second, line);
      notRenamed += line + "\n";
    }
  }
  // Both headings are printed even when a list is empty, with "none" under it, so the reader can
  // tell an empty list from one left out.
  return "renamed:\n" + (renamed.empty() ? "  none\n" : renamed) + "not renamed:\n" +
         (notRenamed.empty() ? "  none\n" : notRenamed);
}

}  // namespace Rename
