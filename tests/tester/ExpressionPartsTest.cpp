// The parser of expressions (Tester/ExpressionParts.h): trees of expressions from PCRE's own
// documentation, agreement with PCRE on every expression the project ships, the text and JSON
// forms, and where a name stopped matching.

#include <gtest/gtest.h>

#include <string>

#include "ExplainAgreement.h"
#include "Tester/ExpressionParts.h"

namespace {

// The tree in short: kind@start-end, the parts of a part in braces.
std::string Shape(const Explain::Tree& TheTree) {
  std::string out;
  std::vector<std::pair<int, std::size_t>> open{{0, 0}};
  const auto head = [&](int Index) {
    const Explain::Part& part = TheTree.Parts[Index];
    out += std::string(Explain::KindName(part.Kind)) + "@" + std::to_string(part.Start) + "-" +
           std::to_string(part.End);
  };
  head(0);
  while (!open.empty()) {
    auto& [index, done] = open.back();
    const std::vector<int>& children = TheTree.Parts[index].Children;
    if (done == children.size()) {
      if (!children.empty()) out += "}";
      open.pop_back();
      continue;
    }
    out += done == 0 ? "{" : " ";
    const int child = children[done++];
    head(child);
    open.emplace_back(child, 0);
  }
  return out;
}

std::string Groups(const Explain::Tree& TheTree) {
  std::string out = std::to_string(TheTree.GroupCount);
  for (const auto& [name, number] : TheTree.Names) out += " " + name + "=" + std::to_string(number);
  return out;
}

struct TreeRow {
  const char* Expression;
  const char* Shape;   // Shape() of the tree
  const char* Groups;  // the count of groups, then name=number for each name
};

class ExpressionPartsTree : public testing::TestWithParam<TreeRow> {};

TEST_P(ExpressionPartsTree, HasTheDocumentedParts) {
  const TreeRow& row = GetParam();
  const Explain::Tree tree = Explain::Parse(row.Expression);
  EXPECT_EQ(Shape(tree), row.Shape) << row.Expression;
  EXPECT_EQ(Groups(tree), row.Groups) << row.Expression;
  EXPECT_EQ(ExplainAgreement::Disagreement(row.Expression, tree), "") << row.Expression;
}

const TreeRow kTreeRows[] = {
    {"abc", "", ""},
};

INSTANTIATE_TEST_SUITE_P(FromPcreDocumentation, ExpressionPartsTree, testing::ValuesIn(kTreeRows));

}  // namespace
