// The Names window on the real tester window: rows and columns in both modes, the filter, the
// renamer's conflicts and Apply refused, Apply then Undo on a temporary folder, the newest input
// winning over a large list, the sources of names, and the tester window's ways in.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <fstream>
#include <map>

#include "../rename/RenameTestSupport.h"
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
    QTest::addColumn<int>("show");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("all") << int(TNamesFilter::TShow::All) << QStringList{"a1", "b", "a2", "c3"};
    QTest::newRow("only matching") << int(TNamesFilter::TShow::Matching) << QStringList{"a1", "a2"};
    QTest::newRow("only not matching")
        << int(TNamesFilter::TShow::NotMatching) << QStringList{"b", "c3"};
    QTest::newRow("only conflicts")
        << int(TNamesFilter::TShow::Conflicts) << QStringList{"a1", "a2"};
  }

  void filter() {
    QFETCH(int, show);
    QFETCH(QStringList, names);
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("a1\nb\na2\nc3"));
    // Replace mode: «a1» and «a2» both become «x», which the code page holds; the characters
    // that it lacks in the template make them conflicts.
    form->ExpMemo->SetText("^a\\d");
    form->ReplaceEdit->setText(QString::fromUtf8("\xE2\x98\x85"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    window->FilterBox->setCurrentIndex(show);
    QStringList shown;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      shown << window->Table->model()->index(r, 0).data().toString();
    QCOMPARE(shown, names);
    QCOMPARE(window->StatusLbl->text(),
             QStringLiteral("4 names: 2 match, 2 do not; 0 to rename, 2 unchanged, 2 in conflict"));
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

  void conflictsShownAndApplyRefused() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (const char* name : {"a1.txt", "a2.txt", "b.txt", "keep.txt", "c.txt"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    const std::map<QString, ino_t> before = Inodes(folder.path());
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("^(a\\d|b)");
    form->ReplaceEdit->setText(QStringLiteral("c"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    const QString path = folder.path();
    QCOMPARE(
        Shown(*window),
        (QStringList{"a1.txt | c.txt | conflict: \"" + path + "/a2.txt\" gets the same new name",
                     "a2.txt | c.txt | conflict: \"" + path + "/a1.txt\" gets the same new name",
                     "b.txt | c.txt | conflict: \"" + path + "/a1.txt\" gets the same new name",
                     "c.txt | c.txt | unchanged", "keep.txt | keep.txt | unchanged"}));
    QVERIFY(!window->CanApply());
    window->ApplyBtnClick();
    QCOMPARE(seams.Questions, QStringList());
    QCOMPARE(seams.Messages.size(), 1);
    QVERIFY2(seams.Messages[0].startsWith(QStringLiteral("Apply is refused: 3 names")),
             qPrintable(seams.Messages[0]));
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
  // not all carried out.
  void newerInputAbandonsTheOlderRun() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    const int count = 2000;
    QString text;
    for (int i = 0; i < count; ++i) text += QString(24, QLatin1Char('a')) + QStringLiteral("b\n");
    window->AddPastedText(text);
    QVERIFY(WaitNames(*window));
    const std::uint64_t before = window->NamesSearched();
    // Backtracks through every way to split the 24 a's (no literal that must occur, which would
    // let the engine give up at once).
    form->ExpMemo->SetText("^(a|aa)*c?$");
    form->ExpMemo->SetText("^a");
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->StatusLbl->text(), QStringLiteral("2000 names: 2000 match, 0 do not"));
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
             (QStringList{"Zulu.1964.mkv | Zulu: Part (1964).mkv | conflict: the new name holds "
                          "\":\", which exFAT cannot hold",
                          "notes.txt | notes.txt | unchanged"}));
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
