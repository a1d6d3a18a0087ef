#pragma once

// The parser of expressions (Tester/ExpressionParts.h) against PCRE itself, for the tests and the
// fuzz target: for an expression that PCRE compiles, the same count of capturing groups and the
// same table of names and numbers (pcre_fullinfo), and parts that nest inside the root, which
// covers the whole expression; for one that PCRE refuses, PCRE's message at PCRE's offset.

#include <string>
#include <string_view>

namespace Explain {
struct Tree;
}

namespace ExplainAgreement {

// What differs between the tree and PCRE's compile of Expression (read up to its first zero
// byte, with the tester's compile options); empty when they agree.
std::string Disagreement(std::string_view Expression, const Explain::Tree& TheTree);

// The same for Explain::Parse(Expression).
std::string Disagreement(std::string_view Expression);

}  // namespace ExplainAgreement
