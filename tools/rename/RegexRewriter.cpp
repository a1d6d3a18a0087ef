#include "tools/rename/RegexRewriter.h"

#include <memory>
#include <string_view>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Tester/Evaluation.h"
#include "Tester/NameList.h"
#include "Tester/PresetRun.h"
#include "tools/commandline/Charset.h"

namespace Rename {

namespace {

// How the rename tool tells a new name that lost characters on its way back.
constexpr std::string_view NewNameLost =
    "the new name holds characters that the locale's character set cannot hold";

}  // namespace

std::string LostCharactersReason(CommandLine::LocaleCharset& Charset, const std::string& OldName,
                                 const std::string& TemplateText, const std::string& NewAnsi) {
  std::string converted;
  const bool nameHeld = Charset.ToAnsi(OldName, converted);
  const bool templateHeld = Charset.ToAnsi(TemplateText, converted);
  return std::string(Tester::LostCharacters(nameHeld, templateHeld,
                                            Charset.FromAnsi(NewAnsi, converted), NewNameLost));
}

// A name's rewrite from its evaluation in Replace mode; NameHeld and TemplateHeld are the
// conversions' verdicts.
NameRewrite RewriteOf(const Tester::Outcome& Outcome, CommandLine::LocaleCharset& Charset,
                      bool NameHeld, bool TemplateHeld) {
  NameRewrite rewrite;
  if (Outcome.Result == Tester::Verdict::Failed) {
    rewrite.Result = NameRewrite::Failed;
    rewrite.Reason = Outcome.Reason;
    return rewrite;
  }
  if (Outcome.Result == Tester::Verdict::NoMatch) return rewrite;  // Unchanged
  const bool newNameHeld = Charset.FromAnsi(Outcome.Rewritten, rewrite.NewName);
  rewrite.Reason = Tester::LostCharacters(NameHeld, TemplateHeld, newNameHeld, NewNameLost);
  rewrite.Result = rewrite.Reason.empty() ? NameRewrite::Renamed : NameRewrite::LostCharacters;
  return rewrite;
}

Rewriter MakeRegexRewriter(const Tester::PreparedExpression& Expression,
                           CommandLine::LocaleCharset& Charset, bool TemplateHeld) {
  return [&Expression, &Charset, TemplateHeld](const std::string& OldName) {
    std::string ansi;
    const bool nameHeld = Charset.ToAnsi(OldName, ansi);
    // The window's own evaluation in Replace mode; a search that PCRE gave up on is a failure,
    // neither "no match" nor a name replaced only up to where the search stopped.
    return RewriteOf(Expression.Evaluate(ansi), Charset, nameHeld, TemplateHeld);
  };
}

Rewriter MakePresetRewriter(const Presets::Runner& ThePreset, CommandLine::LocaleCharset& Charset,
                            bool TemplateHeld) {
  return [&ThePreset, &Charset, TemplateHeld](const std::string& OldName) {
    std::string ansi;
    const bool nameHeld = Charset.ToAnsi(OldName, ansi);
    return RewriteOf(ThePreset.Evaluate(ansi).Outcome, Charset, nameHeld, TemplateHeld);
  };
}

Rewriter MakeRegexRewriter(TDuzeZavId& Re, CommandLine::LocaleCharset& Charset,
                           const std::string& TemplateText) {
  std::string templateAnsi;
  const bool templateHeld = Charset.ToAnsi(TemplateText, templateAnsi);
  // The prepared expression lives as long as the rewriter that uses it.
  auto prepared = std::make_shared<const Tester::PreparedExpression>(
      Re, Re.RegEx(), Tester::Mode::Replace, Re.Replacement());
  return [prepared, rewrite = MakeRegexRewriter(*prepared, Charset, templateHeld)](
             const std::string& OldName) { return rewrite(OldName); };
}

}  // namespace Rename
