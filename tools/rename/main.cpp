// kelmo-regex-rename: renames files with the tester's Replace mode. See Rename::HelpText().

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"
#include "Tester/Evaluation.h"
#include "Tester/NameList.h"
#include "tools/commandline/Charset.h"
#include "tools/commandline/Errors.h"
#include "tools/commandline/ProgramFrame.h"
#include "tools/rename/FolderHint.h"
#include "tools/rename/FromList.h"
#include "tools/rename/PlanOutput.h"
#include "tools/rename/RegexRewriter.h"
#include "tools/rename/RenameOptions.h"

namespace {

constexpr const char* kProgram = "kelmo-regex-rename";

void PrintLine(const std::string& Text) {
  const std::string line = Text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The whole of standard input. Raises CommandLine::IoError.
std::string ReadStandardInput() {
  std::string input;
  // A file given as standard input is read into room of its size, not grown step by step.
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    input.reserve(static_cast<std::size_t>(info.st_size) + 1);
  }
  if (!Platform::ReadAll(STDIN_FILENO, input)) {
    throw CommandLine::IoError("standard input: " + Platform::SystemReason(errno));
  }
  return input;
}

// Test seams: KELMO_RENAME_KILL_BEFORE_STEP=n kills the process once step n is in the
// journal, before its rename; KELMO_RENAME_KILL_AFTER_STEP=n right after its rename;
// KELMO_RENAME_STOP_BEFORE_STEP=n stops it (SIGSTOP) there, holding its journal, until a
// SIGCONT; KELMO_RENAME_KILL_AT_CLAIM=n once step n has claimed its new name with an empty file,
// before the rename over it (on a file system without hard links);
// KELMO_RENAME_KILL_AT_UNDO_CLAIM=n the same in --undo, as it reverses step n;
// KELMO_RENAME_JOURNAL_BATCH=n writes and syncs the journal n records at a time.
std::size_t StepFromEnvironment(const char* Name) {
  const char* value = std::getenv(Name);
  return value == nullptr ? 0 : static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
}

// A kill at the claim of step n's name (0: none).
std::function<void(std::size_t)> KillAtClaim(std::size_t Number) {
  if (Number == 0) return {};
  return [Number](std::size_t Step) {
    if (Step == Number) raise(SIGKILL);
  };
}

Rename::ApplyHooks HooksFromEnvironment() {
  Rename::ApplyHooks hooks;
  const std::size_t killBefore = StepFromEnvironment("KELMO_RENAME_KILL_BEFORE_STEP");
  const std::size_t killAfter = StepFromEnvironment("KELMO_RENAME_KILL_AFTER_STEP");
  const std::size_t stopBefore = StepFromEnvironment("KELMO_RENAME_STOP_BEFORE_STEP");
  if (const std::size_t batch = StepFromEnvironment("KELMO_RENAME_JOURNAL_BATCH"); batch != 0) {
    hooks.Batch = batch;
  }
  if (killBefore != 0 || killAfter != 0 || stopBefore != 0) {
    hooks.AtStep = [killBefore, killAfter, stopBefore](std::size_t Step, bool Before) {
      if (Step == (Before ? killBefore : killAfter)) raise(SIGKILL);
      if (Before && Step == stopBefore) raise(SIGSTOP);
    };
  }
  hooks.AtClaim = KillAtClaim(StepFromEnvironment("KELMO_RENAME_KILL_AT_CLAIM"));
  return hooks;
}

class RenameProgram : public CommandLine::ProgramWithOptions<Rename::Options, Rename::ParseOptions,
                                                             Rename::HelpText> {
 public:
  RenameProgram() : ProgramWithOptions(kProgram) {}

 protected:
  std::optional<int> RunWithoutExpression() override;
  bool ReplaceOnly() const override { return true; }
  // New names are names: a huge template width fails at once (Tester::NameCapacity).
  std::optional<int> ResultLimit() const override { return Tester::NameCapacity; }
  void Gather() override;
  int Run(const Tester::PreparedExpression& Expression, CommandLine::RunContext& Context) override;
  int RunPreset(const Presets::Runner& ThePreset, CommandLine::RunContext& Context) override;

 private:
  int RunRewriter(Rename::Rewriter Rewrite, CommandLine::RunContext& Context);
  int ShowAndApply(const Rename::Plan& ThePlan, CommandLine::LocaleCharset& Charset);
  int ApplyPlan(const Rename::Plan& ThePlan, CommandLine::LocaleCharset& Charset);
  int RunHistory() const;
  int RunFromList();
  Rename::PlanOptions PlanOptionsGiven() const;
  std::string NothingToUndo(const std::string& Folder) const;

  std::vector<std::string> paths_;
};

std::optional<int> RenameProgram::RunWithoutExpression() {
  if (options_.ListHistory) return RunHistory();
  if (options_.FromList) return RunFromList();
  if (!options_.UndoRun) return std::nullopt;
  std::string journal;
  Rename::UndoReport report;
  try {
    journal = options_.Journal ? *options_.Journal
                               : Rename::NewestRunToUndo(Rename::CheckedJournalFolder());
    if (journal.empty()) {
      PrintError(NothingToUndo(Rename::JournalFolder()));
      return Rename::kExitTrouble;
    }
    Rename::UndoHooks hooks;
    hooks.AtClaim = KillAtClaim(StepFromEnvironment("KELMO_RENAME_KILL_AT_UNDO_CLAIM"));
    report = Rename::Undo(journal, hooks);
  } catch (const Rename::JournalError& e) {
    PrintError(std::string(e.what()) + "; nothing was moved");
    return Rename::kExitTrouble;
  }
  for (const std::string& problem : report.Problems) PrintLine(problem);
  PrintLine("restored " + std::to_string(report.Restored) + " files, " +
            std::to_string(report.AlreadyInPlace) + " at their old names already, " +
            std::to_string(report.Problems.size()) + " not restored; journal: " + journal);
  return report.Problems.empty() ? Rename::kExitOk : Rename::kExitIncomplete;
}

// Why a plain --undo finds no run to undo in Folder: no journal, or every run undone already.
std::string RenameProgram::NothingToUndo(const std::string& Folder) const {
  const std::vector<Rename::HistoryEntry> history = Rename::History(Folder);
  const bool anyUndone =
      std::any_of(history.begin(), history.end(), [](const Rename::HistoryEntry& Run) {
        return Run.Problem.empty() && Run.Status == Rename::HistoryEntry::Undone;
      });
  if (!anyUndone) return "no journal to undo in \"" + Folder + "\"";
  return "every run in \"" + Folder + "\" is undone already; nothing to undo";
}

// --from-list: the list's renames, planned, shown and applied as any other plan.
int RenameProgram::RunFromList() {
  CommandLine::LocaleCharset charset(CommandLine::LocaleCharset::DetectName());
  if (!charset.Known()) {
    PrintError("warning: character set '" + charset.Name() + "' is not known; using UTF-8");
  }
  std::vector<Rename::ListedRename> renames;
  try {
    renames = Rename::ReadListFile(*options_.FromList);
  } catch (const CommandLine::IoError& e) {
    PrintError(e.what());
    return Rename::kExitTrouble;
  }
  return ShowAndApply(Rename::PlanFromList(renames, PlanOptionsGiven()), charset);
}

// Lists the runs, newest first; a journal that cannot be used is reported on standard error.
int RenameProgram::RunHistory() const {
  const std::string folder = Rename::JournalFolder();
  std::vector<Rename::HistoryEntry> history;
  try {
    history = Rename::History(Rename::CheckedJournalFolder());
  } catch (const Rename::JournalError& e) {
    PrintError(e.what());
    return Rename::kExitTrouble;
  }
  const std::string text = Rename::FormatHistory(history);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    PrintError("cannot write the history to standard output");
    return Rename::kExitTrouble;
  }
  int status = Rename::kExitOk;
  for (const Rename::HistoryEntry& run : history) {
    if (run.Problem.empty()) continue;
    PrintError(run.Problem);
    status = Rename::kExitTrouble;
  }
  PrintLine(std::to_string(history.size()) + (history.size() == 1 ? " run" : " runs") + " in \"" +
            folder + "\"");
  return status;
}

