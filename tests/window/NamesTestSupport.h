#pragma once

// What the Names window's tests share: waiting for the window, reading its table, making files
// and folder trees, and replacing its dialogs and rename call.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAccessible>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QRegularExpression>
#include <QShortcut>
#include <QStandardItemModel>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include "Renamer/RenameApply.h"
#include "WindowTestSupport.h"
#include "app/CloseSignals.h"
#include "app/NamesDelegate.h"
#include "app/NamesOpener.h"
#include "app/NamesWindow.h"
#include "app/NaturalOrder.h"
#include "app/WindowPlacement.h"

namespace NamesTest {

using namespace WindowTest;

// Waits until the Names window has loaded, evaluated and renamed all it was asked to.
inline bool WaitNames(const TNamesWindow& Window, int TimeoutMs = 120000) {
  QDeadlineTimer deadline(TimeoutMs);
  while (Window.Loading() || Window.Evaluating() || Window.CheckingTests() || Window.Renaming() ||
         Window.Sorting()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(1);
  }
  return true;
}

// The table as shown (through the filter): each row's cells joined by " | ".
inline QStringList Shown(const TNamesWindow& Window) {
  QStringList rows;
  QAbstractItemModel* model = Window.Table->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
    rows << cells.join(QStringLiteral(" | "));
  }
  return rows;
}

// The rows as Shown gives them, in sorted order: for tests of what is shown, not of its order.
// Checks or clears the box of the table's row Row, as a click does, and waits for the plan made
// again.
inline bool CheckRow(TNamesWindow& Window, int Row, bool Checked) {
  QAbstractItemModel* model = Window.Table->model();
  if (!model->setData(model->index(Row, 0), Checked ? Qt::Checked : Qt::Unchecked,
                      Qt::CheckStateRole))
    return false;
  return WaitNames(Window);
}

// The check state of the table's row Row ("checked", "unchecked", or "none" without a box).
inline QString RowCheck(const TNamesWindow& Window, int Row) {
  const QVariant state = Window.Table->model()->index(Row, 0).data(Qt::CheckStateRole);
  if (!state.isValid()) return QStringLiteral("none");
  return state.value<Qt::CheckState>() == Qt::Checked ? QStringLiteral("checked")
                                                      : QStringLiteral("unchecked");
}

inline QStringList SortedShown(const TNamesWindow& Window) {
  QStringList rows = Shown(Window);
  rows.sort();
  return rows;
}

inline QStringList Sorted(QStringList List) {
  List.sort();
  return List;
}

inline QStringList Headers(const TNamesWindow& Window) {
  QStringList headers;
  QAbstractItemModel* model = Window.Table->model();
  for (int c = 0; c < model->columnCount(); ++c)
    headers << model->headerData(c, Qt::Horizontal).toString();
  return headers;
}

inline bool Touch(const QString& Path) {
  return WriteBytes(Path, "x");
}

inline ino_t InodeOf(const QString& Path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(Path).constData(), &info) != 0) return 0;
  return info.st_ino;
}

// Every name in a folder with its inode.
inline std::map<QString, ino_t> Inodes(const QString& Folder) {
  std::map<QString, ino_t> names;
  for (const QString& name : QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                    QDir::Hidden | QDir::System))
    names[name] = InodeOf(Folder + QLatin1Char('/') + name);
  return names;
}

