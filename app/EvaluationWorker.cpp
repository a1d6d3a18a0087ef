#include "app/EvaluationWorker.h"

#include <pthread.h>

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

struct TThreadStart {
  std::shared_ptr<TState> State;
};

// Stores a result when it still answers the newest input; the caller holds the lock.
void Deliver(TState& State, TEvaluationResult Result) {
  if (State.Closing || Result.Generation != State.Newest) return;  // stale: never shown
  State.Result = std::move(Result);
  State.ResultReady.notify_all();
  if (State.Notify) State.Notify();
}

void* EngineLoop(void* Argument) {
  std::shared_ptr<TState> state = std::move(static_cast<TThreadStart*>(Argument)->State);
  delete static_cast<TThreadStart*>(Argument);

  TDuzeZavId TesterRegEx(nullptr);
  std::unique_lock<std::mutex> lock(state->Mutex);
  for (;;) {
    state->WorkArrived.wait(lock, [&] { return state->Closing || state->Pending.has_value(); });
    if (state->Closing) break;
    TState::TJob job = std::move(*state->Pending);
    state->Pending.reset();
    ++state->Searching;
    lock.unlock();

    TEvaluationResult result{TEvaluationWorker::Evaluate(TesterRegEx, job.Input), job.Generation};

    lock.lock();
    --state->Searching;
    Deliver(*state, std::move(result));
  }
  --state->Threads;
  return nullptr;
}

// Starts one detached engine thread, with the largest stack the system grants; false when even
// the smallest cannot be had.
bool StartEngineThread(const std::shared_ptr<TState>& State) {
  static const std::size_t Sizes[] = {Platform::EngineStackSize, std::size_t{256} << 20,
                                      std::size_t{64} << 20, std::size_t{16} << 20,
                                      std::size_t{4} << 20};
  for (std::size_t size : Sizes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new TThreadStart{State};
    pthread_t thread;
    int rc = pthread_attr_setstacksize(&attr, size);
    if (rc == 0) rc = pthread_create(&thread, &attr, EngineLoop, start);
    pthread_attr_destroy(&attr);
    if (rc == 0) {
      ++State->Threads;
      State->StackSizes.push_back(size);
      return true;
    }
    delete start;
  }
  return false;
}

}  // namespace

TEvaluationWorker::TEvaluationWorker(TNotify Notify) : state_(std::make_shared<TState>()) {
  state_->Notify = std::move(Notify);
}

Tester::Outcome TEvaluationWorker::Evaluate(TDuzeZavId& TesterRegEx,
                                            const TEvaluationInput& Input) {
  try {
    // A Replace whose result the result memo could not hold stops before building it.
    TesterRegEx.SetMaxSubjectLength(static_cast<int>(Tester::MemoCapacity));
    // The engine's object keeps its compiled pattern while the expression stays the same.
    const Tester::PreparedExpression prepared(TesterRegEx, Input.Expression, Input.Mode,
                                              Input.Template);
    Tester::Outcome outcome = prepared.Evaluate(Input.Subject);
    // The result memo's line breaks, made here rather than on the GUI thread: the text can be
    // megabytes long.
    if (Input.Mode == Tester::Mode::Replace && outcome.Result != Tester::Verdict::Failed)
      outcome.Rewritten = Tester::NormalizeLineBreaks(outcome.Rewritten);
    return outcome;
  } catch (...) {
    // Only running out of memory gets here; the outcome is the colour alone.
    Tester::Outcome outcome;
    outcome.Result = Tester::Verdict::Failed;
    return outcome;
  }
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
  TEvaluationResult result{Evaluate(TesterRegEx, job.Input), generation};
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
