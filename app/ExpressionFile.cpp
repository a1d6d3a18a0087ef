#include "app/ExpressionFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Exceptions.h"
#include "Tester/Evaluation.h"

namespace ExpressionFile {

namespace {

[[noreturn]] void Fail(const char* What, const QString& Path, int ErrorNumber) {
  throw Platform::Exception(std::string(What) + " \"" + Path.toStdString() + "\". " + SystemReason(ErrorNumber));
}

[[noreturn]] void WriteError() { throw Platform::Exception("Stream write error"); }

// Closes a descriptor when it goes out of scope (unless released first).
class TFd {
 public:
  explicit TFd(int Fd) : fd_(Fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now; false (with errno set) when closing reports an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes all of Bytes; false (with errno set) when a write fails.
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
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void WriteInPlace(const QString& Path, const QByteArray& Native, std::string_view Bytes) {
  TFd fd(::open(Native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.Get() < 0) Fail("Cannot create file", Path, errno);
  if (!WriteAll(fd.Get(), Bytes)) WriteError();
  if (!fd.Close()) WriteError();
}

// The permissions a new file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string SystemReason(int ErrorNumber) {
  std::string reason = std::strerror(ErrorNumber);
  while (!reason.empty()) {
    const char c = reason.back();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '.') break;
    reason.pop_back();
  }
  return reason;
}

bool FileExists(const QString& Path) {
  const QFileInfo info(Path);
  return info.exists() && !info.isDir();
}

std::string Read(const QString& Path) {
  const QByteArray native = QFile::encodeName(Path);
  TFd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) Fail("Cannot open file", Path, errno);

  // Line breaks only ever grow the text, so a file longer than a memo can hold needs reading
  // no further than that.
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot open file", Path, errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > Tester::MemoCapacity) throw Platform::Exception("Text exceeds memo capacity");
  }
  std::string text = Tester::NormalizeLineBreaks(bytes);
  if (text.size() > Tester::MemoCapacity) throw Platform::Exception("Text exceeds memo capacity");
  return text;
}

void Write(const QString& Path, std::string_view Bytes) {
  QByteArray native = QFile::encodeName(Path);

  struct stat st {};
  bool exists = ::stat(native.constData(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    WriteInPlace(Path, native, Bytes);
    return;
  }
  struct stat link {};
  if (!exists && ::lstat(native.constData(), &link) == 0) {
    // A link to nothing: create its target where the link points.
    WriteInPlace(Path, native, Bytes);
    return;
  }

  if (exists) {
    // Replacing the file by renaming would get round its being read-only, so ask first. A file
    // without any write permission counts as read-only for every user, the superuser included.
    if (::access(native.constData(), W_OK) != 0) Fail("Cannot create file", Path, errno);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Fail("Cannot create file", Path, EACCES);
    // Through a symbolic link, replace the file it points to and keep the link.
    char resolved[PATH_MAX];
    if (::realpath(native.constData(), resolved) != nullptr) native = QByteArray(resolved);
  }

  const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(native)).absolutePath());
  QByteArray temporary = folder + "/.kelmo-save-XXXXXX";
  TFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) Fail("Cannot create file", Path, errno);

  // The new file takes over the old one's permissions and owner where it can; a failure there
  // does not stop the save.
  if (exists) {
    (void)::fchown(fd.Get(), st.st_uid, st.st_gid);
    (void)::fchmod(fd.Get(), st.st_mode & 07777);
  } else {
    (void)::fchmod(fd.Get(), NewFileMode());
  }
  bool written = WriteAll(fd.Get(), Bytes);
  if (written) written = ::fsync(fd.Get()) == 0;
  if (!fd.Close()) written = false;
  if (!written) {
    ::unlink(temporary.constData());
    WriteError();
  }
  if (::rename(temporary.constData(), native.constData()) != 0) {
    const int error = errno;
    ::unlink(temporary.constData());
    Fail("Cannot create file", Path, error);
  }
}

}  // namespace ExpressionFile
