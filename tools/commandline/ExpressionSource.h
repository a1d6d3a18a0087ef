#pragma once

// Where the command-line programs take the expression from: -e (in the locale's charset), -f (a
// file read as the window reads lastexp.txt), or else the expression file the window reads
// (ExpressionFile::LastExpressionPath).

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace CommandLine {

class LocaleCharset;

// An expression given with -e that the code page cannot hold: searching with "?" in the place of
// its characters would answer another question, so the programs refuse it (exit status 1).
class ExpressionLoss : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The expression as the window would hold it in RegEx, before trimming, in the code page.
// Raises ExpressionLoss, naming the characters and the code page, when -e holds characters that
// the code page lacks, and IoError with the file's name and the reason when a file cannot be read.
std::string ExpressionText(const std::optional<std::string>& Expression,
                           const std::optional<std::string>& FilePath, LocaleCharset& Charset);

// Whether an expression file's text looks written in UTF-8 for a program that reads it as code-page
// bytes: it is well-formed UTF-8 with at least one multi-byte character, and the code page in force
// does not read it as text of its own (a single-byte code page reads "\xc3\xa9" as two
// characters; a double-byte one may find sequences that it cannot decode). A double-byte code
// page that decodes every byte of it keeps its reading.
bool LooksUtf8NotCodePage(std::string_view Text);

}  // namespace CommandLine
