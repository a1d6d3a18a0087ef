/*
 * Closes a descriptor when its owner goes, and repeats the system's read and write calls, which
 * may move fewer bytes than asked, until the whole transfer is done.
 */
#include "Platform/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

namespace Platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& Other) noexcept {
  if (this != &Other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = Other.fd_;
    Other.fd_ = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::Close() {
  const int fd = fd_;
  // Cleared before closing, so the destructor does not close the same number again, even after an
  // error.
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

bool WriteAll(int Fd, std::string_view Bytes) {
  const char* p = Bytes.data();
  std::size_t left = Bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(Fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write of 0 bytes sets no errno, and retrying it could loop forever.
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int Fd, std::string& Out, std::size_t Limit) {
  char buffer[65536];
  // Checked between reads, so Out can pass Limit by up to one buffer; what Out held beforehand
  // counts as well.
  while (Out.size() <= Limit) {
    const ssize_t n = ::read(Fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    Out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace Platform
