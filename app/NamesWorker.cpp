#include "app/NamesWorker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string_view>
#include <utility>

#include "Tester/PresetRun.h"
#include "app/LatestJobQueue.h"

struct TNamesWorker::TState : TLatestJobQueue<TNamesWorker::TState, TNamesInput> {
  TState() : TLatestJobQueue(MaxEngineThreads) {}

  Tester::ListChunking Chunking;
  std::atomic<std::uint64_t> Searched{0};  // names whose search has started
  std::deque<TNamesChunk> Chunks;          // the newest run's chunks, not yet taken
  std::optional<TNamesPlan> Plan;          // the newest run's plan, not yet taken
  bool Posted = false;                     // Notify was called and nothing was taken since

  void Run(TDuzeZavId& Re, const TJob& Job);
  void DropResults() {
    Chunks.clear();
    Plan.reset();
  }
};

namespace {

using TState = TNamesWorker::TState;

// Tells the GUI thread once that something is waiting; the caller holds the lock.
void Post(TState& State) {
  if (State.Posted || !State.Notify) return;
  State.Posted = true;
  State.Notify();
}

// The text that tells which rule of a preset gave a name ("rule 2 (film), then dots-to-spaces"),
// made once for each rule and chain of "then:" that a run meets, not once for each name.
class TSources {
 public:
  std::string_view Of(const Presets::Evaluation& Result) {
    if (Result.Rule() < 0) return {};
    for (const std::pair<std::vector<Presets::Step>, std::string>& known : known_)
      if (Same(known.first, Result.Steps)) return known.second;
    const Presets::Step& first = Result.Steps.front();
    std::string text = "rule " + std::to_string(first.Rule + 1);
    if (!first.Label.empty()) text += " (" + first.Label + ")";
    for (std::size_t i = 1; i < Result.Steps.size(); ++i)
      text += ", then " + Result.Steps[i].Preset;
    known_.emplace_back(Result.Steps, std::move(text));
    return known_.back().second;
  }

 private:
  static bool Same(const std::vector<Presets::Step>& A, const std::vector<Presets::Step>& B) {
    if (A.size() != B.size() || A.front().Rule != B.front().Rule) return false;
    for (std::size_t i = 1; i < A.size(); ++i)
      if (A[i].Preset != B[i].Preset) return false;
    return true;
  }
  std::deque<std::pair<std::vector<Presets::Step>, std::string>> known_;  // never moved
};

// Find mode: the find report of the rule that matched, one line for each of ReportRows (the rows
// of every rule): a row that the rule's expression does not name reads the prefix alone.
Tester::Outcome ReportOfRule(Presets::Evaluation&& Result, const std::vector<int>& ReportRows) {
  Tester::Outcome outcome = std::move(Result.Found);
  if (outcome.Result != Tester::Verdict::Matched) {
    // No rule matched, or one failed: the verdict and reason of the whole preset.
    outcome.Result = Result.Outcome.Result;
    outcome.Reason = std::move(Result.Outcome.Reason);
    outcome.ReportLines.clear();
    return outcome;
  }
  std::vector<std::string> lines;
  lines.reserve(ReportRows.size());
  for (const int row : ReportRows) {
    const auto at = std::find(Result.ReportRows.begin(), Result.ReportRows.end(), row);
    const std::size_t index = static_cast<std::size_t>(at - Result.ReportRows.begin());
    lines.push_back(at != Result.ReportRows.end() && index < outcome.ReportLines.size()
                        ? std::move(outcome.ReportLines[index])
                        : std::string(Tester::ReportRowPrefix(row)));
  }
  outcome.ReportLines = std::move(lines);
  return outcome;
}

// Tester::EvaluateList with the whole preset of Input: each name's outcome is the final name
// after its rules and "then:", and Sources[i] tells which rule gave outcome i of each chunk.
bool EvaluatePreset(const TNamesInput& Input, const std::vector<int>& ReportRows,
                    const Tester::ListChunking& Chunking, const Tester::ListStop& Stop,
                    std::vector<std::string_view>& Sources, const Tester::ListChunk& Chunk) {
  const bool find = Input.List.EvaluationMode == Tester::Mode::Find;
  std::unique_ptr<Presets::Runner> runner;
  std::string failure;
  try {
    runner = std::make_unique<Presets::Runner>(*Input.Preset, *Input.Library);
  } catch (const std::exception& Failure) {
    failure = Failure.what();  // a "then:" loop or an unknown preset: every name fails with it
  }
  TSources sources;
  const std::vector<std::string>& names = *Input.Names;
  std::vector<Tester::Outcome> outcomes;
  std::size_t first = 0;
  auto chunkStart = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Stop()) return false;
    if (outcomes.empty()) {
      first = i;
      chunkStart = std::chrono::steady_clock::now();
      Sources.clear();
    }
    if (runner) {
      Presets::Evaluation result = runner->Evaluate(names[i], find);
      Sources.push_back(sources.Of(result));
      outcomes.push_back(find ? ReportOfRule(std::move(result), ReportRows)
                              : std::move(result.Outcome));
      // Replace mode's table shows the replacements, not the matches.
      if (!find) std::vector<Tester::Span>().swap(outcomes.back().Matches);
    } else {
      Sources.emplace_back();
      outcomes.emplace_back().Result = Tester::Verdict::Failed;
      outcomes.back().Reason = failure;
    }
    if (outcomes.size() >= Chunking.MaxNames ||
        std::chrono::steady_clock::now() - chunkStart >= Chunking.MaxTime) {
      Chunk(first, std::move(outcomes));
      outcomes = std::vector<Tester::Outcome>();
    }
  }
  if (!outcomes.empty()) Chunk(first, std::move(outcomes));
  return true;
}

