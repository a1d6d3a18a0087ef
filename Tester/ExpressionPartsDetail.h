#pragma once

// What the parser's files share (Tester/ExpressionParts*.cpp); not for other code.

#include <string_view>

#include "Tester/ExpressionParts.h"

namespace Explain::Detail {

// Fills every part's Description from its kind and its text in Expression.
void Describe(Tree& TheTree, std::string_view Expression);

}  // namespace Explain::Detail