// The paths: the arguments, or else standard input.
void RenameProgram::Gather() {
  paths_ = options_.Paths;
  if (!paths_.empty()) return;
  std::string input;
  try {
    input = ReadStandardInput();
  } catch (const CommandLine::IoError& e) {
    throw CommandLine::IoError(std::string("cannot read the paths from ") + e.what());
  }
  paths_ = Rename::SplitPaths(input, options_.NulSeparated);
}

Rename::PlanOptions RenameProgram::PlanOptionsGiven() const {
  Rename::PlanOptions planOptions;
  planOptions.Companions = options_.Companions;
  planOptions.Steps = options_.ApplyPlan;  // a plan only printed needs no steps
  planOptions.LeaveOutConflicts = options_.SkipConflicts;
  return planOptions;
}

// Plans, prints the plan and applies it when asked.
int RenameProgram::Run(const Tester::PreparedExpression& Expression,
                       CommandLine::RunContext& Context) {
  return RunRewriter(Rename::MakeRegexRewriter(Expression, Context.Charset, Context.TemplateHeld),
                     Context);
}

// The same with a whole preset: its rules, then the presets of "then:" and --then.
int RenameProgram::RunPreset(const Presets::Runner& ThePreset, CommandLine::RunContext& Context) {
  return RunRewriter(Rename::MakePresetRewriter(ThePreset, Context.Charset, Context.TemplateHeld),
                     Context);
}

