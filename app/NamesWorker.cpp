#include "app/NamesWorker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Stack.h"

struct TNamesWorker::TState {
  struct TJob {
    std::uint64_t Generation;
    TNamesInput Input;
  };

  TNotify Notify;
  Tester::ListChunking Chunking;

  std::mutex Mutex;
  std::condition_variable WorkArrived;
  // The newest generation; read without the lock before every name.
  std::atomic<std::uint64_t> Newest{0};
  std::atomic<std::uint64_t> Searched{0};  // names whose search has started
  std::optional<TJob> Pending;             // the newest input, not yet started
  std::deque<TNamesChunk> Chunks;          // the newest run's chunks, not yet taken
  std::optional<TNamesPlan> Plan;          // the newest run's plan, not yet taken
  bool Posted = false;                     // Notify was called and nothing was taken since
  int Threads = 0;                         // engine threads alive
  int Running = 0;                         // of those, the ones running a job
  bool Closing = false;
};

namespace {

using TState = TNamesWorker::TState;

// Tells the GUI thread once that something is waiting; the caller holds the lock.
void Post(TState& State) {
  if (State.Posted || !State.Notify) return;
  State.Posted = true;
  State.Notify();
}

bool Stale(const TState& State, std::uint64_t Generation) {
  return State.Newest.load(std::memory_order_relaxed) != Generation;
}

void PutNumber(std::string& Bytes, std::size_t Value) {
  while (Value >= 0x80) {
    Bytes += static_cast<char>((Value & 0x7F) | 0x80);
    Value >>= 7;
  }
  Bytes += static_cast<char>(Value);
}

std::size_t GetNumber(std::string_view Bytes, std::size_t& At) {
  std::size_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(Bytes[At++]);
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

void PutText(std::string& Bytes, std::string_view Text) {
  PutNumber(Bytes, Text.size());
  Bytes += Text;
}

std::string_view GetText(std::string_view Bytes, std::size_t& At) {
  const std::size_t length = GetNumber(Bytes, At);
  const std::string_view text = Bytes.substr(At, length);
  At += length;
  return text;
}

void PutSpans(std::string& Bytes, const std::vector<Tester::Span>& Spans) {
  PutNumber(Bytes, Spans.size());
  for (const Tester::Span& span : Spans) {
    PutNumber(Bytes, span.Start);
    PutNumber(Bytes, span.End - span.Start);
  }
}

std::vector<Tester::Span> GetSpans(std::string_view Bytes, std::size_t& At) {
  std::vector<Tester::Span> spans(GetNumber(Bytes, At));
  for (Tester::Span& span : spans) {
    span.Start = GetNumber(Bytes, At);
    span.End = span.Start + GetNumber(Bytes, At);
  }
  return spans;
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
    if (!State.Closing && !Stale(State, Job.Generation)) {
      State.Chunks.push_back(TNamesChunk{Job.Generation, blockFirst, std::move(block)});
      Post(State);
    }
    block.reset();
  };
  const bool completed = Tester::EvaluateList(
      Re, input.List, *input.Names, small,
      [&] {
        if (Stale(State, Job.Generation)) return true;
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
  if (!completed || !plan || Stale(State, Job.Generation)) return;
  TNamesPlan built = TNamesWorker::BuildPlan(input, rewrites);
  built.Generation = Job.Generation;
  std::lock_guard<std::mutex> lock(State.Mutex);
  if (State.Closing || Stale(State, Job.Generation)) return;
  State.Plan = std::move(built);
  Post(State);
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
      RunJob(*state, re, job);
    } catch (...) {
      // Only running out of memory gets here: the run ends without its remaining rows.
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

void TOutcomeBlock::Add(const Tester::Outcome& Outcome, const std::vector<int>& ReportRows) {
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  results_.push_back(static_cast<std::uint8_t>(Outcome.Result));
  // The reason: 0 for none, else its place among the block's reasons plus one.
  std::size_t reason = 0;
  if (!Outcome.Reason.empty()) {
    if (reasons_.empty() || reasons_.back() != Outcome.Reason) reasons_.push_back(Outcome.Reason);
    reason = reasons_.size();
  }
  PutNumber(bytes_, reason);
  PutText(bytes_, Outcome.Rewritten);
  const std::size_t values = std::min(Outcome.ReportLines.size(), ReportRows.size());
  PutNumber(bytes_, values);
  for (std::size_t i = 0; i < values; ++i)
    PutText(bytes_, Tester::ReportLineValue(Outcome.ReportLines[i], ReportRows[i]));
  PutSpans(bytes_, Outcome.Matches);
  PutSpans(bytes_, Outcome.Replacements);
}

std::string_view TOutcomeBlock::Rewritten(std::size_t Index) const {
  std::size_t at = starts_[Index];
  GetNumber(bytes_, at);
  return GetText(bytes_, at);
}

TOutcomeBlock::TView TOutcomeBlock::View(std::size_t Index) const {
  TView view;
  view.Result = Result(Index);
  std::size_t at = starts_[Index];
  const std::size_t reason = GetNumber(bytes_, at);
  if (reason != 0) view.Reason = reasons_[reason - 1];
  view.Rewritten = GetText(bytes_, at);
  view.Values.resize(GetNumber(bytes_, at));
  for (std::string_view& value : view.Values) value = GetText(bytes_, at);
  view.Matches = GetSpans(bytes_, at);
  view.Replacements = GetSpans(bytes_, at);
  return view;
}

std::string TNamePaths::Path(std::size_t Row, const TNameKeys& Keys) const {
  if (!IsFile(Row)) return std::string();
  if (!Odd.empty())
    if (const auto odd = Odd.find(Row); odd != Odd.end()) return odd->second;
  std::string path = Folders[FolderOf[Row]];
  path += Keys.Name(Row);
  return path;
}

void TNamePaths::Append(const std::string& Path, std::string_view Name,
                        std::unordered_map<std::string, std::uint32_t>* Index) {
  if (Path.empty()) {
    FolderOf.push_back(NoFolder);
    return;
  }
  ++Files;
  std::string_view folder(Path);
  const bool ends =
      folder.size() >= Name.size() && folder.substr(folder.size() - Name.size()) == Name &&
      (folder.size() == Name.size() || folder[folder.size() - Name.size() - 1] == '/');
  if (ends)
    folder.remove_suffix(Name.size());
  else
    Odd.emplace(FolderOf.size(), Path);
  // Names of one folder come one after another: the last folder first.
  if (!Folders.empty() && Folders.back() == folder) {
    FolderOf.push_back(static_cast<std::uint32_t>(Folders.size() - 1));
    return;
  }
  if (Index != nullptr) {
    const auto [found, added] =
        Index->emplace(std::string(folder), static_cast<std::uint32_t>(Folders.size()));
    if (added) Folders.emplace_back(folder);
    FolderOf.push_back(found->second);
    return;
  }
  FolderOf.push_back(static_cast<std::uint32_t>(Folders.size()));
  Folders.emplace_back(folder);
}

TNamePaths TNamePaths::Joined(std::size_t First, const TNamePaths& Added, std::size_t End) const {
  TNamePaths joined;
  joined.Folders = Folders;
  joined.Folders.insert(joined.Folders.end(), Added.Folders.begin(), Added.Folders.end());
  const auto shift = static_cast<std::uint32_t>(Folders.size());
  joined.FolderOf.reserve(End + Added.FolderOf.size());
  joined.FolderOf.assign(FolderOf.begin(), FolderOf.begin() + static_cast<std::ptrdiff_t>(First));
  for (std::uint32_t folder : Added.FolderOf)
    joined.FolderOf.push_back(folder == NoFolder ? NoFolder : folder + shift);
  joined.FolderOf.insert(joined.FolderOf.end(),
                         FolderOf.begin() + static_cast<std::ptrdiff_t>(First),
                         FolderOf.begin() + static_cast<std::ptrdiff_t>(End));
  for (const auto& [row, path] : Odd) {
    if (row < First)
      joined.Odd.emplace(row, path);
    else if (row < End)
      joined.Odd.emplace(row + Added.FolderOf.size(), path);
  }
  for (const auto& [row, path] : Added.Odd) joined.Odd.emplace(First + row, path);
  for (std::uint32_t folder : joined.FolderOf) joined.Files += folder == NoFolder ? 0 : 1;
  return joined;
}

TNamesWorker::TNamesWorker(TNotify Notify, Tester::ListChunking Chunking)
    : state_(std::make_shared<TState>()) {
  state_->Notify = std::move(Notify);
  state_->Chunking = Chunking;
}

TNamesWorker::~TNamesWorker() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Closing = true;
  state_->Notify = nullptr;
  state_->Newest.fetch_add(1);  // a run under way stops before its next name
  state_->Pending.reset();
  state_->Chunks.clear();
  state_->Plan.reset();
  state_->WorkArrived.notify_all();
}

std::uint64_t TNamesWorker::Submit(TNamesInput Input) {
  std::unique_lock<std::mutex> lock(state_->Mutex);
  const std::uint64_t generation = state_->Newest.fetch_add(1) + 1;
  state_->Chunks.clear();
  state_->Plan.reset();
  state_->Pending = TState::TJob{generation, std::move(Input)};
  if (state_->Threads <= state_->Running && state_->Threads < MaxEngineThreads)
    StartEngineThread(state_);
  if (state_->Threads > 0) {
    state_->WorkArrived.notify_one();
    return generation;
  }
  // No engine thread at all: evaluate here, on the caller's stack.
  TState::TJob job = std::move(*state_->Pending);
  state_->Pending.reset();
  lock.unlock();
  TDuzeZavId re(nullptr);
  RunJob(*state_, re, job);
  return generation;
}

void TNamesWorker::Abandon() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Newest.fetch_add(1);
  state_->Pending.reset();
  state_->Chunks.clear();
  state_->Plan.reset();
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
  if (!NameHeld)
    rewrite.Reason = "the name holds characters that the code page cannot hold";
  else if (!TemplateHeld)
    rewrite.Reason = "the template holds characters that the code page cannot hold";
  else if (!newNameHeld)
    rewrite.Reason = "the new name holds characters that cannot be written back";
  rewrite.Result =
      rewrite.Reason.empty() ? Rename::NameRewrite::Renamed : Rename::NameRewrite::LostCharacters;
  return rewrite;
}

TNamesPlan TNamesWorker::BuildPlan(const TNamesInput& Input,
                                   const std::vector<Rename::NameRewrite>& Rewrites) {
  TNamesPlan result;
  std::vector<std::string> paths;
  paths.reserve(Input.Paths->Files);  // never grown below: the names seen in it stay in place
  result.Rows.reserve(Input.Paths->Files);
  for (std::size_t row = 0; row < Input.Paths->FolderOf.size(); ++row) {
    if (!Input.Paths->IsFile(row)) continue;
    paths.push_back(Input.Paths->Path(row, *Input.Keys));
    result.Rows.push_back(row);
  }
  // A name's rewrite depends on the name alone, so files of one name in two folders share it.
  // The names are seen in the paths themselves: no string a name.
  std::deque<std::string> odd;  // names of paths that end with a slash, as the renamer splits them
  std::unordered_map<std::string_view, std::size_t> byName;
  byName.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    std::string_view name;
    if (!path.empty() && path.back() != '/') {
      const std::size_t slash = path.rfind('/');
      name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    } else {
      std::string folder;
      odd.emplace_back();
      Rename::SplitPath(path, folder, odd.back());
      name = odd.back();
    }
    byName.emplace(name, result.Rows[i]);
  }
  Rename::PlanOptions options;
  options.Companions = Input.Companions;
  result.Plan = Rename::BuildPlan(
      std::move(paths),  // into the entries: a million paths are not held twice
      [&](const std::string& OldName) {
        const auto found = byName.find(OldName);
        return found == byName.end() ? Rename::NameRewrite{} : Rewrites[found->second];
      },
      options);
  result.States.reserve(result.Rows.size());
  for (std::size_t i = 0; i < result.Rows.size() && i < result.Plan.Entries.size(); ++i)
    result.States.push_back(static_cast<std::uint8_t>(result.Plan.Entries[i].State));
  return result;
}
