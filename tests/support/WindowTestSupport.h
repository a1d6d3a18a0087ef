#pragma once

// Shared pieces of the window tests: a fixture folder standing in for the program's folder, a
// recorder in place of the error message box, a scripted save dialog, and file helpers.

#include <sys/resource.h>

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QPalette>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/CodePage.h"
#include "app/Unit1.h"

namespace WindowTest {

struct TErrorBox {
  QString Caption;
  QString Text;
};

// One fixture per test: the window's folder and the user's state folder are fresh temporary
// folders, error boxes are recorded, the save dialog is answered by SetDialog's function
// (cancelled when unset), and the code page is 1252 unless the test asks for another.
class TFixture {
 public:
  explicit TFixture(int CodePage = 1252) : saved_code_page_(Platform::AnsiCodePage()) {
    Platform::SetAnsiCodePage(CodePage);
    QString folder = Folder.path();
    TForm1::ProgramFolder = [folder] { return folder; };
    // The user's state folder, where the expression goes when the program's folder cannot be
    // written.
    had_state_home_ = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    saved_state_home_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome.path()));
    TForm1::ShowErrorBox = [this](const QString& Caption, const QString& Text) {
      Errors.push_back({Caption, Text});
    };
    TForm1::ExecuteSaveDialog = [this](QFileDialog& Dialog) {
      return Dialog_ ? Dialog_(Dialog) : QString();
    };
  }
  ~TFixture() {
    TForm1::ProgramFolder = TForm1::DefaultProgramFolder;
    if (had_state_home_)
      qputenv("XDG_STATE_HOME", saved_state_home_);
    else
      qunsetenv("XDG_STATE_HOME");
    TForm1::ShowErrorBox = TForm1::DefaultShowErrorBox;
    TForm1::ExecuteSaveDialog = TForm1::DefaultExecuteSaveDialog;
    Platform::SetAnsiCodePage(saved_code_page_);
  }
  TFixture(const TFixture&) = delete;
  TFixture& operator=(const TFixture&) = delete;

  // Answers the next runs of the save dialog with a file name (empty: cancelled).
  void SetDialog(std::function<QString(QFileDialog&)> Answer) { Dialog_ = std::move(Answer); }

  std::unique_ptr<TForm1> MakeForm() { return std::make_unique<TForm1>(); }

  QString ExpressionFile() const { return Folder.filePath(QStringLiteral("lastexp.txt")); }
  QString PathOf(const QString& Name) const { return Folder.filePath(Name); }
  // The expression file in the user's state folder.
  QString StateFile() const {
    return StateHome.filePath(QStringLiteral("kelmo-regex-tester/lastexp.txt"));
  }

  QTemporaryDir Folder;
  QTemporaryDir StateHome;
  std::vector<TErrorBox> Errors;

 private:
  int saved_code_page_;
  bool had_state_home_ = false;
  QByteArray saved_state_home_;
  std::function<QString(QFileDialog&)> Dialog_;
};

inline std::string ReadBytes(const QString& Path) {
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline bool WriteBytes(const QString& Path, const std::string& Bytes) {
  QFile file(Path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(Bytes.data(), static_cast<qint64>(Bytes.size())) ==
         static_cast<qint64>(Bytes.size());
}

// Waits until the window shows the outcome of the newest evaluation (searches run on an engine
// thread); false when it did not within TimeoutMs.
inline bool WaitIdle(const TForm1& Form, int TimeoutMs = 300000) {
  QDeadlineTimer deadline(TimeoutMs);
  while (Form.Evaluating()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(1);
  }
  return true;
}

inline QColor LabelColour(const TForm1& Form) {
  return Form.ExpLbl->palette().color(QPalette::WindowText);
}

inline const QColor Green(0, 128, 0);
inline const QColor Blue(0, 0, 255);
inline const QColor Red(255, 0, 0);

// The window's default expression memo text.
inline const std::string DefaultExpression = "[a-zA-Z\\d]+\\b\r\n";

// Bytes for QTest comparisons: shows non-printing bytes in failure messages.
inline QByteArray B(const std::string& Text) {
  return QByteArray(Text.data(), static_cast<qsizetype>(Text.size()));
}

}  // namespace WindowTest

// A test main that keeps Qt away from the real user's home folder (the file dialog keeps its
// history there) and names the application as the program does.
// Limits the size of files this process writes while it lives: writing past it fails with EFBIG
// (a full disk, as far as the writer can tell) instead of raising SIGXFSZ.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = Bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

#define KELMO_WINDOW_TEST_MAIN(TestClass)                                                        \
  int main(int argc, char* argv[]) {                                                             \
    QTemporaryDir home;                                                                          \
    qputenv("HOME", home.path().toLocal8Bit());                                                  \
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());        \
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());          \
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());     \
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());                                       \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QApplication application(argc, argv);                                                        \
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));           \
    TestClass test;                                                                              \
    return QTest::qExec(&test, argc, argv);                                                      \
  }