// Removes the capabilities that let root read every folder, from this thread and the threads it
// starts, until destroyed.
class TWithoutDacOverride {
 public:
  TWithoutDacOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    ok_ = syscall(SYS_capget, &header_, saved_) == 0;
    if (!ok_) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    reduced[0].effective &= ~mask;
    ok_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~TWithoutDacOverride() {
    if (ok_) syscall(SYS_capset, &header_, saved_);
  }
  bool Ok() const { return ok_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};

// Makes a folder tree under Root: "a/b/" a folder, "a/x.mkv" a file (its folders made too),
// "a/up -> .." a symbolic link.
inline bool MakeTree(const QString& Root, const QStringList& Entries) {
  for (const QString& entry : Entries) {
    const qsizetype arrow = entry.indexOf(QStringLiteral(" -> "));
    const QString path = Root + QLatin1Char('/') + (arrow < 0 ? entry : entry.left(arrow));
    if (entry.endsWith(QLatin1Char('/'))) {
      if (!QDir().mkpath(path)) return false;
      continue;
    }
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    if (arrow >= 0) {
      if (::symlink(QFile::encodeName(entry.mid(arrow + 4)).constData(),
                    QFile::encodeName(path).constData()) != 0)
        return false;
    } else if (!Touch(path)) {
      return false;
    }
  }
  return true;
}

// Sets the Names window's folder tree dialog to answer Folder, until destroyed.
class TChosenTree {
 public:
  explicit TChosenTree(const QString& Folder) {
    TNamesWindow::ChooseFolderTree = [Folder](QWidget*, const QString&) { return Folder; };
  }
  ~TChosenTree() { TNamesWindow::ChooseFolderTree = nullptr; }
};

// Replaces the Names window's dialogs: confirmations are answered, messages recorded.
class TNamesSeams {
 public:
  TNamesSeams() {
    TNamesWindow::Confirm = [this](QWidget*, const QString& Text) {
      Questions << Text;
      return Answer;
    };
    TNamesWindow::Notify = [this](QWidget*, const QString& Text) { Messages << Text; };
    TNamesWindow::AskWhileRenaming = [this](QWidget*, const QString& Text) {
      Closing << Text;
      return WhileRenaming;
    };
    TNamesWindow::ChooseRun = [this](QWidget*, const std::vector<Rename::HistoryEntry>& Runs,
                                     int Default) {
      Offered = Runs;
      Offer = Default;
      return Chosen < 0 ? Default : Chosen;
    };
  }
  ~TNamesSeams() {
    TNamesWindow::Confirm = nullptr;
    TNamesWindow::Notify = nullptr;
    TNamesWindow::AskWhileRenaming = nullptr;
    TNamesWindow::ChooseRun = nullptr;
    TNamesWindow::RenameCall = nullptr;
  }
  bool Answer = true;
  QStringList Questions;
  QStringList Messages;
  // Closing a window while a run is under way: the questions, and the answer.
  TNamesWindow::TWhileRenaming WhileRenaming = TNamesWindow::TWhileRenaming::Wait;
  QStringList Closing;
  // Undo: the runs offered, the one offered first, and the one chosen (-1: the one offered).
  std::vector<Rename::HistoryEntry> Offered;
  int Offer = -2;
  int Chosen = -1;
};

// A rename call that holds the run at one of its calls (from 1) until Release is set or the
// window asks the run to stop, and counts its calls.
struct THeldRenames {
  std::atomic<int> Calls{0};
  std::atomic<int> HoldAt{0};  // 0: none held
  std::atomic<bool> Release{false};
  const TNamesWindow* Window = nullptr;

  void Install() {
    TNamesWindow::RenameCall = [this](int Dir, const char* From, const char* To) {
      if (++Calls == HoldAt) {
        QDeadlineTimer deadline(60000);
        while (!Release && !Window->StopAsked() && !deadline.hasExpired())
          std::this_thread::yield();
      }
      return Rename::SystemRenameNoReplace(Dir, From, To);
    };
  }
};

// Names in a folder that begin with Prefix.
inline int CountPrefixed(const QString& Folder, const QString& Prefix) {
  int count = 0;
  for (const QString& name : QDir(Folder).entryList(QDir::Files))
    count += name.startsWith(Prefix) ? 1 : 0;
  return count;
}

inline const char* const FilmPattern =
    "^(?P<title>.+?)\\.(?:(?P<year>\\d{4})|S(?P<season>\\d+)E(?P<episode>\\d+))\\b";

// A user preset folder of one test (XDG_CONFIG_HOME) holding the preset "films": three tests of
// a film's title and year in Find mode, one of them of a name that must not match.
class TFilmPreset {
 public:
  TFilmPreset() {
    had_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    saved_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home.path()));
    QDir().mkpath(Folder());
    QFile::setPermissions(Folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteBytes(File(),
               "kelmo-regex-tester preset 1\n"
               "expression: ^(?P<title>.+?)\\.(?P<year>\\d{4})\\.\n"
               "template: ${title} (${year})\n"
               "test: Alien.1979.mkv\n  verdict: match\n  title: Alien\n  year: 1979\n"
               "test: Heat.1995.mkv\n  verdict: match\n  year: 1995\n"
               "test: notes.txt\n  verdict: no match\n");
  }
  ~TFilmPreset() {
    if (had_)
      qputenv("XDG_CONFIG_HOME", saved_);
    else
      qunsetenv("XDG_CONFIG_HOME");
  }
  QString Folder() const { return Home.filePath(QStringLiteral("kelmo-regex-tester/presets")); }
  QString File() const { return Folder() + QStringLiteral("/films.preset"); }
  // Picks the preset in Window's "Preset:" box.
  static void Choose(TNamesWindow& Window) {
    // The presets are read off the GUI thread: the box offers them once they are read.
    QVERIFY(Window.PresetLibrary().WaitLoaded());
    const int index = Window.PresetBox->findText(QStringLiteral("films"));
    QVERIFY(index > 0);
    Window.PresetBox->setCurrentIndex(index);
  }

