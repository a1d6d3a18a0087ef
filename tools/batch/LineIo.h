#pragma once

// Buffered line input and record output over file descriptors, with large reads and writes and
// no allocation per line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/commandline/Errors.h"

namespace Batch {

// Splits what a descriptor delivers into lines: LF or CR LF ends a line and is not part of it;
// a lone CR is part of the line; a last line without a line break counts. Lines of any length.
class LineReader {
 public:
  // Name is used in messages only. The descriptor is not closed.
  LineReader(int Fd, std::string Name, std::size_t BufferSize = 1u << 20);

  // The next line, valid until the next call; false at the end. Raises IoError.
  bool Next(std::string_view& Line);

  // Bytes delivered so far by the descriptor.
  std::uint64_t BytesRead() const { return bytes_read_; }

  // Whether the first block that the descriptor delivered holds a zero byte: the input is likely
  // a binary file, not text. Known once Next has been called.
  bool FirstBlockHasNul() const { return first_block_nul_; }

 private:
  bool Fill();

  int fd_;
  std::string name_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;    // first byte not yet handed out
  std::size_t end_ = 0;      // end of the bytes read
  std::size_t scanned_ = 0;  // bytes after begin_ known to hold no LF
  bool eof_ = false;
  std::uint64_t bytes_read_ = 0;
  bool first_block_nul_ = false;
};

// Collects output and writes it in large pieces.
class OutputBuffer {
 public:
  explicit OutputBuffer(int Fd, std::size_t FlushSize = 1u << 20);
  ~OutputBuffer();  // flushes, ignoring failures; call Flush() to see them
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // The text to append a record to; call Commit() after each record.
  std::string& Text() { return text_; }
  void Commit() {
    if (text_.size() >= flush_size_) Flush();
  }
  // Raises WriteError.
  void Flush();

 private:
  int fd_;
  std::size_t flush_size_;
  std::string text_;
};

}  // namespace Batch
