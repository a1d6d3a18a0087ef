// kelmo-regex-batch: runs the tester's evaluation for every line of its input. See HelpText().

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/FileDescriptor.h"
#include "Tester/Evaluation.h"
#include "tools/batch/BatchRun.h"
#include "tools/batch/Explaining.h"
#include "tools/batch/LineIo.h"
#include "tools/batch/Options.h"
#include "tools/batch/Progress.h"
#include "tools/commandline/Charset.h"
#include "tools/commandline/PresetCommands.h"
#include "tools/commandline/ProgramFrame.h"

namespace {

constexpr const char* kProgram = "kelmo-regex-batch";
constexpr int kExitDamagedLines = 3;  // lines failed or lost characters; no trouble otherwise

struct Input {
  std::string Name;  // for messages
  int Fd;            // the descriptor read: Owned's, or standard input's
  Platform::FileDescriptor Owned;
};

// Said once, for the first folder given as an input: a folder's names come through a listing.
void HintAtAListing(const CommandLine::Program& Program, const std::string& Folder) {
  Program.PrintError("hint: \"" + Folder +
                     "\" is a folder; inputs are listings, one name a line, as in: ls " + Folder +
                     " | " + kProgram + " ...");
}

// Opens every input before anything is written. An input that cannot be opened is reported and
// left out; the others are read. Returns the total size when every input is a regular file, 0
// otherwise; Failed tells whether one could not be opened.
std::uint64_t OpenInputs(const CommandLine::Program& Program, const std::vector<std::string>& Names,
                         std::vector<Input>& Inputs, bool& Failed) {
  std::uint64_t total = 0;
  bool sizeKnown = true;
  bool folderTold = false;
  Failed = false;
  for (const std::string& name : Names) {
    Input input{name == "-" ? "standard input" : name, STDIN_FILENO, {}};
    if (name != "-") {
      input.Owned = Platform::FileDescriptor(open(name.c_str(), O_RDONLY | O_CLOEXEC));
      input.Fd = input.Owned.Get();
    }
    struct stat info {};
    if (input.Fd < 0 || fstat(input.Fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      const bool folder = input.Fd >= 0 && S_ISDIR(info.st_mode);
      if (folder) errno = EISDIR;
      Program.PrintError("cannot read input " + CommandLine::SystemMessage(input.Name));
      if (folder && !folderTold) HintAtAListing(Program, name);
      folderTold |= folder;
      Failed = true;
      continue;
    }
    if (S_ISREG(info.st_mode)) {
      total += static_cast<std::uint64_t>(info.st_size);
    } else {
      sizeKnown = false;
    }
    Inputs.push_back(std::move(input));
  }
  return sizeKnown ? total : 0;
}

// Said once for an input whose first block holds a zero byte: a file itself, not a listing.
void WarnBinaryInput(const CommandLine::Program& Program, const std::string& Name) {
  Program.PrintError("warning: " + Name +
                     " looks binary (it holds a zero byte): inputs are listings, one name a line, "
                     "not the files themselves; `ls` or `find` gives one, as in: ls | " +
                     kProgram + " -e ...");
}

class BatchProgram
    : public CommandLine::ProgramWithOptions<Batch::Options, Batch::ParseOptions, Batch::HelpText> {
 public:
  BatchProgram() : ProgramWithOptions(kProgram) {}

 protected:
  std::optional<int> RunWithoutExpression() override {
    if (options_.RestorePreset) return CommandLine::RestorePreset(*this, *options_.RestorePreset);
    if (!options_.Check) return std::nullopt;
    return CommandLine::CheckPresets(*this, options_.Inputs);
  }
  int Run(const Tester::PreparedExpression& Expression, CommandLine::RunContext& Context) override;
  int RunPreset(const Presets::Runner& ThePreset, CommandLine::RunContext& Context) override;
  bool FindReport() const override { return options_.Find; }
  std::optional<int> RunOnExpressions(const std::vector<std::pair<std::string, std::string>>& Rules,
                                      CommandLine::RunContext& Context) override;

 private:
  int RunEvaluator(Batch::LineEvaluator& Evaluator);
  int EvaluateInputs(const std::vector<Input>& Inputs, std::uint64_t TotalBytes,
                     Batch::LineEvaluator& Evaluator);
};

// --explain: the parts of each rule's expression on standard output; exit status 1 when PCRE
// refused one (its message is in the tree), 2 when the output cannot be written.
std::optional<int> BatchProgram::RunOnExpressions(
    const std::vector<std::pair<std::string, std::string>>& Rules,
    CommandLine::RunContext& Context) {
  if (!options_.Explain) return std::nullopt;
  bool refused = false;
  const std::string text = Batch::ExplainRules(
      Rules, options_.Json ? Batch::OutputFormat::Json : Batch::OutputFormat::Text, Context.Charset,
      refused);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    PrintError("cannot write standard output");
    return CommandLine::kExitTrouble;
  }
  return refused ? CommandLine::kExitCompileFailure : CommandLine::kExitOk;
}

// Evaluates every input line. The inputs are opened only now that the expression compiled.
int BatchProgram::Run(const Tester::PreparedExpression& Expression,
                      CommandLine::RunContext& Context) {
  Batch::LineEvaluator evaluator(
      Expression, options_.Json ? Batch::OutputFormat::Json : Batch::OutputFormat::Text,
      Context.Charset);
  evaluator.SetWhy(options_.Why);
  return RunEvaluator(evaluator);
}

// Evaluates every input line with the whole preset.
int BatchProgram::RunPreset(const Presets::Runner& ThePreset, CommandLine::RunContext& Context) {
  Batch::LineEvaluator evaluator(
      ThePreset, options_.Find,
      options_.Json ? Batch::OutputFormat::Json : Batch::OutputFormat::Text, Context.Charset);
  if (options_.Why) PrintError("warning: --why is for a single expression, not for a whole preset");
  return RunEvaluator(evaluator);
}

int BatchProgram::RunEvaluator(Batch::LineEvaluator& Evaluator) {
  std::vector<Input> inputs;  // closed when the run ends
  bool openFailed = false;
  const std::uint64_t totalBytes =
      OpenInputs(*this, options_.Inputs.empty() ? std::vector<std::string>{"-"} : options_.Inputs,
                 inputs, openFailed);
  // Nothing could be read: no summary of no lines.
  if (inputs.empty()) return CommandLine::kExitTrouble;
  const int status = EvaluateInputs(inputs, totalBytes, Evaluator);
  if (status != CommandLine::kExitOk) return status;
  if (openFailed) return CommandLine::kExitTrouble;
  return Batch::AnyLineFailedOrLost(Evaluator.GetCounts()) ? kExitDamagedLines
                                                           : CommandLine::kExitOk;
}

// The records of every line on standard output, the summary on standard error. Exit status 2
// when an input or the output failed, 0 otherwise.
int BatchProgram::EvaluateInputs(const std::vector<Input>& Inputs, std::uint64_t TotalBytes,
                                 Batch::LineEvaluator& Evaluator) {
  Batch::OutputBuffer output(STDOUT_FILENO);
  bool inputIsTerminal = false;
  for (const Input& input : Inputs) inputIsTerminal |= isatty(input.Fd) != 0;
  // The bar would be torn apart by output lines on the same terminal, and by typed input.
  Batch::ProgressBar progress(STDERR_FILENO,
                              isatty(STDERR_FILENO) && !isatty(STDOUT_FILENO) && !inputIsTerminal,
                              TotalBytes);

  int status = CommandLine::kExitOk;
  std::uint64_t lineNumber = 0;
  std::uint64_t bytesBefore = 0;
  try {
    for (const Input& input : Inputs) {
      Batch::LineReader reader(input.Fd, input.Name);
      std::string_view line;
      bool looked = false;
      while (reader.Next(line)) {
        if (!looked) {
          looked = true;
          if (reader.FirstBlockHasNul()) {
            progress.Clear();
            WarnBinaryInput(*this, input.Name);
          }
        }
        Evaluator.Evaluate(++lineNumber, line, output.Text());
        output.Commit();
        progress.Update(bytesBefore + reader.BytesRead(), lineNumber);
      }
      bytesBefore += reader.BytesRead();
    }
    output.Flush();
  } catch (const CommandLine::WriteError& e) {
    // No summary: it would count lines whose records never reached the output.
    progress.Clear();
    PrintError(std::string("cannot write ") + e.what());
    return CommandLine::kExitTrouble;
  } catch (const CommandLine::IoError& e) {
    progress.Clear();
    try {
      output.Flush();  // the records of the lines read before the failure
    } catch (const CommandLine::IoError&) {
    }
    PrintError(std::string("cannot read input ") + e.what());
    status = CommandLine::kExitTrouble;
  }
  progress.Clear();
  const std::string summary = Batch::SummaryText(Evaluator.GetCounts()) + "\n";
  std::fwrite(summary.data(), 1, summary.size(), stderr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return BatchProgram().Main(argc, argv);
}
