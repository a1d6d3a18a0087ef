#pragma once

// SIGTERM, SIGHUP and SIGINT (logout, kill, Ctrl+C in a terminal) close the window the normal
// way, so that the expression is saved. The signal handler only writes a byte into a pipe; the
// GUI thread reads it and runs Close. Nothing of Qt runs inside the handler.

#include <QObject>
#include <functional>

class QSocketNotifier;

class TCloseSignals : public QObject {
 public:
  // Installs the handlers; one object at a time. Close runs on the GUI thread.
  explicit TCloseSignals(std::function<void()> Close, QObject* Parent = nullptr);
  // Restores the default actions of the three signals.
  ~TCloseSignals() override;
  TCloseSignals(const TCloseSignals&) = delete;  // owns the handlers
  TCloseSignals& operator=(const TCloseSignals&) = delete;

 private:
  std::function<void()> close_;
  QSocketNotifier* notifier_ = nullptr;
};
