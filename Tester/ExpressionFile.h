#pragma once

// The expression file: where the tester keeps the expression between runs (lastexp.txt), and
// reading and writing an expression memo's text as a file, for the window, the command-line
// companion and their tests. The memo's bytes exactly: no header, no byte-order mark, nothing
// added. Paths are byte strings as the file system takes them. Failures raise
// ExpressionFile::Failure, whose what() is the window's message:
//   "Cannot open file "<path>". <reason>"    the file cannot be opened or read
//   "Cannot create file "<path>". <reason>"  the file cannot be created or replaced
//   "Stream write error"                     writing failed after the file was created
//   "Text exceeds memo capacity"             the file holds more than a memo can take
//
//   const std::string path = ExpressionFile::LastExpressionPath(ExpressionFile::ProgramFolder());
//   if (ExpressionFile::FileExists(path)) memo =
//   ExpressionFile::MemoText(ExpressionFile::Read(path));

#include <string>
#include <string_view>

#include "Platform/Exceptions.h"

namespace ExpressionFile {

// A file that could not be read or written. Path and ErrorNumber (0 when no system call failed)
// let a program phrase the message its own way.
class Failure : public Platform::Exception {
 public:
  Failure(std::string Message, std::string Path, int ErrorNumber)
      : Platform::Exception(std::move(Message)),
        path_(std::move(Path)),
        error_number_(ErrorNumber) {}
  const std::string& Path() const noexcept { return path_; }
  int ErrorNumber() const noexcept { return error_number_; }

 private:
  std::string path_;
  int error_number_;
};

// The real folder of the running program, symbolic links resolved, without a trailing "/".
// Empty when the system cannot tell.
std::string ProgramFolder();

// Where the expression of the window of a program in ProgramFolder is kept: lastexp.txt there.
// The one place that decides it.
std::string LastExpressionPath(const std::string& ProgramFolder);

// Whether a file that is not a directory exists at Path.
bool FileExists(const std::string& Path);

// The file's whole content with its line breaks made CR LF (Tester::NormalizeLineBreaks).
// Raises "Text exceeds memo capacity" when that is longer than Tester::MemoCapacity.
std::string Read(const std::string& Path);

// What a memo holds of a text read: the text up to its first zero byte.
std::string MemoText(std::string_view Loaded);

// Writes Bytes to Path. A regular file (or a new one) is written to a temporary file beside it,
// which replaces it only when fully written, so a failed save leaves the old file as it was; a
// file that exists and is read-only is refused with "Cannot create file". Anything else at Path
// (a device, for instance) is written in place.
void Write(const std::string& Path, std::string_view Bytes);

}  // namespace ExpressionFile
