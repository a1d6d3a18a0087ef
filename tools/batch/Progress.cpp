#include "tools/batch/Progress.h"

#include <time.h>
#include <unistd.h>

#include "Platform/FileDescriptor.h"

namespace Batch {

namespace {

constexpr int kBarWidth = 30;
constexpr std::int64_t kRedrawMs = 200;
// A run that ends within this time shows no bar at all, rather than a flash of one.
constexpr std::int64_t kFirstDrawMs = 500;

std::int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A progress bar is not worth failing for: write errors are ignored.
void Show(int Fd, const std::string& Text) {
  (void)Platform::WriteAll(Fd, Text);
}

}  // namespace

ProgressBar::ProgressBar(int Fd, bool Enabled, std::uint64_t TotalBytes)
    : fd_(Fd), enabled_(Enabled), total_(TotalBytes) {
  if (enabled_ && total_ != 0 && total_ < kLargeInput) enabled_ = false;
  if (enabled_) next_draw_ms_ = NowMs() + kFirstDrawMs;
}

ProgressBar::~ProgressBar() {
  Clear();
}

std::string ProgressBar::Render(std::uint64_t BytesDone, std::uint64_t TotalBytes,
                                std::uint64_t Lines) {
  std::string text;
  if (TotalBytes != 0) {
    if (BytesDone > TotalBytes) BytesDone = TotalBytes;
    const auto filled = static_cast<int>(BytesDone * kBarWidth / TotalBytes);
    text += '[';
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    text += "] ";
    const std::string percent = std::to_string(BytesDone * 100 / TotalBytes);
    text.append(3 - (percent.size() < 3 ? percent.size() : 3), ' ');
    text += percent + "%  ";
  }
  text += std::to_string(Lines) + (Lines == 1 ? " line" : " lines");
  return text;
}

void ProgressBar::Tick(std::uint64_t BytesDone, std::uint64_t Lines) {
  if (total_ == 0 && Lines < kLargeLineCount) return;
  const std::int64_t now = NowMs();
  if (now < next_draw_ms_) return;
  next_draw_ms_ = now + kRedrawMs;
  Show(fd_, "\r" + Render(BytesDone, total_, Lines) + "\x1b[K");
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  Show(fd_, "\r\x1b[K");
  shown_ = false;
}

}  // namespace Batch
