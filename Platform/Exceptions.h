#pragma once

#include <exception>
#include <string>

namespace Platform {

// The general error: an operation that cannot be carried out. what() is the message, unchanged.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A broken precondition ("REQUIRE: ...") or internal invariant ("CHECK: ...").
// Kept apart from Exception so that callers can tell misuse from ordinary failure.
class EAssertionFailed : public std::exception {
 public:
  explicit EAssertionFailed(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

}  // namespace Platform
