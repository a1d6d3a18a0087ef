/*
 * Turns a preset into a tree of compiled rules and runs names through it. Builder walks the
 * "then:" lines depth first, making one node per preset reached and throwing on an unknown name or
 * a loop, while an expression that does not compile is only recorded. RunNode then takes a name
 * down that tree: the first matching rule rewrites it in place, and the nodes below receive the
 * result. The test functions at the end compare what such a run gives with what each test expects.
 */
#include "Tester/PresetRun.h"

#include <algorithm>

#include "Components/TDuzeZavId/DuzeZavId.h"

namespace Presets {

namespace {

// One rule made ready: its own object, the expression prepared in Find mode (for the verdict of
// a Find rule and for the groups) and, for a Replace rule, in Replace mode.
struct PreparedRule {
  std::string Label;
  // Declared before Find and Replace, which are built on it: members are destroyed in reverse
  // order, so both go before the object they were given.
  TDuzeZavId Re{nullptr};
  std::optional<Tester::PreparedExpression> Find;
  std::optional<Tester::PreparedExpression> Replace;
  std::vector<int> Rows;
  std::string Failure;  // the message when the expression did not compile
};

// For the second rule, labelled "x", of a chained preset "a" this gives "a: rule 2 (x): ". A
// preset with a single rule gets no rule number, so unchained its prefix is empty.
std::string RulePrefix(const Preset& ThePreset, std::size_t Index, const std::string& Label,
                       bool Chained) {
  std::string prefix = Chained ? ThePreset.Name + ": " : std::string();
  if (ThePreset.MoreRules.empty()) return prefix;
  prefix += "rule " + std::to_string(Index + 1);
  if (!Label.empty()) prefix += " (" + Label + ")";
  return prefix + ": ";
}

// Where a preset's messages point: its file, or its name when it has none.
std::string Where(const Preset& ThePreset) {
  return ThePreset.Path.empty() ? ThePreset.Name : ThePreset.Path;
}

// The preset that "then:" names.
const Preset& ThenPreset(const Preset& From, const std::string& Name, const Library& TheLibrary) {
  if (const Preset* found = TheLibrary.Find(Name)) return *found;
  // A preset whose file could not be read is not found by name, but may have left an entry in
  // Problems. Matching the end of the path lets the error give that cause. The size test comes
  // first because the unsigned subtraction would wrap on a shorter path.
  for (const Error& problem : TheLibrary.Problems) {
    const std::string& path = problem.Path();
    const std::string file = Name + FileSuffix;
    if (path.size() >= file.size() &&
        path.compare(path.size() - file.size(), file.size(), file) == 0)
      throw Error(Where(From), 0, "\"then: " + Name + "\" cannot be read: " + problem.what());
  }
  throw Error(Where(From), 0, "\"then: " + Name + "\" names no preset (--list-presets lists them)");
}

}  // namespace

struct Runner::Node {
  std::string Name;
  std::vector<std::unique_ptr<PreparedRule>> Rules;
  std::vector<std::unique_ptr<Node>> Then;
  bool Replaces = false;  // a rule replaces, or a preset of "then:" does
};

namespace {

class Builder {
 public:
  Builder(const Library& TheLibrary, std::optional<int> ResultLimit,
          std::vector<std::string>& Failures)
      : library_(TheLibrary), limit_(ResultLimit), failures_(Failures) {}

  std::unique_ptr<Runner::Node> Build(const Preset& ThePreset) {
    // path_ holds only the presets still being built, so one reached through two separate branches
    // is built twice and is no error. With a -> b -> a, path_ is {a, b} when a comes up again, and
    // the message ends in "a -> b -> a".
    const auto seen = std::find(path_.begin(), path_.end(), ThePreset.Name);
    if (seen != path_.end()) {
      std::string chain;
      for (auto at = seen; at != path_.end(); ++at) chain += *at + " -> ";
      throw Error(
          Where(ThePreset), 0,
          "\"then:\" passes the names back to a preset on their way: " + chain + ThePreset.Name);
    }
    path_.push_back(ThePreset.Name);
    auto node = std::make_unique<Runner::Node>();
    node->Name = ThePreset.Name;
    const std::vector<Rule> rules = RulesOf(ThePreset);
    // The preset's own name is already on path_, so a size above 1 means that it was reached
    // through "then:".
    for (std::size_t i = 0; i < rules.size(); ++i)
      node->Rules.push_back(Prepare(ThePreset, i, rules[i], path_.size() > 1));
    node->Replaces = std::any_of(rules.begin(), rules.end(), [](const Rule& R) {
      return R.EvaluationMode == Tester::Mode::Replace;
    });
    for (const std::string& name : ThePreset.Then) {
      node->Then.push_back(Build(ThenPreset(ThePreset, name, library_)));
      // Set for any "then:" line, whatever the rules of the preset it names do.
      node->Replaces = true;
    }
    path_.pop_back();
    return node;
  }

 private:
  std::unique_ptr<PreparedRule> Prepare(const Preset& ThePreset, std::size_t Index,
                                        const Rule& TheRule, bool Chained) {
    auto rule = std::make_unique<PreparedRule>();
    rule->Label = TheRule.Label;
    if (limit_) rule->Re.SetMaxSubjectLength(*limit_);
    // Prepared for Replace rules too: the compile verdict below and the find report are both read
    // from it.
    rule->Find.emplace(rule->Re, TheRule.Expression, Tester::Mode::Find, "");
    if (TheRule.EvaluationMode == Tester::Mode::Replace)
      rule->Replace.emplace(rule->Re, TheRule.Expression, Tester::Mode::Replace, TheRule.Template);
    rule->Rows = Tester::ReportRowsOf(TheRule.Expression);
    if (!rule->Find->Ready()) {
      rule->Failure =
          RulePrefix(ThePreset, Index, TheRule.Label, Chained) + rule->Find->CompileFailure();
      failures_.push_back(rule->Failure);
    }
    return rule;
  }

