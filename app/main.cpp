// The tester's program main: starts the application, shows the window, runs until it is closed.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/Unit1.h"

namespace {

bool Set(const char* Name) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0';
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

  QApplication application(argc, argv);
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));

  auto window = std::make_unique<TForm1>();
  window->show();
  const int result = application.exec();

  // The window goes (saving the expression) while the application still exists; TesterRegEx
  // goes after main returns.
  window.reset();
  return result;
}
