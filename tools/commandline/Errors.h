#pragma once

// The failures that the command-line programs tell apart: a command line that cannot be followed
// (exit status 2 with a hint at --help), and a read or write that failed (exit status 2).

#include <stdexcept>
#include <string>

namespace CommandLine {

// A command line that cannot be followed; what() names the cause.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read or write that failed; what() names the file and the system's reason.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Output that could not be written.
class WriteError : public IoError {
 public:
  using IoError::IoError;
};

// "Name: reason" for the current errno.
std::string SystemMessage(const std::string& Name);

}  // namespace CommandLine
