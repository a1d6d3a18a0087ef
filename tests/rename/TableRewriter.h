#pragma once

// A rewriter for the plan's tests that renames by a table rather than by an expression.

#include <map>
#include <string>

#include "Renamer/RenamePlan.h"

namespace RenameTest {

// A rewriter from a table of old name -> new name; names not in it are unchanged. A new name
// "!fail" and "!lost" give those verdicts.
inline Rename::Rewriter TableRewriter(std::map<std::string, std::string> Table) {
  return [Table](const std::string& OldName) {
    Rename::NameRewrite rewrite;
    const auto it = Table.find(OldName);
    if (it == Table.end()) return rewrite;
    if (it->second == "!fail") {
      rewrite.Result = Rename::NameRewrite::Failed;
      rewrite.Reason = "TDuzeZavId.Replace() - too long";
    } else if (it->second == "!lost") {
      rewrite.Result = Rename::NameRewrite::LostCharacters;
      rewrite.NewName = "?.txt";
      rewrite.Reason = "the name holds characters that the code page cannot hold";
    } else {
      rewrite.Result = Rename::NameRewrite::Renamed;
      rewrite.NewName = it->second;
    }
    return rewrite;
  };
}

}  // namespace RenameTest
