#pragma once

// A progress bar on a terminal, redrawn a few times a second at most.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Batch {

class ProgressBar {
 public:
  // Inputs of known total size at least this large get a bar; smaller ones none.
  static constexpr std::uint64_t kLargeInput = 4u << 20;
  // Inputs of unknown size (pipes) get a running count once this many lines have gone by.
  static constexpr std::uint64_t kLargeLineCount = 100000;

  // Fd: the terminal; Enabled false makes every call do nothing. TotalBytes: the size of the
  // whole input, 0 when it is not known.
  ProgressBar(int Fd, bool Enabled, std::uint64_t TotalBytes);
  ~ProgressBar();

  // Cheap enough to call every line: it looks at the clock only every few thousand lines.
  void Update(std::uint64_t BytesDone, std::uint64_t Lines) {
    if (enabled_ && (Lines & 4095) == 0) Tick(BytesDone, Lines);
  }
  // Removes the bar from the terminal.
  void Clear();

  // The bar's text for a state, without the leading carriage return, at most Columns - 1
  // characters long so that the terminal does not wrap it: the bar narrows (down to nothing) to
  // leave room for the percentage and the line count.
  static std::string Render(std::uint64_t BytesDone, std::uint64_t TotalBytes, std::uint64_t Lines,
                            std::size_t Columns = 80);

 private:
  void Tick(std::uint64_t BytesDone, std::uint64_t Lines);

  int fd_;
  bool enabled_;
  std::uint64_t total_;
  std::int64_t next_draw_ms_ = 0;
  bool shown_ = false;
};

}  // namespace Batch
