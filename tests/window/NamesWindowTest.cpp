// The Names window on the real tester window: rows and columns in both modes, the filter, the
// renamer's conflicts and Apply refused, Apply then Undo on a temporary folder, the newest input
// winning over a large list, the sources of names, and the tester window's ways in.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <fstream>
#include <map>

#include "WindowTestSupport.h"
#include "app/NamesWindow.h"

using namespace WindowTest;

namespace {

// Waits until the Names window has loaded, evaluated and renamed all it was asked to.
bool WaitNames(const TNamesWindow& Window, int TimeoutMs = 120000) {
  QDeadlineTimer deadline(TimeoutMs);
  while (Window.Loading() || Window.Evaluating() || Window.Renaming()) {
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
  }
  ~TNamesSeams() {
    TNamesWindow::Confirm = nullptr;
    TNamesWindow::Notify = nullptr;
  }
  bool Answer = true;
  QStringList Questions;
  QStringList Messages;
};

const char* const FilmPattern =
    "^(?P<title>.+?)\\.(?:(?P<year>\\d{4})|S(?P<season>\\d+)E(?P<episode>\\d+))\\b";

}  // namespace

class NamesWindowTest : public QObject {
  Q_OBJECT

 private slots:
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
                       "match | Show.S01E02.mkv | Show |  | 01 | 02",
                       "no match | notes.txt |  |  |  | "};
    QTest::newRow("find, no group named")
        << "\\d+" << false << "" << QStringList{"Verdict", "Name"}
        << QStringList{"match | Alien.1979.mkv", "match | Show.S01E02.mkv", "no match | notes.txt"};
    QTest::newRow("find, the other two groups")
        << "(?P<origtitle>\\w+)\\.(?P<eptitle>\\w+)" << false << ""
        << QStringList{"Verdict", "Name", "Original Title", "Episode Title"}
        << QStringList{"match | Alien.1979.mkv | Alien | 1979",
                       "match | Show.S01E02.mkv | Show | S01E02",
                       "match | notes.txt | notes | txt"};
    QTest::newRow("find, compile failure on every name")
        << "(" << false << "" << QStringList{"Verdict", "Name"}
        << QStringList{
               "failed: TDuzeZavId.Compile() - Error in regex at offset 1: missing ) | "
               "Alien.1979.mkv",
               "failed: TDuzeZavId.Compile() - Error in regex at offset 1: missing ) | "
               "Show.S01E02.mkv",
               "failed: TDuzeZavId.Compile() - Error in regex at offset 1: missing ) | "
               "notes.txt"};
    QTest::newRow("replace, pasted names")
        << "^(.+?)\\.(\\d{4})" << true << "$2 - $1" << QStringList{"Old name", "New name", "Status"}
        << QStringList{
               "Alien.1979.mkv | 1979 - Alien.mkv | rename (pasted name: shown, never "
               "renamed)",
               "Show.S01E02.mkv | Show.S01E02.mkv | unchanged",
               "notes.txt | notes.txt | unchanged"};
    QTest::newRow("replace, failure is a conflict")
        << "" << true << "x" << QStringList{"Old name", "New name", "Status"}
        << QStringList{
               "Alien.1979.mkv |  | conflict: the expression failed: TDuzeZavId.Compile() "
               "- Please specify a regular expression in RegEx first",
               "Show.S01E02.mkv |  | conflict: the expression failed: "
               "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first",
               "notes.txt |  | conflict: the expression failed: TDuzeZavId.Compile() - "
               "Please specify a regular expression in RegEx first"};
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
    // Replace mode: «a1» and «a2» both become «x», which the code page holds; the characters
    // that it lacks in the template make them conflicts.
    const QString twoOfFour =
        QStringLiteral("4 names: 2 match, 2 do not; 0 to rename, 2 unchanged, 2 in conflict");
    QTest::newRow("all") << "^a\\d" << int(TNamesFilter::TShow::All)
                         << QStringList{"a1", "b", "a2", "c3"} << twoOfFour;
    QTest::newRow("only matching")
        << "^a\\d" << int(TNamesFilter::TShow::Matching) << QStringList{"a1", "a2"} << twoOfFour;
    QTest::newRow("only not matching")
        << "^a\\d" << int(TNamesFilter::TShow::NotMatching) << QStringList{"b", "c3"} << twoOfFour;
    QTest::newRow("only conflicts")
        << "^a\\d" << int(TNamesFilter::TShow::Conflicts) << QStringList{"a1", "a2"} << twoOfFour;
    // A name whose evaluation failed did not match either.
    QTest::newRow("only not matching, the expression failing on every name")
        << "(" << int(TNamesFilter::TShow::NotMatching) << QStringList{"a1", "b", "a2", "c3"}
        << QStringLiteral(
               "4 names: 0 match, 0 do not, 4 failed; 0 to rename, 0 unchanged, 4 in conflict");
  }

  void filter() {
    QFETCH(QString, expression);
    QFETCH(int, show);
    QFETCH(QStringList, names);
    QFETCH(QString, status);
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
    QStringList shown;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      shown << window->Table->model()->index(r, 0).data().toString();
    QCOMPARE(shown, names);
    QCOMPARE(window->StatusLbl->text(), status);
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
    QCOMPARE(Shown(*window), rows);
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
    QCOMPARE(Shown(*window), rows.replaceInStrings(QStringLiteral("@"), folder.path()));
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
    QCOMPARE(shown, rows);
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