// Builds the plan of a run that went to its end and hands it over, unless a newer input came.
void HandOverPlan(TState& State, const TState::TJob& Job,
                  const std::vector<Rename::NameRewrite>& Rewrites) {
  TNamesPlan built = TNamesWorker::BuildPlan(Job.Input, Rewrites);
  built.Generation = Job.Generation;
  std::lock_guard<std::mutex> lock(State.Mutex);
  if (State.Closing || State.Stale(Job.Generation)) return;
  State.Plan = std::move(built);
  Post(State);
}

void RunJob(TState& State, TDuzeZavId& Re, const TState::TJob& Job) {
  const TNamesInput& input = Job.Input;
  const std::vector<int> reportRows =
      input.List.EvaluationMode != Tester::Mode::Find ? std::vector<int>()
      : input.Preset ? TNamesWorker::ReportRowsOfRules(*input.Preset)
                     : Tester::ReportRowsOf(input.List.Expression);
  const bool plan =
      input.List.EvaluationMode == Tester::Mode::Replace && input.Paths && input.Paths->Files != 0;
  std::vector<Rename::NameRewrite> rewrites;
  if (plan) rewrites.resize(input.Names->size());
  // The names are searched in small chunks, whose outcomes are packed and freed while they are
  // still in the processor's cache; the packed outcomes are handed over in blocks of the size
  // and age that Chunking asks for.
  Tester::ListChunking small = State.Chunking;
  small.MaxNames = std::min<std::size_t>(small.MaxNames, 64);
  std::shared_ptr<TOutcomeBlock> block;
  std::size_t blockFirst = 0;
  auto blockStart = std::chrono::steady_clock::now();
  const auto handOver = [&] {
    if (!block) return;
    std::lock_guard<std::mutex> lock(State.Mutex);
    if (!State.Closing && !State.Stale(Job.Generation)) {
      State.Chunks.push_back(TNamesChunk{Job.Generation, blockFirst, std::move(block)});
      Post(State);
    }
    block.reset();
  };
  const auto stop = [&] {
    if (State.Stale(Job.Generation)) return true;
    State.Searched.fetch_add(1, std::memory_order_relaxed);
    return false;
  };
  const bool byPreset = input.Preset && input.Library;
  std::vector<std::string_view> sources;  // byPreset: the source of each outcome of a chunk
  const auto take = [&](std::size_t First, std::vector<Tester::Outcome>&& Outcomes) {
    if (plan) {
      for (std::size_t i = 0; i < Outcomes.size(); ++i)
        if (input.Paths->IsFile(First + i))
          rewrites[First + i] = TNamesWorker::RewriteOf(Outcomes[i], (*input.NamesHeld)[First + i],
                                                        input.TemplateHeld);
    }
    if (!block) {
      block = std::make_shared<TOutcomeBlock>();
      blockFirst = First;
      blockStart = std::chrono::steady_clock::now();
    }
    for (std::size_t i = 0; i < Outcomes.size(); ++i)
      block->Add(Outcomes[i], reportRows, i < sources.size() ? sources[i] : std::string_view());
    Outcomes = {};  // freed here, not on the GUI thread
    if (block->Size() >= State.Chunking.MaxNames ||
        std::chrono::steady_clock::now() - blockStart >= State.Chunking.MaxTime)
      handOver();
  };
  const bool completed =
      byPreset ? EvaluatePreset(input, reportRows, small, stop, sources, take)
               : Tester::EvaluateList(Re, input.List, *input.Names, small, stop, take);
  if (completed) handOver();
  if (completed && plan && !State.Stale(Job.Generation)) HandOverPlan(State, Job, rewrites);
}

}  // namespace

