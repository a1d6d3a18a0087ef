// The tester's program main: starts the application, shows the window, runs until it is closed.

#include <QApplication>
#include <QSessionManager>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/CloseSignals.h"
#include "app/ExplainOpener.h"
#include "app/NamesOpener.h"
#include "app/NamesWindow.h"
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

  // The program's arguments are paths, and nothing else: files and folders whose names the Names
  // window opens with (a file manager passes them). Qt gets none to read (no -qwindowtitle and
  // the like): only the program's name.
  std::vector<std::string> paths(argv + std::min(argc, 1), argv + argc);
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("kelmo-regex-tester"), nullptr};
  QApplication application(qtArgc, qtArgv);
  std::unique_ptr<TForm1> window;
  // Close the window without asking: a rename run of the Names window stops after the file under
  // way, with its journal whole. Quitting also ends a modal dialog's loop, if one is open.
  TCloseSignals closeSignals([&window] {
    if (window)
      CloseForSignal(*window);
    else
      QCoreApplication::quit();
  });
  // A log-out ends the session as a closing signal does: a rename run stops before the windows
  // are asked to close.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                   [&window](QSessionManager&) {
                     if (window) StopRenamingOf(*window);
                   });
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));

  window = std::make_unique<TForm1>();
  // The Names window's button, shortcut and drop target on the tester window.
  AttachNamesWindow(*window);
  // "Explain..." of the expression's context menu and Ctrl+E.
  AttachExplainWindow(*window);
  window->show();
  if (!paths.empty()) OpenNamesWindowWithPaths(*window, std::move(paths));
  const int result = application.exec();

  // The window goes (saving the expression) while the application still exists. A search still
  // running on an engine thread is not waited for.
  window.reset();
  return result;
}
