/*
 * Compares the parser's tree for a regular expression with PCRE's own compilation of it and
 * returns the first difference as text, or an empty string when they agree. The tree's nesting is
 * checked first, even for an expression that failed to parse. After that, either both sides must
 * have failed with the same message, or both must have succeeded with equal group counts and
 * names.
 */
#include "ExplainAgreement.h"

#include <pcre.h>

#include <memory>
#include <utility>
#include <vector>

#include "Components/TDuzeZavId/PcreBinding.h"
#include "Tester/ExpressionParts.h"

namespace ExplainAgreement {

namespace {

using Names = std::vector<std::pair<std::string, int>>;

// PCRE's name table: each entry the group's number in two bytes, then the name and a zero byte.
Names NameTable(const real_pcre* Compiled) {
  int count = 0, size = 0;
  const unsigned char* table = nullptr;
  pcre_fullinfo(Compiled, nullptr, PCRE_INFO_NAMECOUNT, &count);
  pcre_fullinfo(Compiled, nullptr, PCRE_INFO_NAMEENTRYSIZE, &size);
  pcre_fullinfo(Compiled, nullptr, PCRE_INFO_NAMETABLE, &table);
  Names names;
  for (int i = 0; i < count; ++i) {
    const unsigned char* entry = table + i * size;
    // The number is stored high byte first, so bytes 1 and 2 give 258. The name ends at its zero
    // byte, and any padding up to the entry size is ignored.
    names.emplace_back(reinterpret_cast<const char*>(entry + 2), (entry[0] << 8) | entry[1]);
  }
  return names;
}

std::string NamesText(const Names& List) {
  std::string out;
  for (const auto& [name, number] : List) out += name + "=" + std::to_string(number) + " ";
  return out;
}

// Parts inside their parents, in order, without overlapping; parents before their parts.
std::string Nesting(const Explain::Tree& TheTree) {
  const auto& parts = TheTree.Parts;
  if (parts.empty() || parts[0].Start != 0 || parts[0].End != TheTree.Length)
    return "the root does not cover the expression";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Explain::Part& part = parts[i];
    if (part.Start > part.End) return "part " + std::to_string(i) + " ends before it starts";
    // The earliest position where the next child may start. Gaps are allowed, overlaps are not:
    // after a child [0,2), one at [3,5) passes and one at [1,5) is reported.
    std::size_t at = part.Start;
    for (int child : part.Children) {
      const Explain::Part& inner = parts[child];
      // A child's index must be higher than its parent's, which also rules out cycles.
      if (child <= static_cast<int>(i) || inner.Parent != static_cast<int>(i))
        return "part " + std::to_string(child) + " is not linked to its parent";
      if (inner.Start < at || inner.End > part.End)
        return "part " + std::to_string(child) + " [" + std::to_string(inner.Start) + "," +
               std::to_string(inner.End) + ") overlaps or leaves its parent";
      at = inner.End;
    }
  }
  return "";
}

}  // namespace

std::string Disagreement(std::string_view Expression, const Explain::Tree& TheTree) {
  // pcre_compile takes a zero-terminated string, so the text is cut at the first zero byte;
  // without one, substr keeps it all.
  const std::string text(Expression.substr(0, Expression.find('\0')));
  // The compiled pattern keeps a pointer to these tables. Being declared first, they are released
  // after it.
  std::unique_ptr<const unsigned char, Pcre::TRelease> tables(pcre_maketables());
  const char* message = nullptr;
  int offset = 0;
  std::unique_ptr<real_pcre, Pcre::TRelease> compiled(
      pcre_compile(text.c_str(), 0, &message, &offset, tables.get()));
  std::string nesting = Nesting(TheTree);
  if (!nesting.empty()) return nesting;
  if (!compiled) {
    if (!TheTree.Failed) return std::string("PCRE refused it (") + message + "), the parser not";
    // The messages must be identical, but the parser may report an earlier place than PCRE: with
    // PCRE at 5, an offset of 3 agrees and 6 does not.
    if (TheTree.Error.Offset > static_cast<std::size_t>(offset) || TheTree.Error.Message != message)
      return "error at " + std::to_string(TheTree.Error.Offset) + " (" + TheTree.Error.Message +
             "), PCRE's at " + std::to_string(offset) + " (" + message + ")";
    return "";
  }
  if (TheTree.Failed) return "the parser failed (" + TheTree.Error.Message + "), PCRE did not";
  int groups = 0;
  pcre_fullinfo(compiled.get(), nullptr, PCRE_INFO_CAPTURECOUNT, &groups);
  if (groups != TheTree.GroupCount)
    return "groups: parser " + std::to_string(TheTree.GroupCount) + ", PCRE " +
           std::to_string(groups);
  const Names names = NameTable(compiled.get());
  // The comparison depends on order, and PCRE keeps its table sorted by name, so the tree must
  // list its names the same way.
  if (names != TheTree.Names)
    return "names: parser " + NamesText(TheTree.Names) + "; PCRE " + NamesText(names);
  return "";
}

std::string Disagreement(std::string_view Expression) {
  return Disagreement(Expression, Explain::Parse(Expression));
}

}  // namespace ExplainAgreement
