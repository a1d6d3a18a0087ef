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
//   const std::string path = ExpressionFile::LastExpressionPath(ExpressionFile::ProgramFolder(),
//                                                               ExpressionFile::Use::Reading);
//   if (ExpressionFile::FileExists(path)) memo =
//   ExpressionFile::MemoText(ExpressionFile::Read(path));

#include <string>
#include <string_view>

#include "Platform/PathError.h"

namespace ExpressionFile {

// A file that could not be read or written. Path, ErrorNumber (0 when no system call failed)
// and Reason (the words after the path, empty for the messages without a path) let a program
// phrase the message its own way.
class Failure : public Platform::SystemPathError {
 public:
  using Platform::SystemPathError::SystemPathError;
};

// The real folder of the running program, symbolic links resolved, without a trailing "/".
// Empty when the system cannot tell.
std::string ProgramFolder();

// What the expression file is wanted for.
enum class Use { Reading, Writing };

// Where the expression of the window of a program in ProgramFolder is kept; the one place that
// decides it. A program of the user's own (its folder belongs to the user and is not one of the
// system's folders such as /usr or /opt: a build, a copy, a per-user or portable install) keeps
// its lastexp.txt beside it ("<ProgramFolder>/lastexp.txt") when the user can write it: the
// folder is writable, or the file exists and is writable (it is then written in place, see
// Write). Otherwise, and always for a program that the package installed (even for the
// superuser, who owns its folder), the user's state file,
// "<state>/kelmo-regex-tester/lastexp.txt", where <state> is $XDG_STATE_HOME when that is an
// absolute path, else "<home>/.local/state", <home> being $HOME when that is an absolute path,
// else the user's home folder from the password database.
//
// A regular file of another user (neither the user nor the superuser) at that lastexp.txt is
// never read (see Target), so it is not the user's expression file: reading and writing take the
// state file then, as when the program's folder cannot be written, and nothing is said.
//
// The one case where reading and writing part: the lastexp.txt of a program of the user's own
// exists but cannot be written, in a folder that cannot be written either. Reading then takes
// the state file once it exists and the program's file until then; writing always goes to the
// state file, so the user's expression wins from the first save on. Beside a program that the
// package installed, nothing is read.
//
// For Writing, the state file's folders are created (mode 0700) when missing; a failure raises
// "Cannot create file" for the state file with the reason. A state folder that is a link,
// another user's, or writable by group or others raises "Cannot open file" (Reading) or "Cannot
// create file" (Writing) for the state file, the reason naming the folder
// (Platform::CheckProgramStateFolder). Reading changes nothing on disk. When no home folder can
// be found at all, a program of the user's own has its lastexp.txt as the answer, and another
// raises the failure for that path. Read and Write check the state folder again as they open it
// (Platform::OpenProgramStateFolder) and reach the file through what they opened.
std::string LastExpressionPath(const std::string& ProgramFolder, Use For = Use::Writing);

// Whether a file that is not a directory exists at Path.
bool FileExists(const std::string& Path);

// Whose file is read or written. The expression file (lastexp.txt: read at start, written by
// "Save" and at shut-down) is kept from what others put in its way: a symbolic link at its path
// is followed only when the user (or the superuser) owns it and only they can write the folder
// that holds it; a link to nothing is never followed; only a regular file is read or written;
// and a file is read only when the user (or the superuser) owns it. A file that the user chose
// ("Save as", a program's -f) is taken as chosen: links are followed wherever they lead, and a
// device or a FIFO is written in place. A file refused by these rules raises "Cannot open file"
// or "Cannot create file" with the reason ("It is a symbolic link that another user owns (uid
// 1001)", "It is a symbolic link in a folder that others can write", "It is a symbolic link to
// nothing", "It is not a regular file", "It belongs to another user (uid 1001)").
enum class Target { ExpressionFile, ChosenFile };

// The file's whole content with its line breaks made CR LF (Tester::NormalizeLineBreaks).
// Raises "Text exceeds memo capacity" when that is longer than Tester::MemoCapacity. Only a
// regular file is read: anything else (a FIFO, a socket, a device) raises "Cannot open file"
// with the reason ENXIO ("No such device or address"), which is what the system answers for a
// socket, and is refused without waiting for a writer or a device.
std::string Read(const std::string& Path, Target Of = Target::ExpressionFile);

// What a memo holds of a text read: the text up to its first zero byte.
std::string MemoText(std::string_view Loaded);

// Writes Bytes to Path. A regular file (or a new one) is written to a temporary file beside it
// (beside the file a link leads to), which is flushed to the disk and then replaces it, so a
// failed save leaves the old file as it was; a file that exists and is read-only is refused with
// "Cannot create file". A writable file in a folder where no temporary file may be created (no
// permission) is written in place instead: truncated, written and flushed to the disk. For a
// chosen file, anything else at Path (a device, for instance) is written in place; a FIFO
// without a reader is refused ("Cannot create file", ENXIO) rather than waited for.
void Write(const std::string& Path, std::string_view Bytes, Target Of = Target::ExpressionFile);

// Write for the expression file (Target::ExpressionFile) at Path, whose folder the caller opened
// and checked: Folder, through which the file is reached, whatever is put at the folder's path
// meanwhile.
void WriteInFolder(int Folder, const std::string& Path, std::string_view Bytes);

// The call that flushes a saved file to the disk (fsync): before the temporary file replaces the
// old one, and before a file written in place counts as saved. A test puts its own in its place
// to make the sync fail; the save then stops with "Stream write error", leaving the old file as
// it was (no temporary file left behind). Returns the call that was in place; nullptr puts fsync
// back.
using SyncCall = int (*)(int Fd);
SyncCall SetSyncCall(SyncCall Call);

}  // namespace ExpressionFile
