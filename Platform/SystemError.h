#pragma once

// The one place where an error number becomes the text that messages give as its reason.

#include <string>

namespace Platform {

// The system's description of an error number ("No such file or directory"), without trailing
// blanks, line breaks and dots.
std::string SystemReason(int ErrorNumber);

}  // namespace Platform
