// The Names window on the real tester window: rows and columns in both modes, the filter, the
// renamer's conflicts and Apply refused, Apply then Undo on a temporary folder, the newest input
// winning over a large list, the sources of names, and the tester window's ways in.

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

#include "../rename/RenameTestSupport.h"
#include "Renamer/RenameApply.h"
#include "WindowTestSupport.h"
#include "app/CloseSignals.h"
#include "app/NamesDelegate.h"
#include "app/NamesOpener.h"
#include "app/NamesWindow.h"
#include "app/NaturalOrder.h"
#include "app/WindowPlacement.h"

using namespace WindowTest;

namespace {

// Waits until the Names window has loaded, evaluated and renamed all it was asked to.
bool WaitNames(const TNamesWindow& Window, int TimeoutMs = 120000) {
  QDeadlineTimer deadline(TimeoutMs);
  while (Window.Loading() || Window.Evaluating() || Window.CheckingTests() || Window.Renaming() ||
         Window.Sorting()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(1);
  }
  return true;
}

// The table as shown (through the filter): each row's cells joined by " | ".
QStringList Shown(const TNamesWindow& Window) {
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
QStringList SortedShown(const TNamesWindow& Window) {
  QStringList rows = Shown(Window);
  rows.sort();
  return rows;
}

QStringList Sorted(QStringList List) {
  List.sort();
  return List;
}

QStringList Headers(const TNamesWindow& Window) {
  QStringList headers;
  QAbstractItemModel* model = Window.Table->model();
  for (int c = 0; c < model->columnCount(); ++c)
    headers << model->headerData(c, Qt::Horizontal).toString();
  return headers;
}

bool Touch(const QString& Path) {
  return WriteBytes(Path, "x");
}

ino_t InodeOf(const QString& Path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(Path).constData(), &info) != 0) return 0;
  return info.st_ino;
}

