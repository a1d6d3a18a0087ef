/*
 * Turns each input line into one record, either tab-separated text or a JSON object. Evaluate()
 * converts the line to the code page, gets its outcome from a prepared expression or from a whole
 * preset, counts it and passes it to AppendRecord(), which writes opening, body, an optional "why"
 * and the end in that order. The converted line stays in ansi_ until the record is finished,
 * because the "why" field reads it again. Each constructor sets either prepared_ or preset_, and
 * the other stays null.
 */
#include "tools/batch/BatchRun.h"

#include <charconv>
#include <utility>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Tester/Evaluation.h"
#include "Tester/PresetRun.h"
#include "tools/batch/Explaining.h"

namespace Batch {

// prepared_ points into this object's own own_, which is declared first and so is built first. A
// copy would point into the original, which is why copying is deleted.
LineEvaluator::LineEvaluator(TDuzeZavId& Re, std::string_view Expression, Tester::Mode Mode,
                             std::string_view Template, OutputFormat Format,
                             CommandLine::LocaleCharset& Charset)
    : own_(std::in_place, Re, Expression, Mode, Template),
      prepared_(&*own_),
      mode_(Mode),
      format_(Format),
      charset_(Charset) {}

LineEvaluator::LineEvaluator(const Tester::PreparedExpression& Expression, OutputFormat Format,
                             CommandLine::LocaleCharset& Charset)
    : prepared_(&Expression),
      mode_(Expression.EvaluationMode()),
      format_(Format),
      charset_(Charset) {}

// With FindReport the mode is Find whatever the preset's own mode is, so that AppendRecord()
// prints report lines and not a rewritten text.
LineEvaluator::LineEvaluator(const Presets::Runner& ThePreset, bool FindReport, OutputFormat Format,
                             CommandLine::LocaleCharset& Charset)
    : preset_(&ThePreset),
      findReport_(FindReport),
      mode_(FindReport ? Tester::Mode::Find : ThePreset.EvaluationMode()),
      format_(Format),
      charset_(Charset) {}

Tester::Outcome LineEvaluator::Outcome(const std::string& Ansi) const {
  if (preset_ == nullptr) return prepared_->Evaluate(Ansi);
  Presets::Evaluation evaluation = preset_->Evaluate(Ansi, findReport_);
  // The find report is the rule's that matched; a failure is the whole preset's.
  if (findReport_ && evaluation.Outcome.Result == Tester::Verdict::Matched)
    return std::move(evaluation.Found);
  // A member of a local object is not moved by a plain return, so std::move saves a copy of the
  // strings.
  return std::move(evaluation.Outcome);
}

void LineEvaluator::BeginRecord(std::uint64_t LineNumber, const char* Status, bool Lost,
                                std::string& Out) {
  // The largest 64-bit number has 20 digits, so 24 characters suffice and to_chars cannot run out
  // of room. It writes no closing NUL, hence the appends by range.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, LineNumber).ptr;
  if (format_ == OutputFormat::Json) {
    Out += "{\"line\":";
    Out.append(digits, end);
    Out += ",\"status\":\"";
    Out += Status;
    Out += '"';
    if (Lost) Out += ",\"lost\":true";
  } else {
    Out.append(digits, end);
    Out += '\t';
    Out += Status;
    if (Lost) Out += "-lost";
  }
}

void LineEvaluator::Evaluate(std::uint64_t LineNumber, std::string_view Line, std::string& Out) {
  ++counts_.Lines;
  const bool lost = !charset_.ToAnsi(Line, ansi_);
  if (lost) ++counts_.Lost;
  const Tester::Outcome outcome = Outcome(ansi_);
  // Each outcome raises one of these three counters, so together they add up to Lines. Lost is
  // counted on top of them.
  switch (outcome.Result) {
    case Tester::Verdict::Matched:
      ++counts_.Matched;
      break;
    case Tester::Verdict::NoMatch:
      ++counts_.NotMatched;
      break;
    case Tester::Verdict::Failed:
      ++counts_.Failed;
      break;
  }
  AppendRecord(LineNumber, outcome, lost, Out);
}

void LineEvaluator::EndRecord(const char* JsonKey, std::string_view Ansi, std::string& Out) {
  if (format_ == OutputFormat::Json) {
    Out += ",\"";
    // The key is written without escaping, so it must be a plain literal such as "message".
    Out += JsonKey;
    Out += "\":\"";
    charset_.AppendJsonString(Ansi, Out);
    Out += '"';
  } else {
    Out += '\t';
    charset_.AppendField(Ansi, Out);
  }
}

void LineEvaluator::FinishRecord(std::string& Out) const {
  Out += format_ == OutputFormat::Json ? "}\n" : "\n";
}

void LineEvaluator::SetWhy(bool Why) {
  if (Why && prepared_ != nullptr)
    why_ = Explain::Parse(prepared_->Object().RegEx());
  else
    why_.reset();
}

void LineEvaluator::EndRecord(const std::vector<std::string>& ReportLines, std::string& Out) {
  if (format_ == OutputFormat::Json) {
    Out += ",\"report\":[";
    // An empty report still gives "report":[] in JSON, while in text nothing follows the status.
    for (std::size_t i = 0; i < ReportLines.size(); ++i) {
      Out += i == 0 ? "\"" : ",\"";
      charset_.AppendJsonString(ReportLines[i], Out);
      Out += '"';
    }
    Out += ']';
  } else {
    for (const std::string& line : ReportLines) {
      Out += '\t';
      charset_.AppendField(line, Out);
    }
  }
}

void LineEvaluator::AppendRecord(std::uint64_t LineNumber, const Tester::Outcome& Outcome,
                                 bool Lost, std::string& Out) {
  if (Outcome.Result == Tester::Verdict::Failed) {
    // A replaced text past MaxSubjectLength, or a search that the engine gave up on: this line
    // fails, the run goes on.
    BeginRecord(LineNumber, "error", Lost, Out);
    EndRecord("message", Outcome.Reason, Out);
    FinishRecord(Out);
    return;
  }
  BeginRecord(LineNumber, Outcome.Result == Tester::Verdict::Matched ? "match" : "nomatch", Lost,
              Out);
  if (mode_ == Tester::Mode::Replace) {
    // The rewritten test string: the test string unchanged when nothing matched.
    EndRecord("result", Outcome.Rewritten, Out);
  } else {
    EndRecord(Outcome.ReportLines, Out);
  }
  // why_ is set only when prepared_ is, so the pointer can be used here. Failed lines have
  // returned above and get no "why".
  if (why_ && Outcome.Result == Tester::Verdict::NoMatch) {
    const TDuzeZavId& re = prepared_->Object();
    AppendWhy(Explain::WhereItStopped(*why_, re.RegEx(), ansi_, re.SearchLimits()), re.RegEx(),
              ansi_, format_, charset_, Out);
  }
  FinishRecord(Out);
}

std::string SummaryText(const Counts& C) {
  // Three lines, one of each outcome, give "3 lines: 1 matched, 1 did not match, 1 failed".
  std::string text = std::to_string(C.Lines) + (C.Lines == 1 ? " line: " : " lines: ") +
                     std::to_string(C.Matched) + " matched, " + std::to_string(C.NotMatched) +
                     " did not match";
  if (C.Failed != 0) text += ", " + std::to_string(C.Failed) + " failed";
  if (C.Lost != 0) text += ", " + std::to_string(C.Lost) + " with lost characters";
  return text;
}

}  // namespace Batch