  const Library& library_;
  std::optional<int> limit_;
  std::vector<std::string>& failures_;
  std::vector<std::string> path_;  // the presets on the way to the one being built
};

// The node's rules on Name, then its "then:" presets on what it gave. Returns false when the
// evaluation failed (Result's outcome says why).
bool RunNode(const Runner::Node& TheNode, std::string& Name, bool Top, bool FindReport,
             Evaluation& Result) {
  // Starts out as the step of a preset where nothing matched: rule -1 and the name unchanged. A
  // matching Find rule leaves NewName like this.
  Step step{TheNode.Name, -1, std::string(), Name};
  std::string failure;  // of the first rule that did not compile
  for (std::size_t i = 0; i < TheNode.Rules.size(); ++i) {
    const PreparedRule& rule = *TheNode.Rules[i];
    // A rule that did not compile does not end the search, since a later rule may still match. Its
    // message counts only if none does.
    if (!rule.Failure.empty()) {
      if (failure.empty()) failure = rule.Failure;
      continue;
    }
    Tester::Outcome outcome =
        rule.Replace ? rule.Replace->Evaluate(Name) : rule.Find->Evaluate(Name);
    if (outcome.Result == Tester::Verdict::NoMatch) continue;
    // A failed search ends the whole run without trying later rules. Inside a "then:" preset it
    // also replaces the Matched verdict already set by the top one.
    if (outcome.Result == Tester::Verdict::Failed) {
      Result.Outcome = std::move(outcome);
      Result.Steps.push_back(std::move(step));
      return false;
    }
    // Must run before Name is overwritten below, because a Replace rule needs a second search, in
    // Find mode, on the name as it came in.
    if (Top && FindReport) {
      Result.Found = rule.Replace ? rule.Find->Evaluate(Name) : outcome;
      Result.ReportRows = rule.Rows;
    }
    if (Top) Result.Outcome.Result = Tester::Verdict::Matched;
    step.Rule = static_cast<int>(i);
    step.Label = rule.Label;
    if (rule.Replace) step.NewName = outcome.Rewritten;
    Name = step.NewName;
    // Pushed before the "then:" presets run, so that Steps.front() is the top preset's step, which
    // Evaluation::Rule() relies on.
    Result.Steps.push_back(std::move(step));
    // Name is passed by reference, so each preset starts from what the one before left there.
    for (const auto& then : TheNode.Then)
      if (!RunNode(*then, Name, false, FindReport, Result)) return false;
    return true;
  }
  Result.Steps.push_back(std::move(step));
  if (failure.empty()) return true;
  Result.Outcome.Result = Tester::Verdict::Failed;
  Result.Outcome.Reason = failure;
  return false;
}

}  // namespace

// The tree is built in the body, not in an initializer: compile_failures_ is declared after root_
// and has to exist before Builder adds messages to it.
Runner::Runner(const Preset& ThePreset, const Library& TheLibrary, std::optional<int> ResultLimit) {
  root_ = Builder(TheLibrary, ResultLimit, compile_failures_).Build(ThePreset);
  mode_ = root_->Replaces ? Tester::Mode::Replace : Tester::Mode::Find;
}

// Defined here, where Node is complete, as destroying the unique_ptr to it requires.
Runner::~Runner() = default;

Evaluation Runner::Evaluate(const std::string& Name, bool FindReport) const {
  Evaluation result;
  result.Outcome.Result = Tester::Verdict::NoMatch;
  std::string name = Name;
  if (RunNode(*root_, name, true, FindReport, result)) result.Outcome.Rewritten = name;
  return result;
}

// A failed evaluation is a difference even for a test that expects no match. The find report is
// requested only when the test lists groups, which spares the others a second search.
TestResult CheckTest(const Runner& TheRunner, const Test& TheTest) {
  TestResult result;
  const Evaluation got = TheRunner.Evaluate(TheTest.Name, !TheTest.Groups.empty());
  if (got.Outcome.Result == Tester::Verdict::Failed ||
      (got.Outcome.Result == Tester::Verdict::Matched) != TheTest.Match) {
    result.Differences.push_back(VerdictDifference(TheTest.Match, got.Outcome));
    return result;
  }
  if (!TheTest.Match) return result;
  if (!TheTest.Groups.empty()) CompareGroups(got.Found, got.ReportRows, TheTest, result);
  if (TheTest.NewName && TheRunner.EvaluationMode() == Tester::Mode::Replace &&
      got.Outcome.Rewritten != *TheTest.NewName)
    result.Differences.push_back(
        {"new name", "\"" + *TheTest.NewName + "\"", "\"" + got.Outcome.Rewritten + "\""});
  return result;
}

std::vector<TestResult> CheckTests(const Preset& ThePreset, const Library& TheLibrary) {
  // Sized up front, so that every test has its result even when the runner cannot be built.
  std::vector<TestResult> results(ThePreset.Tests.size());
  std::unique_ptr<Runner> runner;
  try {
    runner = std::make_unique<Runner>(ThePreset, TheLibrary);
  } catch (const Error& e) {
    Tester::Outcome failed;
    failed.Result = Tester::Verdict::Failed;
    failed.Reason = e.Reason();
    for (std::size_t i = 0; i < results.size(); ++i)
      results[i].Differences.push_back(VerdictDifference(ThePreset.Tests[i].Match, failed));
    return results;
  }
  for (std::size_t i = 0; i < results.size(); ++i)
    results[i] = CheckTest(*runner, ThePreset.Tests[i]);
  return results;
}

}  // namespace Presets