std::vector<int> TNamesWorker::ReportRowsOfRules(const Presets::Preset& ThePreset) {
  std::vector<int> rows;
  for (const Presets::Rule& rule : Presets::RulesOf(ThePreset))
    for (const int row : Tester::ReportRowsOf(rule.Expression))
      if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TNamesWorker::TState::Run(TDuzeZavId& Re, const TJob& Job) {
  RunJob(*this, Re, Job);
}

TNamesWorker::TNamesWorker(TNotify Notify, Tester::ListChunking Chunking)
    : state_(std::make_shared<TState>()) {
  state_->Notify = std::move(Notify);
  state_->Chunking = Chunking;
}

TNamesWorker::~TNamesWorker() {
  state_->Close();  // a run under way stops before its next name
}

std::uint64_t TNamesWorker::Submit(TNamesInput Input) {
  return state_->Submit(std::move(Input));
}

void TNamesWorker::Abandon() {
  state_->Abandon();
}

std::vector<TNamesChunk> TNamesWorker::TakeChunks(std::chrono::microseconds Budget) {
  const auto deadline = std::chrono::steady_clock::now() + Budget;
  std::vector<TNamesChunk> taken;
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Posted = false;
  while (!state_->Chunks.empty()) {
    taken.push_back(std::move(state_->Chunks.front()));
    state_->Chunks.pop_front();
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  return taken;
}

std::uint64_t TNamesWorker::NamesSearched() const {
  return state_->Searched.load();
}

bool TNamesWorker::HasChunks() const {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  return !state_->Chunks.empty();
}

std::optional<TNamesPlan> TNamesWorker::TakePlan() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Posted = false;
  std::optional<TNamesPlan> plan = std::move(state_->Plan);
  state_->Plan.reset();
  return plan;
}

Rename::NameRewrite TNamesWorker::RewriteOf(const Tester::Outcome& Outcome, bool NameHeld,
                                            bool TemplateHeld) {
  Rename::NameRewrite rewrite;
  switch (Outcome.Result) {
    case Tester::Verdict::Failed:
      rewrite.Result = Rename::NameRewrite::Failed;
      rewrite.Reason = Outcome.Reason;
      return rewrite;
    case Tester::Verdict::NoMatch:
      return rewrite;  // Unchanged
    case Tester::Verdict::Matched:
      break;
  }
  const bool newNameHeld = Tester::NameFromAnsi(Outcome.Rewritten, rewrite.NewName);
  rewrite.Reason =
      Tester::LostCharacters(NameHeld, TemplateHeld, newNameHeld,
                             "the new name holds characters that cannot be written back");
  rewrite.Result =
      rewrite.Reason.empty() ? Rename::NameRewrite::Renamed : Rename::NameRewrite::LostCharacters;
  return rewrite;
}

namespace {

// The plan of Paths, the files of Rows: path i is rewritten as row Rows[i] was, found by its
// number rather than by its name, so that no table of a million names is made.
Rename::Plan PlanOf(std::vector<std::string>&& Paths, const std::vector<std::size_t>& Rows,
                    const std::vector<Rename::NameRewrite>& Rewrites, Rename::PlanOptions Options) {
  Options.RewriteEach = [&](std::size_t Path, const std::string&) {
    return Path < Rows.size() ? Rewrites[Rows[Path]] : Rename::NameRewrite{};
  };
  return Rename::BuildPlan(
      std::move(Paths),  // into the entries: a million paths are not held twice
      [](const std::string&) { return Rename::NameRewrite{}; }, Options);
}

// Whether the row's bit is set in Bits (by row; null for none).
bool RowMarked(const std::shared_ptr<const std::vector<bool>>& Bits, std::size_t Row) {
  return Bits && Row < Bits->size() && (*Bits)[Row];
}

// Leaves out (Options.LeaveOut) each file of Plan in conflict that the user did not keep in;
// whether there was any.
bool LeaveOutConflicts(const TNamesInput& Input, const std::vector<std::size_t>& Rows,
                       const Rename::Plan& Plan, Rename::PlanOptions& Options) {
  bool any = false;
  for (std::size_t i = 0; i < Rows.size() && i < Plan.Entries.size(); ++i) {
    if (Plan.Entries[i].State != Rename::PlanEntry::Conflict || RowMarked(Input.KeptIn, Rows[i]))
      continue;
    Options.LeaveOut.resize(Rows.size());
    Options.LeaveOut[i] = any = true;
  }
  return any;
}

void FillStates(TNamesPlan& Result) {
  Result.States.reserve(Result.Rows.size());
  for (std::size_t i = 0; i < Result.Rows.size() && i < Result.Plan.Entries.size(); ++i)
    Result.States.push_back(static_cast<std::uint8_t>(Result.Plan.Entries[i].State));
}

}  // namespace

TNamesPlan TNamesWorker::BuildPlan(const TNamesInput& Input,
                                   const std::vector<Rename::NameRewrite>& Rewrites) {
  TNamesPlan result;
  std::vector<std::string> paths;
  paths.reserve(Input.Paths->Files);  // never grown below: the names seen in it stay in place
  result.Rows.reserve(Input.Paths->Files);
  Rename::PlanOptions options;
  options.Companions = Input.Companions;
  for (std::size_t row = 0; row < Input.Paths->FolderOf.size(); ++row) {
    if (!Input.Paths->IsFile(row)) continue;
    paths.push_back(Input.Paths->Path(row, *Input.Keys));
    result.Rows.push_back(row);
    if (!RowMarked(Input.LeftOut, row)) continue;
    options.LeaveOut.resize(Input.Paths->Files);
    options.LeaveOut[result.Rows.size() - 1] = true;
  }
  result.Plan = PlanOf(std::move(paths), result.Rows, Rewrites, options);
  FillStates(result);
  if (!LeaveOutConflicts(Input, result.Rows, result.Plan, options)) return result;
  // What Apply carries out: the plan made again without the files in conflict, and again while
  // that puts others in conflict (what was chained to them is judged against the names they keep).
  auto applied = std::make_shared<TNamesPlan>();
  applied->Rows = result.Rows;
  do {
    std::vector<std::string> again;
    again.reserve(result.Rows.size());
    for (std::size_t i = 0; i < result.Rows.size(); ++i)
      again.push_back(result.Plan.Entries[i].Path);
    applied->Plan = PlanOf(std::move(again), result.Rows, Rewrites, options);
  } while (LeaveOutConflicts(Input, result.Rows, applied->Plan, options));
  FillStates(*applied);
  result.ForApply = std::move(applied);
  return result;
}