int RenameProgram::RunRewriter(Rename::Rewriter Rewrite, CommandLine::RunContext& Context) {
  // The paths go into the plan's entries, not copied: a million of them are a large part of
  // what the run holds.
  const Rename::Plan plan =
      Rename::BuildPlan(std::move(paths_), std::move(Rewrite), PlanOptionsGiven());
  // A folder given on the command line that nothing renames was most likely given for its
  // files: said once, after the plan.
  const std::string hint =
      options_.Paths.empty() ? std::string() : Rename::FolderHint(plan, kProgram);
  const int status = ShowAndApply(plan, Context.Charset);
  if (!hint.empty()) PrintLine(hint);
  return status;
}

// Prints the plan and its summary, and applies it when asked. With --skip-conflicts, the files
// left out are counted on standard error, and a run that left any out ends with kExitLeftOut.
int RenameProgram::ShowAndApply(const Rename::Plan& plan, CommandLine::LocaleCharset& Charset) {
  const Rename::OutputFormat format =
      options_.Format
          ? *options_.Format
          : (isatty(STDOUT_FILENO) ? Rename::OutputFormat::Human : Rename::OutputFormat::Tsv);
  const bool written = Rename::WritePlan(plan, format, Charset, [](const std::string& Piece) {
    return std::fwrite(Piece.data(), 1, Piece.size(), stdout) == Piece.size();
  });
  if (!written || std::fflush(stdout) != 0) {
    PrintError("cannot write the plan to standard output");
    return Rename::kExitTrouble;
  }
  PrintLine(Rename::PlanSummary(plan));
  if (plan.LeftOut != 0) {
    PrintLine("left out " + std::to_string(plan.LeftOut) +
              (plan.LeftOut == 1 ? " file" : " files") + " in conflict");
  }
  if (plan.Conflicts != 0) {
    if (options_.ApplyPlan) PrintLine("nothing renamed: the plan has conflicts");
    return Rename::kExitConflicts;
  }
  const int done = plan.LeftOut != 0 ? Rename::kExitLeftOut : Rename::kExitOk;
  if (!options_.ApplyPlan) return done;
  if (plan.Steps.empty()) {
    PrintLine("nothing to rename");
    return done;
  }
  const int status = ApplyPlan(plan, Charset);
  return status == Rename::kExitOk ? done : status;
}

int RenameProgram::ApplyPlan(const Rename::Plan& ThePlan, CommandLine::LocaleCharset& Charset) {
  std::string journal;
  Rename::ApplyResult result;
  try {
    const Rename::JournalPlace place = Rename::NewJournalPath();
    journal = place.Path;
    result = Rename::Apply(ThePlan, place, HooksFromEnvironment());
  } catch (const Rename::JournalError& e) {
    PrintError(std::string(e.what()) + "; nothing renamed");
    return Rename::kExitTrouble;
  }
  if (result.Completed) {
    PrintLine("renamed " + std::to_string(ThePlan.Renames) + " files; journal: " + journal);
    return Rename::kExitOk;
  }
  PrintError("stopped at " + result.Failure);
  std::fputs(Rename::StoppedRunText(ThePlan, result, &Charset).c_str(), stderr);
  if (result.Journal.empty()) {
    PrintLine("nothing was renamed; no journal was kept");
  } else {
    PrintLine("to put everything back: " + std::string(kProgram) + " --undo '" + journal + "'");
  }
  return Rename::kExitIncomplete;
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena: the run works on a thread of its own (ProgramFrame), whose arena would
  // grow a page or so at a time, a system call each, over a plan of a million paths.
  mallopt(M_ARENA_MAX, 1);
  return RenameProgram().Main(argc, argv);
}
