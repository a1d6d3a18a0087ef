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
#include "Platform/CodePage.h"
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
constexpr int kExitCompileFailure = 1;  // also: an expression that the code page cannot hold
constexpr int kExitTrouble = 2;
constexpr int kExitDamagedLines = 3;  // lines failed or lost characters; no trouble otherwise

void PrintError(const std::string& Message) {
  const std::string line = std::string(kProgram) + ": " + Message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

struct Input {
  std::string Name;  // for messages
  int Fd;            // the descriptor read: Owned's, or standard input's
  Platform::FileDescriptor Owned;
};

// Opens every input before anything is written. An input that cannot be opened is reported and
// left out; the others are read. Returns the total size when every input is a regular file, 0
// otherwise; Failed tells whether one could not be opened.
std::uint64_t OpenInputs(const std::vector<std::string>& Names, std::vector<Input>& Inputs,
                         bool& Failed) {
  std::uint64_t total = 0;
  bool sizeKnown = true;
  Failed = false;
  for (const std::string& name : Names) {
    Input input{name == "-" ? "standard input" : name, STDIN_FILENO, {}};
    if (name != "-") {
      input.Owned = Platform::FileDescriptor(open(name.c_str(), O_RDONLY | O_CLOEXEC));
      input.Fd = input.Owned.Get();
    }
    struct stat info {};
    if (input.Fd < 0 || fstat(input.Fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      if (input.Fd >= 0 && S_ISDIR(info.st_mode)) errno = EISDIR;
      PrintError("cannot read input " + Batch::SystemMessage(input.Name));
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
void WarnBinaryInput(const std::string& Name) {
  PrintError("warning: " + Name +
             " looks binary (it holds a zero byte): inputs are listings, one name a line, "
             "not the files themselves; `ls` or `find` gives one, as in: ls | " +
             kProgram + " -e ...");
}

// Compiles the expression and evaluates every input line. Runs on the big-stack thread.
// The inputs are opened only once the expression compiled. Raises IoError.
int Process(const Batch::Options& Options, const std::string& Expression,
            const std::string& Template, Batch::LocaleCharset& Charset) {
  TDuzeZavId re(nullptr);
  const Tester::Mode mode = Options.Template ? Tester::Mode::Replace : Tester::Mode::Find;
  Batch::LineEvaluator evaluator(
      re, Expression, mode, Template,
      Options.Json ? Batch::OutputFormat::Json : Batch::OutputFormat::Text, Charset);
  if (!evaluator.Prepared().Ready()) {
    PrintError(evaluator.Prepared().CompileFailure());
    return kExitCompileFailure;
  }
  std::vector<Input> inputs;  // closed when the run ends
  bool openFailed = false;
  const std::uint64_t totalBytes = OpenInputs(
      Options.Inputs.empty() ? std::vector<std::string>{"-"} : Options.Inputs, inputs, openFailed);

  Batch::OutputBuffer output(STDOUT_FILENO);
  bool inputIsTerminal = false;
  for (const Input& input : inputs) inputIsTerminal |= isatty(input.Fd) != 0;
  // The bar would be torn apart by output lines on the same terminal, and by typed input.
  Batch::ProgressBar progress(STDERR_FILENO,
                              isatty(STDERR_FILENO) && !isatty(STDOUT_FILENO) && !inputIsTerminal,
                              totalBytes);

  int status = openFailed ? kExitTrouble : 0;
  std::uint64_t lineNumber = 0;
  std::uint64_t bytesBefore = 0;
  try {
    for (const Input& input : inputs) {
      Batch::LineReader reader(input.Fd, input.Name);
      std::string_view line;
      bool looked = false;
      while (reader.Next(line)) {
        if (!looked) {
          looked = true;
          if (reader.FirstBlockHasNul()) {
            progress.Clear();
            WarnBinaryInput(input.Name);
          }
        }
        evaluator.Evaluate(++lineNumber, line, output.Text());
        output.Commit();
        progress.Update(bytesBefore + reader.BytesRead(), lineNumber);
      }
      bytesBefore += reader.BytesRead();
    }
    output.Flush();
  } catch (const Batch::WriteError& e) {
    // No summary: it would count lines whose records never reached the output.
    progress.Clear();
    PrintError(std::string("cannot write ") + e.what());
    return kExitTrouble;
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
  if (status == 0 && Batch::AnyLineFailedOrLost(evaluator.GetCounts())) status = kExitDamagedLines;
  return status;
}

// A -f file written in UTF-8 is read as code-page bytes all the same, as the window reads its
// file; the user hears of it.
void WarnUtf8ExpressionFile(const Batch::Options& Options, const std::string& Expression) {
  if (!Options.ExpressionFile || !Batch::LooksUtf8NotCodePage(Expression)) return;
  PrintError("warning: " + *Options.ExpressionFile +
             " looks like UTF-8 text, but expression files are read as bytes of code page " +
             std::to_string(Platform::AnsiCodePage()) +
             ", as the window reads lastexp.txt; its non-ASCII characters will not match as "
             "typed (give the expression with -e, or save the file in the code page)");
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
    WarnUtf8ExpressionFile(options, expression);
    std::string templateText;
    if (options.Template) charset.ToAnsi(*options.Template, templateText);
    // One thread with a big stack for the whole run.
    Platform::RunWithStack(Platform::EngineStackSize,
                           [&] { status = Process(options, expression, templateText, charset); });
  } catch (const Batch::ExpressionLoss& e) {
    PrintError(e.what());
    status = kExitCompileFailure;
  } catch (const Batch::IoError& e) {
    PrintError(e.what());
    status = kExitTrouble;
  } catch (const std::exception& e) {
    PrintError(e.what());
    status = kExitTrouble;
  }
  return status;
}
