/*
 * Carries termination signals from the handler to close_ through a non-blocking pipe, kept at file
 * level because a signal handler gets no object pointer.
 */
#include "app/CloseSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <utility>

namespace {

const int ClosingSignals[] = {SIGTERM, SIGHUP, SIGINT};
int SignalPipe[2] = {-1, -1};

void OnCloseSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe drops the byte harmlessly: the unread ones already wake the notifier.
  [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TCloseSignals::TCloseSignals(std::function<void()> Close, QObject* Parent)
    : QObject(Parent), close_(std::move(Close)) {
  // On failure notifier_ stays null, the signals keep their current actions and the destructor
  // does nothing.
  if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[64];
    // Empties the pipe, so signals that arrived together run close_ once.
    while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (close_) close_();
  });
  struct sigaction action = {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : ClosingSignals) ::sigaction(signal, &action, nullptr);
}

TCloseSignals::~TCloseSignals() {
  if (notifier_ == nullptr) return;
  // Must precede closing the pipe, or a late signal would write to a closed descriptor.
  for (int signal : ClosingSignals) std::signal(signal, SIG_DFL);
  delete notifier_;
  ::close(SignalPipe[0]);
  ::close(SignalPipe[1]);
  SignalPipe[0] = SignalPipe[1] = -1;
}
