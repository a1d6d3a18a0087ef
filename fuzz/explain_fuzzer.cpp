// Any bytes as an expression through the expression parser (Explain::Parse), and through "where
// it stopped" against a subject. Checks: the parser agrees with PCRE's compile of the same
// expression (the count of groups, the table of names and numbers, parts nested inside a root
// that covers the expression; for a refused expression, PCRE's message at PCRE's offset); the
// text and JSON forms are made; where it stopped names a part of the expression and a place in
// the subject.
//
// Input: the expression, then (after the first line feed, if any) the subject, at most 256 bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExplainAgreement.h"
#include "TemplateFixtures.h"
#include "Tester/ExpressionParts.h"

namespace {

[[noreturn]] void Finding(const std::string& What, const std::string& Expression) {
  std::fprintf(stderr, "FINDING: %s\n expression (%zu bytes): %s\n", What.c_str(),
               Expression.size(),
               Expression.size() <= 512 ? KelmoReference::Visible(Expression).c_str() : "(long)");
  std::abort();
}

void CheckStop(const Explain::Tree& Tree, const std::string& Expression,
               const std::string& Subject) {
  // Small limits: the fuzzer looks for crashes, not for slow expressions.
  const Explain::Stop stop = Explain::WhereItStopped(Tree, Expression, Subject, {20000, 2000});
  if (!stop.Found) return;
  if (stop.FailedPart <= 0 || static_cast<std::size_t>(stop.FailedPart) >= Tree.Parts.size())
    Finding("where it stopped names no part", Expression);
  const Explain::Part& part = Tree.Parts[stop.FailedPart];
  if (stop.FailedStart != part.Start || stop.FailedEnd != part.End || part.End > Tree.Length)
    Finding("where it stopped gives a span that is not its part's", Expression);
  if (stop.Position > Subject.size() || stop.Text.empty())
    Finding("where it stopped gives a place outside the subject", Expression);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  const std::size_t feed = input.find('\n');
  const std::string expression = input.substr(0, feed);
  const std::string subject =
      feed == std::string::npos ? std::string() : input.substr(feed + 1, 256);
  const Explain::Tree tree = Explain::Parse(expression);
  const std::string disagreement = ExplainAgreement::Disagreement(expression, tree);
  if (!disagreement.empty()) Finding(disagreement, expression);
  if (Explain::TextForm(tree, expression).empty() || Explain::JsonForm(tree, expression).empty())
    Finding("an empty form", expression);
  CheckStop(tree, expression, subject);
  return 0;
}
