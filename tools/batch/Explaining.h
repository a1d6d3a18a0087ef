#pragma once

// What kelmo-regex-batch prints about the expression itself: its parts (--explain), and where it
// stopped in a line that it does not match (--why), in text or JSON, in the user's charset.

#include <string>
#include <utility>
#include <vector>

#include "Tester/ExpressionParts.h"
#include "tools/batch/BatchRun.h"
#include "tools/commandline/Charset.h"

namespace Batch {

// The parts of each rule's expression (label, expression as given, in the code page; trimmed
// here as the window trims it): the text form, after "rule N: LABEL" when there are several
// rules, or one JSON object a line. Refused tells whether PCRE refused an expression, or one is
// empty.
std::string ExplainRules(const std::vector<std::pair<std::string, std::string>>& Rules,
                         OutputFormat Format, CommandLine::LocaleCharset& Charset, bool& Refused);

// The --why field of a record, appended to Out: a tab and "why: TEXT" in text, ,"why":{...} in
// JSON. Subject is the line in the code page; nothing when Stop has nothing to say.
void AppendWhy(const Explain::Stop& Stop, std::string_view Expression, const std::string& Subject,
               OutputFormat Format, CommandLine::LocaleCharset& Charset, std::string& Out);

}  // namespace Batch
