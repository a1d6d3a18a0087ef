#pragma once

// Where the command-line programs take the expression from: -e (in the locale's charset), -f (a
// file read as the window reads lastexp.txt), or else the expression file the window reads
// (ExpressionFile::LastExpressionPath).

#include <optional>
#include <string>

namespace Batch {

class LocaleCharset;

// The expression as the window would hold it in RegEx, before trimming, in the code page.
// Raises IoError with the file's name and the reason when a file cannot be read.
std::string ExpressionText(const std::optional<std::string>& Expression,
                           const std::optional<std::string>& FilePath, LocaleCharset& Charset);

}  // namespace Batch
