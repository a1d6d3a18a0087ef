#pragma once

// Evaluates the Names window's list away from the GUI thread (Tester::EvaluateList), and in
// Replace mode builds the renamer's plan for the names that are files, so that its conflicts are
// the renamer's own.
//
//   TNamesWorker worker([] { /* post "something is ready" to the GUI thread */ });
//   worker.Submit(input);
//   ...  // later, on the GUI thread:
//   for (TNamesChunk& chunk : worker.TakeChunks(budget)) Show(chunk);
//   if (auto plan = worker.TakePlan()) Show(*plan);
//
// Only the newest input counts, as for the tester's own evaluation (app/EvaluationWorker.h): a
// newer Submit makes the older run stop before its next name, so at most one name's search of an
// abandoned run is left running; its chunks are never handed over. Searches run on at most
// MaxEngineThreads detached engine threads with a large stack, each with its own TDuzeZavId.
// Destroying the worker does not wait for them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Renamer/RenamePlan.h"
#include "Tester/NameList.h"

// One run's input: the names, the expression, the mode and the template.
struct TNamesInput {
  // The names as the code page holds them, shared with the window (never changed once shared).
  std::shared_ptr<const std::vector<std::string>> Names;
  // Whether each name came through the code page whole (Tester::NameToAnsi).
  std::shared_ptr<const std::vector<bool>> NamesHeld;
  // The file's path (bytes as the file system holds them) for each name that is a file; empty
  // for a pasted name. Only Replace mode looks at them.
  std::shared_ptr<const std::vector<std::string>> Paths;
  Tester::ListInput List;
  bool TemplateHeld = true;  // the template came through the code page whole
  bool Companions = false;   // companion files follow their video (Rename::PlanOptions)
};

// The outcomes of a chunk of names as the Names window keeps them: of each only what the table
// shows (the verdict, the reason of a failure, the new name, the values of the report's groups,
// the spans of the matches and of their replacements), packed into one string on the engine
// thread. A Tester::Outcome holds several vectors and strings a name; this holds a few bytes.
class TOutcomeBlock {
 public:
  // One outcome, unpacked.
  struct TView {
    Tester::Verdict Result = Tester::Verdict::NoMatch;
    std::string_view Reason;     // Failed: why
    std::string_view Rewritten;  // Replace mode: the new name
    // Find mode, Matched: the value of each line of the report (ReportRows[i]'s line).
    std::vector<std::string_view> Values;
    std::vector<Tester::Span> Matches;
    std::vector<Tester::Span> Replacements;
  };

  // Appends Outcome; ReportRows are the report's rows of its lines (Tester::ReportRowsOf).
  void Add(const Tester::Outcome& Outcome, const std::vector<int>& ReportRows);
  std::size_t Size() const { return results_.size(); }
  Tester::Verdict Result(std::size_t Index) const {
    return static_cast<Tester::Verdict>(results_[Index]);
  }
  std::string_view Rewritten(std::size_t Index) const;
  TView View(std::size_t Index) const;

 private:
  std::string bytes_;
  std::vector<std::uint32_t> starts_;  // where each outcome begins in bytes_
  std::vector<std::uint8_t> results_;
  std::vector<std::string> reasons_;  // each failure's reason once
};

// Outcomes of the names First, First + 1, ... of one run.
struct TNamesChunk {
  std::uint64_t Generation = 0;
  std::size_t First = 0;
  std::shared_ptr<const TOutcomeBlock> Outcomes;
};

// The renamer's plan for the names that are files; Rows[i] is the list index of Plan.Entries[i].
struct TNamesPlan {
  std::uint64_t Generation = 0;
  Rename::Plan Plan;
  std::vector<std::size_t> Rows;
};

class TNamesWorker {
 public:
  // Called on an engine thread, with the worker's lock held: it must only post a message.
  using TNotify = std::function<void()>;

  static constexpr int MaxEngineThreads = 2;

  explicit TNamesWorker(TNotify Notify, Tester::ListChunking Chunking = {});
  ~TNamesWorker();
  TNamesWorker(const TNamesWorker&) = delete;  // owns threads
  TNamesWorker& operator=(const TNamesWorker&) = delete;

  // Queues Input as the newest input and returns its generation (1, 2, ...).
  std::uint64_t Submit(TNamesInput Input);
  // Makes every input stale without asking for a new one (the list was emptied).
  void Abandon();

  // The newest run's chunks that have arrived, oldest first, taken until Budget has passed.
  std::vector<TNamesChunk> TakeChunks(std::chrono::microseconds Budget);
  bool HasChunks() const;
  // The newest run's plan when it has arrived, once.
  std::optional<TNamesPlan> TakePlan();

  // Names whose search has started, over every run so far (for tests and benchmarks): an
  // abandoned run adds at most the one name that was under way.
  std::uint64_t NamesSearched() const;

  // The renamer's rewrite of one name from its outcome (Replace mode): the same verdicts that
  // kelmo-regex-rename gives its rewriter's names.
  static Rename::NameRewrite RewriteOf(const Tester::Outcome& Outcome, bool NameHeld,
                                       bool TemplateHeld);

  // The plan for the names that are files (Input.Paths not empty); Rewrites[i] is the rewrite of
  // name i (RewriteOf). With Input.Companions, the companions of renamed videos follow them:
  // entries after those of the list, which Rows does not cover.
  static TNamesPlan BuildPlan(const TNamesInput& Input,
                              const std::vector<Rename::NameRewrite>& Rewrites);

  struct TState;  // shared with the engine threads

 private:
  std::shared_ptr<TState> state_;
};
