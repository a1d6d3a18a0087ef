#pragma once

// The options that take a value, as every command-line program here spells them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Batch {

// An option that takes a value: "-e VALUE", "-eVALUE", "--expression VALUE", "--expression=VALUE".
// Returns true and stores the value when Arguments[Index] is that option, moving Index past a
// separate value. Raises UsageError for a missing value or an option given twice.
bool TakeOptionValue(const std::vector<std::string>& Arguments, std::size_t& Index, char Short,
                     std::string_view Long, std::optional<std::string>& Value);

}  // namespace Batch
