#pragma once

// Reading and writing the expression memo's text as a file: the memo's bytes exactly, no header,
// no byte-order mark, nothing added. File names are handed to the file system as Qt encodes
// them. Failures raise Platform::Exception with the window's messages:
//   "Cannot open file "<path>". <reason>"    the file cannot be opened or read
//   "Cannot create file "<path>". <reason>"  the file cannot be created or replaced
//   "Stream write error"                     writing failed after the file was created
//   "Text exceeds memo capacity"             the file holds more than a memo can take

#include <QString>

#include <string>
#include <string_view>

namespace ExpressionFile {

// The system's description of an error number, without trailing blanks, line breaks and dots.
std::string SystemReason(int ErrorNumber);

// Whether a file that is not a directory exists at Path.
bool FileExists(const QString& Path);

// The file's whole content with its line breaks made CR LF. Raises "Text exceeds memo capacity"
// when that is longer than Tester::MemoCapacity.
std::string Read(const QString& Path);

// Writes Bytes to Path. A regular file (or a new one) is written to a temporary file beside it,
// which replaces it only when fully written, so a failed save leaves the old file as it was; a
// file that exists and is read-only is refused with "Cannot create file". Anything else at Path
// (a device, for instance) is written in place.
void Write(const QString& Path, std::string_view Bytes);

}  // namespace ExpressionFile
