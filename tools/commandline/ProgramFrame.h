#pragma once

// The frame that every command-line program here runs in, so that they answer alike:
//   1. the command line: a usage error is "NAME: CAUSE" and a hint at --help (exit status 2);
//      --help and --version are written to standard output (0, or 2 when it cannot be written);
//   2. a run that needs no expression (the renamer's --undo) goes its own way;
//   3. the locale's character set, with a warning when it is not known;
//   4. the expression (-e, -f, the preset's or the window's file) with a warning for a -f file in
//      UTF-8, and the template (-r or the preset's), converted to the code page once; --preset
//      takes the expression, the template and the mode from a preset, and -e, -f and -r given
//      too override its first rule; --list-presets lists the presets instead of running; a
//      preset of several rules or with "then:", and a run with --then, run as a whole preset
//      (Presets::Runner): every rule that does not compile is named, and the run stops (1);
//   5. what the program reads before anything is evaluated (the renamer's list of paths);
//   6. on a thread with a big stack: the expression prepared first (a compile failure is exit
//      status 1, and nothing is read or touched), then the program's run;
//   7. the failures that reach the frame: an expression that the code page cannot hold (1),
//      anything else (2).
//
//   class BatchProgram : public CommandLine::ProgramWithOptions<Options, ParseOptions, HelpText> {
//     ... int Run(const Tester::PreparedExpression& Expression, RunContext& Context) override;
//   };
//   int main(int argc, char** argv) { return BatchProgram().Main(argc, argv); }

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CommandLine {
class LocaleCharset;
}

namespace Tester {
class PreparedExpression;
enum class Mode;
}  // namespace Tester

namespace Presets {
class Runner;
struct Preset;
}  // namespace Presets

namespace CommandLine {

constexpr int kExitOk = 0;
constexpr int kExitCompileFailure = 1;  // also: an expression that the code page cannot hold
constexpr int kExitTrouble = 2;

// The options that every program has; a program's own options derive from it.
struct CommonOptions {
  bool Help = false;
  bool Version = false;
  std::optional<std::string> Expression;      // -e, in the locale's charset
  std::optional<std::string> ExpressionFile;  // -f
  std::optional<std::string> Template;        // -r, in the locale's charset; set: Replace mode
  std::optional<std::string> Preset;          // --preset NAME|FILE; -e, -f and -r override it
  std::vector<std::string> Then;              // --then NAME|FILE: presets the new names pass on to
  bool ListPresets = false;                   // --list-presets
};

// What the frame made ready for a program's run.
struct RunContext {
  LocaleCharset& Charset;
  bool TemplateHeld;  // whether the template came into the code page whole
};

class Program {
 public:
  explicit Program(std::string Name) : name_(std::move(Name)) {}
  virtual ~Program() = default;

  // The frame, from the command line to the exit status. Raises nothing.
  int Main(int argc, char** argv);

  const std::string& Name() const { return name_; }
  // "NAME: MESSAGE" on standard error.
  void PrintError(const std::string& Message) const;

 protected:
  // The program's own command line (the arguments after its name) into its options; raises
  // CommandLine::UsageError.
  virtual const CommonOptions& Parse(const std::vector<std::string>& Arguments) = 0;
  virtual std::string HelpText() const = 0;
  // A run that needs neither the character set nor the expression; nothing when it needs them.
  virtual std::optional<int> RunWithoutExpression() { return std::nullopt; }
  // Whether the program works in Replace mode only (a preset in Find mode then needs -r).
  virtual bool ReplaceOnly() const { return false; }
  // The engine's limit on a replaced text (TDuzeZavId::SetMaxSubjectLength); none by default.
  virtual std::optional<int> ResultLimit() const { return std::nullopt; }
  // A run on the expression texts themselves instead of an evaluation (kelmo-regex-batch
  // --explain): each rule's label and expression in the code page, untrimmed (one rule without a
  // label for -e and -f); nothing when the program evaluates.
  virtual std::optional<int> RunOnExpressions(
      const std::vector<std::pair<std::string, std::string>>& /*Rules*/, RunContext& /*Context*/) {
    return std::nullopt;
  }
  // What is read before the expression is compiled; raises CommandLine::IoError.
  virtual void Gather() {}
  // The program's run, once Expression compiled; on the big-stack thread. Its exit status.
  virtual int Run(const Tester::PreparedExpression& Expression, RunContext& Context) = 0;
  // The same for a whole preset (several rules, "then:", --then), once every rule compiled.
  virtual int RunPreset(const Presets::Runner& ThePreset, RunContext& Context) = 0;
  // Whether the run shows the find report whatever the mode (kelmo-regex-batch --find).
  virtual bool FindReport() const { return false; }

 private:
  int RunWithExpression(const CommonOptions& Options);
  int RunWholePreset(const Presets::Preset& ThePreset, RunContext& Context);
  int PrepareAndRun(const std::string& Expression, Tester::Mode EvaluationMode,
                    const std::string& TemplateAnsi, RunContext& Context);

  std::string name_;
};

// A program whose options are TOptions (derived from CommonOptions), parsed by ParseFn and
// explained by HelpFn; they are in options_ for the program's own steps.
template <typename TOptions, TOptions (*ParseFn)(const std::vector<std::string>&),
          std::string (*HelpFn)()>
class ProgramWithOptions : public Program {
 public:
  using Program::Program;

 protected:
  const CommonOptions& Parse(const std::vector<std::string>& Arguments) override {
    options_ = ParseFn(Arguments);
    return options_;
  }
  std::string HelpText() const override { return HelpFn(); }

  TOptions options_;
};

}  // namespace CommandLine
