#include "app/NamesWorker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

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

void RunJob(TState& State, TDuzeZavId& Re, const TState::TJob& Job) {
  const TNamesInput& input = Job.Input;
  const std::vector<int> reportRows = input.List.EvaluationMode == Tester::Mode::Find
                                          ? Tester::ReportRowsOf(input.List.Expression)
                                          : std::vector<int>();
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
  const bool completed = Tester::EvaluateList(
      Re, input.List, *input.Names, small,
      [&] {
        if (State.Stale(Job.Generation)) return true;
        State.Searched.fetch_add(1, std::memory_order_relaxed);
        return false;
      },
      [&](std::size_t First, std::vector<Tester::Outcome>&& Outcomes) {
        if (plan) {
          for (std::size_t i = 0; i < Outcomes.size(); ++i)
            if (input.Paths->IsFile(First + i))
              rewrites[First + i] = TNamesWorker::RewriteOf(
                  Outcomes[i], (*input.NamesHeld)[First + i], input.TemplateHeld);
        }
        if (!block) {
          block = std::make_shared<TOutcomeBlock>();
          blockFirst = First;
          blockStart = std::chrono::steady_clock::now();
        }
        for (const Tester::Outcome& outcome : Outcomes) block->Add(outcome, reportRows);
        Outcomes = {};  // freed here, not on the GUI thread
        if (block->Size() >= State.Chunking.MaxNames ||
            std::chrono::steady_clock::now() - blockStart >= State.Chunking.MaxTime)
          handOver();
      });
  if (completed) handOver();
  if (!completed || !plan || State.Stale(Job.Generation)) return;
  TNamesPlan built = TNamesWorker::BuildPlan(input, rewrites);
  built.Generation = Job.Generation;
  std::lock_guard<std::mutex> lock(State.Mutex);
  if (State.Closing || State.Stale(Job.Generation)) return;
  State.Plan = std::move(built);
  Post(State);
}

}  // namespace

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

// The names of Paths as the renamer splits them, each to the row of its path (Rows): seen in the
// paths themselves, no string a name, save those of paths that end with a slash (in Odd).
void SeeNames(const std::vector<std::string>& Paths, const std::vector<std::size_t>& Rows,
              std::deque<std::string>& Odd,
              std::unordered_map<std::string_view, std::size_t>& ByName) {
  ByName.reserve(Paths.size());
  for (std::size_t i = 0; i < Paths.size(); ++i) {
    const std::string& path = Paths[i];
    std::string_view name;
    if (!path.empty() && path.back() != '/') {
      const std::size_t slash = path.rfind('/');
      name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    } else {
      std::string folder;
      Odd.emplace_back();
      Rename::SplitPath(path, folder, Odd.back());
      name = Odd.back();
    }
    ByName.emplace(name, Rows[i]);
  }
}

// The plan of Paths, the files of Rows. A name's rewrite depends on the name alone, so files of
// one name in two folders share it.
Rename::Plan PlanOf(std::vector<std::string>&& Paths, const std::vector<std::size_t>& Rows,
                    const std::vector<Rename::NameRewrite>& Rewrites,
                    const Rename::PlanOptions& Options) {
  std::deque<std::string> odd;
  std::unordered_map<std::string_view, std::size_t> byName;
  SeeNames(Paths, Rows, odd, byName);
  return Rename::BuildPlan(
      std::move(Paths),  // into the entries: a million paths are not held twice
      [&](const std::string& OldName) {
        const auto found = byName.find(OldName);
        return found == byName.end() ? Rename::NameRewrite{} : Rewrites[found->second];
      },
      Options);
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
