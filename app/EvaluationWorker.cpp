#include "app/EvaluationWorker.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Stack.h"

struct TEvaluationWorker::TState {
  struct TJob {
    std::uint64_t Generation;
    TEvaluationInput Input;
  };

  TNotify Notify;

  std::mutex Mutex;
  std::condition_variable WorkArrived;
  std::condition_variable ResultReady;
  std::uint64_t Newest = 0;                 // generation of the newest input
  std::optional<TJob> Pending;              // the newest input, not yet started
  std::optional<TEvaluationResult> Result;  // the newest input's result, not yet taken
  int Threads = 0;                          // engine threads alive
  int Searching = 0;                        // of those, the ones running a search
  bool Closing = false;
  std::vector<std::size_t> StackSizes;
};

namespace {

using TState = TEvaluationWorker::TState;

// How the object's message begins when Replace would make the subject longer than the limit.
const char* const TooLongPrefix = "TDuzeZavId.Replace() - Subject would exceed";

// Stores a result when it still answers the newest input; the caller holds the lock.
void Deliver(TState& State, TEvaluationResult Result) {
  if (State.Closing || Result.Generation != State.Newest) return;  // stale: never shown
  State.Result = std::move(Result);
  State.ResultReady.notify_all();
  if (State.Notify) State.Notify();
}

void EngineLoop(const std::shared_ptr<TState>& state) {
  TDuzeZavId TesterRegEx(nullptr);
  std::unique_lock<std::mutex> lock(state->Mutex);
  for (;;) {
    state->WorkArrived.wait(lock, [&] { return state->Closing || state->Pending.has_value(); });
    if (state->Closing) break;
    TState::TJob job = std::move(*state->Pending);
    state->Pending.reset();
    ++state->Searching;
    lock.unlock();

    TEvaluationResult result = TEvaluationWorker::Evaluate(TesterRegEx, job.Input);
    result.Generation = job.Generation;

    lock.lock();
    --state->Searching;
    Deliver(*state, std::move(result));
  }
  --state->Threads;
}

// Starts one detached engine thread, with the largest stack the system grants; false when even
// the smallest cannot be had.
bool StartEngineThread(const std::shared_ptr<TState>& State) {
  const std::size_t size = Platform::StartEngineThread([State] { EngineLoop(State); });
  if (size == 0) return false;
  ++State->Threads;
  State->StackSizes.push_back(size);
  return true;
}

}  // namespace

TEvaluationWorker::TEvaluationWorker(TNotify Notify) : state_(std::make_shared<TState>()) {
  state_->Notify = std::move(Notify);
}

TEvaluationResult TEvaluationWorker::Evaluate(TDuzeZavId& TesterRegEx,
                                              const TEvaluationInput& Input) {
  TEvaluationResult result;
  Tester::Outcome& outcome = result.Outcome;
  try {
    // A Replace whose result the result memo could not hold stops before building it.
    TesterRegEx.SetMaxSubjectLength(static_cast<int>(Tester::MemoCapacity));
    // The object lives on from one evaluation to the next: every one sets its limits.
    const TSearchLimits defaults = DuzeZavIdDetail::DefaultSearchLimits();
    TesterRegEx.SetSearchLimits(
        {defaults.Steps * Input.LimitFactor, defaults.Depth * Input.LimitFactor});
    // The engine's object keeps its compiled pattern while the expression stays the same.
    Tester::PreparedExpression prepared(TesterRegEx, Input.Expression, Input.Mode, Input.Template);
    prepared.CollectSpans(true);
    outcome = prepared.Evaluate(Input.Subject);
    if (outcome.Result == Tester::Verdict::Failed && outcome.Reason.rfind(TooLongPrefix, 0) == 0)
      outcome.Reason = ResultTooLargeReason;
    result.Highlights = MapHighlights(outcome, Input.Expression, Input.Subject);
    // The result memo's line breaks, made here rather than on the GUI thread: the text can be
    // megabytes long.
    if (Input.Mode == Tester::Mode::Replace && outcome.Result != Tester::Verdict::Failed)
      outcome.Rewritten = Tester::NormalizeLineBreaks(outcome.Rewritten);
  } catch (...) {
    // Only running out of memory gets here; the outcome is the colour alone.
    result = TEvaluationResult();
    outcome.Result = Tester::Verdict::Failed;
    outcome.Reason = "out of memory";
  }
  return result;
}

TEvaluationWorker::~TEvaluationWorker() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Closing = true;
  state_->Notify = nullptr;
  state_->Pending.reset();
  state_->Result.reset();
  state_->WorkArrived.notify_all();
}

std::uint64_t TEvaluationWorker::Submit(TEvaluationInput Input) {
  std::unique_lock<std::mutex> lock(state_->Mutex);
  const std::uint64_t generation = ++state_->Newest;
  state_->Result.reset();
  state_->Pending = TState::TJob{generation, std::move(Input)};
  const bool threadFree = state_->Threads > state_->Searching;
  if (!threadFree && state_->Threads < MaxEngineThreads) StartEngineThread(state_);
  if (state_->Threads > 0) {
    state_->WorkArrived.notify_one();
    return generation;
  }

  // No engine thread at all: evaluate here, on the caller's stack.
  TState::TJob job = std::move(*state_->Pending);
  state_->Pending.reset();
  lock.unlock();
  TDuzeZavId TesterRegEx(nullptr);
  TEvaluationResult result = Evaluate(TesterRegEx, job.Input);
  result.Generation = generation;
  lock.lock();
  Deliver(*state_, std::move(result));
  return generation;
}

std::optional<TEvaluationResult> TEvaluationWorker::TakeResult() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  std::optional<TEvaluationResult> result = std::move(state_->Result);
  state_->Result.reset();
  return result;
}

std::optional<TEvaluationResult> TEvaluationWorker::WaitResult(std::chrono::milliseconds Timeout) {
  std::unique_lock<std::mutex> lock(state_->Mutex);
  state_->ResultReady.wait_for(lock, Timeout, [&] { return state_->Result.has_value(); });
  std::optional<TEvaluationResult> result = std::move(state_->Result);
  state_->Result.reset();
  return result;
}

std::vector<std::size_t> TEvaluationWorker::EngineStackSizes() const {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  return state_->StackSizes;
}