  QTemporaryDir Home;

 private:
  bool had_ = false;
  QByteArray saved_;
};

// The runs of pixel columns of a cell of the table that show the marks' tint, as (start, end)
// from the cell's left edge.
inline QList<QPoint> TintedRuns(const TNamesWindow& Window, const QModelIndex& Cell) {
  const QImage image = Window.Table->viewport()->grab(Window.Table->visualRect(Cell)).toImage();
  QList<QPoint> runs;
  int start = -1;
  for (int x = 0; x <= image.width(); ++x) {
    bool tinted = false;
    for (int y = 0; x < image.width() && y < image.height() && !tinted; ++y)
      tinted = QColor(image.pixel(x, y)) == TNamesDelegate::MarkTint;
    if (tinted && start < 0) start = x;
    if (!tinted && start >= 0) {
      runs << QPoint(start, x);
      start = -1;
    }
  }
  return runs;
}

inline const char* const FilmYearPattern = "^(?P<title>.+?)\\.(?P<year>\\d{4})\\.";

// Where the window goes back to: the saved place itself, the free area's bottom right corner
// (the frame inside it, at the saved size), the whole free area, or beside the tester.
enum TPlaceBack { SavedPlace, IntoTheCorner, WholeArea, BesideTester };
// When a preset is written: before the Names window is made, or after, followed by opening the
// window again or opening the "Preset:" box's list.
enum TPresetWritten { BeforeTheWindow, ThenWindowOpened, ThenListOpened };
// The place file found: the user's own, another user's, or a link to the user's file elsewhere.
enum TPlaceFile { OwnFile, ForeignFile, LinkToAFile };
// Puts a state file of Kind holding Text at Path in the state folder Folder; a link's file is
// Elsewhere. False when that could not be done.
inline bool PutStateFile(const QString& Folder, const QString& Path, const QString& Elsewhere,
                         const QByteArray& Text, TPlaceFile Kind) {
  if (!QDir().mkpath(Folder) ||
      !WriteBytes(Kind == LinkToAFile ? Elsewhere : Path, Text.toStdString()))
    return false;
  if (Kind == ForeignFile && ::chown(QFile::encodeName(Path).constData(), 65534, 65534) != 0)
    return false;
  return Kind != LinkToAFile || QFile::link(Elsewhere, Path);
}
// While it lives, the table's order is made as for a long list (OnThread: gathered between
// events and sorted on a thread of its own) or at once, whatever the list's length.
class TOrderOnThread {
 public:
  explicit TOrderOnThread(bool OnThread) : saved_(TNamesFilter::OrderAtOnce) {
    TNamesFilter::OrderAtOnce = OnThread ? 0 : std::size_t(1) << 30;
  }
  ~TOrderOnThread() { TNamesFilter::OrderAtOnce = saved_; }

 private:
  std::size_t saved_;
};

}  // namespace NamesTest
