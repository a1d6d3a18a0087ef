#pragma once

// Failures about one file or folder: the message, and the path and the reason apart, so that a
// program can phrase the message its own way.
//
//   catch (const Platform::PathError& e) { Warn(e.Path(), e.Reason()); }

#include <string>
#include <utility>

#include "Platform/Exceptions.h"

namespace Platform {

// A file or folder that could not be used. what() is the whole message, naming the path; Path is
// the file or folder, and Reason says why in words (the part of the message after the path,
// empty when the message has none). Raised as one of the classes derived from it.
class PathError : public Exception {
 public:
  PathError(std::string Message, std::string Path, std::string Reason)
      : Exception(std::move(Message)), path_(std::move(Path)), reason_(std::move(Reason)) {}
  const std::string& Path() const noexcept { return path_; }
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// A PathError with the system's reason: ErrorNumber is the errno of the call that failed, 0 when
// no system call failed (the file or folder is refused for what it is).
class SystemPathError : public PathError {
 public:
  SystemPathError(std::string Message, std::string Path, int ErrorNumber, std::string Reason = {})
      : PathError(std::move(Message), std::move(Path), std::move(Reason)),
        error_number_(ErrorNumber) {}
  int ErrorNumber() const noexcept { return error_number_; }

 private:
  int error_number_;
};

}  // namespace Platform
