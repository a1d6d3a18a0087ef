/*
 * Draws a one-line progress display by rewriting the current terminal line in place. Update passes
 * every 4096th line to Tick, which decides by the clock whether to draw, and Render builds the
 * text without touching the terminal. Clear must come before other text is written to that
 * terminal, and the destructor calls it too.
 */
#include "tools/batch/Progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "Platform/FileDescriptor.h"

namespace Batch {

namespace {

constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kNarrowestBar = 5;
constexpr std::int64_t kRedrawMs = 200;
// A run that ends within this time shows no bar at all, rather than a flash of one.
constexpr std::int64_t kFirstDrawMs = 500;

std::int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The terminal's width in columns; 80 when it does not say.
std::size_t TerminalColumns(int Fd) {
  winsize size{};
  if (ioctl(Fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// A progress bar is not worth failing for: write errors are ignored.
void Show(int Fd, const std::string& Text) {
  (void)Platform::WriteAll(Fd, Text);
}

}  // namespace

ProgressBar::ProgressBar(int Fd, bool Enabled, std::uint64_t TotalBytes)
    : fd_(Fd), enabled_(Enabled), total_(TotalBytes) {
  // A total of 0 means unknown and stays enabled; Tick then waits for enough lines.
  if (enabled_ && total_ != 0 && total_ < kLargeInput) enabled_ = false;
  if (enabled_) next_draw_ms_ = NowMs() + kFirstDrawMs;
}

ProgressBar::~ProgressBar() {
  Clear();
}

std::string ProgressBar::Render(std::uint64_t BytesDone, std::uint64_t TotalBytes,
                                std::uint64_t Lines, std::size_t Columns) {
  const std::size_t room = Columns > 1 ? Columns - 1 : 0;
  std::string count = std::to_string(Lines) + (Lines == 1 ? " line" : " lines");
  if (TotalBytes == 0) return count.substr(0, room);
  if (BytesDone > TotalBytes) BytesDone = TotalBytes;
  std::string percent = std::to_string(BytesDone * 100 / TotalBytes);
  // Pads to three places so that the text after it does not shift: "7" becomes "  7".
  percent.insert(0, 3 - (percent.size() < 3 ? percent.size() : 3), ' ');
  percent += "%  ";
  std::string text;
  const std::size_t rest = percent.size() + count.size();
  if (room >= rest + kNarrowestBar + 3) {  // "[", the bar, "] "
    const std::size_t width = std::min(kBarWidth, room - rest - 3);
    // For 50 of 200 bytes and a width of 30, 50 * 30 / 200 gives 7 marks. The clamp above keeps
    // filled from exceeding width, which would make width - filled wrap around.
    const auto filled = static_cast<std::size_t>(BytesDone * width / TotalBytes);
    text += '[';
    text.append(filled, '#');
    text.append(width - filled, '-');
    text += "] ";
  }
  text += percent + count;
  return text.substr(0, room);
}

void ProgressBar::Tick(std::uint64_t BytesDone, std::uint64_t Lines) {
  // Since Update passes multiples of 4096, the first count to get through is 102400.
  if (total_ == 0 && Lines < kLargeLineCount) return;
  const std::int64_t now = NowMs();
  if (now < next_draw_ms_) return;
  next_draw_ms_ = now + kRedrawMs;
  Show(fd_, "\r" + Render(BytesDone, total_, Lines, TerminalColumns(fd_)) + "\x1b[K");
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  Show(fd_, "\r\x1b[K");
  shown_ = false;
}

}  // namespace Batch
