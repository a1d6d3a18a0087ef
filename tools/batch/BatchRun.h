#pragma once

// One evaluation per test string, as the window's evaluation routine does it for the test string
// typed in its edit, and the record that kelmo-regex-batch writes for it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/batch/Charset.h"

class TDuzeZavId;

namespace Batch {

enum class OutputFormat { Text, Json };

struct Counts {
  std::uint64_t Lines = 0;
  std::uint64_t Matched = 0;
  std::uint64_t NotMatched = 0;
  std::uint64_t Failed = 0;
};

class LineEvaluator {
 public:
  // Re holds the trimmed expression, already compiled, and in Replace mode the template in its
  // Replacement. Re and Charset must outlive the evaluator.
  LineEvaluator(TDuzeZavId& Re, bool ReplaceMode, OutputFormat Format, LocaleCharset& Charset);

  // Evaluates one test string (in the locale's charset, without its line break) and appends its
  // record, line break included, to Out. A failure of the evaluation becomes an "error" record.
  void Evaluate(std::uint64_t LineNumber, std::string_view Line, std::string& Out);

  const Counts& GetCounts() const { return counts_; }

 private:
  void BeginRecord(std::uint64_t LineNumber, const char* Status, std::string& Out);

  TDuzeZavId& re_;
  bool replace_mode_;
  OutputFormat format_;
  LocaleCharset& charset_;
  Counts counts_;
  std::string ansi_;  // the current test string in the code page; reused from line to line
};

// "N lines: M matched, K did not match", and ", E failed" when lines failed.
std::string SummaryText(const Counts& C);

// An expression file's content as the window loads it into the expression memo: each lone CR
// and lone LF made CR LF, and the text ended at its first zero byte. Not yet trimmed.
std::string ExpressionFromFileContent(std::string_view Content);

// The real folder of the running program, symbolic links resolved, with a trailing "/".
// Empty when the system cannot tell.
std::string ProgramDirectory();

}  // namespace Batch
