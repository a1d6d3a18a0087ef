#include "app/PresetChecker.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Stack.h"

std::function<void(std::uint64_t)> TPresetChecker::BeforeCheck;

struct TPresetChecker::TState {
  struct TJob {
    std::uint64_t Generation;
    Presets::Preset Preset;
  };

  TNotify Notify;
  std::mutex Mutex;
  std::condition_variable WorkArrived;
  std::atomic<std::uint64_t> Newest{0};
  std::atomic<std::uint64_t> Ended{0};
  std::optional<TJob> Pending;               // the newest check, not yet started
  std::optional<TPresetCheckResult> Result;  // the newest check's result, not yet taken
  int Threads = 0;                           // engine threads alive
  int Running = 0;                           // of those, the ones running a check
  bool Closing = false;
};

namespace {

using TState = TPresetChecker::TState;

void RunCheck(TState& State, TDuzeZavId& Re, TState::TJob& Job) {
  if (TPresetChecker::BeforeCheck) TPresetChecker::BeforeCheck(Job.Generation);
  TPresetCheckResult result;
  result.Generation = Job.Generation;
  try {
    result.Results = Presets::CheckTests(Re, Job.Preset);
  } catch (const std::exception& Failure) {
    result.Failure = Failure.what();
  }
  std::lock_guard<std::mutex> lock(State.Mutex);
  // A stale result is dropped: it never takes the place of a newer one.
  if (!State.Closing && State.Newest.load() == Job.Generation) {
    State.Result = std::move(result);
    if (State.Notify) State.Notify();
  }
  ++State.Ended;
}

void EngineLoop(const std::shared_ptr<TState>& state) {
  TDuzeZavId re(nullptr);
  std::unique_lock<std::mutex> lock(state->Mutex);
  for (;;) {
    state->WorkArrived.wait(lock, [&] { return state->Closing || state->Pending.has_value(); });
    if (state->Closing) break;
    TState::TJob job = std::move(*state->Pending);
    state->Pending.reset();
    ++state->Running;
    lock.unlock();
    try {
      RunCheck(*state, re, job);
    } catch (...) {
      // Only running out of memory gets here: the check gives no result.
    }
    lock.lock();
    --state->Running;
  }
  --state->Threads;
}

// Starts one detached engine thread with the largest stack the system grants.
bool StartEngineThread(const std::shared_ptr<TState>& State) {
  const std::size_t size = Platform::StartEngineThread([State] { EngineLoop(State); });
  if (size == 0) return false;
  ++State->Threads;
  return true;
}

}  // namespace

TPresetChecker::TPresetChecker(TNotify Notify) : state_(std::make_shared<TState>()) {
  state_->Notify = std::move(Notify);
}

TPresetChecker::~TPresetChecker() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Closing = true;
  state_->Notify = nullptr;
  state_->Newest.fetch_add(1);
  state_->Pending.reset();
  state_->Result.reset();
  state_->WorkArrived.notify_all();
}

std::uint64_t TPresetChecker::Submit(Presets::Preset Preset) {
  std::unique_lock<std::mutex> lock(state_->Mutex);
  const std::uint64_t generation = state_->Newest.fetch_add(1) + 1;
  state_->Result.reset();
  state_->Pending = TState::TJob{generation, std::move(Preset)};
  if (state_->Threads <= state_->Running && state_->Threads < MaxEngineThreads)
    StartEngineThread(state_);
  if (state_->Threads > 0) {
    state_->WorkArrived.notify_one();
    return generation;
  }
  // No engine thread at all: checked here, on the caller's stack.
  TState::TJob job = std::move(*state_->Pending);
  state_->Pending.reset();
  lock.unlock();
  TDuzeZavId re(nullptr);
  RunCheck(*state_, re, job);
  return generation;
}

std::optional<TPresetCheckResult> TPresetChecker::TakeResult() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  return std::exchange(state_->Result, std::nullopt);
}

std::uint64_t TPresetChecker::ChecksEnded() const {
  return state_->Ended.load();
}
