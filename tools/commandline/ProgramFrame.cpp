/*
 * Carries one command-line run from its arguments to an exit status. Main settles usage errors,
 * help, version and the preset listing, then offers the program a run of its own before
 * RunWithExpression merges the options and a preset into one expression, template and mode. A
 * single rule goes on through PrepareAndRun, several rules or further presets through
 * RunWholePreset, and both call the derived program on a thread with a big stack. Failures in the
 * expression steps are thrown and become a message and a status in Main.
 */
#include "tools/commandline/ProgramFrame.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"
#include "Platform/Stack.h"
#include "Tester/Evaluation.h"
#include "Tester/PresetRun.h"
#include "tools/commandline/Charset.h"
#include "tools/commandline/Errors.h"
#include "tools/commandline/ExpressionSource.h"
#include "tools/commandline/PresetCommands.h"

namespace CommandLine {

void Program::PrintError(const std::string& Message) const {
  // Built as one string, so that name, message and newline go out in one write. Only the first
  // line of a longer message carries the name.
  const std::string line = name_ + ": " + Message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int Program::Main(int argc, char** argv) {
  const CommonOptions* options = nullptr;
  try {
    // The pointer stays valid after this block because Parse returns a reference; in
    // ProgramWithOptions it refers to the options_ member.
    options = &Parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    PrintError(std::string(e.what()) + "\nTry '" + name_ + " --help' for more information.");
    return kExitTrouble;
  }
  if (options->Help || options->Version) {
    const std::string text = options->Help ? HelpText() : name_ + " " + KELMO_VERSION + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Output may be buffered, so a full disk can show only at the flush; its result decides the
    // status.
    return std::fflush(stdout) == 0 ? kExitOk : kExitTrouble;
  }
  if (options->ListPresets) {
    if (options->Expression || options->ExpressionFile || options->Template || options->Preset) {
      PrintError("--list-presets takes no expression, template or preset\nTry '" + name_ +
                 " --help' for more information.");
      return kExitTrouble;
    }
    return ListPresets(*this);
  }
  // Asked before the character set or a preset is touched, so such a run cannot fail on either.
  if (const std::optional<int> status = RunWithoutExpression()) return *status;
  try {
    return RunWithExpression(*options);
  } catch (const ExpressionLoss& e) {
    PrintError(e.what());
    return kExitCompileFailure;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitTrouble;
  }
}

namespace {

// A -f file written in UTF-8 is read as code-page bytes all the same, as the window reads its
// file; the user hears of it.
void WarnUtf8ExpressionFile(const Program& TheProgram, const CommonOptions& Options,
                            const std::string& Expression) {
  if (!Options.ExpressionFile || !LooksUtf8NotCodePage(Expression)) return;
  TheProgram.PrintError(
      "warning: " + *Options.ExpressionFile +
      " looks like UTF-8 text, but expression files are read as bytes of code page " +
      std::to_string(Platform::AnsiCodePage()) +
      ", as the window reads lastexp.txt; its non-ASCII characters will not match as "
      "typed (give the expression with -e, or save the file in the code page)");
}

}  // namespace

int Program::RunWithExpression(const CommonOptions& Options) {
  LocaleCharset charset(LocaleCharset::DetectName());
  if (!charset.Known()) {
    PrintError("warning: character set '" + charset.Name() + "' is not known; using UTF-8");
  }
  // A preset gives what -e, -f and -r leave out. Its texts are in the code page already.
  std::optional<Presets::Preset> preset;
  if (Options.Preset) preset = Presets::Resolve(*Options.Preset, LoadPresets());
  // Either of -e and -f displaces the preset's expression; without a preset, ExpressionText
  // decides even when neither is given.
  const std::string expression =
      preset && !Options.Expression && !Options.ExpressionFile
          ? preset->Expression
          : ExpressionText(Options.Expression, Options.ExpressionFile, charset);
  WarnUtf8ExpressionFile(*this, Options, expression);
  std::string templateAnsi;
  // TemplateHeld starts true because a preset's template needs no conversion; only -r can turn it
  // false.
  RunContext context{charset, true};
  Tester::Mode mode = Tester::Mode::Find;
  if (Options.Template) {
    context.TemplateHeld = charset.ToAnsi(*Options.Template, templateAnsi);
    mode = Tester::Mode::Replace;
  } else if (preset && preset->EvaluationMode == Tester::Mode::Replace) {
    templateAnsi = preset->Template;
    mode = Tester::Mode::Replace;
  }
  // Comes after the template is chosen, so it overrules both -r and a Replace preset.
  if (FindReport()) mode = Tester::Mode::Find;
  std::vector<std::pair<std::string, std::string>> rules{{"", expression}};
  if (preset) {
    // A copy, so that the expression chosen above replaces the preset's own before RulesOf splits
    // it into rules. Options.Then is not part of this list.
    Presets::Preset given = *preset;
    given.Expression = expression;
    rules.clear();
    for (const Presets::Rule& rule : Presets::RulesOf(given))
      rules.emplace_back(rule.Label, rule.Expression);
  }
  if (const std::optional<int> status = RunOnExpressions(rules, context)) return *status;
  if (preset || !Options.Then.empty()) {
    // The rules and "then:" that the options leave: the first rule is what they give.
    Presets::Preset whole = preset ? *preset : Presets::Preset();
    if (!preset) whole.Name = "-e";
    whole.Expression = expression;
    whole.Template = templateAnsi;
    whole.EvaluationMode = mode;
    // Appended, so the preset's own targets come first: "then:" A with --then B gives A, B.
    whole.Then.insert(whole.Then.end(), Options.Then.begin(), Options.Then.end());
    if (!Presets::SingleRule(whole)) return RunWholePreset(whole, context);
  }
  if (mode == Tester::Mode::Find && ReplaceOnly() && preset) {
    PrintError("the preset \"" + preset->Name +
               "\" is in Find mode and has no template: give the template of the new names with "
               "-r");
    return kExitTrouble;
  }
  // Runs before the expression is compiled, so an IoError here ends the run with status 2 even if
  // the expression is bad too.
  Gather();
  // Read once RunWithStack returns, so the callable must have finished by then; until it assigns a
  // status, the value means trouble.
  int status = kExitTrouble;
  // One thread with a big stack for the whole run: searches recurse on it.
  Platform::RunWithStack(Platform::EngineStackSize,
                         [&] { status = PrepareAndRun(expression, mode, templateAnsi, context); });
  return status;
}

int Program::RunWholePreset(const Presets::Preset& ThePreset, RunContext& Context) {
  // --then's presets are found as --preset's are: by name, or as a file.
  Presets::Library library = LoadPresets();
  for (const std::string& then : ThePreset.Then) {
    if (!Presets::NamesFile(then)) continue;
    // A preset from a file is added under the exact text that named it, since that text is what
    // ThePreset.Then holds for the runner to look up.
    library.Presets.push_back(Presets::Resolve(then, library));
    library.Presets.back().Name = then;
  }
  const Presets::Runner runner(ThePreset, library, ResultLimit());
  if (runner.EvaluationMode() == Tester::Mode::Find && ReplaceOnly()) {
    PrintError("the preset \"" + ThePreset.Name +
               "\" is in Find mode and has no template: give the template of the new names with "
               "-r");
    return kExitTrouble;
  }
  // Unlike the single-rule path, compile failures are reported here before Gather is called, and
  // all of them are printed before the run stops.
  for (const std::string& failure : runner.CompileFailures()) PrintError(failure);
  if (!runner.CompileFailures().empty()) return kExitCompileFailure;
  Gather();
  int status = kExitTrouble;
  Platform::RunWithStack(Platform::EngineStackSize, [&] { status = RunPreset(runner, Context); });
  return status;
}

int Program::PrepareAndRun(const std::string& Expression, Tester::Mode EvaluationMode,
                           const std::string& TemplateAnsi, RunContext& Context) {
  // Declared before the prepared expression that is built on it, so it is destroyed after it; both
  // last for the whole of Run.
  TDuzeZavId re(nullptr);
  if (const std::optional<int> limit = ResultLimit()) re.SetMaxSubjectLength(*limit);
  const Tester::PreparedExpression prepared(re, Expression, EvaluationMode, TemplateAnsi);
  if (!prepared.Ready()) {
    PrintError(prepared.CompileFailure());
    return kExitCompileFailure;
  }
  return Run(prepared, Context);
}

}  // namespace CommandLine
