#pragma once

// kelmo-regex-rename's name rewriter: the tester's Replace mode on each file name, with the
// verdict on characters lost between the locale's charset and the code page.

#include <string>

#include "Renamer/RenamePlan.h"

class TDuzeZavId;

namespace CommandLine {
class LocaleCharset;
}

namespace Tester {
class PreparedExpression;
}

namespace Presets {
class Runner;
}

namespace Rename {

// The tester's Replace mode on a file name: the name converted from the locale's charset to the
// code page, evaluated against Expression (prepared in Replace mode with the template), the
// result converted back. TemplateHeld is the template's own conversion verdict, taken once for
// every name. Expression and Charset must outlive the rewriter.
Rewriter MakeRegexRewriter(const Tester::PreparedExpression& Expression,
                           CommandLine::LocaleCharset& Charset, bool TemplateHeld);

// The same with a whole preset (Presets::Runner): its rules, then the presets of "then:". The
// runner and Charset must outlive the rewriter.
Rewriter MakePresetRewriter(const Presets::Runner& ThePreset, CommandLine::LocaleCharset& Charset,
                            bool TemplateHeld);

// The same for an object that holds the expression (RegEx) and the template (Replacement)
// already; TemplateText is the template as the user gave it (locale's charset). Re and Charset
// must outlive the rewriter.
Rewriter MakeRegexRewriter(TDuzeZavId& Re, CommandLine::LocaleCharset& Charset,
                           const std::string& TemplateText);

// The reason when the new name would not carry the characters that the user has: the old name
// or the template holds characters the code page lacks (the conversion put "?" in their place),
// or the rewritten name holds characters that the locale's charset lacks. Empty when nothing is
// lost. The verdict is the conversions' own (CommandLine::LocaleCharset::ToAnsi and FromAnsi), the
// same that kelmo-regex-batch gives its lines.
std::string LostCharactersReason(CommandLine::LocaleCharset& Charset, const std::string& OldName,
                                 const std::string& TemplateText, const std::string& NewAnsi);

}  // namespace Rename
