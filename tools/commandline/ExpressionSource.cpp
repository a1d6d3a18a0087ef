/*
 * Takes the expression from the first source present: the option's text, the named file, or the
 * default expression file. Option text is checked for loss and then converted to the code page,
 * while file text comes through ExpressionFile. Failures of ExpressionFile are turned into
 * IoError, so callers need not know that type. LooksUtf8NotCodePage is a separate guess about
 * bytes, which ExpressionText does not consult.
 */
#include "tools/commandline/ExpressionSource.h"

#include <algorithm>

#include "Platform/CodePage.h"
#include "Platform/SystemError.h"
#include "Tester/ExpressionFile.h"
#include "tools/commandline/Charset.h"
#include "tools/commandline/Errors.h"

namespace CommandLine {

namespace {

// An expression file's text as the window's memo holds it once loaded. Raises IoError, with
// Context in front of the file's name and the reason.
std::string ReadExpressionFile(const std::string& Path, ExpressionFile::Target Of,
                               const std::string& Context) {
  try {
    return ExpressionFile::MemoText(ExpressionFile::Read(Path, Of));
  } catch (const ExpressionFile::Failure& e) {
    const std::string reason = !e.Reason().empty() ? e.Reason() : e.Message();
    throw IoError(Context + e.Path() + ": " + reason);
  }
}

}  // namespace

std::string ExpressionText(const std::optional<std::string>& Expression,
                           const std::optional<std::string>& FilePath, LocaleCharset& Charset) {
  // The option wins over the file when both are given, and an empty expression still counts as
  // given.
  if (Expression) {
    const std::string loss = Charset.DescribeLoss(*Expression);
    if (!loss.empty()) {
      throw ExpressionLoss("the expression holds what code page " +
                           std::to_string(Platform::AnsiCodePage()) + " cannot hold: " + loss);
    }
    std::string ansi;
    // The result can be ignored, because an empty description above already means that nothing is
    // lost.
    Charset.ToAnsi(*Expression, ansi);
    return ansi;
  }
  if (FilePath) {
    return ReadExpressionFile(*FilePath, ExpressionFile::Target::ChosenFile,
                              "cannot read expression file ");
  }
  const std::string context = "no expression given (-e or -f), and cannot read ";
  std::string path;
  // Finding the path can fail before anything is read, so it needs its own translation to IoError.
  try {
    path = ExpressionFile::LastExpressionPath(ExpressionFile::ProgramFolder(),
                                              ExpressionFile::Use::Reading);
  } catch (const ExpressionFile::Failure& e) {
    throw IoError(context + e.Path() + ": " + e.Reason());
  }
  return ReadExpressionFile(path, ExpressionFile::Target::ExpressionFile, context);
}

bool LooksUtf8NotCodePage(std::string_view Text) {
  if (IsAscii(Text)) return false;
  std::u16string unicode;
  if (!Platform::Utf8ToUnicode(Text, unicode)) return false;
  if (!Platform::SysLocaleFarEast()) return true;
  // The double-byte converter writes "?" for every sequence that it cannot decode.
  const std::u16string decoded = Platform::AnsiToUnicode(Text);
  // Question marks of the text's own decode to themselves, so only a surplus shows failed
  // sequences: one in the bytes and three in the decoded text gives true.
  return std::count(decoded.begin(), decoded.end(), u'?') >
         std::count(Text.begin(), Text.end(), '?');
}

}  // namespace CommandLine
