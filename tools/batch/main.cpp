// kelmo-regex-batch: runs the tester's evaluation for every line of its input. See HelpText().

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Exceptions.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Stack.h"
#include "Platform/SystemError.h"
#include "Tester/Evaluation.h"
#include "Tester/ExpressionFile.h"
#include "tools/batch/BatchRun.h"
#include "tools/batch/Charset.h"
#include "tools/batch/ExpressionSource.h"
#include "tools/batch/LineIo.h"
#include "tools/batch/Options.h"
#include "tools/batch/Progress.h"

namespace {

constexpr const char* kProgram = "kelmo-regex-batch";
constexpr int kExitCompileFailure = 1;
constexpr int kExitTrouble = 2;

void PrintError(const std::string& Message) {
  const std::string line = std::string(kProgram) + ": " + Message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

struct Input {
  std::string Name;  // for messages
  int Fd;            // the descriptor read: Owned's, or standard input's
  Platform::FileDescriptor Owned;
};

// Opens every input before anything is written, so that a missing file stops the run at once.
// Returns the total size when every input is a regular file, 0 otherwise.
std::uint64_t OpenInputs(const std::vector<std::string>& Names, std::vector<Input>& Inputs) {
  std::uint64_t total = 0;
  bool sizeKnown = true;
  for (const std::string& name : Names) {
    Input input{name == "-" ? "standard input" : name, STDIN_FILENO, {}};
    if (name != "-") {
      input.Owned = Platform::FileDescriptor(open(name.c_str(), O_RDONLY | O_CLOEXEC));
      if (input.Owned.Get() < 0) {
        throw Batch::IoError("cannot read input " + Batch::SystemMessage(name));
      }
      input.Fd = input.Owned.Get();
    }
    Inputs.push_back(std::move(input));
    const Input& opened = Inputs.back();
    struct stat info {};
    if (fstat(opened.Fd, &info) != 0) {
      throw Batch::IoError("cannot read input " + Batch::SystemMessage(opened.Name));
    }
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      throw Batch::IoError("cannot read input " + Batch::SystemMessage(opened.Name));
    }
    if (S_ISREG(info.st_mode)) {
      total += static_cast<std::uint64_t>(info.st_size);
    } else {
      sizeKnown = false;
    }
  }
  return sizeKnown ? total : 0;
}

// Compiles the expression and evaluates every input line. Runs on the big-stack thread.
// The inputs are opened only once the expression compiled. Raises IoError.
int Process(const Batch::Options& Options, const std::string& Expression,
            const std::string& Template, Batch::LocaleCharset& Charset) {
  TDuzeZavId re(nullptr);
  re.SetRegEx(Tester::TrimExpression(Expression));
  try {
    re.Compile();
  } catch (const Platform::Exception& e) {
    PrintError(e.what());
    return kExitCompileFailure;
  }
  const Tester::Mode mode = Options.Template ? Tester::Mode::Replace : Tester::Mode::Find;
  std::vector<Input> inputs;  // closed when the run ends
  const std::uint64_t totalBytes =
      OpenInputs(Options.Inputs.empty() ? std::vector<std::string>{"-"} : Options.Inputs, inputs);

  Batch::LineEvaluator evaluator(
      re, Expression, mode, Template,
      Options.Json ? Batch::OutputFormat::Json : Batch::OutputFormat::Text, Charset);
  Batch::OutputBuffer output(STDOUT_FILENO);
  bool inputIsTerminal = false;
  for (const Input& input : inputs) inputIsTerminal |= isatty(input.Fd) != 0;
  // The bar would be torn apart by output lines on the same terminal, and by typed input.
  Batch::ProgressBar progress(STDERR_FILENO,
                              isatty(STDERR_FILENO) && !isatty(STDOUT_FILENO) && !inputIsTerminal,
                              totalBytes);

  int status = 0;
  std::uint64_t lineNumber = 0;
  std::uint64_t bytesBefore = 0;
  try {
    for (const Input& input : inputs) {
      Batch::LineReader reader(input.Fd, input.Name);
      std::string_view line;
      while (reader.Next(line)) {
        evaluator.Evaluate(++lineNumber, line, output.Text());
        output.Commit();
        progress.Update(bytesBefore + reader.BytesRead(), lineNumber);
      }
      bytesBefore += reader.BytesRead();
    }
    output.Flush();
  } catch (const Batch::WriteError& e) {
    progress.Clear();
    PrintError(std::string("cannot write ") + e.what());
    status = kExitTrouble;
  } catch (const Batch::IoError& e) {
    progress.Clear();
    try {
      output.Flush();  // the records of the lines read before the failure
    } catch (const Batch::IoError&) {
    }
    PrintError(std::string("cannot read input ") + e.what());
    status = kExitTrouble;
  }
  progress.Clear();
  const std::string summary = Batch::SummaryText(evaluator.GetCounts()) + "\n";
  std::fwrite(summary.data(), 1, summary.size(), stderr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Batch::Options options;
  try {
    options = Batch::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Batch::UsageError& e) {
    PrintError(std::string(e.what()) + "\nTry '" + kProgram + " --help' for more information.");
    return kExitTrouble;
  }
  if (options.Help || options.Version) {
    const std::string text =
        options.Help ? Batch::HelpText() : std::string(kProgram) + " " + KELMO_VERSION + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitTrouble;
  }

  Batch::LocaleCharset charset(Batch::LocaleCharset::DetectName());
  if (!charset.Known()) {
    PrintError("warning: character set '" + charset.Name() + "' is not known; using UTF-8");
  }

  int status = 0;
  try {
    const std::string expression =
        Batch::ExpressionText(options.Expression, options.ExpressionFile, charset);
    std::string templateText;
    if (options.Template) charset.ToAnsi(*options.Template, templateText);
    // One thread with a big stack for the whole run.
    Platform::RunWithStack(Platform::EngineStackSize,
                           [&] { status = Process(options, expression, templateText, charset); });
  } catch (const Batch::IoError& e) {
    PrintError(e.what());
    status = kExitTrouble;
  } catch (const std::exception& e) {
    PrintError(e.what());
    status = kExitTrouble;
  }
  return status;
}
