#pragma once

// Fixed current matches for comparing the object's template expansion with the reference one:
// groups that took part and groups that did not, empty groups, named groups, 99 groups, subjects
// holding "$" and "\", an empty whole match, bytes of 8-bit code pages.

#include <memory>
#include <string>
#include <vector>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "ReferenceExpansion.h"

namespace KelmoReference {

struct TFixture {
  std::string Name;
  std::unique_ptr<TDuzeZavId> Re;  // holds a current match
  TMatch Match;                    // the same match as plain values
};

// Built on first use; every object holds its match afterwards.
std::vector<TFixture>& TemplateFixtures();

// Hex-escaped bytes for failure messages.
std::string Visible(const std::string& Bytes);

}  // namespace KelmoReference
