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
#include <unordered_map>
#include <vector>

#include "Renamer/RenamePlan.h"
#include "Tester/NameList.h"

// The rows' names with their natural-order keys, one after another in one string: each row's
// key, then its name. Shared with the threads that order the table; never changed while shared.
struct TNameKeys {
  struct TSpan {
    std::size_t Start;
    std::uint32_t KeyLength;
    std::uint32_t NameLength;
  };
  std::string Bytes;
  std::vector<TSpan> Spans;

  std::size_t Size() const { return Spans.size(); }
  std::string_view Key(std::size_t Row) const {
    return std::string_view(Bytes).substr(Spans[Row].Start, Spans[Row].KeyLength);
  }
  std::string_view Name(std::size_t Row) const {
    return std::string_view(Bytes).substr(Spans[Row].Start + Spans[Row].KeyLength,
                                          Spans[Row].NameLength);
  }
  // Appends a row: Key empty makes the key of Name here.
  void Append(std::string_view Name, std::string_view Key);
  // Whether row A's name comes before row B's in natural order; names equal in it go by their
  // bytes, then by their place in the list.
  bool Less(std::size_t A, std::size_t B) const;
};

// Where the rows' files are: each row's folder as its path gave it (up to the name, its '/'
// included), each folder once. A row's path is its folder's, then its name; a pasted name has
// none. Shared with the engine threads; never changed while shared.
struct TNamePaths {
  static constexpr std::uint32_t NoFolder = 0xFFFFFFFF;
  std::vector<std::string> Folders;
  std::vector<std::uint32_t> FolderOf;  // of each row; NoFolder for a pasted name
  // Paths that do not end with their row's name, whole.
  std::unordered_map<std::size_t, std::string> Odd;
  std::size_t Files = 0;

  bool IsFile(std::size_t Row) const { return FolderOf[Row] != NoFolder; }
  std::string Path(std::size_t Row, const TNameKeys& Keys) const;
  // Appends a row: a file at Path named Name, or a pasted name (Path empty). Index, when given,
  // finds folders already there.
  void Append(const std::string& Path, std::string_view Name,
              std::unordered_map<std::string, std::uint32_t>* Index = nullptr);
  // A copy holding rows [0, First), then those of Added, then rows [First, End).
  TNamePaths Joined(std::size_t First, const TNamePaths& Added, std::size_t End) const;
};

// One run's input: the names, the expression, the mode and the template.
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
  // Plan.Entries[i].State for each of Rows, made on the engine thread: the GUI thread reads these
  // bytes in a row rather than a million entries.
  std::vector<std::uint8_t> States;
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

  // The plan for the names that are files (Input.Paths); Rewrites[i] is the rewrite of
  // name i (RewriteOf). With Input.Companions, the companions of renamed videos follow them:
  // entries after those of the list, which Rows does not cover.
  static TNamesPlan BuildPlan(const TNamesInput& Input,
                              const std::vector<Rename::NameRewrite>& Rewrites);

  struct TState;  // shared with the engine threads

 private:
  std::shared_ptr<TState> state_;
};
