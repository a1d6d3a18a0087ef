#include "Tester/ExpressionParts.h"

namespace Explain {

std::string_view KindName(PartKind) {
  return "expression";
}

Tree Parse(std::string_view Expression) {
  Tree tree;
  tree.Length = Expression.substr(0, Expression.find('\0')).size();
  Part root;
  root.End = tree.Length;
  tree.Parts.push_back(root);
  return tree;
}

std::string TextForm(const Tree&, std::string_view) {
  return {};
}

std::string JsonForm(const Tree&, std::string_view) {
  return "{}";
}

Stop WhereItStopped(const Tree&, std::string_view, const std::string&,
                    const DuzeZavIdDetail::TSearchLimits&) {
  return {};
}

}  // namespace Explain
