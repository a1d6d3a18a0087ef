/*
 * Turns an error number into words that fit inside a longer message, trimming strerror's text from
 * the back only.
 */
#include "Platform/SystemError.h"

#include <cstring>

namespace Platform {

std::string SystemReason(int ErrorNumber) {
  std::string reason = std::strerror(ErrorNumber);
  while (!reason.empty()) {
    const char c = reason.back();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '.') break;
    reason.pop_back();
  }
  return reason;
}

}  // namespace Platform
