#include "tools/batch/BatchRun.h"

#include <charconv>
#include <climits>
#include <cstdlib>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Exceptions.h"
#include "Tester/Evaluation.h"

namespace Batch {

LineEvaluator::LineEvaluator(TDuzeZavId& Re, bool ReplaceMode, OutputFormat Format,
                             LocaleCharset& Charset)
    : re_(Re), replace_mode_(ReplaceMode), format_(Format), charset_(Charset) {}

void LineEvaluator::BeginRecord(std::uint64_t LineNumber, const char* Status, std::string& Out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, LineNumber).ptr;
  if (format_ == OutputFormat::Json) {
    Out += "{\"line\":";
    Out.append(digits, end);
    Out += ",\"status\":\"";
    Out += Status;
    Out += '"';
  } else {
    Out.append(digits, end);
    Out += '\t';
    Out += Status;
  }
}

void LineEvaluator::Evaluate(std::uint64_t LineNumber, std::string_view Line, std::string& Out) {
  ++counts_.Lines;
  const bool json = format_ == OutputFormat::Json;

  // The window's steps: the test string to SetSubject, then Match and the find report, or
  // ReplaceAll and the rewritten Subject.
  charset_.ToAnsi(Line, ansi_);
  bool matched = false;
  std::vector<std::string> report;
  try {
    re_.SetSubject(ansi_);
    if (replace_mode_) {
      matched = re_.ReplaceAll();
    } else {
      matched = re_.Match();
      if (matched) report = Tester::FindReportLines(re_);
    }
  } catch (const std::exception& e) {
    // Platform::Exception (a replaced text past MaxSubjectLength) or a broken precondition:
    // this line fails, the run goes on.
    ++counts_.Failed;
    BeginRecord(LineNumber, "error", Out);
    if (json) {
      Out += ",\"message\":\"";
      charset_.AppendJsonString(e.what(), Out);
      Out += "\"}\n";
    } else {
      Out += '\t';
      charset_.AppendField(e.what(), Out);
      Out += '\n';
    }
    return;
  }

  ++(matched ? counts_.Matched : counts_.NotMatched);
  BeginRecord(LineNumber, matched ? "match" : "nomatch", Out);
  if (replace_mode_) {
    // The Subject itself: the test string unchanged when nothing matched.
    if (json) {
      Out += ",\"result\":\"";
      charset_.AppendJsonString(re_.Subject(), Out);
      Out += "\"}\n";
    } else {
      Out += '\t';
      charset_.AppendField(re_.Subject(), Out);
      Out += '\n';
    }
    return;
  }
  if (json) {
    Out += ",\"report\":[";
    for (std::size_t i = 0; i < report.size(); ++i) {
      Out += i == 0 ? "\"" : ",\"";
      charset_.AppendJsonString(report[i], Out);
      Out += '"';
    }
    Out += "]}\n";
  } else {
    for (const std::string& line : report) {
      Out += '\t';
      charset_.AppendField(line, Out);
    }
    Out += '\n';
  }
}

std::string SummaryText(const Counts& C) {
  std::string text = std::to_string(C.Lines) + (C.Lines == 1 ? " line: " : " lines: ") +
                     std::to_string(C.Matched) + " matched, " + std::to_string(C.NotMatched) +
                     " did not match";
  if (C.Failed != 0) text += ", " + std::to_string(C.Failed) + " failed";
  return text;
}

std::string ExpressionFromFileContent(std::string_view Content) {
  return std::string(Tester::UpToFirstNul(Tester::NormalizeLineBreaks(Content)));
}

std::string ProgramDirectory() {
  char* path = realpath("/proc/self/exe", nullptr);
  if (path == nullptr) return std::string();
  std::string directory(path);
  std::free(path);
  const std::size_t slash = directory.rfind('/');
  if (slash == std::string::npos) return std::string();
  directory.resize(slash + 1);
  return directory;
}

}  // namespace Batch
