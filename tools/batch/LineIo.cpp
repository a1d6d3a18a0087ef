/*
 * Moves bytes between descriptors and memory in large blocks: lines are handed out as views into
 * one growing buffer, and records gather in a string until it is flushed. Next searches the unread
 * bytes and calls Fill when they hold no LF. Fill may move or reallocate the buffer, which ends
 * the life of an earlier view.
 */
#include "tools/batch/LineIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"

namespace Batch {

LineReader::LineReader(int Fd, std::string Name, std::size_t BufferSize)
    : fd_(Fd), name_(std::move(Name)), buffer_(BufferSize < 16 ? 16 : BufferSize) {}

bool LineReader::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    // Move the unfinished line to the front; grow only when it fills the whole buffer.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A full buffer would make read ask for zero bytes and return 0, which looks like the end of
  // input. A 16-byte buffer filled by one line becomes 32.
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  for (;;) {
    const ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CommandLine::IoError(CommandLine::SystemMessage(name_));
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (bytes_read_ == 0) {
      first_block_nul_ =
          std::memchr(buffer_.data() + end_, 0, static_cast<std::size_t>(n)) != nullptr;
    }
    end_ += static_cast<std::size_t>(n);
    bytes_read_ += static_cast<std::uint64_t>(n);
    return true;
  }
}

bool LineReader::Next(std::string_view& Line) {
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf =
        available > scanned_ ? std::memchr(start + scanned_, '\n', available - scanned_) : nullptr;
    if (lf != nullptr) {
      std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      begin_ += length + 1;
      scanned_ = 0;
      if (length > 0 && start[length - 1] == '\r') --length;
      Line = std::string_view(start, length);
      return true;
    }
    // scanned_ counts from begin_, so it stays right when Fill moves the line, and a long line is
    // not searched again from its start.
    scanned_ = available;
    if (!Fill()) {
      if (end_ == begin_) return false;
      // The last line, without a line break.
      Line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      return true;
    }
  }
}

OutputBuffer::OutputBuffer(int Fd, std::size_t FlushSize) : fd_(Fd), flush_size_(FlushSize) {
  text_.reserve(FlushSize + 4096);
}

OutputBuffer::~OutputBuffer() {
  try {
    Flush();
  } catch (const CommandLine::IoError&) {
  }
}

void OutputBuffer::Flush() {
  const bool written = Platform::WriteAll(fd_, text_);
  // Cleared even after a failure, so that the destructor does not write the same text again.
  text_.clear();
  if (!written) throw CommandLine::WriteError(CommandLine::SystemMessage("standard output"));
}

}  // namespace Batch