// Every name in a folder with its inode.
std::map<QString, ino_t> Inodes(const QString& Folder) {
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
bool MakeTree(const QString& Root, const QStringList& Entries) {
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
    TNamesWindow::ChooseFolderTree = [Folder](QWidget*) { return Folder; };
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
int CountPrefixed(const QString& Folder, const QString& Prefix) {
  int count = 0;
  for (const QString& name : QDir(Folder).entryList(QDir::Files))
    count += name.startsWith(Prefix) ? 1 : 0;
  return count;
}

const char* const FilmPattern =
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
QList<QPoint> TintedRuns(const TNamesWindow& Window, const QModelIndex& Cell) {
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

const char* const FilmYearPattern = "^(?P<title>.+?)\\.(?P<year>\\d{4})\\.";

// Where the window goes back to: the saved place itself, the free area's bottom right corner
// (the frame inside it, at the saved size), the whole free area, or beside the tester.
enum TPlaceBack { SavedPlace, IntoTheCorner, WholeArea, BesideTester };
// When a preset is written: before the Names window is made, or after, followed by opening the
// window again or opening the "Preset:" box's list.
enum TPresetWritten { BeforeTheWindow, ThenWindowOpened, ThenListOpened };
// The place file found: the user's own, another user's, or a link to the user's file elsewhere.
enum TPlaceFile { OwnFile, ForeignFile, LinkToAFile };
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

}  // namespace

class NamesWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Rows are shown in the names' natural order («notes.txt» before «Show...»), whatever order
  // they were added in.
  void rowsAndColumns_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("rows");
    const QString names = QStringLiteral("Alien.1979.mkv\nShow.S01E02.mkv\nnotes.txt");
    QTest::newRow("find, four of the six groups")
        << FilmPattern << false << ""
        << QStringList{"Verdict", "Name", "Title", "Year", "Season", "Episode"}
        << QStringList{"match | Alien.1979.mkv | Alien | 1979 |  | ",
                       "no match | notes.txt |  |  |  | ",
                       "match | Show.S01E02.mkv | Show |  | 01 | 02"};
    QTest::newRow("find, no group named")
        << "\\d+" << false << "" << QStringList{"Verdict", "Name"}
        << QStringList{"match | Alien.1979.mkv", "no match | notes.txt", "match | Show.S01E02.mkv"};
    QTest::newRow("find, the other two groups")
        << "(?P<origtitle>\\w+)\\.(?P<eptitle>\\w+)" << false << ""
        << QStringList{"Verdict", "Name", "Original Title", "Episode Title"}
        << QStringList{"match | Alien.1979.mkv | Alien | 1979", "match | notes.txt | notes | txt",
                       "match | Show.S01E02.mkv | Show | S01E02"};
    QTest::newRow("find, compile failure on every name")
        << "(" << false << "" << QStringList{"Verdict", "Name"}
        << QStringList{
               "failed: TDuzeZavId.Compile() - Error in regex at offset 1: missing ) | "
               "Alien.1979.mkv",
               "failed: TDuzeZavId.Compile() - Error in regex at offset 1: missing ) | "
               "notes.txt",
               "failed: TDuzeZavId.Compile() - Error in regex at offset 1: missing ) | "
               "Show.S01E02.mkv"};
    QTest::newRow("replace, pasted names")
        << "^(.+?)\\.(\\d{4})" << true << "$2 - $1" << QStringList{"Old name", "New name", "Status"}
        << QStringList{
               "Alien.1979.mkv | 1979 - Alien.mkv | rename (pasted name: shown, never "
               "renamed)",
               "notes.txt | notes.txt | unchanged",
               "Show.S01E02.mkv | Show.S01E02.mkv | unchanged"};
    QTest::newRow("replace, failure is a conflict")
        << "" << true << "x" << QStringList{"Old name", "New name", "Status"}
        << QStringList{
               "Alien.1979.mkv |  | conflict: the expression failed: TDuzeZavId.Compile() "
               "- Please specify a regular expression in RegEx first",
               "notes.txt |  | conflict: the expression failed: TDuzeZavId.Compile() - "
               "Please specify a regular expression in RegEx first",
               "Show.S01E02.mkv |  | conflict: the expression failed: "
               "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first"};
    Q_UNUSED(names);
  }

  void rowsAndColumns() {
    QFETCH(QString, expression);
    QFETCH(bool, replace);
    QFETCH(QString, replacement);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, rows);
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* names = OpenNamesWindow(*form);
    names->AddPastedText(QStringLiteral("Alien.1979.mkv\r\nShow.S01E02.mkv\n\nnotes.txt\n"));
    form->ExpMemo->SetText(Ansi::FromQString(expression));
    form->ReplaceEdit->setText(replacement);
    if (replace) form->ModeBtn->click();
    QVERIFY(WaitNames(*names));
    QCOMPARE(Headers(*names), headers);
    QCOMPARE(Shown(*names), rows);
  }

  void filter_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("show");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("onThread");  // ordered as a long list is
    // Replace mode: «a1» and «a2» both become «x», which the code page holds; the characters
    // that it lacks in the template make them conflicts.
    const QString twoOfFour =
        QStringLiteral("4 names: 2 match, 2 do not; 0 to rename, 2 unchanged, 2 in conflict");
    QTest::newRow("all") << "^a\\d" << int(TNamesFilter::TShow::All)
                         << QStringList{"a1", "a2", "b", "c3"} << twoOfFour << false;
    QTest::newRow("only matching") << "^a\\d" << int(TNamesFilter::TShow::Matching)
                                   << QStringList{"a1", "a2"} << twoOfFour << false;
    QTest::newRow("only not matching") << "^a\\d" << int(TNamesFilter::TShow::NotMatching)
                                       << QStringList{"b", "c3"} << twoOfFour << false;
    QTest::newRow("only conflicts") << "^a\\d" << int(TNamesFilter::TShow::Conflicts)
                                    << QStringList{"a1", "a2"} << twoOfFour << false;
    QTest::newRow("only not matching, ordered as a long list")
        << "^a\\d" << int(TNamesFilter::TShow::NotMatching) << QStringList{"b", "c3"} << twoOfFour
        << true;
    QTest::newRow("only conflicts, ordered as a long list")
        << "^a\\d" << int(TNamesFilter::TShow::Conflicts) << QStringList{"a1", "a2"} << twoOfFour
        << true;
    // A name whose evaluation failed did not match either.
    QTest::newRow("only not matching, the expression failing on every name")
        << "(" << int(TNamesFilter::TShow::NotMatching) << QStringList{"a1", "a2", "b", "c3"}
        << QStringLiteral(
               "4 names: 0 match, 0 do not, 4 failed; 0 to rename, 0 unchanged, 4 in conflict")
        << false;
  }

  void filter() {
    QFETCH(QString, expression);
    QFETCH(int, show);
    QFETCH(QStringList, names);
    QFETCH(QString, status);
    QFETCH(bool, onThread);
    TOrderOnThread order(onThread);
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("a1\nb\na2\nc3"));
    form->ExpMemo->SetText(expression.toStdString());
    form->ReplaceEdit->setText(QString::fromUtf8("\xE2\x98\x85"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    window->FilterBox->setCurrentIndex(show);
    QVERIFY(WaitNames(*window));
    QStringList shown;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      shown << window->Table->model()->index(r, 0).data().toString();
    QCOMPARE(shown, names);
    QCOMPARE(window->StatusLbl->text(), status);
  }

  void naturalOrder_data() {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("onThread");  // ordered as a long list is
    QTest::newRow("numbers by their value")
        << QStringList{"Episode 10", "Episode 2", "Episode 1"}
        << QStringList{"Episode 1", "Episode 2", "Episode 10"} << false;
    QTest::newRow("numbers by their value, ordered as a long list")
        << QStringList{"Episode 10", "Episode 2", "Episode 1", "episode 02"}
        << QStringList{"Episode 1", "Episode 2", "episode 02", "Episode 10"} << true;
    QTest::newRow("letters without their case")
        << QStringList{"beta", "Gamma", "Alpha 10", "alpha 2"}
        << QStringList{"alpha 2", "Alpha 10", "beta", "Gamma"} << false;
    QTest::newRow("letters beyond ASCII without their case")
        << QStringList{QString::fromUtf8("\xC3\x9C"
                                         "ber 10"),
                       QString::fromUtf8("\xC3\xBC"
                                         "ber 2")}
        << QStringList{QString::fromUtf8("\xC3\xBC"
                                         "ber 2"),
                       QString::fromUtf8("\xC3\x9C"
                                         "ber 10")}
        << false;
    QTest::newRow("leading zeros do not count")
        << QStringList{"ep 0011", "ep 9", "ep 010"} << QStringList{"ep 9", "ep 010", "ep 0011"}
        << false;
    QTest::newRow("numbers longer than any integer")
        << QStringList{"x 12345678901234567890", "x 9999999999", "x 123456789"}
        << QStringList{"x 123456789", "x 9999999999", "x 12345678901234567890"} << false;
    QTest::newRow("a number before letters, a shorter name first")
        << QStringList{"ab", "a1", "a"} << QStringList{"a", "a1", "ab"} << false;
    QTest::newRow("names equal but for case or zeros go by their bytes")
        << QStringList{"a1", "a", "a01", "A"} << QStringList{"A", "a", "a01", "a1"} << false;
  }

  // The list is shown in natural order, whatever order the names came in.
  void naturalOrder() {
    QFETCH(QStringList, added);
    QFETCH(QStringList, shown);
    QFETCH(bool, onThread);
    TOrderOnThread order(onThread);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(added.join(QLatin1Char('\n')));
    form->ExpMemo->SetText("\\d");
    QVERIFY(WaitNames(*window));
    QStringList names;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      names << window->Table->model()->index(r, 1).data().toString();
    QCOMPARE(names, shown);
  }

  void naturalKeyAndCompareAgree_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("2 before 10") << "Episode 2"
                                 << "Episode 10" << -1;
    QTest::newRow("case does not count") << "ALPHA beta"
                                         << "alpha BETA" << 0;
    QTest::newRow("case beyond ASCII does not count")
        << QString::fromUtf8("\xC3\x84rger") << QString::fromUtf8("\xC3\xA4rger") << 0;
    QTest::newRow("leading zeros do not count") << "7"
                                                << "007" << 0;
    QTest::newRow("all zeros are zero") << "x0"
                                        << "x000" << 0;
    QTest::newRow("a digit before a letter") << "a1"
                                             << "ab" << -1;
    QTest::newRow("a dot before a digit") << "a."
                                          << "a1" << -1;
    QTest::newRow("a digit before a colon") << "a9"
                                            << "a:" << -1;
    QTest::newRow("more digits, larger") << "123456789"
                                         << "99999999" << 1;
    QTest::newRow("runs of nine digits and more by their count") << "1234567890"
                                                                 << "999999999" << 1;
    QTest::newRow("long runs of one count by their digits") << "12345678901234567891"
                                                            << "12345678901234567890" << 1;
    QTest::newRow("a name before its longer names") << "a"
                                                    << "a0" << -1;
    QTest::newRow("the number ends at the first other character") << "a2b"
                                                                  << "a10" << -1;
    QTest::newRow("characters beyond the BMP")
        << QString::fromUtf8("a\xF0\x9F\x98\x80") << QString::fromUtf8("a\xF0\x9F\x98\x81") << -1;
    QTest::newRow("beyond the BMP after the last BMP character")
        << QString::fromUtf8("\xEF\xBF\xBD") << QString::fromUtf8("\xF0\x9F\x98\x80") << -1;
  }

  // A name's key, compared as bytes, orders as the direct comparison of the names does.
  void naturalKeyAndCompareAgree() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    std::string keyA, keyB;
    AppendNaturalKey(a.toUtf8().toStdString(), keyA);
    AppendNaturalKey(b.toUtf8().toStdString(), keyB);
    QCOMPARE(sign(keyA.compare(keyB)), order);
    QCOMPARE(sign(NaturalCompare(a, b)), order);
    QCOMPARE(sign(NaturalCompare(b, a)), -order);
  }

  void clickOnAColumnHeaderSortsByIt_data() {
    QTest::addColumn<bool>("onThread");
    QTest::newRow("a short list, ordered at once") << false;
    QTest::newRow("ordered as a long list: on a thread") << true;
  }

  // A click on a column header sorts by that column (again: the other way round); names come in
  // natural order among rows whose cells are equal.
  void clickOnAColumnHeaderSortsByIt() {
    QFETCH(bool, onThread);
    TOrderOnThread order(onThread);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->resize(1400, 400);
    window->AddPastedText(QStringLiteral(
        "Show.S01E10.mkv\nShow.S02E01.mkv\nAlien.1979.mkv\nShow.S01E02.mkv\nShow.S01E9.mkv"));
    form->ExpMemo->SetText(FilmPattern);
    QVERIFY(WaitNames(*window));
    const auto names = [&] {
      QStringList shown;
      for (int r = 0; r < window->Table->model()->rowCount(); ++r)
        shown << window->Table->model()->index(r, 1).data().toString();
      return shown;
    };
    const QStringList byName{"Alien.1979.mkv", "Show.S01E02.mkv", "Show.S01E9.mkv",
                             "Show.S01E10.mkv", "Show.S02E01.mkv"};
    QTRY_COMPARE(names(), byName);
    QHeaderView* header = window->Table->horizontalHeader();
    const auto click = [&](int Section) {
      QTest::mouseClick(
          header->viewport(), Qt::LeftButton, {},
          QPoint(header->sectionViewportPosition(Section) + 10, header->height() / 2));
    };
    QCOMPARE(Headers(*window)[4], QStringLiteral("Season"));
    QCOMPARE(Headers(*window)[5], QStringLiteral("Episode"));
    click(5);  // by episode, numbers by their value
    QTRY_COMPARE(names(), (QStringList{"Alien.1979.mkv", "Show.S02E01.mkv", "Show.S01E02.mkv",
                                       "Show.S01E9.mkv", "Show.S01E10.mkv"}));
    click(5);
    QTRY_COMPARE(names(), (QStringList{"Show.S01E10.mkv", "Show.S01E9.mkv", "Show.S01E02.mkv",
                                       "Show.S02E01.mkv", "Alien.1979.mkv"}));
    click(4);  // by season: three rows of season 01, in natural order of their names
    QTRY_COMPARE(names(), (QStringList{"Alien.1979.mkv", "Show.S01E02.mkv", "Show.S01E9.mkv",
                                       "Show.S01E10.mkv", "Show.S02E01.mkv"}));
    click(4);
    QTRY_COMPARE(names(), (QStringList{"Show.S02E01.mkv", "Show.S01E10.mkv", "Show.S01E9.mkv",
                                       "Show.S01E02.mkv", "Alien.1979.mkv"}));
    click(1);
    QTRY_COMPARE(names(), byName);
  }

  // The names move to the first column in Replace mode and stay in natural order there, whatever
  // order their new names would have.
  void replaceModeKeepsTheNamesInNaturalOrder() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("b1\na10\na2"));
    form->ExpMemo->SetText("^(.)(\\d+)");
    form->ReplaceEdit->setText(QStringLiteral("$2$1"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QStringList shown;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      shown << window->Table->model()->index(r, 0).data().toString() + " -> " +
                   window->Table->model()->index(r, 1).data().toString();
    QCOMPARE(shown, (QStringList{"a2 -> 2a", "a10 -> 10a", "b1 -> 1b"}));
  }

  void tableGivesTheNamesTheRoom_data() {
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QList<int>>("names");  // the columns that share the room
    QTest::newRow("find") << false << QList<int>{1};
    QTest::newRow("replace") << true << QList<int>{0, 1};
  }

  // Twelve film names at the window's default size: every column is in view (Season and Episode
  // included), the columns other than the names are as wide as their contents and narrower than
  // the names, which share the rest, and a name too long is cut in its middle, so that its end
  // (episode, extension) stays visible.
  void tableGivesTheNamesTheRoom() {
    QFETCH(bool, replace);
    QFETCH(QList<int>, names);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QTemporaryDir folder;
    for (const char* name :
         {"1917.2019.1080p.WEB-DL.DDP5.1.H.264.mkv", "Blade.Runner (2049).mkv",
          "Alien.1979.Directors.Cut.1080p.BluRay.x264.mkv", "Heat.1995.mkv",
          "The.Long.Way.Home.S01E02.720p.HDTV.x264.mkv", "The.Long.Way.Home.S01E10.720p.HDTV.mkv",
          "Brazil.1985.mkv", "Night.Train.S02E01.Pilot.1080p.WEB.mkv",
          "Der.Himmel.uber.Berlin.1987.mkv", "Paris.Texas.1984.mkv", "Stalker.1979.Remastered.mkv",
          "Koyaanisqatsi.1982.mkv"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText(FilmPattern);
    form->ReplaceEdit->setText(QStringLiteral("${season:01}x${episode:02} $1"));
    if (replace) form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QTableView* table = window->Table;
    QHeaderView* header = table->horizontalHeader();
    QCOMPARE(table->textElideMode(), Qt::ElideMiddle);
    QTRY_VERIFY(header->sectionSize(names[0]) > 0);
    for (int column = 0; column < header->count(); ++column) {
      QVERIFY2(header->sectionViewportPosition(column) + header->sectionSize(column) <=
                   table->viewport()->width(),
               qPrintable(Headers(*window)[column]));
      if (!names.contains(column)) {
        QCOMPARE(header->sectionSize(column),
                 std::max(static_cast<QAbstractItemView*>(table)->sizeHintForColumn(column),
                          header->sectionSizeHint(column)));
        QVERIFY2(header->sectionSize(column) < header->sectionSize(names[0]),
                 qPrintable(Headers(*window)[column]));
      }
    }
  }

  void namesWindowGoesBesideTheTester_data() {
    QTest::addColumn<QRect>("tester");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("place");
    const QRect full(0, 0, 1920, 1080);  // the Names window is 720 x 400
    QTest::newRow("room on the right") << QRect(100, 100, 800, 600) << full << QPoint(908, 100);
    QTest::newRow("the right first, though there is more room below")
        << QRect(0, 0, 1000, 300) << full << QPoint(1008, 0);
    QTest::newRow("room only on the left")
        << QRect(1100, 100, 800, 600) << full << QPoint(372, 100);
    QTest::newRow("room only below") << QRect(100, 0, 1800, 500) << full << QPoint(100, 508);
    QTest::newRow("room only above") << QRect(100, 600, 1800, 480) << full << QPoint(100, 192);
    QTest::newRow("beside, but not below the screen's bottom")
        << QRect(100, 900, 400, 100) << full << QPoint(508, 680);
    QTest::newRow("no room anywhere: the roomiest side, on the screen")
        << QRect(0, 0, 600, 400) << QRect(0, 0, 800, 600) << QPoint(0, 200);
    QTest::newRow("a screen that does not start at 0")
        << QRect(2000, 100, 800, 600) << QRect(1920, 0, 1920, 1080) << QPoint(2808, 100);
  }

  void namesWindowGoesBesideTheTester() {
    QFETCH(QRect, tester);
    QFETCH(QRect, screen);
    QFETCH(QPoint, place);
    QCOMPARE(PlaceBeside(tester, QSize(720, 400), screen), place);
  }

  // The window's size and place outlive the session: a new session's window opens where an
  // earlier one was left (closed, or still shown when the tester window ended the session), on
  // a screen still there and inside its free area. A place that no screen shows, a damaged file
  // and another user's file are passed over without a word: the window goes beside the tester.
  void namesWindowPlaceOutlivesTheSession_data() {
    QTest::addColumn<QRect>("left");       // where the earlier session's window was left
    QTest::addColumn<bool>("closed");      // and whether it was closed before the session ended
    QTest::addColumn<QByteArray>("file");  // without an earlier window: the place file found
    QTest::addColumn<int>("kind");         // TPlaceFile
    QTest::addColumn<int>("where");        // TPlaceBack
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const QByteArray inTheMiddle = QByteArray("window ") + QByteArray::number(room.left() + 30) +
                                   " " + QByteArray::number(room.top() + 40) + " 600 350\n";
    const QRect place(room.left() + 30, room.top() + 40, 600, 350);
    QTest::newRow("closed in an earlier session")
        << place << true << QByteArray() << int(OwnFile) << int(SavedPlace);
    QTest::newRow("still shown when the earlier session ended")
        << place << false << QByteArray() << int(OwnFile) << int(SavedPlace);
    QTest::newRow("written by hand")
        << QRect() << false << inTheMiddle << int(OwnFile) << int(SavedPlace);
    QTest::newRow("written by hand with CR LF")
        << QRect() << false << QByteArray(inTheMiddle).replace("\n", "\r\n") << int(OwnFile)
        << int(SavedPlace);
    QTest::newRow("partly off the screen: moved onto it")
        << QRect() << false
        << QByteArray("window ") + QByteArray::number(room.right() - 100) + " " +
               QByteArray::number(room.bottom() - 50) + " 600 350\n"
        << int(OwnFile) << int(IntoTheCorner);
    QTest::newRow("larger than the screen: made as large as its free area")
        << QRect() << false
        << QByteArray("window ") + QByteArray::number(room.left() - 20) + " " +
               QByteArray::number(room.top()) + " 50000 40000\n"
        << int(OwnFile) << int(WholeArea);
    QTest::newRow("off every screen: beside the tester")
        << QRect() << false << QByteArray("window 90000 90000 600 350\n") << int(OwnFile)
        << int(BesideTester);
    QTest::newRow("damaged: a word for a number")
        << QRect() << false << QByteArray("window 30 40 five 350\n") << int(OwnFile)
        << int(BesideTester);
    QTest::newRow("damaged: no width") << QRect() << false << QByteArray("window 30 40 0 350\n")
                                       << int(OwnFile) << int(BesideTester);
    QTest::newRow("damaged: more after the place")
        << QRect() << false << QByteArray("window 30 40 600 350 7\n") << int(OwnFile)
        << int(BesideTester);
    QTest::newRow("damaged: a number beyond every screen")
        << QRect() << false << QByteArray("window 30 40 99999999999999999999 350\n") << int(OwnFile)
        << int(BesideTester);
    QTest::newRow("another user's file")
        << QRect() << false << inTheMiddle << int(ForeignFile) << int(BesideTester);
    QTest::newRow("a link to a file elsewhere")
        << QRect() << false << inTheMiddle << int(LinkToAFile) << int(BesideTester);
  }

  void namesWindowPlaceOutlivesTheSession() {
    QFETCH(QRect, left);
    QFETCH(bool, closed);
    QFETCH(QByteArray, file);
    QFETCH(int, kind);
    QFETCH(int, where);
    TFixture fixture;
    const QString folder = fixture.StateHome.filePath(QStringLiteral("kelmo-regex-tester"));
    const QString path =
        folder + QStringLiteral("/") + QString::fromLatin1(TNamesWindow::PlaceFile);
    const QString elsewhere = fixture.PathOf(QStringLiteral("place.txt"));
    if (!left.isNull()) {
      auto earlier = fixture.MakeForm();
      earlier->show();
      TNamesWindow* window = OpenNamesWindow(*earlier);
      window->setGeometry(left);
      if (closed) window->close();
    } else {
      QVERIFY(QDir().mkpath(folder));
      QVERIFY(WriteBytes(kind == LinkToAFile ? elsewhere : path, file.toStdString()));
      if (kind == ForeignFile)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
      if (kind == LinkToAFile) QVERIFY(QFile::link(elsewhere, path));
    }
    auto form = fixture.MakeForm();
    form->show();
    TNamesWindow* window = OpenNamesWindow(*form);
    const QRect room = form->screen()->availableGeometry();
    switch (where) {
      case SavedPlace:
        QCOMPARE(window->geometry(), QRect(room.left() + 30, room.top() + 40, 600, 350));
        break;
      case IntoTheCorner:
        QCOMPARE(window->size(), QSize(600, 350));
        QCOMPARE(window->frameGeometry().bottomRight(), room.bottomRight());
        break;
      case WholeArea:
        QCOMPARE(window->frameGeometry(), room);
        break;
      default:
        QCOMPARE(window->size(), QSize(720, 400));
        QCOMPARE(window->pos(), PlaceBeside(form->frameGeometry(), window->frameGeometry().size(),
                                            form->screen()->availableGeometry()));
        break;
    }
    // A new place is kept when the window closes, over whatever the file held.
    const QRect moved(window->geometry().topLeft() - QPoint(1, 2), QSize(620, 380));
    window->setGeometry(moved);
    window->close();
    QCOMPARE(ReadWindowPlace(TNamesWindow::PlaceFile), std::optional<QRect>(moved));
    // A link in the file's place is replaced, never written through.
    QVERIFY(!QFileInfo(path).isSymLink());
    if (kind == LinkToAFile) QCOMPARE(B(ReadBytes(elsewhere)), file);
  }

  // Sorting changes what is shown, not the list: the plan and the journal keep the order in
  // which the names were added.
  void sortingChangesNeitherThePlanNorTheJournal() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (const char* name : {"Episode 1.mkv", "Episode 10.mkv", "Episode 2.mkv"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("Episode (\\d+)");
    form->ReplaceEdit->setText(QStringLiteral("E${1:02}"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    window->Table->sortByColumn(0, Qt::DescendingOrder);
    QStringList shown, added;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      shown << window->Table->model()->index(r, 0).data().toString() + " -> " +
                   window->Table->model()->index(r, 1).data().toString();
    for (int r = 0; r < window->Model().rowCount(); ++r)
      added << window->Model().index(r, 0).data().toString();
    QCOMPARE(shown, (QStringList{"Episode 10.mkv -> E10.mkv", "Episode 2.mkv -> E02.mkv",
                                 "Episode 1.mkv -> E01.mkv"}));
    QCOMPARE(added, (QStringList{"Episode 1.mkv", "Episode 10.mkv", "Episode 2.mkv"}));
    QVERIFY(window->CanApply());
    window->ApplyBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Messages, QStringList());
    QStringList journal;
    for (const Rename::Step& step : Rename::ReadJournal(window->LastJournal()).Steps)
      journal << QString::fromStdString(step.From) + " -> " + QString::fromStdString(step.To);
    QCOMPARE(journal, (QStringList{"Episode 1.mkv -> E01.mkv", "Episode 10.mkv -> E10.mkv",
                                   "Episode 2.mkv -> E02.mkv"}));
  }

  void countsInFindMode() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QString text;
    for (int i = 0; i < 312; ++i)
      text += (i < 297 ? QStringLiteral("Film.%1.mkv\n") : QStringLiteral("Film.x%1.mkv\n")).arg(i);
    window->AddPastedText(text);
    form->ExpMemo->SetText("\\.\\d+\\.");
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->StatusLbl->text(), QStringLiteral("312 names: 297 match, 15 do not"));
  }

  void everyMatchOfANameIsMarked_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<QPoint>>("spans");
    QTest::newRow("three matches") << "S01E02 1080p"
                                   << "\\d+" << QList<QPoint>{{1, 3}, {4, 6}, {7, 11}};
    QTest::newRow("one match") << "Film.1999.mkv"
                               << "\\.\\d{4}\\." << QList<QPoint>{{4, 10}};
    QTest::newRow("no match") << "Film.mkv"
                              << "\\d" << QList<QPoint>{};
  }

  // The name column carries every match's place, in characters of the name shown.
  void everyMatchOfANameIsMarked() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(QList<QPoint>, spans);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(name + "\n");
    form->ExpMemo->SetText(pattern.toLatin1().toStdString());
    QVERIFY(WaitNames(*window));
    const QModelIndex cell = window->Table->model()->index(0, 1);
    QCOMPARE(cell.data(TNamesModel::MatchSpansRole).value<QList<QPoint>>(), spans);
  }

  // In Replace mode the new name marks the parts that the template wrote, as the tester's result
  // does, in characters of the new name shown; a part that writes nothing has nothing to mark.
  // The table draws each on the marks' tint, as wide as its text.
  void newNameMarksItsReplacedParts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QList<QPoint>>("spans");
    QTest::newRow("one part in the middle") << "Film.1999.mkv"
                                            << "\\.(\\d{4})\\."
                                            << " ($1)."
                                            << "Film (1999).mkv" << QList<QPoint>{{4, 12}};
    QTest::newRow("every part") << "a1b22c"
                                << "(\\d+)"
                                << "<$1>"
                                << "a<1>b<22>c" << QList<QPoint>{{1, 4}, {5, 9}};
    QTest::newRow("numbers made two digits") << "S1E2.mkv"
                                             << "S(\\d+)E(\\d+)"
                                             << "S${1:02}E${2:02}"
                                             << "S01E02.mkv" << QList<QPoint>{{0, 6}};
    QTest::newRow("a part that writes nothing: no mark") << "Film.1999.mkv"
                                                         << "\\.\\d{4}"
                                                         << ""
                                                         << "Film.mkv" << QList<QPoint>{};
  }

  void newNameMarksItsReplacedParts() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(QString, replacement);
    QFETCH(QString, newName);
    QFETCH(QList<QPoint>, spans);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(name + "\n");
    form->ExpMemo->SetText(pattern.toLatin1().toStdString());
    form->ReplaceEdit->setText(replacement);
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    const QModelIndex cell = window->Table->model()->index(0, 1);
    QCOMPARE(cell.data().toString(), newName);
    QCOMPARE(cell.data(TNamesModel::ReplacedSpansRole).value<QList<QPoint>>(), spans);
    const QList<QPoint> runs = TintedRuns(*window, cell);
    QCOMPARE(runs.size(), spans.size());
    const QFontMetrics metrics(window->Table->font());
    for (int i = 0; i < spans.size(); ++i) {
      const int width =
          metrics.horizontalAdvance(newName.mid(spans[i].x(), spans[i].y() - spans[i].x()));
      QVERIFY2(
          qAbs(runs[i].y() - runs[i].x() - width) <= 2,
          qPrintable(QStringLiteral("%1 pixels for %2").arg(runs[i].y() - runs[i].x()).arg(width)));
    }
    // The old name has no marks in Replace mode.
    QCOMPARE(TintedRuns(*window, window->Table->model()->index(0, 0)), QList<QPoint>());
  }

  // A marked name too long for its cell is cut in the middle, as the plain cells are, and its
  // marks stay on the characters shown: a mark on characters cut out marks the ellipsis. The
  // width of each row is that of the text shown, so that no row depends on the font.
  void markedNamesAreCutInTheMiddle_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QPoint>>("spans");
    QTest::addColumn<QString>("shown");  // its width is the cell's
    QTest::addColumn<QList<QPoint>>("marks");
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    const QString cut = QString::fromUtf8("abcd\u2026wxyz");
    QTest::newRow("a name that fits: whole")
        << QStringLiteral("Heat.1995.mkv") << QList<QPoint>{{4, 8}}
        << QStringLiteral("Heat.1995.mkv") << QList<QPoint>{{4, 8}};
    QTest::newRow("marks at both ends stay on them")
        << letters << QList<QPoint>{{0, 2}, {22, 26}} << cut << QList<QPoint>{{0, 2}, {5, 9}};
    QTest::newRow("a mark cut out marks the ellipsis")
        << letters << QList<QPoint>{{10, 12}} << cut << QList<QPoint>{{4, 5}};
    QTest::newRow("a mark across the cut: both sides and the ellipsis")
        << letters << QList<QPoint>{{2, 24}} << cut << QList<QPoint>{{2, 4}, {4, 5}, {5, 7}};
    QTest::newRow("a mark that ends where the cut begins stays before it")
        << letters << QList<QPoint>{{1, 4}} << cut << QList<QPoint>{{1, 4}};
    QTest::newRow("a mark that begins where the kept end begins stays after it")
        << letters << QList<QPoint>{{22, 23}} << cut << QList<QPoint>{{5, 6}};
    QTest::newRow("an empty match cut out stands on the ellipsis")
        << letters << QList<QPoint>{{10, 10}} << cut << QList<QPoint>{{4, 4}};
    QTest::newRow("an empty match at the end stays at the end")
        << letters << QList<QPoint>{{26, 26}} << cut << QList<QPoint>{{9, 9}};
  }

  void markedNamesAreCutInTheMiddle() {
    QFETCH(QString, text);
    QFETCH(QList<QPoint>, spans);
    QFETCH(QString, shown);
    QFETCH(QList<QPoint>, marks);
    const QFontMetrics metrics(QApplication::font());
    // The width of the text shown, its pieces measured as the cut measures them.
    const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
    const int width = ellipsis < 0 ? metrics.horizontalAdvance(shown)
                                   : metrics.horizontalAdvance(shown.left(ellipsis)) +
                                         metrics.horizontalAdvance(QString(QChar(0x2026))) +
                                         metrics.horizontalAdvance(shown.mid(ellipsis + 1));
    const TElidedMarks elided = ElideMarked(text, spans, metrics, width);
    QCOMPARE(elided.Text, shown);
    QCOMPARE(elided.Spans, marks);
  }

  // In the table: a long film name in a narrow column keeps its end in view, and the match on
  // its extension is drawn there, as wide as the extension.
  void markedNameInANarrowColumnKeepsItsEndMarked() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    const QString name = QStringLiteral("The.Long.Way.Home.S01E02.720p.HDTV.x264.Remastered.mkv");
    window->AddPastedText(name + "\n");
    form->ExpMemo->SetText("\\.mkv$");
    QVERIFY(WaitNames(*window));
    const QModelIndex cell = window->Table->model()->index(0, 1);
    QCOMPARE(cell.data(TNamesModel::MatchSpansRole).value<QList<QPoint>>(),
             (QList<QPoint>{{int(name.size()) - 4, int(name.size())}}));
    window->Table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    window->Table->horizontalHeader()->resizeSection(1, 160);
    const QFontMetrics metrics(window->Table->font());
    QVERIFY(metrics.horizontalAdvance(name) > 2 * 160);
    const QList<QPoint> runs = TintedRuns(*window, cell);
    QCOMPARE(runs.size(), 1);
    QVERIFY2(
        qAbs(runs[0].y() - runs[0].x() - metrics.horizontalAdvance(QStringLiteral(".mkv"))) <= 2,
        qPrintable(QStringLiteral("%1 to %2").arg(runs[0].x()).arg(runs[0].y())));
    QVERIFY(runs[0].y() > 160 / 2);
  }

  void conflictsShownAndApplyRefused_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QStringList>("rows");  // "@" stands for the folder
    QTest::addColumn<QString>("refused");
    QTest::newRow("conflicts and nothing else to rename")
        << QStringList{"a1.txt", "a2.txt", "b.txt", "keep.txt", "c.txt"} << "^(a\\d|b)"
        << "c"
        << QStringList{"a1.txt | c.txt | conflict: \"@/a2.txt\" gets the same new name",
                       "a2.txt | c.txt | conflict: \"@/a1.txt\" gets the same new name",
                       "b.txt | c.txt | conflict: \"@/a1.txt\" gets the same new name",
                       "c.txt | c.txt | unchanged", "keep.txt | keep.txt | unchanged"}
        << "Apply is refused: 3 names";
    QTest::newRow("two conflicts beside one rename")
        << QStringList{"a1.txt", "a2.txt", "b.txt", "keep.txt"} << "^(?:a\\d|(b))"
        << "c$1"
        << QStringList{"a1.txt | c.txt | conflict: \"@/a2.txt\" gets the same new name",
                       "a2.txt | c.txt | conflict: \"@/a1.txt\" gets the same new name",
                       "b.txt | cb.txt | rename", "keep.txt | keep.txt | unchanged"}
        << "Apply is refused: 2 names";
  }

  void conflictsShownAndApplyRefused() {
    QFETCH(QStringList, files);
    QFETCH(QString, expression);
    QFETCH(QString, replacement);
    QFETCH(QStringList, rows);
    QFETCH(QString, refused);
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (const QString& name : files) QVERIFY(Touch(folder.filePath(name)));
    const std::map<QString, ino_t> before = Inodes(folder.path());
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText(expression.toStdString());
    form->ReplaceEdit->setText(replacement);
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window), rows.replaceInStrings(QStringLiteral("@"), folder.path()));
    QVERIFY(!window->CanApply());
    window->ApplyBtnClick();
    QCOMPARE(seams.Questions, QStringList());
    QCOMPARE(seams.Messages.size(), 1);
    QVERIFY2(seams.Messages[0].startsWith(refused), qPrintable(seams.Messages[0]));
    QCOMPARE(Inodes(folder.path()), before);
    QVERIFY(window->LastJournal().empty());
  }

  void applyThenUndoRestoresEveryInodeAndName() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    // Season and episode swapped: «S01E02» and «S02E01» are a cycle, «S03E04» a plain rename.
    for (const char* name : {"S01E02.mkv", "S02E01.mkv", "S03E04.mkv", "notes.txt"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    const std::map<QString, ino_t> before = Inodes(folder.path());
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("^S(\\d+)E(\\d+)");
    form->ReplaceEdit->setText(QStringLiteral("S$2E$1"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QVERIFY(window->CanApply());

    // Declined: nothing happens.
    seams.Answer = false;
    window->ApplyBtn->click();
    QCOMPARE(seams.Questions, QStringList{"Rename 3 files?"});
    QCOMPARE(Inodes(folder.path()), before);

    seams.Answer = true;
    window->ApplyBtn->click();
    QVERIFY(!window->CanApply());  // the plan is used up
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Messages, QStringList());
    std::map<QString, ino_t> expected = {{"S02E01.mkv", before.at("S01E02.mkv")},
                                         {"S01E02.mkv", before.at("S02E01.mkv")},
                                         {"S04E03.mkv", before.at("S03E04.mkv")},
                                         {"notes.txt", before.at("notes.txt")}};
    QCOMPARE(Inodes(folder.path()), expected);
    QVERIFY(!window->LastJournal().empty());
    // The list shows the files under their new names (and would swap them back again).
    QStringList oldNames;
    for (int r = 0; r < window->Model().rowCount(); ++r)
      oldNames << window->Model().index(r, 0).data().toString();
    QCOMPARE(oldNames, (QStringList{"S02E01.mkv", "S01E02.mkv", "S04E03.mkv", "notes.txt"}));

    QVERIFY(window->UndoBtn->isEnabled());
    window->UndoBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Inodes(folder.path()), before);
    QCOMPARE(seams.Messages.size(), 1);
    QCOMPARE(seams.Messages[0], QStringLiteral("Undo gave 3 files their old names back."));
    oldNames.clear();
    for (int r = 0; r < window->Model().rowCount(); ++r)
      oldNames << window->Model().index(r, 0).data().toString();
    QCOMPARE(oldNames, (QStringList{"S01E02.mkv", "S02E01.mkv", "S03E04.mkv", "notes.txt"}));
  }

  void fileGoneBetweenPlanAndApplyIsAFailedStep() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (const char* name : {"a.txt", "b.txt"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("^(\\w)\\.");
    form->ReplaceEdit->setText(QStringLiteral("new-$1."));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QVERIFY(window->CanApply());
    QVERIFY(QFile::remove(folder.filePath(QStringLiteral("b.txt"))));
    window->ApplyBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Messages.size(), 1);
    QVERIFY2(seams.Messages[0].startsWith(QStringLiteral("The run stopped after 1 of 2 renames")),
             qPrintable(seams.Messages[0]));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("new-a.txt"))));
    QVERIFY(window->UndoBtn->isEnabled());
    window->UndoBtn->click();
    QVERIFY(WaitNames(*window));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("a.txt"))));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("new-a.txt"))));
  }

  void closingWhileARunIsUnderWay_data() {
    QTest::addColumn<bool>("tester");  // else the Names window is closed
    QTest::addColumn<int>("answer");   // TNamesWindow::TWhileRenaming
    QTest::addColumn<int>("renamed");  // files with their new names when the run has ended
    QTest::addColumn<bool>("closed");
    using W = TNamesWindow::TWhileRenaming;
    QTest::newRow("tester, wait: every file renamed, then the window closes")
        << true << int(W::Wait) << 12 << true;
    QTest::newRow("tester, stop: the run ends after the file under way, then the window closes")
        << true << int(W::Stop) << 3 << true;
    QTest::newRow("tester, cancel: the window stays open and the run goes on")
        << true << int(W::KeepOpen) << 12 << false;
    QTest::newRow("Names window, wait") << false << int(W::Wait) << 12 << true;
    QTest::newRow("Names window, stop") << false << int(W::Stop) << 3 << true;
    QTest::newRow("Names window, cancel") << false << int(W::KeepOpen) << 12 << false;
  }

  // Closing a window while Apply runs asks, offers to wait, and never ends the run in the
  // middle of a step: a stopped run's journal takes every file back.
  void closingWhileARunIsUnderWay() {
    QFETCH(bool, tester);
    QFETCH(int, answer);
    QFETCH(int, renamed);
    QFETCH(bool, closed);
    TFixture fixture;
    TNamesSeams seams;
    seams.WhileRenaming = static_cast<TNamesWindow::TWhileRenaming>(answer);
    QTemporaryDir folder;
    for (int i = 0; i < 12; ++i) QVERIFY(Touch(folder.filePath(QStringLiteral("f%1.txt").arg(i))));
    auto form = fixture.MakeForm();
    form->show();
    TNamesWindow* window = OpenNamesWindow(*form);
    THeldRenames renames;
    renames.Window = window;
    renames.HoldAt = 3;
    renames.Install();
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("^f");
    form->ReplaceEdit->setText(QStringLiteral("g"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    window->ApplyBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(renames.Calls.load(), 3, 60000);

    QWidget* closing = tester ? static_cast<QWidget*>(form.get()) : window;
    closing->close();
    QCOMPARE(seams.Closing.size(), 1);
    QVERIFY2(seams.Closing[0].startsWith(QStringLiteral("Files are being renamed: 2 of 12")),
             qPrintable(seams.Closing[0]));
    QVERIFY(closing->isVisible());  // not before the run has ended
    renames.Release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!window->Renaming(), 60000);
    QTRY_COMPARE(closing->isVisible(), !closed);
    QCOMPARE(CountPrefixed(folder.path(), QStringLiteral("g")), renamed);
    QCOMPARE(CountPrefixed(folder.path(), QStringLiteral("f")), 12 - renamed);
    const Rename::JournalContent journal = Rename::ReadJournal(window->LastJournal());
    QCOMPARE(journal.Complete, renamed == 12);
    if (closed) QCOMPARE(seams.Messages, QStringList());  // nobody is left to read it
    const Rename::UndoReport undone = Rename::Undo(window->LastJournal());
    QCOMPARE(undone.Problems, std::vector<std::string>());
    QCOMPARE(CountPrefixed(folder.path(), QStringLiteral("f")), 12);
  }

  void closingSignalStopsTheRunAtAStep_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("undo");    // else Apply is under way
    QTest::addColumn<int>("renamed");  // files with their new names after the signal
    QTest::newRow("SIGTERM during Apply") << int(SIGTERM) << false << 3;
    QTest::newRow("SIGINT during Apply") << int(SIGINT) << false << 3;
    QTest::newRow("SIGHUP during Apply") << int(SIGHUP) << false << 3;
    QTest::newRow("SIGTERM during Undo") << int(SIGTERM) << true << 9;
  }

  // A closing signal (a log-out, kill, Ctrl+C) asks nothing: the run stops after the file under
  // way, its journal whole, and the tester window closes. The journal takes back the rest.
  void closingSignalStopsTheRunAtAStep() {
    QFETCH(int, signal);
    QFETCH(bool, undo);
    QFETCH(int, renamed);
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (int i = 0; i < 12; ++i) QVERIFY(Touch(folder.filePath(QStringLiteral("f%1.txt").arg(i))));
    auto form = fixture.MakeForm();
    form->show();
    TCloseSignals closeSignals([&form] { CloseForSignal(*form); });
    TNamesWindow* window = OpenNamesWindow(*form);
    THeldRenames renames;
    renames.Window = window;
    renames.HoldAt = undo ? 0 : 3;
    renames.Install();
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("^f");
    form->ReplaceEdit->setText(QStringLiteral("g"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    window->ApplyBtn->click();
    if (undo) {
      QVERIFY(WaitNames(*window));
      QCOMPARE(CountPrefixed(folder.path(), QStringLiteral("g")), 12);
      renames.HoldAt = renames.Calls + 3;
      window->UndoBtn->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(renames.Calls.load(), renames.HoldAt.load(), 60000);
    QVERIFY(::raise(signal) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 60000);
    QVERIFY(!window->Renaming());
    QCOMPARE(seams.Closing, QStringList());
    QCOMPARE(CountPrefixed(folder.path(), QStringLiteral("g")), renamed);
    const Rename::JournalContent journal = Rename::ReadJournal(window->LastJournal());
    QVERIFY(!journal.Complete || undo);
    QVERIFY(!journal.Undone);
    const Rename::UndoReport undone = Rename::Undo(window->LastJournal());
    QCOMPARE(undone.Problems, std::vector<std::string>());
    QCOMPARE(CountPrefixed(folder.path(), QStringLiteral("f")), 12);
  }

  void undoOffersTheHistory_data() {
    QTest::addColumn<int>("chosen");  // -1: the run offered first
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("message");
    QTest::newRow("the newest run not undone yet, offered first")
        << -1 << QStringList{"X1.txt", "X2.txt", "y1.txt", "z1.txt", "z2.txt", "z3.txt"}
        << "Undo gave 1 files their old names back.";
    QTest::newRow("an older run, chosen")
        << 2 << QStringList{"x1.txt", "x2.txt", "Y1.txt", "z1.txt", "z2.txt", "z3.txt"}
        << "Undo gave 2 files their old names back.";
    QTest::newRow("a run undone already changes nothing")
        << 0 << QStringList{"X1.txt", "X2.txt", "Y1.txt", "z1.txt", "z2.txt", "z3.txt"}
        << "Undo gave 0 files their old names back; 3 had them already.";
  }

  // After a restart, Undo offers the runs that kelmo-regex-rename --history lists (newest first,
  // each with its state and files), the newest run not undone first, and undoes the chosen one.
  void undoOffersTheHistory() {
    QFETCH(int, chosen);
    QFETCH(QStringList, names);
    QFETCH(QString, message);
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (const char* name : {"x1.txt", "x2.txt", "y1.txt", "z1.txt", "z2.txt", "z3.txt"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    {
      auto form = fixture.MakeForm();
      TNamesWindow* window = OpenNamesWindow(*form);
      window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
      form->ModeBtn->click();
      // Three runs: x (2 files), y (1 file), z (3 files); the last one is undone.
      for (const char* letter : {"x", "y", "z"}) {
        form->ExpMemo->SetText(std::string("^") + letter);
        form->ReplaceEdit->setText(QString::fromLatin1(letter).toUpper());
        QVERIFY(WaitNames(*window));
        QVERIFY(window->CanApply());
        window->ApplyBtn->click();
        QVERIFY(WaitNames(*window));
      }
      window->UndoBtn->click();
      QVERIFY(WaitNames(*window));
      QCOMPARE(seams.Offer, 0);
      QCOMPARE(seams.Messages, QStringList{"Undo gave 3 files their old names back."});
    }
    seams.Messages.clear();
    seams.Chosen = chosen;

    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    QVERIFY(WaitNames(*window));
    QVERIFY(window->UndoBtn->isEnabled());
    window->UndoBtn->click();
    QVERIFY(WaitNames(*window));
    // The rows show the files under the names they have now.
    QStringList rows;
    for (int r = 0; r < window->Model().rowCount(); ++r) rows << window->Model().ShownName(r);
    rows.sort(Qt::CaseInsensitive);
    QCOMPARE(rows, names);
    std::vector<std::pair<Rename::HistoryEntry::State, std::size_t>> offered;
    for (const Rename::HistoryEntry& run : seams.Offered)
      offered.emplace_back(run.Status, run.Files);
    const std::vector<std::pair<Rename::HistoryEntry::State, std::size_t>> history = {
        {Rename::HistoryEntry::Undone, 3},
        {Rename::HistoryEntry::Complete, 1},
        {Rename::HistoryEntry::Complete, 2}};
    QVERIFY(offered == history);
    QCOMPARE(seams.Offer, 1);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), names);
    QCOMPARE(seams.Messages, QStringList{message});
  }

  // With outcomes taken one chunk at a time, the renamer's plan arrives before the last chunks:
  // the table and the counts still show the plan that Apply uses.
  void statusShowsThePlanWhenOutcomesArriveAfterIt() {
    TFixture fixture;
    TNamesSeams seams;
    const std::chrono::microseconds budget = TNamesWindow::TakeBudget;
    TNamesWindow::TakeBudget = std::chrono::microseconds(0);
    QTemporaryDir folder;
    QVERIFY(Touch(folder.filePath(QStringLiteral("a.txt"))));
    QVERIFY(Touch(folder.filePath(QStringLiteral("b.txt"))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    const int pasted = 100000;
    QString text;
    for (int i = 0; i < pasted; ++i) text += QStringLiteral("name%1.txt\n").arg(i);
    window->AddPastedText(text);
    QVERIFY(WaitNames(*window));
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});  // the last rows
    QVERIFY(WaitNames(*window));
    form->ExpMemo->SetText("^a");
    form->ReplaceEdit->setText(QStringLiteral("b"));
    QVERIFY(WaitNames(*window));
    const std::uint64_t before = window->NamesSearched();
    form->ModeBtn->click();
    // Every outcome and the plan are made while the GUI thread takes none of them.
    QDeadlineTimer deadline(120000);
    while (window->NamesSearched() < before + pasted + 2 && !deadline.hasExpired())
      std::this_thread::yield();
    QVERIFY(WaitNames(*window));
    TNamesWindow::TakeBudget = budget;
    const QStringList shown = Shown(*window);
    QCOMPARE(shown.size(), pasted + 2);
    const QStringList file = shown.filter(QRegularExpression(QStringLiteral("^a\\.txt \\|")));
    QCOMPARE(file.size(), 1);
    QVERIFY2(file[0].startsWith(QStringLiteral("a.txt | b.txt | conflict: the new name")),
             qPrintable(file[0]));
    QCOMPARE(window->StatusLbl->text(),
             QStringLiteral("100002 names: 1 match, 100001 do not; 0 to rename, 100001 unchanged, "
                            "1 in conflict"));
    QVERIFY(!window->CanApply());
  }

  void labelsAreReadWithTheirText_data() {
    QTest::addColumn<bool>("names");  // else the tester window
    QTest::newRow("the Names window's labels, its status line among them") << true;
    QTest::newRow("the tester window's labels") << false;
  }

  // A screen reader reads a label by its accessible name: a name given to a label in place of
  // its text would hide the text.
  void labelsAreReadWithTheirText() {
    QFETCH(bool, names);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("Alien.1979.mkv\n"));
    QVERIFY(WaitNames(*window));
    QWidget* root = names ? static_cast<QWidget*>(window) : form.get();
    const QList<QLabel*> labels = root->findChildren<QLabel*>();
    QVERIFY(!labels.isEmpty());
    if (names) QVERIFY(labels.contains(window->StatusLbl));
    for (QLabel* label : labels) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
      QVERIFY(accessible != nullptr);
      QCOMPARE(accessible->text(QAccessible::Name),
               QString(label->text()).remove(QLatin1Char('&')));
    }
    if (names)
      QCOMPARE(
          QAccessible::queryAccessibleInterface(window->StatusLbl)->text(QAccessible::Description),
          QStringLiteral("Status"));
  }

  // "Companion files follow": the subtitles and the .nfo beside a renamed video, in the list or
  // only in its folder, take its new stem in the same run, and Undo takes them back; unchecked,
  // they stay.
  void companionFilesFollowWhenChecked() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (const char* name : {"Film.mkv", "Film.en.srt", "Film.nfo", "notes.txt"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    const std::map<QString, ino_t> before = Inodes(folder.path());
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QVERIFY(!window->CompanionsCheck->isChecked());
    window->AddPaths(
        {QFile::encodeName(folder.filePath(QStringLiteral("Film.mkv"))).toStdString(),
         QFile::encodeName(folder.filePath(QStringLiteral("Film.nfo"))).toStdString()});
    form->ExpMemo->SetText("^Film\\.mkv$");
    form->ReplaceEdit->setText(QStringLiteral("Movie.mkv"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    seams.Answer = false;
    window->ApplyBtn->click();
    QCOMPARE(seams.Questions, QStringList{"Rename 1 file?"});

    window->CompanionsCheck->click();
    QVERIFY(WaitNames(*window));
    // The subtitles are not in the list: the video's row tells that they follow it.
    QVERIFY2(Shown(*window).contains(
                 QStringLiteral("Film.mkv | Movie.mkv | rename; 1 companion file follows")),
             qPrintable(Shown(*window).join('\n')));
    window->ApplyBtn->click();
    QCOMPARE(seams.Questions.last(), QStringLiteral("Rename 3 files?"));
    QCOMPARE(Inodes(folder.path()), before);
    seams.Answer = true;
    window->ApplyBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Messages, QStringList());
    const std::map<QString, ino_t> expected = {{"Movie.mkv", before.at("Film.mkv")},
                                               {"Movie.en.srt", before.at("Film.en.srt")},
                                               {"Movie.nfo", before.at("Film.nfo")},
                                               {"notes.txt", before.at("notes.txt")}};
    QCOMPARE(Inodes(folder.path()), expected);

    window->UndoBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Inodes(folder.path()), before);

    // A companion that cannot follow makes its video's row the conflict that refuses Apply.
    QVERIFY(Touch(folder.filePath(QStringLiteral("Movie.en.srt"))));
    form->ReplaceEdit->setText(QStringLiteral("Movie.mkv "));
    form->ReplaceEdit->setText(QStringLiteral("Movie.mkv"));
    QVERIFY(WaitNames(*window));
    QVERIFY2(Shown(*window).contains(QStringLiteral(
                 "Film.mkv | Movie.mkv | conflict: its companion file \"Film.en.srt\" cannot "
                 "follow: the new name exists already")),
             qPrintable(Shown(*window).join('\n')));
    QVERIFY2(window->StatusLbl->text().endsWith(QStringLiteral("1 in conflict")),
             qPrintable(window->StatusLbl->text()));
    QVERIFY(!window->CanApply());
  }

  void newestInputWinsWithALargeList() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QString text;
    const int count = 50000;
    for (int i = 0; i < count; ++i)
      text += QStringLiteral("Show.Name.S%1E%2.720p.mkv\n").arg(i % 30).arg(i % 24);
    window->AddPastedText(text);
    // Inputs in quick succession, without waiting: only the last one's outcomes may stay.
    const char* const expressions[] = {"\\d+", "(?P<season>S\\d+)", "^Show", "E(?P<episode>\\d+)"};
    for (const char* expression : expressions) {
      form->ExpMemo->SetText(expression);
      QTest::qWait(2);
    }
    QVERIFY(WaitNames(*window));
    QCOMPARE(Headers(*window), (QStringList{"Verdict", "Name", "Episode"}));
    QCOMPARE(window->Model().rowCount(), count);
    for (int r = 0; r < count; r += 997) {
      QCOMPARE(window->Model().index(r, 0).data().toString(), QStringLiteral("match"));
      QCOMPARE(window->Model().index(r, 2).data().toString(), QString::number(r % 24));
    }
    QCOMPARE(window->StatusLbl->text(), QStringLiteral("50000 names: 50000 match, 0 do not"));
  }

  // A newer input ends the older run before its next name: the older run's slow searches are
  // not all carried out. Twice: the newer input right after the older, before the older run
  // could begin, and once the older run has really begun (it has searched some names). Then the
  // newer run's names are slower than the older's, so that an older run that went on would
  // search the rest of its names beside it.
  void newerInputAbandonsTheOlderRun_data() {
    QTest::addColumn<int>("length");  // of each name's run of a's: how slow its search is
    QTest::addColumn<bool>("begun");
    QTest::addColumn<QString>("newer");
    QTest::newRow("before the older run begins") << 24 << false << "^a";
    // Each name searched twice through as the older run searches it once, then matched.
    QTest::newRow("once the older run has begun") << 18 << true << "^(a|aa)*c?$|^(a|aa)*d?$|^a";
  }

  void newerInputAbandonsTheOlderRun() {
    QFETCH(int, length);
    QFETCH(bool, begun);
    QFETCH(QString, newer);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    const int count = 2000;
    QString text;
    for (int i = 0; i < count; ++i)
      text += QString(length, QLatin1Char('a')) + QStringLiteral("b\n");
    window->AddPastedText(text);
    QVERIFY(WaitNames(*window));
    std::uint64_t before = window->NamesSearched();
    // Backtracks through every way to split the 24 a's (no literal that must occur, which would
    // let the engine give up at once).
    form->ExpMemo->SetText("^(a|aa)*c?$");
    if (begun) {
      QTRY_VERIFY_WITH_TIMEOUT(window->NamesSearched() >= before + 3, 60000);
      before = window->NamesSearched();
    }
    form->ExpMemo->SetText(newer.toStdString());
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->StatusLbl->text(), QStringLiteral("2000 names: 2000 match, 0 do not"));
    // The newer run's names, and the few that the older run began before it saw the newer input.
    const std::uint64_t searched = window->NamesSearched() - before;
    QVERIFY2(searched < std::uint64_t{count} + count / 2, qPrintable(QString::number(searched)));
  }

  void namesWithControlCharactersAreShownVisibly() {
    TFixture fixture;
    QTemporaryDir folder;
    QVERIFY(Touch(folder.filePath(QStringLiteral("two\nlines.mkv"))));
    QVERIFY(Touch(folder.filePath(QStringLiteral("tab\there.mkv"))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("\\t");
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window),
             (QStringList{QString::fromUtf8("match | tab\xE2\x90\x89here.mkv"),
                          QString::fromUtf8("no match | two\xE2\x90\x8Alines.mkv")}));
  }

  void namesTheCodePageCannotHoldAreFlaggedAndNotRenamed() {
    TFixture fixture;  // code page 1252: no Cyrillic letters
    QTemporaryDir folder;
    QVERIFY(Touch(folder.filePath(QString::fromUtf8("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.mkv"))));
    QVERIFY(Touch(folder.filePath(QStringLiteral("plain.mkv"))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("\\.mkv$");
    form->ReplaceEdit->setText(QStringLiteral(".mp4"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    const QStringList shown = Shown(*window);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0], QStringLiteral("plain.mkv | plain.mp4 | rename"));
    QCOMPARE(shown[1], QString::fromUtf8("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.mkv | ????.mp4 | "
                                         "conflict: the name holds characters that the code "
                                         "page cannot hold"));
    const QModelIndex flagged = window->Table->model()->index(1, 0);
    QVERIFY(!flagged.data(Qt::DecorationRole).isNull());
    QVERIFY(flagged.data(Qt::ToolTipRole).toString().contains(QStringLiteral("cannot be renamed")));
    QVERIFY(!window->CanApply());
  }

  // On exFAT, a new name that the drive cannot hold is a conflict whose reason, naming the
  // character and the file system, is in the Status column; Apply is refused.
  void namesTheDriveCannotHoldAreConflictsWithTheirReason() {
    RenameTest::ExfatMount exfat;
    if (!exfat.Skip().empty()) QSKIP(qPrintable(QString::fromStdString(exfat.Skip())));
    TFixture fixture;
    const QString folder = QString::fromStdString(exfat.Path());
    for (const char* name : {"Zulu.1964.mkv", "notes.txt"})
      QVERIFY(Touch(folder + QLatin1Char('/') + QString::fromLatin1(name)));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({exfat.Path()});
    form->ExpMemo->SetText("^(?<title>.+?)\\.(?<year>\\d{4})\\.");
    form->ReplaceEdit->setText(QStringLiteral("${title}: Part (${year})."));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window),
             (QStringList{"notes.txt | notes.txt | unchanged",
                          "Zulu.1964.mkv | Zulu: Part (1964).mkv | conflict: the new name holds "
                          "\":\", which exFAT cannot hold"}));
    QVERIFY(!window->CanApply());
  }

  void unreadableFolderAddsNoName() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    const QString locked = folder.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(locked));
    QVERIFY(Touch(locked + QStringLiteral("/inside.mkv")));
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    {
      TWithoutDacOverride unprivileged;  // root reads every folder otherwise
      window->AddPaths({QFile::encodeName(locked).toStdString()});
      QVERIFY(WaitNames(*window));
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    QCOMPARE(window->Model().rowCount(), 0);
    QCOMPARE(seams.Messages.size(), 1);
    QCOMPARE(seams.Messages[0], "The folder \"" + locked +
                                    "\" cannot be read (Permission denied); no name was added "
                                    "from it.");
  }

  // "Add folder with subfolders...": every file of the tree, in the order of the folders' names,
  // each with its folder; links are names, never walked into; names that begin with a dot only
  // when asked for.
  void folderTreeLoads_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("files of every subfolder, each with its folder")
        << QStringList{"Show/Season 2/S02E01.mkv", "Show/Season 1/S01E02.mkv",
                       "Show/Season 1/S01E01.mkv", "Show/Season 1/Extras/making-of.mkv",
                       "Show/poster.jpg",          "Empty/"}
        << false
        << QStringList{"no match | poster.jpg | Show", "match | S01E01.mkv | Show/Season 1",
                       "match | S01E02.mkv | Show/Season 1",
                       "match | making-of.mkv | Show/Season 1/Extras",
                       "match | S02E01.mkv | Show/Season 2"};
    QTest::newRow("a loop of links ends, the links being names")
        << QStringList{"e1.mkv",
                       "self -> .",
                       "Season 1/e2.mkv",
                       "Season 1/up -> ..",
                       "Season 1/top -> ../..",
                       "Season 1/Loop/back -> ../../Season 1"}
        << false << QStringList{"match | e1.mkv | ",         "no match | self | ",
                                "match | e2.mkv | Season 1", "no match | top | Season 1",
                                "no match | up | Season 1",  "no match | back | Season 1/Loop"};
    const QStringList withHidden{".hidden.mkv", ".git/config", "Season 1/.e1.nfo",
                                 "Season 1/e1.mkv", "Season 1/.thumbs/e1.jpg"};
    QTest::newRow("hidden entries and hidden folders left out")
        << withHidden << false << QStringList{"match | e1.mkv | Season 1"};
    QTest::newRow("hidden entries and hidden folders asked for")
        << withHidden << true
        << QStringList{"match | .hidden.mkv | ", "no match | config | .git",
                       "no match | .e1.nfo | Season 1", "match | e1.mkv | Season 1",
                       "no match | e1.jpg | Season 1/.thumbs"};
  }

  void folderTreeLoads() {
    QFETCH(QStringList, tree);
    QFETCH(bool, hidden);
    QFETCH(QStringList, rows);
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    QVERIFY(MakeTree(folder.path(), tree));
    TChosenTree chosen(folder.path());
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    form->ExpMemo->SetText("\\.mkv$");
    window->HiddenBox->setChecked(hidden);
    window->AddTreeBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Messages, QStringList());
    QCOMPARE(Headers(*window), (QStringList{"Verdict", "Name", "Folder"}));
    QCOMPARE(SortedShown(*window), Sorted(rows));
    // Each row is the file itself, at its place in the tree.
    for (int r = 0; r < window->Model().rowCount(); ++r) {
      const QString folderOf = window->Model().index(r, 2).data().toString();
      const QString expected = folder.path() + QLatin1Char('/') +
                               (folderOf.isEmpty() ? QString() : folderOf + QLatin1Char('/')) +
                               window->Model().ShownName(static_cast<std::size_t>(r));
      QCOMPARE(QFile::decodeName(QByteArray::fromStdString(window->Model().RowPath(r))), expected);
    }
  }

  // A flat folder keeps its columns; a tree adds "Folder" in either mode, Clear takes it away.
  void folderColumnComesWithATree_data() {
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("flat");
    QTest::addColumn<QStringList>("tree");
    QTest::newRow("find") << false << QStringList{"Verdict", "Name"}
                          << QStringList{"Verdict", "Name", "Folder"};
    QTest::newRow("replace") << true << QStringList{"Old name", "New name", "Status"}
                             << QStringList{"Old name", "New name", "Status", "Folder"};
  }

  void folderColumnComesWithATree() {
    QFETCH(bool, replace);
    QFETCH(QStringList, flat);
    QFETCH(QStringList, tree);
    TFixture fixture;
    QTemporaryDir folder;
    QVERIFY(MakeTree(folder.path(), {"top.mkv", "Season 1/e1.mkv"}));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    form->ExpMemo->SetText("x");
    if (replace) form->ModeBtn->click();
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    QVERIFY(WaitNames(*window));
    QCOMPARE(Headers(*window), flat);
    window->AddFolderTrees({QFile::encodeName(folder.path()).toStdString()});
    QVERIFY(WaitNames(*window));
    QCOMPARE(Headers(*window), tree);
    // The flat folder's rows have no folder of a tree; the tree's rows have theirs.
    const int column = static_cast<int>(tree.size()) - 1;
    QStringList folders;
    for (int r = 0; r < window->Model().rowCount(); ++r)
      folders << window->Model().index(r, column).data().toString();
    QCOMPARE(folders, (QStringList{"", "", "", "Season 1"}));
    window->ClearBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Headers(*window), flat);
  }

  // A subfolder that cannot be read, or that goes away while the tree loads, is reported with
  // its path; the rest of the tree loads.
  void treeProblemIsReportedAndTheRestLoads_data() {
    QTest::addColumn<QString>("fault");  // "unreadable" or "removed"
    QTest::addColumn<QString>("message");
    QTest::newRow("an unreadable subfolder")
        << "unreadable"
        << "The folder \"@/b\" cannot be read (Permission denied); no name was added from it.";
    QTest::newRow("a subfolder removed while the tree loads")
        << "removed"
        << "The folder \"@/b\" was removed or replaced while the names were loading; no name "
           "was added from it.";
    QTest::newRow("a subfolder replaced by a link while the tree loads")
        << "linked"
        << "The folder \"@/b\" was removed or replaced while the names were loading; no name "
           "was added from it.";
  }

  void treeProblemIsReportedAndTheRestLoads() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    QVERIFY(MakeTree(folder.path(), {"a/1.mkv", "b/2.mkv", "b/deeper/3.mkv", "c/4.mkv"}));
    const QString b = folder.filePath(QStringLiteral("b"));
    const QByteArray bBytes = QFile::encodeName(b);
    if (fault == QLatin1String("unreadable")) QVERIFY(::chmod(bBytes.constData(), 0) == 0);
    // Right before the walk opens "b", it goes (or a link to "a" takes its place).
    TNamesLoader::BeforeOpeningFolder = [&](const std::string& Path) {
      if (Path != bBytes.toStdString() || fault == QLatin1String("unreadable")) return;
      QDir(b).removeRecursively();
      if (fault == QLatin1String("linked")) (void)::symlink("a", bBytes.constData());
    };
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    form->ExpMemo->SetText("\\d");
    {
      TWithoutDacOverride unprivileged;  // root reads every folder otherwise
      QVERIFY(unprivileged.Ok());
      window->AddFolderTrees({QFile::encodeName(folder.path()).toStdString()});
      QVERIFY(WaitNames(*window));
    }
    TNamesLoader::BeforeOpeningFolder = nullptr;
    ::chmod(bBytes.constData(), 0700);
    QCOMPARE(Shown(*window), (QStringList{"match | 1.mkv | a", "match | 4.mkv | c"}));
    QCOMPARE(seams.Messages, QStringList{message.replace(QStringLiteral("@"), folder.path())});
  }

  // Only the last component is rewritten and conflicts are those of one folder: one name in two
  // subfolders is two renames, two names that become one in a subfolder conflict there.
  void treeConflictsStayPerFolder_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("rows");   // "@" stands for the folder added
    QTest::addColumn<QStringList>("after");  // the tree after Apply; empty: Apply refused
    QTest::newRow("one name in two subfolders is no conflict")
        << QStringList{"Season 1/x1.txt", "Season 2/x1.txt"}
        << QStringList{"x1.txt | y.txt | rename | Season 1", "x1.txt | y.txt | rename | Season 2"}
        << QStringList{"Season 1/y.txt", "Season 2/y.txt"};
    QTest::newRow("two names that become one in a subfolder conflict")
        << QStringList{"Season 1/x1.txt", "Season 1/x2.txt", "Season 2/x1.txt"}
        << QStringList{"x1.txt | y.txt | conflict: \"@/Season 1/x2.txt\" gets the same new name "
                       "| Season 1",
                       "x2.txt | y.txt | conflict: \"@/Season 1/x1.txt\" gets the same new name "
                       "| Season 1",
                       "x1.txt | y.txt | rename | Season 2"}
        << QStringList();
    QTest::newRow("a new name taken in its own subfolder only")
        << QStringList{"Season 1/x1.txt", "Season 1/y.txt", "Season 2/x1.txt"}
        << QStringList{"x1.txt | y.txt | conflict: the new name exists already | Season 1",
                       "y.txt | y.txt | unchanged | Season 1", "x1.txt | y.txt | rename | Season 2"}
        << QStringList();
  }

  void treeConflictsStayPerFolder() {
    QFETCH(QStringList, tree);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, after);
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    QVERIFY(MakeTree(folder.path(), tree));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddFolderTrees({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("^x\\d");
    form->ReplaceEdit->setText(QStringLiteral("y"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(SortedShown(*window),
             Sorted(rows.replaceInStrings(QStringLiteral("@"), folder.path())));
    QCOMPARE(window->CanApply(), !after.isEmpty());
    if (after.isEmpty()) return;
    window->ApplyBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Messages, QStringList());
    QStringList files;
    QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder.path()).relativeFilePath(it.next());
    files.sort();
    QCOMPARE(files, after);
    // The rows follow their files, which stayed in their folders.
    QCOMPARE(Shown(*window).first().section(QStringLiteral(" | "), 0, 0), QStringLiteral("y.txt"));
  }

  // A folder moved while its subfolders are walked: the walk goes back to it where it was, by
  // its path from the folder added, never into the folder that took its place; when it is gone
  // from there, that is reported and the rest loads.
  void treeFolderMovedWhileLoading_data() {
    QTest::addColumn<bool>("awayToo");  // "b" itself is moved away as well
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("messages");  // "@" stands for the folder added
    QTest::newRow("a subfolder moved elsewhere while walked")
        << false
        << QStringList{"2.mkv | b", "3.mkv | b/deeper", "6.mkv | b/deeper/inner", "5.mkv | b/more",
                       "4.mkv | c", "3.mkv | c/deeper", "6.mkv | c/deeper/inner"}
        << QStringList();
    QTest::newRow("the folder that holds it moved away as well")
        << true << QStringList{"2.mkv | b", "3.mkv | b/deeper", "6.mkv | b/deeper/inner",
                               "4.mkv | c", "3.mkv | c/deeper", "6.mkv | c/deeper/inner"}
        << QStringList{
               "The folder \"@/b\" was moved while the names were loading; the names of "
               "its subfolders that were not loaded yet were not added."};
  }

  void treeFolderMovedWhileLoading() {
    QFETCH(bool, awayToo);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, messages);
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    QVERIFY(MakeTree(folder.path(), {"b/2.mkv", "b/deeper/3.mkv", "b/deeper/inner/6.mkv",
                                     "b/more/5.mkv", "c/4.mkv"}));
    const std::string root = QFile::encodeName(folder.path()).toStdString();
    // Right before the walk opens "b/deeper/inner", "b/deeper" goes into "c".
    TNamesLoader::BeforeOpeningFolder = [&](const std::string& Path) {
      if (Path != root + "/b/deeper/inner") return;
      (void)::rename((root + "/b/deeper").c_str(), (root + "/c/deeper").c_str());
      if (awayToo) (void)::rename((root + "/b").c_str(), (root + "/gone").c_str());
    };
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    form->ExpMemo->SetText("\\d");
    window->AddFolderTrees({root});
    QVERIFY(WaitNames(*window));
    TNamesLoader::BeforeOpeningFolder = nullptr;
    QStringList shown;
    for (const QString& row : Shown(*window)) shown << row.section(QStringLiteral(" | "), 1);
    QCOMPARE(Sorted(shown), Sorted(rows));
    QCOMPARE(seams.Messages, messages.replaceInStrings(QStringLiteral("@"), folder.path()));
  }

  // The tree's controls sit under the other sources, and after them in the tab order.
  void treeControlsTakeTheirPlaceInTheTabOrder() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(window->AddTreeBtn->text(), QStringLiteral("Add folder with subfolders..."));
    QCOMPARE(window->HiddenBox->text().remove(QLatin1Char('&')),
             QStringLiteral("Include hidden names"));
    QVERIFY(!window->HiddenBox->isChecked());
    QVERIFY(window->AddTreeBtn->autoDefault());
    // In the row under the other sources, after them; the window keeps its width.
    const QList<QWidget*> order{window->AddFolderBtn, window->AddFilesBtn, window->PasteBtn,
                                window->ClearBtn,     window->FilterBox,   window->AddTreeBtn,
                                window->HiddenBox,    window->Table};
    QCOMPARE(window->AddTreeBtn->geometry().left(), window->AddFolderBtn->geometry().left());
    QVERIFY(window->AddTreeBtn->geometry().top() > window->AddFolderBtn->geometry().bottom());
    QVERIFY(window->minimumSizeHint().width() <= 720);
    window->AddFolderBtn->setFocus();
    for (int i = 1; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), order[i]);
    }
  }

  // "Add folder..." too leaves the names that begin with a dot out unless they are asked for; a
  // hidden file given itself is always added.
  void flatFolderLeavesHiddenNamesOut_data() {
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("left out") << false << QStringList{"Season 1", "e1.mkv", ".given.mkv"};
    QTest::newRow("asked for") << true
                               << QStringList{".git", ".hidden.mkv", "Season 1", "e1.mkv",
                                              ".given.mkv"};
  }

  void flatFolderLeavesHiddenNamesOut() {
    QFETCH(bool, hidden);
    QFETCH(QStringList, names);
    TFixture fixture;
    QTemporaryDir folder, other;
    QVERIFY(MakeTree(folder.path(), {".hidden.mkv", ".git/config", "e1.mkv", "Season 1/e2.mkv"}));
    QVERIFY(Touch(other.filePath(QStringLiteral(".given.mkv"))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->HiddenBox->setChecked(hidden);
    window->AddPaths(
        {QFile::encodeName(folder.path()).toStdString(),
         QFile::encodeName(other.filePath(QStringLiteral(".given.mkv"))).toStdString()});
    QVERIFY(WaitNames(*window));
    QStringList shown;
    for (int r = 0; r < window->Model().rowCount(); ++r)
      shown << window->Model().ShownName(static_cast<std::size_t>(r));
    QCOMPARE(shown, names);
  }

  void folderTreeLoadsWithProgressAndCanBeCancelled() {
    TFixture fixture;
    QTemporaryDir folder;
    const int folders = 200, files = 250;
    for (int f = 0; f < folders; ++f) {
      const QByteArray sub = QFile::encodeName(folder.path()) + "/Season " + QByteArray::number(f);
      QVERIFY(::mkdir(sub.constData(), 0755) == 0);
      for (int i = 0; i < files; ++i) {
        const QByteArray path = sub + "/Film." + QByteArray::number(i) + ".mkv";
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
      }
    }
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    const std::string path = QFile::encodeName(folder.path()).toStdString();

    window->AddFolderTrees({path});
    QVERIFY(window->Loading());
    QVERIFY(window->CancelBtn->isVisibleTo(window));
    QVERIFY(!window->AddTreeBtn->isEnabled());
    QVERIFY(window->StatusLbl->text().startsWith(QStringLiteral("Loading names:")));
    window->CancelBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->Model().rowCount(), 0);
    QVERIFY(window->StatusLbl->text().startsWith(QStringLiteral("Loading was cancelled")));

    window->AddFolderTrees({path});
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->Model().rowCount(), folders * files);
    QVERIFY(window->AddTreeBtn->isEnabled());
  }

  void largeFolderLoadsWithProgressAndCanBeCancelled() {
    TFixture fixture;
    QTemporaryDir folder;
    const int count = 200000;
    const QByteArray base = QFile::encodeName(folder.path()) + "/Film.";
    for (int i = 0; i < count; ++i) {
      const QByteArray path = base + QByteArray::number(i) + ".mkv";
      const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      QVERIFY(fd >= 0);
      ::close(fd);
    }
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    const std::string path = QFile::encodeName(folder.path()).toStdString();

    window->AddPaths({path});
    QVERIFY(window->Loading());
    QVERIFY(window->CancelBtn->isVisibleTo(window));
    QVERIFY(window->StatusLbl->text().startsWith(QStringLiteral("Loading names:")));
    window->CancelBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->Model().rowCount(), 0);
    QVERIFY(window->StatusLbl->text().startsWith(QStringLiteral("Loading was cancelled")));

    window->AddPaths({path});
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->Model().rowCount(), count);
    QVERIFY(!window->CancelBtn->isVisibleTo(window));
  }

  void droppedFolderOntoTheTesterOpensTheNamesWindow() {
    TFixture fixture;
    QTemporaryDir folder;
    QVERIFY(Touch(folder.filePath(QStringLiteral("Alien.1979.mkv"))));
    auto form = fixture.MakeForm();
    AttachNamesWindow(*form);  // as the program's main does
    form->show();
    const std::string expression = form->ExpMemo->Text();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder.path())});
    data.setText(folder.path());
    // Onto the expression memo, which would otherwise take the text.
    QWidget* target = form->ExpMemo->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(form->ExpMemo->Text(), expression);
    auto* window = QApplication::topLevelWidgets().isEmpty()
                       ? nullptr
                       : form->findChild<QObject*>(QStringLiteral("NamesOpener"));
    QVERIFY(window != nullptr);
    TNamesWindow* names = OpenNamesWindow(*form);
    QVERIFY(WaitNames(*names));
    QCOMPARE(names->Model().rowCount(), 1);
    QCOMPARE(names->Model().ShownName(0), QStringLiteral("Alien.1979.mkv"));
  }

  void testerKeepsItsLayoutAndTabOrder() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    AttachNamesWindow(*form);  // as the program's main does
    auto* button = form->findChild<QPushButton*>(QStringLiteral("NamesBtn"));
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QStringLiteral("Names..."));
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    // Left of the mode button, clear of every described component.
    QCOMPARE(button->geometry(), QRect(224, 8, 75, 15));
    for (QWidget* widget : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (widget != button && widget->isVisibleTo(form.get()))
        QVERIFY2(!widget->geometry().intersects(button->geometry()),
                 qPrintable(widget->objectName()));
    // The tab order, with its wrap from the mode button back to the test string.
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    const QList<QWidget*> order{form->SourceEdit,  form->ExpMemo, form->ResMemo,
                                form->TntButton1,  form->SaveBtn, form->TntButton2,
                                form->ReplaceEdit, form->ModeBtn, form->SourceEdit};
    form->SourceEdit->setFocus();
    for (int i = 1; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), order[i]);
    }
    // Ctrl+N opens the Names window; the button does as well.
    QVERIFY(form->findChild<QObject*>(QStringLiteral("NamesOpener")) != nullptr);
    QTest::keyClick(form->SourceEdit, Qt::Key_N, Qt::ControlModifier);
    TNamesWindow* names = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<TNamesWindow*>(widget)) names = found;
    QVERIFY(names != nullptr);
    QVERIFY(names->isVisible());
    QCOMPARE(form->SourceEdit->Text(), std::string("Test - ???? 2008"));
  }

  void namesWindowIsKeyboardReachable() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    for (QPushButton* button : {window->AddFolderBtn, window->AddFilesBtn, window->PasteBtn,
                                window->ClearBtn, window->ApplyBtn, window->UndoBtn}) {
      QVERIFY(button->focusPolicy() & Qt::TabFocus);
      QVERIFY(button->autoDefault());
      QVERIFY(!button->accessibleName().isEmpty());
    }
    QVERIFY(window->Table->focusPolicy() & Qt::TabFocus);
    QVERIFY(!window->Table->tabKeyNavigation());
    QCOMPARE(window->Table->accessibleName(), QStringLiteral("Names"));
    QVERIFY(window->FilterBox->focusPolicy() & Qt::TabFocus);
  }

  // The preset's tests are rows beside the pasted name «b.txt», checked against the tester's
  // inputs as they are now, and counted after the names.
  void presetTestRowsAreCheckedLive_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("status");
    QTest::newRow("find, the preset's own expression: all pass")
        << FilmYearPattern << false
        << QStringList{"test: pass | Alien.1979.mkv | Alien | 1979", "no match | b.txt |  | ",
                       "test: pass | Heat.1995.mkv | Heat | 1995", "test: pass | notes.txt |  | "}
        << QStringLiteral("1 names: 0 match, 1 do not; 3 tests: 3 pass, 0 fails");
    QTest::newRow("find, a verdict that differs")
        << "^(?P<title>A\\w+)\\.(?P<year>\\d{4})\\." << false
        << QStringList{"test: pass | Alien.1979.mkv | Alien | 1979", "no match | b.txt |  | ",
                       QString::fromUtf8("test: fails \u2014 expected match, got no match | "
                                         "Heat.1995.mkv |  | "),
                       "test: pass | notes.txt |  | "}
        << QStringLiteral("1 names: 0 match, 1 do not; 3 tests: 2 pass, 1 fails");
    QTest::newRow("find, a group that differs")
        << "^(?P<title>.+?)\\.(?P<year>\\d\\d)" << false
        << QStringList{QString::fromUtf8("test: fails \u2014 year: expected \"1979\", got "
                                         "\"19\" | Alien.1979.mkv | Alien | 19"),
                       "no match | b.txt |  | ",
                       QString::fromUtf8("test: fails \u2014 year: expected \"1995\", got "
                                         "\"19\" | Heat.1995.mkv | Heat | 19"),
                       "test: pass | notes.txt |  | "}
        << QStringLiteral("1 names: 0 match, 1 do not; 3 tests: 1 pass, 2 fails");
    QTest::newRow("replace, the test rows' status")
        << FilmYearPattern << true
        << QStringList{"Alien.1979.mkv | Alien (1979)mkv | test: pass", "b.txt | b.txt | unchanged",
                       "Heat.1995.mkv | Heat (1995)mkv | test: pass",
                       "notes.txt | notes.txt | test: pass"}
        << QStringLiteral(
               "1 names: 0 match, 1 do not; 0 to rename, 1 unchanged, 0 in conflict; 3 tests: 3 "
               "pass, 0 fails");
  }

  void presetTestRowsAreCheckedLive() {
    QFETCH(QString, expression);
    QFETCH(bool, replace);
    QFETCH(QStringList, rows);
    QFETCH(QString, status);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QCOMPARE(window->PresetBox->accessibleName(), QStringLiteral("Preset"));
    QCOMPARE(window->PresetBox->itemText(0), QStringLiteral("(none)"));
    window->AddPastedText(QStringLiteral("b.txt"));
    form->ExpMemo->SetText(FilmYearPattern);
    form->ReplaceEdit->setText(QStringLiteral("${title} (${year})"));
    if (replace) form->ModeBtn->click();
    TFilmPreset::Choose(*window);
    QVERIFY(WaitNames(*window));
    // The expression changes after the preset was chosen: the tests follow it.
    form->ExpMemo->SetText(Ansi::FromQString(expression));
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window), rows);
    QCOMPARE(window->StatusLbl->text(), status);
    // "(none)" takes the test rows and their count away.
    window->PresetBox->setCurrentIndex(0);
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->Table->model()->rowCount(), 1);
    QVERIFY(!window->StatusLbl->text().contains(QStringLiteral("tests")));
  }

  // The preset's tests are checked on an engine thread: a check held up (a search that takes
  // long) leaves the window free, the names are evaluated meanwhile, and the rows wait with
  // "test: ...". Its result is shown when it is the newest; after a newer input, the newer
  // check's result is shown and the held one's, arriving later, is dropped.
  void slowTestCheckHoldsNothingUp_data() {
    QTest::addColumn<bool>("newerInput");  // the expression changes while the check is held
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("the held check is the newest: its result is shown")
        << false
        << QStringList{"test: pass | Alien.1979.mkv | Alien | 1979",
                       "test: pass | Heat.1995.mkv | Heat | 1995",
                       "match | Heist.2001.mkv | Heist | 2001", "test: pass | notes.txt |  | "};
    QTest::newRow("a newer input: the held check's result is dropped")
        << true
        << QStringList{"test: pass | Alien.1979.mkv | Alien | 1979",
                       QString::fromUtf8("test: fails \u2014 expected match, got no match | "
                                         "Heat.1995.mkv |  | "),
                       "no match | Heist.2001.mkv |  | ", "test: pass | notes.txt |  | "};
  }

  void slowTestCheckHoldsNothingUp() {
    QFETCH(bool, newerInput);
    QFETCH(QStringList, rows);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    // The first check (that of choosing the preset) is held until Release.
    auto held = std::make_shared<std::atomic<int>>(0);  // 1: held now, 2: let go
    auto release = std::make_shared<std::atomic<bool>>(false);
    TPresetChecker::BeforeCheck = [held, release](std::uint64_t Generation) {
      if (Generation != 1) return;
      *held = 1;
      QDeadlineTimer deadline(20000);
      while (!*release && !deadline.hasExpired()) std::this_thread::yield();
      *held = 2;
    };
    struct TUnhook {
      ~TUnhook() { TPresetChecker::BeforeCheck = nullptr; }
    } unhook;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("Heist.2001.mkv"));
    form->ExpMemo->SetText(FilmYearPattern);
    QVERIFY(WaitNames(*window));
    TFilmPreset::Choose(*window);
    // Choosing came back while the check is held: the window goes on with its work.
    QTRY_COMPARE(held->load(), 1);
    QTRY_VERIFY(!window->Loading() && !window->Evaluating());
    QVERIFY(window->CheckingTests());
    QCOMPARE(Shown(*window).filter(QStringLiteral("test: ...")).size(), 3);
    QVERIFY(Shown(*window).contains(QStringLiteral("match | Heist.2001.mkv | Heist | 2001")));
    if (newerInput) {
      form->ExpMemo->SetText("^(?P<title>A\\w+)\\.(?P<year>\\d{4})\\.");
      QVERIFY(WaitNames(*window));
      QCOMPARE(Shown(*window), rows);
    }
    *release = true;
    QTRY_COMPARE(window->ChecksEnded(), std::uint64_t(newerInput ? 2 : 1));
    // Whatever the held check gave has had its turn on the GUI thread.
    QCoreApplication::processEvents();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window), rows);
  }

  // "Preset:" offers what is on the disk when the window is opened and when the box's list opens:
  // a preset saved meanwhile (by hand, or by the tester's "Save as preset...") is offered, and a
  // damaged one is listed greyed, with its path, line and reason as its tool tip, as the tester's
  // menu does. The preset chosen stays chosen, with its test rows.
  void presetBoxFollowsThePresetFolder_data() {
    QTest::addColumn<int>("when");  // TPresetWritten
    QTest::addColumn<bool>("byTester");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("tip");  // the reason after the path; empty: it can be chosen
    const QByteArray good =
        "kelmo-regex-tester preset 1\ndescription: Episodes\nexpression: E\\d+\n";
    const QByteArray damaged = "kelmo-regex-tester preset 1\nexpression: a\ncolour: red\n";
    const QString unknown = QStringLiteral(":3: unknown field \"colour\"");
    QTest::newRow("damaged before the window was made")
        << int(BeforeTheWindow) << false << "broken" << damaged << unknown;
    QTest::newRow("saved by hand, then the window opened")
        << int(ThenWindowOpened) << false << "episodes" << good << QString();
    QTest::newRow("saved by hand, then the list opened")
        << int(ThenListOpened) << false << "episodes" << good << QString();
    QTest::newRow("saved by the tester, then the list opened")
        << int(ThenListOpened) << true << "mine" << QByteArray() << QString();
    QTest::newRow("damaged, then the window opened")
        << int(ThenWindowOpened) << false << "broken" << damaged << unknown;
    QTest::newRow("damaged, then the list opened")
        << int(ThenListOpened) << false << "broken" << damaged << unknown;
  }

  void presetBoxFollowsThePresetFolder() {
    QFETCH(int, when);
    QFETCH(bool, byTester);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, tip);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    const QString path = preset.Folder() + QStringLiteral("/") + name + QStringLiteral(".preset");
    const auto write = [&] {
      if (byTester)
        form->SaveAsPreset(name);
      else
        QVERIFY(WriteBytes(path, bytes.toStdString()));
    };
    if (when == BeforeTheWindow) write();
    TNamesWindow* window = OpenNamesWindow(*form);
    TFilmPreset::Choose(*window);
    QVERIFY(WaitNames(*window));
    if (when != BeforeTheWindow) {
      QCOMPARE(window->PresetBox->findText(name), -1);
      write();
      if (when == ThenWindowOpened) {
        window->close();
        QCOMPARE(OpenNamesWindow(*form), window);
      } else {
        window->PresetBox->showPopup();
        window->PresetBox->hidePopup();
      }
      QVERIFY(window->PresetLibrary().WaitLoaded());
    }
    const int index = window->PresetBox->findText(name);
    QVERIFY(index > 0);
    const auto* items = qobject_cast<const QStandardItemModel*>(window->PresetBox->model());
    QVERIFY(items != nullptr);
    QCOMPARE(items->item(index)->isEnabled(), tip.isEmpty());
    if (!tip.isEmpty())
      QCOMPARE(window->PresetBox->itemData(index, Qt::ToolTipRole).toString(), path + tip);
    QCOMPARE(window->PresetBox->currentText(), QStringLiteral("films"));
    QVERIFY(window->CurrentPreset().has_value());
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window).filter(QStringLiteral("test: pass")).size() +
                 Shown(*window).filter(QStringLiteral("test: fails")).size(),
             3);
  }

  // A chosen preset whose file is gone when the box is read again leaves with its test rows.
  void presetGoneFromTheFolderLeavesTheBox() {
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    TFilmPreset::Choose(*window);
    QVERIFY(WaitNames(*window));
    QVERIFY(QFile::remove(preset.File()));
    window->PresetBox->showPopup();
    window->PresetBox->hidePopup();
    QVERIFY(window->PresetLibrary().WaitLoaded());
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->PresetBox->findText(QStringLiteral("films")), -1);
    QCOMPARE(window->PresetBox->currentIndex(), 0);
    QVERIFY(!window->CurrentPreset().has_value());
    QCOMPARE(window->Table->model()->rowCount(), 0);
  }

  // Names added once a preset is chosen join the names, before the test rows, whose results stay
  // theirs; "Clear" takes the names and leaves the tests. The box is last in the tab order, after
  // the controls that were there before it.
  void testRowsStayWhenNamesComeAndGo() {
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    form->ExpMemo->SetText("^(?P<title>A\\w+)\\.(?P<year>\\d{4})\\.");
    TFilmPreset::Choose(*window);
    QVERIFY(WaitNames(*window));
    window->AddPastedText(QStringLiteral("Heat.1995.mkv\nAmelie.2001.mkv"));
    QVERIFY(WaitNames(*window));
    const QString heatFails =
        QString::fromUtf8("test: fails \u2014 expected match, got no match | Heat.1995.mkv |  | ");
    QCOMPARE(Shown(*window), (QStringList{"test: pass | Alien.1979.mkv | Alien | 1979",
                                          "match | Amelie.2001.mkv | Amelie | 2001",
                                          "no match | Heat.1995.mkv |  | ", heatFails,
                                          "test: pass | notes.txt |  | "}));
    QCOMPARE(window->StatusLbl->text(),
             QStringLiteral("2 names: 1 match, 1 do not; 3 tests: 2 pass, 1 fails"));
    window->ClearBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window), (QStringList{"test: pass | Alien.1979.mkv | Alien | 1979", heatFails,
                                          "test: pass | notes.txt |  | "}));
    QCOMPARE(window->StatusLbl->text(),
             QStringLiteral("0 names: 0 match, 0 do not; 3 tests: 2 pass, 1 fails"));
    window->CompanionsCheck->setFocus();
    QTest::keyClick(window->CompanionsCheck, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->PresetBox);
  }

  // "Only failing tests" shows the failing test rows, neither the names nor the passing tests.
  void onlyFailingTestsFilter() {
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QCOMPARE(window->FilterBox->itemText(int(TNamesFilter::TShow::FailingTests)),
             QStringLiteral("Only failing tests"));
    window->AddPastedText(QStringLiteral("Heist.2001.mkv\nb.txt"));
    form->ExpMemo->SetText("^(?P<title>A\\w+)\\.(?P<year>\\d{4})\\.");
    TFilmPreset::Choose(*window);
    QVERIFY(WaitNames(*window));
    window->FilterBox->setCurrentIndex(int(TNamesFilter::TShow::FailingTests));
    QStringList shown;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      shown << window->Table->model()->index(r, 1).data().toString();
    QCOMPARE(shown, QStringList{"Heat.1995.mkv"});
  }

  // "Keep as test" writes the row's result as its test's expectation, or as a new test, into
  // the user's preset file, and the row passes from then on.
  void keepAsTestWritesTheExpectation_data() {
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("tests");  // the status line's end
    QTest::newRow("find, a failing test row takes the verdict and groups it got")
        << false << "Heat.1995.mkv"
        << "test: Heat.1995.mkv\n  verdict: no match\n"
        << "; 3 tests: 3 pass, 0 fails";
    QTest::newRow("find, a pasted name becomes a new test with its groups")
        << false << "Arrival.2016.mkv"
        << "test: Arrival.2016.mkv\n  verdict: match\n  title: Arrival\n  year: 2016\n"
        << "; 4 tests: 3 pass, 1 fails";
    QTest::newRow("replace, the new name is kept")
        << true << "Arrival.2016.mkv"
        << "test: Arrival.2016.mkv\n  verdict: match\n  new name: Arrival (2016)mkv\n"
        << "; 4 tests: 3 pass, 1 fails";
  }

  void keepAsTestWritesTheExpectation() {
    QFETCH(bool, replace);
    QFETCH(QString, name);
    QFETCH(QString, kept);
    QFETCH(QString, tests);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("Arrival.2016.mkv"));
    form->ExpMemo->SetText("^(?P<title>A\\w+)\\.(?P<year>\\d{4})\\.");
    form->ReplaceEdit->setText(QStringLiteral("${title} (${year})"));
    if (replace) form->ModeBtn->click();
    TFilmPreset::Choose(*window);
    QVERIFY(WaitNames(*window));
    TNamesModel& model = window->Model();
    int row = -1;
    for (int r = 0; r < model.rowCount(); ++r)
      if (model.ShownName(std::size_t(r)) == name) row = r;
    QVERIFY(row >= 0);
    std::unique_ptr<QMenu> menu(window->MakeRowMenu(std::size_t(row)));
    QAction* keep = menu->findChild<QAction*>(QStringLiteral("KeepAsTestAction"));
    QVERIFY(keep != nullptr);
    QCOMPARE(keep->text(), QStringLiteral("Keep as test"));
    QVERIFY(keep->isEnabled());
    keep->trigger();
    QVERIFY(WaitNames(*window));
    QVERIFY2(seams.Messages.isEmpty(), qPrintable(seams.Messages.join('\n')));
    QFile file(preset.File());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(kept), qPrintable(text));
    // A new name kept makes the preset one of Replace mode, so that it reads back whole.
    QCOMPARE(text.contains(QStringLiteral("\nmode: replace\n")), replace);
    // The name has a test row now (beside the pasted name, which stays), and it passes.
    QStringList shown = Shown(*window).filter(name).filter(QStringLiteral("test: "));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains(QStringLiteral("test: pass")), qPrintable(shown[0]));
    QVERIFY2(window->StatusLbl->text().endsWith(tests), qPrintable(window->StatusLbl->text()));
  }

  // A shipped preset is never written: "Keep as test" saves the user's own of the same name,
  // which the box shows from then on.
  void keepAsTestOnAShippedPresetSavesTheUsersOwn() {
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir prefix;
    const QString program = prefix.filePath(QStringLiteral("lib/kelmo-regex-tester"));
    QVERIFY(QDir().mkpath(program));
    TForm1::ProgramFolder = [program] { return program; };
    const QString shipped =
        QFile::decodeName(QByteArray::fromStdString(
            Presets::ShippedFolders(QFile::encodeName(program).toStdString()).front())) +
        QStringLiteral("/years.preset");
    const std::string text =
        "kelmo-regex-tester preset 1\nexpression: \\d{4}\n"
        "test: Alien.1979.mkv\n  verdict: no match\n";
    QVERIFY(QDir().mkpath(QFileInfo(shipped).path()));
    QVERIFY(WriteBytes(shipped, text));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    form->ExpMemo->SetText("\\d{4}");
    QVERIFY(window->PresetLibrary().WaitLoaded());
    const int index = window->PresetBox->findText(QStringLiteral("years"));
    QVERIFY(index > 0);
    window->PresetBox->setCurrentIndex(index);
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window),
             QStringList{QString::fromUtf8("test: fails \u2014 expected no match, got match | "
                                           "Alien.1979.mkv")});
    window->KeepAsTest(0);
    QVERIFY(WaitNames(*window));
    QVERIFY2(seams.Messages.isEmpty(), qPrintable(seams.Messages.join('\n')));
    QCOMPARE(Shown(*window), QStringList{"test: pass | Alien.1979.mkv"});
    QFile shippedFile(shipped);
    QVERIFY(shippedFile.open(QIODevice::ReadOnly));
    QCOMPARE(shippedFile.readAll().toStdString(), text);
    QFile user(preset.Folder() + QStringLiteral("/years.preset"));
    QVERIFY(user.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(user.readAll())
                .contains(QStringLiteral("test: Alien.1979.mkv\n  verdict: match\n")));
    QCOMPARE(window->CurrentPreset()->From, Presets::Origin::User);
  }

  // Test rows are never files: neither the plan nor Apply renames them, with files beside them.
  void testRowsAreNeverRenamed() {
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    QVERIFY(WriteBytes(folder.filePath(QStringLiteral("Brazil.1985.mkv")), "x"));
    // A file whose name is also a test's: only the file is renamed.
    QVERIFY(WriteBytes(folder.filePath(QStringLiteral("Alien.1979.mkv")), "x"));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText(FilmYearPattern);
    form->ReplaceEdit->setText(QStringLiteral("${title} (${year})"));
    form->ModeBtn->click();
    TFilmPreset::Choose(*window);
    QVERIFY(WaitNames(*window));
    QVERIFY(window->CanApply());
    window->ApplyBtnClick();
    QCOMPARE(seams.Questions, QStringList{QStringLiteral("Rename 2 files?")});
    QVERIFY(WaitNames(*window));
    QCOMPARE(Sorted(QDir(folder.path()).entryList(QDir::Files)),
             Sorted({"Alien (1979)mkv", "Brazil (1985)mkv"}));
    const TNamesModel& model = window->Model();
    int tests = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
      if (!model.RowIsTest(std::size_t(r))) continue;
      ++tests;
      QVERIFY(!model.RowIsFile(std::size_t(r)));
    }
    QCOMPARE(tests, 3);
  }

  void closingTheNamesWindowLeavesTheExpressionFileAlone() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    form->ExpMemo->SetText("changed");
    window->close();
    QVERIFY(!QFile::exists(fixture.ExpressionFile()));
    QVERIFY(!QFile::exists(fixture.StateFile()));
  }
};

KELMO_WINDOW_TEST_MAIN(NamesWindowTest)
#include "NamesWindowTest.moc"
