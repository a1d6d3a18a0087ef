#pragma once

// Checks the Names window's preset tests away from the GUI thread, so that an expression whose
// searches take long (or give up only at the engine's limits) never freezes the window while it
// is typed.
//
//   TPresetChecker checker([] { /* post "a result is ready" to the GUI thread */ });
//   const std::uint64_t generation = checker.Submit(preset);  // the tester's inputs in it
//   ...  // later, on the GUI thread:
//   if (auto result = checker.TakeResult()) Show(*result);  // result->Generation == generation
//
// Only the newest preset counts, as for the list's evaluation (app/NamesWorker.h): a newer
// Submit makes every older one stale. A stale check that has not started is dropped; one that has
// started runs to its end (a search cannot be interrupted) and its result is dropped, so it never
// takes the place of a newer one. At most MaxEngineThreads checks run at once (the newest and one
// abandoned), on detached engine threads with a large stack; destroying the checker does not
// wait for them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tester/Presets.h"

// The check of one Submit: each test's result in the order of the preset's tests, or Failure
// (the check raised) with no results.
struct TPresetCheckResult {
  std::uint64_t Generation = 0;
  std::vector<Presets::TestResult> Results;
  std::string Failure;
};

class TPresetChecker {
 public:
  // Called on an engine thread, with the checker's lock held: it must only post a message.
  using TNotify = std::function<void()>;

  static constexpr int MaxEngineThreads = 2;

  explicit TPresetChecker(TNotify Notify);
  ~TPresetChecker();
  TPresetChecker(const TPresetChecker&) = delete;  // owns threads
  TPresetChecker& operator=(const TPresetChecker&) = delete;

  // Queues the check of Preset's tests (its expression, template and mode as given, its other
  // rules and "then:" read from Library) as the newest and returns its generation (1, 2, ...).
  std::uint64_t Submit(Presets::Preset Preset, Presets::Library Library = {});
  // The result of the newest check when it has arrived, once.
  std::optional<TPresetCheckResult> TakeResult();
  // Checks that have ended so far, stale ones included (for tests): a result that one of them
  // gave has been posted by then.
  std::uint64_t ChecksEnded() const;

  // Replaceable for tests: called on the engine thread before the check of Generation begins,
  // and once it has ended, before its result is handed over (so that a test sets the order in
  // which results arrive).
  static std::function<void(std::uint64_t Generation)> BeforeCheck;
  static std::function<void(std::uint64_t Generation)> BeforeResult;

  struct TState;  // shared with the engine threads

 private:
  std::shared_ptr<TState> state_;
};
