#pragma once

// File descriptors that close themselves, writing a whole buffer to one, and reading one to
// its end.
//
//   Platform::FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (fd.Get() < 0) ...errno...

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace Platform {

// Owns a descriptor and closes it when it goes; -1 holds none.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int Fd) : fd_(Fd) {}
  FileDescriptor(FileDescriptor&& Other) noexcept : fd_(Other.fd_) { Other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& Other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int Get() const { return fd_; }
  // Closes now; false (with errno set) when closing reports an error, as it may for a write
  // that the system had not finished.
  bool Close();

 private:
  int fd_ = -1;
};

// Writes all of Bytes, resuming after interruptions; false (with errno set) when a write fails.
bool WriteAll(int Fd, std::string_view Bytes);

// Appends what Fd delivers to Out up to its end, resuming after interruptions; stops early once
// Out holds more than Limit bytes. False (with errno set) when a read fails.
bool ReadAll(int Fd, std::string& Out, std::size_t Limit = std::numeric_limits<std::size_t>::max());

}  // namespace Platform
