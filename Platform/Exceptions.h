#pragma once

#include <exception>
#include <string>
#include <utility>

namespace Platform {

// What the exceptions below have in common: a message, kept as given. Not raised itself.
class MessageException : public std::exception {
 public:
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 protected:
  explicit MessageException(std::string message) : message_(std::move(message)) {}

 private:
  std::string message_;
};

// The general error: an operation that cannot be carried out. what() is the message, unchanged.
class Exception : public MessageException {
 public:
  explicit Exception(std::string message) : MessageException(std::move(message)) {}
};

// A broken precondition ("REQUIRE: ...") or internal invariant ("CHECK: ...").
// Kept apart from Exception so that callers can tell misuse from ordinary failure.
class EAssertionFailed : public MessageException {
 public:
  explicit EAssertionFailed(std::string message) : MessageException(std::move(message)) {}
};

}  // namespace Platform
