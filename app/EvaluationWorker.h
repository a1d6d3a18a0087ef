#pragma once

// Runs the window's evaluations away from the GUI thread, so that a long search never freezes the
// window.
//
//   TEvaluationWorker worker([] { /* post "a result is ready" to the GUI thread */ });
//   const std::uint64_t generation = worker.Submit(input);
//   ...  // later, on the GUI thread:
//   if (auto result = worker.TakeResult()) Paint(*result);
//
// Searches run on long-lived engine threads with a large stack (Platform::EngineStackSize, or
// a smaller one when the system cannot give that much). Each engine thread owns one
// TDuzeZavId, used by one evaluation at a time and never shared, so a compiled pattern is kept
// from one evaluation to the next on the same thread.
//
// Only the newest input counts. Submit() makes every earlier input stale: a stale input that has
// not started is dropped, and a stale search that has started runs to its end (the engine cannot
// be interrupted) and its result is discarded. Bounds: at most MaxEngineThreads searches run at
// once (the newest and at most one abandoned one), and at most one input waits, so CPU, memory
// and threads stay bounded however fast the user types.
//
// Destroying the worker does not wait for a running search: the engine threads are detached,
// drop whatever they compute from then on, and end on their own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tester/Evaluation.h"
#include "Tester/ExpressionParts.h"
#include "Tester/Presets.h"
#include "app/MatchHighlights.h"

class TDuzeZavId;

// What one evaluation reads: a snapshot of the window's inputs, as 8-bit text.
struct TEvaluationInput {
  std::string Expression;  // the expression memo's whole text, untrimmed
  std::string Subject;     // the test string
  Tester::Mode Mode = Tester::Mode::Find;
  std::string Template;  // the replacement template, up to its first zero byte
  // The engine's limits for this evaluation's searches, as a multiple of its defaults; 1 for
  // every ordinary evaluation.
  unsigned LimitFactor = 1;
  // A preset of several rules chosen last, its first rule being the expression above, and the
  // library its "then:" lines are read from: the result then tells which of its rules matches
  // a test string as long as a name at most (TEvaluationResult::Rule).
  std::shared_ptr<const Presets::Preset> Preset = nullptr;
  std::shared_ptr<const Presets::Library> Library = nullptr;
};

// The expression of one evaluation in parts (Explain::Parse), as PCRE reads it: the memo's text
// trimmed. Made on the engine thread with the evaluation, so that the Explain window only shows it.
struct TExplanation {
  std::string MemoText;                        // the expression memo's text that was evaluated
  std::size_t Leading = 0;                     // the bytes that trimming took off its start
  std::shared_ptr<const Explain::Tree> Parts;  // of the trimmed text; null before any evaluation
  // Each part's characters in the memo, by part (TCharacterMap of MemoText).
  std::vector<TCharSpan> Spans;
  // Where the expression stopped in the test string, when it matched nothing there.
  Explain::Stop Stopped;
};

// What one evaluation gives: the shared evaluation's outcome, where the window marks it, the
// expression in parts, and which input it answers.
struct TEvaluationResult {
  Tester::Outcome Outcome;
  THighlights Highlights;
  TExplanation Explained;
  std::uint64_t Generation = 0;  // the Submit() that asked for it
  // With a preset of several rules: which rule matches the test string ("episodes: rule 3
  // (1x02) matches the test string"); empty without one.
  std::string Rule;
};

// The reason shown when the rewritten text does not fit into the result memo.
inline const char* const ResultTooLargeReason = "the result is larger than the result box holds";

class TEvaluationWorker {
 public:
  // Called on an engine thread (with the worker's lock held: it must only post a message) when
  // the result of the newest input is ready.
  using TNotify = std::function<void()>;

  // At most this many searches at once: the newest and one abandoned.
  static constexpr int MaxEngineThreads = 2;

  explicit TEvaluationWorker(TNotify Notify);
  ~TEvaluationWorker();
  TEvaluationWorker(const TEvaluationWorker&) = delete;  // owns threads
  TEvaluationWorker& operator=(const TEvaluationWorker&) = delete;

  // Queues Input as the newest input, replacing a queued older one, and returns its generation
  // (1, 2, ...). When no engine thread can be created at all, evaluates at once on the caller's
  // thread (the result is then ready and Notify has been called).
  std::uint64_t Submit(TEvaluationInput Input);

  // The result of the newest input when it is ready, once; nothing otherwise.
  std::optional<TEvaluationResult> TakeResult();
  // As TakeResult, waiting up to Timeout for the result to be ready.
  std::optional<TEvaluationResult> WaitResult(std::chrono::milliseconds Timeout);

  // One evaluation as an engine thread runs it: the shared evaluation of Input with TesterRegEx,
  // with the spans of the matches, its searches limited by Input.LimitFactor, and its Replace
  // stopping where the result memo's capacity ends (ResultTooLargeReason); a rewritten text
  // comes with its line breaks made CR LF, as the result memo holds them. Raises nothing.
  static TEvaluationResult Evaluate(TDuzeZavId& TesterRegEx, const TEvaluationInput& Input);
  // The parts of Input's expression, and where it stopped in Input's test string when Outcome is
  // no match: a search with Input's limits, as the evaluation's own. Raises only for memory.
  static TExplanation Explain(const TEvaluationInput& Input, const Tester::Outcome& Outcome);

  // The stack sizes of the engine threads created so far (for tests and benchmarks).
  std::vector<std::size_t> EngineStackSizes() const;

  struct TState;  // shared with the engine threads

 private:
  std::shared_ptr<TState> state_;
};
