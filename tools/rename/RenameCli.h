#pragma once

// The command line of kelmo-regex-rename, its default name rewriter (the tester's Replace mode)
// and its plan output. See HelpText().

#include <optional>
#include <string>
#include <vector>

#include "tools/rename/RenameApply.h"
#include "tools/rename/RenamePlan.h"

class TDuzeZavId;

namespace Batch {
class LocaleCharset;
}

namespace Tester {
class PreparedExpression;
}

namespace Rename {

// Exit statuses; HelpText() documents them.
constexpr int kExitOk = 0;
constexpr int kExitCompileFailure = 1;
constexpr int kExitTrouble = 2;
constexpr int kExitConflicts = 3;
constexpr int kExitIncomplete = 4;

enum class OutputFormat { Human, Tsv, Json };

struct Options {
  bool Help = false;
  bool Version = false;
  std::optional<std::string> Expression;      // -e, in the locale's charset
  std::optional<std::string> ExpressionFile;  // -f
  std::optional<std::string> Template;        // -r, in the locale's charset
  bool NulSeparated = false;                  // -0
  std::optional<OutputFormat> Format;         // --tsv, --json; none: human on a terminal
  bool ApplyPlan = false;                     // --apply
  bool UndoRun = false;                       // --undo
  std::optional<std::string> Journal;         // --undo JOURNAL
  std::vector<std::string> Paths;             // none: standard input
};

// Raises Batch::UsageError.
Options ParseOptions(const std::vector<std::string>& Arguments);

std::string HelpText();

// The tester's Replace mode on a file name: the name converted from the locale's charset to the
// code page, evaluated against Expression (prepared in Replace mode with the template), the
// result converted back. TemplateHeld is the template's own conversion verdict, taken once for
// every name. Expression and Charset must outlive the rewriter.
Rewriter MakeRegexRewriter(const Tester::PreparedExpression& Expression,
                           Batch::LocaleCharset& Charset, bool TemplateHeld);

// The same for an object that holds the expression (RegEx) and the template (Replacement)
// already; TemplateText is the template as the user gave it (locale's charset). Re and Charset
// must outlive the rewriter.
Rewriter MakeRegexRewriter(TDuzeZavId& Re, Batch::LocaleCharset& Charset,
                           const std::string& TemplateText);

// The reason when the new name would not carry the characters that the user has: the old name
// or the template holds characters the code page lacks (the conversion put "?" in their place),
// or the rewritten name holds characters that the locale's charset lacks. Empty when nothing is
// lost. The verdict is the conversions' own (Batch::LocaleCharset::ToAnsi and FromAnsi), the
// same that kelmo-regex-batch gives its lines.
std::string LostCharactersReason(Batch::LocaleCharset& Charset, const std::string& OldName,
                                 const std::string& TemplateText, const std::string& NewAnsi);

// Paths from a stream's whole content: split at NUL bytes (NulSeparated) or at LF and CR LF;
// empty pieces are dropped.
std::vector<std::string> SplitPaths(const std::string& Content, bool NulSeparated);

// The plan, one record a line, in the given format.
std::string FormatPlan(const Plan& ThePlan, OutputFormat Format, Batch::LocaleCharset& Charset);

// "N paths: R to rename, U unchanged, C in conflict"
std::string PlanSummary(const Plan& ThePlan);

// After a run that stopped: each file that was renamed, left at a temporary name, or not
// renamed, one a line.
std::string StoppedRunText(const Plan& ThePlan, const ApplyResult& Result);

}  // namespace Rename
