#include "app/EvaluationWorker.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "Tester/PresetRun.h"
#include "app/LatestJobQueue.h"

struct TEvaluationWorker::TState : TLatestJobQueue<TEvaluationWorker::TState, TEvaluationInput> {
  TState() : TLatestJobQueue(MaxEngineThreads) {}

  std::condition_variable ResultReady;
  std::optional<TEvaluationResult> Result;  // the newest input's result, not yet taken

  TEvaluationResult Run(TDuzeZavId& TesterRegEx, TJob& Job) {
    TEvaluationResult result = TEvaluationWorker::Evaluate(TesterRegEx, Job.Input);
    result.Generation = Job.Generation;
    return result;
  }
  void Deliver(TEvaluationResult&& Done);
  void DropResults() { Result.reset(); }
};

namespace {

// How the object's message begins when Replace would make the subject longer than the limit.
const char* const TooLongPrefix = "TDuzeZavId.Replace() - Subject would exceed";

// Which rule of Input's preset matches its test string, in words; empty without a preset, or
// for a test string longer than a name.
std::string RuleOfPreset(const TEvaluationInput& Input) {
  if (!Input.Preset || !Input.Library ||
      Input.Subject.size() > static_cast<std::size_t>(Tester::NameCapacity))
    return {};
  try {
    const Presets::Runner runner(*Input.Preset, *Input.Library);
    const Presets::Evaluation result = runner.Evaluate(Input.Subject);
    const std::string preset = Input.Preset->Name + ": ";
    if (result.Rule() < 0) return preset + "no rule matches the test string";
    const Presets::Step& step = result.Steps.front();
    return preset + "rule " + std::to_string(step.Rule + 1) +
           (step.Label.empty() ? std::string() : " (" + step.Label + ")") +
           " matches the test string";
  } catch (const std::exception& Failure) {
    return Input.Preset->Name + ": " + Failure.what();  // a "then:" loop, an unknown preset
  }
}

}  // namespace

// Stores a result when it still answers the newest input; the caller holds the lock.
void TEvaluationWorker::TState::Deliver(TEvaluationResult&& Done) {
  if (Closing || Done.Generation != Newest) return;  // stale: never shown
  Result = std::move(Done);
  ResultReady.notify_all();
  if (Notify) Notify();
}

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
    result.Explained = Explain(Input, outcome);
    // The result memo's line breaks, made here rather than on the GUI thread: the text can be
    // megabytes long.
    if (Input.Mode == Tester::Mode::Replace && outcome.Result != Tester::Verdict::Failed)
      outcome.Rewritten = Tester::NormalizeLineBreaks(outcome.Rewritten);
    result.Rule = RuleOfPreset(Input);
  } catch (...) {
    // Only running out of memory gets here; the outcome is the colour alone.
    result = TEvaluationResult();
    outcome.Result = Tester::Verdict::Failed;
    outcome.Reason = "out of memory";
  }
  return result;
}

TExplanation TEvaluationWorker::Explain(const TEvaluationInput& Input,
                                        const Tester::Outcome& Outcome) {
  TExplanation explained;
  explained.MemoText = Input.Expression;
  const std::string expression = Tester::TrimExpression(Input.Expression);
  // Trimming takes bytes up to the space off both ends: the trimmed text starts where its first
  // byte is in the memo's text.
  while (explained.Leading < Input.Expression.size() &&
         static_cast<unsigned char>(Input.Expression[explained.Leading]) <= 32)
    ++explained.Leading;
  auto parts = std::make_shared<Explain::Tree>(Explain::Parse(expression));
  const TCharacterMap memo(Input.Expression, true);
  explained.Spans.reserve(parts->Parts.size());
  for (const Explain::Part& part : parts->Parts)
    explained.Spans.push_back(
        memo.Of({part.Start + explained.Leading, part.End + explained.Leading}));
  if (Outcome.Result == Tester::Verdict::NoMatch) {
    const TSearchLimits defaults = DuzeZavIdDetail::DefaultSearchLimits();
    explained.Stopped = Explain::WhereItStopped(
        *parts, expression, Input.Subject,
        {defaults.Steps * Input.LimitFactor, defaults.Depth * Input.LimitFactor});
  }
  explained.Parts = std::move(parts);
  return explained;
}

TEvaluationWorker::~TEvaluationWorker() {
  state_->Close();
}

std::uint64_t TEvaluationWorker::Submit(TEvaluationInput Input) {
  return state_->Submit(std::move(Input));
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
  return state_->StackSizes();
}
