#pragma once

// A deliberately plain expansion of replacement templates, kept apart from the object's own
// expander so that the two can be compared (fuzz target and unit test). It follows the working
// copy model literally: the template is copied, and each construct is deleted from the copy and
// its text inserted in its place, with 1-based positions I and J as in the template language's
// description. Nothing here is tuned for speed.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace KelmoReference {

// What an expansion reads from a match, given as plain values.
struct TMatch {
  std::string Subject;
  int Offset = 1;                    // 1-based start of the whole match
  int Length = 0;                    // length of the whole match
  std::vector<std::string> Groups;   // texts of groups 0..count; empty for a group not taking part
  std::map<std::string, int> Names;  // named groups and their numbers
  // When set, asked instead of Names (negative: no group of that name).
  std::function<int(const std::string&)> Lookup;
  // The object's MaxSubjectLength: a width ("${1:05}") adds at most one zero more than this.
  long long MaxSubjectLength = 2147483647;

  int Count() const { return static_cast<int>(Groups.size()) - 1; }
};

std::string Expand(const std::string& Template, const TMatch& Match);

}  // namespace KelmoReference
