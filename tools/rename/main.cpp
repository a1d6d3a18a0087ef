// kelmo-regex-rename: renames files with the tester's Replace mode. See Rename::HelpText().

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Exceptions.h"
#include "Platform/Stack.h"
#include "Platform/SystemError.h"
#include "Tester/Evaluation.h"
#include "tools/batch/BatchRun.h"
#include "tools/batch/Charset.h"
#include "tools/batch/ExpressionSource.h"
#include "tools/batch/LineIo.h"
#include "tools/batch/Options.h"
#include "tools/rename/RenameApply.h"
#include "tools/rename/RenameCli.h"
#include "tools/rename/RenamePlan.h"

namespace {

constexpr const char* kProgram = "kelmo-regex-rename";

void PrintError(const std::string& Message) {
  const std::string line = std::string(kProgram) + ": " + Message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void PrintLine(const std::string& Text) {
  const std::string line = Text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The whole of standard input. Raises Batch::IoError.
std::string ReadStandardInput() {
  std::string input;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      input.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return input;
    } else if (errno != EINTR) {
      throw Batch::IoError("standard input: " + Platform::SystemReason(errno));
    }
  }
}

// A test seam: KELMO_RENAME_KILL_BEFORE_STEP=n kills the process once step n is in the
// journal, before its rename; KELMO_RENAME_KILL_AFTER_STEP=n right after its rename.
std::size_t StepFromEnvironment(const char* Name) {
  const char* value = std::getenv(Name);
  return value == nullptr ? 0 : static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
}

int RunUndo(const Rename::Options& Options) {
  const std::string journal = Options.Journal ? *Options.Journal : Rename::LatestJournal();
  if (journal.empty()) {
    PrintError("no journal to undo in \"" + Rename::JournalFolder() + "\"");
    return Rename::kExitTrouble;
  }
  Rename::UndoReport report;
  try {
    report = Rename::Undo(journal);
  } catch (const Rename::JournalError& e) {
    PrintError(e.what());
    return Rename::kExitTrouble;
  }
  for (const std::string& problem : report.Problems) PrintLine(problem);
  PrintLine("restored " + std::to_string(report.Restored) + " files, " +
            std::to_string(report.AlreadyInPlace) + " at their old names already, " +
            std::to_string(report.Problems.size()) + " not restored; journal: " + journal);
  return report.Problems.empty() ? Rename::kExitOk : Rename::kExitIncomplete;
}

// Compiles, plans, prints the plan and applies it when asked. Runs on the big-stack thread.
int Run(const Rename::Options& Options, const std::string& Expression,
        const std::string& TemplateAnsi, bool TemplateHeld, const std::vector<std::string>& Paths,
        Batch::LocaleCharset& Charset) {
  TDuzeZavId re(nullptr);
  const Tester::PreparedExpression prepared(re, Expression, Tester::Mode::Replace, TemplateAnsi);
  if (!prepared.Ready()) {
    PrintError(prepared.CompileFailure());
    return Rename::kExitCompileFailure;
  }
  const Rename::Plan plan =
      Rename::BuildPlan(Paths, Rename::MakeRegexRewriter(prepared, Charset, TemplateHeld));

  const Rename::OutputFormat format =
      Options.Format
          ? *Options.Format
          : (isatty(STDOUT_FILENO) ? Rename::OutputFormat::Human : Rename::OutputFormat::Tsv);
  const std::string text = Rename::FormatPlan(plan, format, Charset);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    PrintError("cannot write the plan to standard output");
    return Rename::kExitTrouble;
  }
  PrintLine(Rename::PlanSummary(plan));
  if (plan.Conflicts != 0) {
    if (Options.ApplyPlan) PrintLine("nothing renamed: the plan has conflicts");
    return Rename::kExitConflicts;
  }
  if (!Options.ApplyPlan) return Rename::kExitOk;
  if (plan.Steps.empty()) {
    PrintLine("nothing to rename");
    return Rename::kExitOk;
  }

  Rename::ApplyHooks hooks;
  const std::size_t killBefore = StepFromEnvironment("KELMO_RENAME_KILL_BEFORE_STEP");
  const std::size_t killAfter = StepFromEnvironment("KELMO_RENAME_KILL_AFTER_STEP");
  if (killBefore != 0 || killAfter != 0) {
    hooks.AtStep = [killBefore, killAfter](std::size_t Step, bool Before) {
      if (Step == (Before ? killBefore : killAfter)) raise(SIGKILL);
    };
  }
  std::string journal;
  Rename::ApplyResult result;
  try {
    journal = Rename::NewJournalPath();
    result = Rename::Apply(plan, journal, hooks);
  } catch (const Rename::JournalError& e) {
    PrintError(std::string(e.what()) + "; nothing renamed");
    return Rename::kExitTrouble;
  }
  if (result.Completed) {
    PrintLine("renamed " + std::to_string(plan.Renames) + " files; journal: " + journal);
    return Rename::kExitOk;
  }
  PrintError("stopped at " + result.Failure);
  std::fputs(Rename::StoppedRunText(plan, result).c_str(), stderr);
  PrintLine("to put everything back: " + std::string(kProgram) + " --undo '" + journal + "'");
  return Rename::kExitIncomplete;
}

}  // namespace

int main(int argc, char** argv) {
  Rename::Options options;
  try {
    options = Rename::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Batch::UsageError& e) {
    PrintError(std::string(e.what()) + "\nTry '" + kProgram + " --help' for more information.");
    return Rename::kExitTrouble;
  }
  if (options.Help || options.Version) {
    const std::string text =
        options.Help ? Rename::HelpText() : std::string(kProgram) + " " + KELMO_VERSION + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : Rename::kExitTrouble;
  }
  if (options.UndoRun) return RunUndo(options);

  Batch::LocaleCharset charset(Batch::LocaleCharset::DetectName());
  if (!charset.Known()) {
    PrintError("warning: character set '" + charset.Name() + "' is not known; using UTF-8");
  }
  int status = 0;
  try {
    const std::string expression =
        Batch::ExpressionText(options.Expression, options.ExpressionFile, charset);
    std::string templateAnsi;
    const bool templateHeld = charset.ToAnsi(*options.Template, templateAnsi);
    std::vector<std::string> paths = options.Paths;
    if (paths.empty()) {
      std::string input;
      try {
        input = ReadStandardInput();
      } catch (const Batch::IoError& e) {
        throw Batch::IoError(std::string("cannot read the paths from ") + e.what());
      }
      paths = Rename::SplitPaths(input, options.NulSeparated);
    }
    Platform::RunWithStack(Platform::EngineStackSize, [&] {
      status = Run(options, expression, templateAnsi, templateHeld, paths, charset);
    });
  } catch (const Batch::ExpressionLoss& e) {
    PrintError(e.what());
    status = Rename::kExitCompileFailure;
  } catch (const std::exception& e) {
    PrintError(e.what());
    status = Rename::kExitTrouble;
  }
  return status;
}
