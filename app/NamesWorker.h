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
// Only the newest input counts, as for the tester's own evaluation (both on the queue of
// app/LatestJobQueue.h): a newer Submit makes the older run stop before its next name, so at most
// one name's search of an abandoned run is left running; its chunks are never handed over. Searches
// run on at most MaxEngineThreads detached engine threads with a large stack, each with its own
// TDuzeZavId. Destroying the worker does not wait for them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Renamer/RenamePlan.h"
#include "Tester/NameList.h"
#include "Tester/Presets.h"
#include "app/NameListTypes.h"

// One run's input: the names, the expression, the mode and the template; in Replace mode, the
// preset chosen, whose rules and "then:" give the names instead (Presets::Runner).
struct TNamesInput {
  // The names as the code page holds them, shared with the window (never changed once shared).
  std::shared_ptr<const std::vector<std::string>> Names;
  // Whether each name came through the code page whole (Tester::NameToAnsi).
  std::shared_ptr<const std::vector<bool>> NamesHeld;
  // Where each name's file is (bytes as the file system holds them), and the names themselves;
  // only Replace mode looks at them.
  std::shared_ptr<const TNamePaths> Paths;
  std::shared_ptr<const TNameKeys> Keys;
  Tester::ListInput List;
  bool TemplateHeld = true;  // the template came through the code page whole
  bool Companions = false;   // companion files follow their video (Rename::PlanOptions)
  // The preset chosen, its first rule being List's expression, template and mode, and the library
  // its "then:" lines are read from. Each outcome then tells which rule gave the new name
  // (TOutcomeBlock::Source); a "then:" loop or unknown preset fails every name. In Find mode
  // (given for a preset of several rules) each name reports the groups of the rule that matched
  // it, in the columns of ReportRowsOfRules.
  std::shared_ptr<const Presets::Preset> Preset;
  std::shared_ptr<const Presets::Library> Library;
  // By row, empty for none: the files whose box the user cleared (they keep their names), and
  // those whose box the user checked while they were left out for a conflict (they stay in the
  // run, in conflict or not). Every other file in conflict is left out (see BuildPlan).
  std::shared_ptr<const std::vector<bool>> LeftOut;
  std::shared_ptr<const std::vector<bool>> KeptIn;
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
  // The find report's rows that some rule of ThePreset names, in report order: the columns of
  // a Find-mode run with a preset.
  static std::vector<int> ReportRowsOfRules(const Presets::Preset& ThePreset);

  static Rename::NameRewrite RewriteOf(const Tester::Outcome& Outcome, bool NameHeld,
                                       bool TemplateHeld);

  // The plan for the names that are files (Input.Paths); Rewrites[i] is the rewrite of
  // name i (RewriteOf). With Input.Companions, the companions of renamed videos follow them:
  // entries after those of the list, which Rows does not cover. The files of Input.LeftOut are
  // left out (Rename::PlanOptions::LeaveOut). When files not in Input.KeptIn are in conflict,
  // ForApply is the plan without them, made again until no such file is in conflict: a row in
  // conflict starts unchecked.
  static TNamesPlan BuildPlan(const TNamesInput& Input,
                              const std::vector<Rename::NameRewrite>& Rewrites);

  struct TState;  // shared with the engine threads

 private:
  std::shared_ptr<TState> state_;
};
