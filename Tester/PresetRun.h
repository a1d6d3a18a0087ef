#pragma once

// A whole preset on a name: its rules tried in order, the first whose expression matches giving
// the new name, and then the presets that its "then:" lines name, each renaming what the one
// before gave (Tester/Presets.h describes the format). The window shows which rule gave a name;
// the command-line programs rename with it; the preset's tests check the final name with it.
//
//   Presets::Runner runner(preset, library);  // raises Presets::Error for a "then:" loop
//   const Presets::Evaluation result = runner.Evaluate(name);
//   if (result.Outcome.Result == Tester::Verdict::Matched)
//     Show(result.Outcome.Rewritten, result.Rule(), result.Steps.front().Label);
//
// Evaluations run searches, which recurse on the machine stack: run them on a big one
// (Platform::RunWithStack).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tester/Evaluation.h"
#include "Tester/NameList.h"
#include "Tester/Presets.h"

namespace Presets {

// What one preset did with the name it was given.
struct Step {
  std::string Preset;   // the preset's name
  int Rule = -1;        // the rule that matched it, 0 for the first; -1 when none did
  std::string Label;    // that rule's label ("rule: LABEL"); empty when none matched
  std::string NewName;  // the name it gave; the name it was given when no rule matched
};

// What a whole preset gave for a name. Texts in the ANSI code page.
struct Evaluation {
  // Result: Matched when a rule of the preset matched the name, NoMatch when none did, Failed
  // when a search gave up, a new name grew past the limit, or no rule matched and a rule did not
  // compile (Reason says which, CompileFailure's message after "rule N (LABEL): " in a preset of
  // several rules, after "PRESET: " for a preset of "then:"). Rewritten: the final name, after
  // the presets of "then:"; the name itself when no rule matched.
  Tester::Outcome Outcome;
  // The preset first, then each preset of "then:" as it ran. A preset of "then:" runs only on
  // names that the one before it renamed, so that the chain stops where a rule did not match.
  std::vector<Step> Steps;
  // When the find report was asked for: the Find-mode outcome of the rule of the preset that
  // matched (its report lines, ReportGroups not collected), and the report's rows for that
  // rule's expression (Tester::ReportRowsOf).
  Tester::Outcome Found;
  std::vector<int> ReportRows;

  // The rule of the preset that matched, 0 for the first; -1 when none did.
  int Rule() const { return Steps.empty() ? -1 : Steps.front().Rule; }
};

// A preset and every preset its "then:" lines reach, each rule's expression compiled once for
// many names. A rule that does not compile is kept, not raised: the names that no other rule
// matches fail with its message.
class Runner {
 public:
  // Raises Error for a "then:" that names a preset the library does not have (or cannot read),
  // and for presets that pass their names back round to one on the way ("then:" loop: a -> b ->
  // a). ResultLimit is the engine's limit on a replaced text (TDuzeZavId::SetMaxSubjectLength).
  Runner(const Preset& ThePreset, const Library& TheLibrary,
         std::optional<int> ResultLimit = Tester::NameCapacity);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The whole preset on Name (in the ANSI code page); FindReport asks for Evaluation::Found.
  // Raises nothing.
  Evaluation Evaluate(const std::string& Name, bool FindReport = false) const;

  // The message of each rule that did not compile, as Evaluation::Outcome.Reason gives it; empty
  // when every rule compiled.
  const std::vector<std::string>& CompileFailures() const { return compile_failures_; }

  // Replace when a rule of the preset gives new names or the preset passes them on; Find when
  // it only finds.
  Tester::Mode EvaluationMode() const { return mode_; }

  struct Node;

 private:
  std::unique_ptr<Node> root_;
  std::vector<std::string> compile_failures_;
  Tester::Mode mode_ = Tester::Mode::Find;
};

// Every test of the preset, in order, each checking the final name and the groups of the rule
// that matched. A "then:" that the library cannot resolve fails every test with its reason.
std::vector<TestResult> CheckTests(const Preset& ThePreset, const Library& TheLibrary);

// One test against a runner of its preset.
TestResult CheckTest(const Runner& TheRunner, const Test& TheTest);

}  // namespace Presets
