/*
 * Builds its message from the current errno, so call it directly after the failure.
 */
#include "tools/commandline/Errors.h"

#include <cerrno>

#include "Platform/SystemError.h"

namespace CommandLine {

std::string SystemMessage(const std::string& Name) {
  return Name + ": " + Platform::SystemReason(errno);
}

}  // namespace CommandLine
