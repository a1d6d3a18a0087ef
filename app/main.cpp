// The tester's program main: starts the application, shows the window, runs until it is closed.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/Unit1.h"

namespace {

bool Set(const char* Name) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0';
}

// SIGTERM, SIGHUP and SIGINT close the window the normal way, so that the expression is saved.
// The handler only writes a byte into a pipe; the GUI thread reads it and closes the window.
int SignalPipe[2] = {-1, -1};

void OnCloseSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
  errno = saved;
}

void CloseOnSignals(QApplication& Application) {
  if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &Application);
  QObject::connect(notifier, &QSocketNotifier::activated, &Application, [] {
    char bytes[64];
    while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (Form1 != nullptr) Form1->close();
    // Also ends a modal dialog's loop, if one is open.
    QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Without a display Qt would abort; say what is missing instead.
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::fprintf(
        stderr,
        "No display found: the tester is a desktop program and needs an X11 or Wayland display "
        "(DISPLAY or WAYLAND_DISPLAY), or run it in a virtual X server with xvfb-run.\n");
    return 1;
  }

  // The program reads no command line, and Qt gets none to read either (no -qwindowtitle and
  // the like): only the program's name.
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("kelmo-regex-tester"), nullptr};
  QApplication application(qtArgc, qtArgv);
  CloseOnSignals(application);
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));

  auto window = std::make_unique<TForm1>();
  Form1 = window.get();
  window->show();
  const int result = application.exec();

  // The window goes (saving the expression) while the application still exists. A search still
  // running on an engine thread is not waited for.
  window.reset();
  Form1 = nullptr;
  return result;
}
