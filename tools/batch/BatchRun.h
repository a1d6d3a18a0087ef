#pragma once

// The record that kelmo-regex-batch writes for each test string: the tester's evaluation
// (Tester::Evaluate, as the window runs it for the test string typed in its edit), printed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tester/Evaluation.h"
#include "Tester/ExpressionParts.h"
#include "tools/commandline/Charset.h"

class TDuzeZavId;

namespace Presets {
class Runner;
}

namespace Batch {

enum class OutputFormat { Text, Json };

struct Counts {
  std::uint64_t Lines = 0;
  std::uint64_t Matched = 0;
  std::uint64_t NotMatched = 0;
  std::uint64_t Failed = 0;
  // Lines that lost characters on their way into the code page (counted among the above too).
  std::uint64_t Lost = 0;
};

class LineEvaluator {
 public:
  // Expression (as the memo would hold it, untrimmed) and Template are in the ANSI code page;
  // Template counts in Replace mode only. The expression is prepared here, once for all lines:
  // see Prepared().Ready(). Re and Charset must outlive the evaluator.
  LineEvaluator(TDuzeZavId& Re, std::string_view Expression, Tester::Mode Mode,
                std::string_view Template, OutputFormat Format,
                CommandLine::LocaleCharset& Charset);

  // Lines evaluated against an expression prepared already; it must outlive the evaluator.
  LineEvaluator(const Tester::PreparedExpression& Expression, OutputFormat Format,
                CommandLine::LocaleCharset& Charset);

  // Lines evaluated by a whole preset (Presets::Runner): the final name in Replace mode, or
  // (FindReport) the find report of the rule that matched. The runner must outlive the evaluator.
  LineEvaluator(const Presets::Runner& ThePreset, bool FindReport, OutputFormat Format,
                CommandLine::LocaleCharset& Charset);

  LineEvaluator(const LineEvaluator&) = delete;
  LineEvaluator& operator=(const LineEvaluator&) = delete;

  // The expression as the lines are evaluated against it; when it did not compile, every line
  // is an "error" record with its CompileFailure. Not for an evaluator of a whole preset.
  const Tester::PreparedExpression& Prepared() const { return *prepared_; }

  // Evaluates one test string (in the locale's charset, without its line break) and appends its
  // record, line break included, to Out. A failure of the evaluation becomes an "error" record.
  // A line that lost characters on its way into the code page (characters that the code page
  // lacks, bytes not valid in the locale's charset) is evaluated as the window would evaluate
  // what it holds, and its record says so: the status with "-lost" after it, "lost":true in JSON.
  void Evaluate(std::uint64_t LineNumber, std::string_view Line, std::string& Out);

  const Counts& GetCounts() const { return counts_; }

  // Whether each line that the expression does not match says where the expression stopped
  // (--why): a further field after the record's own. Only for a single expression, not for an
  // evaluator of a whole preset.
  void SetWhy(bool Why);

 private:
  void BeginRecord(std::uint64_t LineNumber, const char* Status, bool Lost, std::string& Out);

  // The record's one text field: ,"JsonKey":"..." in JSON, a tab and the escaped text otherwise.
  void EndRecord(const char* JsonKey, std::string_view Ansi, std::string& Out);
  // The find report: ,"report":[...] in JSON, a tab before each line otherwise.
  void EndRecord(const std::vector<std::string>& ReportLines, std::string& Out);
  // The record's end: } and a line break in JSON, a line break otherwise.
  void FinishRecord(std::string& Out) const;

  void AppendRecord(std::uint64_t LineNumber, const Tester::Outcome& Outcome, bool Lost,
                    std::string& Out);

  // One line's outcome: the prepared expression's, or the whole preset's.
  Tester::Outcome Outcome(const std::string& Ansi) const;

  std::optional<Tester::PreparedExpression> own_;  // the expression prepared here, if it was
  const Tester::PreparedExpression* prepared_ = nullptr;
  const Presets::Runner* preset_ = nullptr;
  bool findReport_ = false;  // with preset_: the find report of the rule that matched
  Tester::Mode mode_;
  OutputFormat format_;
  CommandLine::LocaleCharset& charset_;
  Counts counts_;
  std::string ansi_;  // the current test string in the code page; reused from line to line
  std::optional<Explain::Tree> why_;  // --why: the parts of the prepared expression
};

// "N lines: M matched, K did not match", ", E failed" when lines failed, and ", L with lost
// characters" when lines lost characters.
std::string SummaryText(const Counts& C);

// Whether the run's lines deserve the exit status of a run with failed or damaged lines.
inline bool AnyLineFailedOrLost(const Counts& C) {
  return C.Failed != 0 || C.Lost != 0;
}

}  // namespace Batch
