/*
 * Runs a preset's tests on engine threads and keeps at most one result for the GUI thread to
 * collect. Submit queues a copy of the preset and library, RunCheck works on it without the lock,
 * then stores the result and notifies under the lock, and TakeResult empties the slot.
 */
#include "app/PresetChecker.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "Tester/PresetRun.h"
#include "app/LatestJobQueue.h"

std::function<void(std::uint64_t)> TPresetChecker::BeforeCheck;
std::function<void(std::uint64_t)> TPresetChecker::BeforeResult;

// A preset to check and the library its "then:" lines are read from.
struct TPresetCheck {
  Presets::Preset Preset;
  Presets::Library Library;
};

struct TPresetChecker::TState : TLatestJobQueue<TPresetChecker::TState, TPresetCheck> {
  TState() : TLatestJobQueue(MaxEngineThreads) {}

  std::atomic<std::uint64_t> Ended{0};
  std::optional<TPresetCheckResult> Result;  // the newest check's result, not yet taken

  void Run(TDuzeZavId& Re, TJob& Job);
  void DropResults() { Result.reset(); }
};

namespace {

using TState = TPresetChecker::TState;

void RunCheck(TState& State, TState::TJob& Job) {
  if (TPresetChecker::BeforeCheck) TPresetChecker::BeforeCheck(Job.Generation);
  TPresetCheckResult result;
  result.Generation = Job.Generation;
  // An exception becomes the Failure text here and Results stays empty, so the check still counts
  // as ended.
  try {
    result.Results = Presets::CheckTests(Job.Input.Preset, Job.Input.Library);
  } catch (const std::exception& Failure) {
    result.Failure = Failure.what();
  }
  if (TPresetChecker::BeforeResult) TPresetChecker::BeforeResult(Job.Generation);
  std::lock_guard<std::mutex> lock(State.Mutex);
  // A stale result is dropped: it never takes the place of a newer one.
  if (!State.Closing && State.Newest.load() == Job.Generation) {
    // If check 1 ends after check 2 was submitted, Newest is 2 and this is skipped, without a
    // notification.
    State.Result = std::move(result);
    if (State.Notify) State.Notify();
  }
  ++State.Ended;
}

}  // namespace

void TPresetChecker::TState::Run(TDuzeZavId& /*Re*/, TJob& Job) {
  RunCheck(*this, Job);
}

TPresetChecker::TPresetChecker(TNotify Notify) : state_(std::make_shared<TState>()) {
  state_->Notify = std::move(Notify);
}

TPresetChecker::~TPresetChecker() {
  // The threads share the state and may outlive the checker; RunCheck tests Closing before it
  // calls Notify.
  state_->Close();
}

std::uint64_t TPresetChecker::Submit(Presets::Preset Preset, Presets::Library Library) {
  return state_->Submit(TPresetCheck{std::move(Preset), std::move(Library)});
}

std::optional<TPresetCheckResult> TPresetChecker::TakeResult() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  // A plain move would leave the optional engaged, and the next call would return an emptied
  // result.
  return std::exchange(state_->Result, std::nullopt);
}

std::uint64_t TPresetChecker::ChecksEnded() const {
  return state_->Ended.load();
}
