// The Names window's rename runs: the renamer's conflicts and Apply refused, Apply then Undo on
// a temporary folder, closing a window or a closing signal while a run is under way, the runs
// that Undo offers, and companion files that follow their video.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAccessible>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QMimeData>
#include <QRegularExpression>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include "../rename/RenameTestSupport.h"
#include "NamesTestSupport.h"
#include "Renamer/PlanList.h"
#include "Renamer/RenameApply.h"
#include "WindowTestSupport.h"
#include "app/CloseSignals.h"
#include "app/NamesDelegate.h"
#include "app/NamesOpener.h"
#include "app/NamesWindow.h"
#include "app/NaturalOrder.h"
#include "app/WindowPlacement.h"

using namespace WindowTest;
using namespace NamesTest;

class NamesRunsTest : public QObject {
  Q_OBJECT

 private slots:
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
    // The rows in conflict start unchecked; checked by hand, they refuse Apply.
    for (int r = 0; r < rows.size(); ++r) {
      if (!rows[r].contains(QStringLiteral("| conflict: "))) continue;
      QCOMPARE(RowCheck(*window, r), QStringLiteral("unchecked"));
      QVERIFY(CheckRow(*window, r, true));
    }
    QCOMPARE(Shown(*window), rows);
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
    // The status line tells what the run did, before the counts.
    QVERIFY2(window->StatusLbl->text().startsWith(QStringLiteral(
                 "Renamed 3 files; Undo gives them their old names back. 4 names: ")),
             qPrintable(window->StatusLbl->text()));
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
    QVERIFY2(window->StatusLbl->text().startsWith(QStringLiteral("4 names: ")),
             qPrintable(window->StatusLbl->text()));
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
    QTest::addColumn<QString>("message");  // %1: the journal of the run offered first
    QTest::addColumn<bool>("refused");     // the journal of the run offered first is refused
    QTest::newRow("the newest run not undone yet, offered first")
        << -1 << QStringList{"X1.txt", "X2.txt", "y1.txt", "z1.txt", "z2.txt", "z3.txt"}
        << "Undo gave 1 files their old names back." << false;
    QTest::newRow("an older run, chosen")
        << 2 << QStringList{"x1.txt", "x2.txt", "Y1.txt", "z1.txt", "z2.txt", "z3.txt"}
        << "Undo gave 2 files their old names back." << false;
    QTest::newRow("a run undone already changes nothing")
        << 0 << QStringList{"X1.txt", "X2.txt", "Y1.txt", "z1.txt", "z2.txt", "z3.txt"}
        << "This run is undone already: its files have their old names." << false;
    // As plain kelmo-regex-rename --undo does: the newest run not undone is offered first even
    // when its journal cannot be used, and says why, rather than going past it to an older run.
    QTest::newRow("a journal that cannot be used is offered first, and says why")
        << -1 << QStringList{"X1.txt", "X2.txt", "Y1.txt", "z1.txt", "z2.txt", "z3.txt"}
        << "the journal \"%1\" is not used: group or others can write it" << true;
  }

  // After a restart, Undo offers the runs that kelmo-regex-rename --history lists (newest first,
  // each with its state and files), the newest run not undone first, and undoes the chosen one.
  void undoOffersTheHistory() {
    QFETCH(int, chosen);
    QFETCH(QStringList, names);
    QFETCH(QString, message);
    QFETCH(bool, refused);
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
    // The journal of run y, the newest not undone.
    const std::string yJournal = Rename::History(Rename::JournalFolder()).at(1).Journal;
    if (refused) QCOMPARE(::chmod(yJournal.c_str(), 0666), 0);
    message = message.arg(QFile::decodeName(QByteArray::fromStdString(yJournal)));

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
        {refused ? Rename::HistoryEntry::Stopped : Rename::HistoryEntry::Complete, refused ? 0 : 1},
        {Rename::HistoryEntry::Complete, 2}};
    QVERIFY(offered == history);
    QCOMPARE(seams.Offered[1].Problem.empty(), !refused);
    QCOMPARE(seams.Offer, 1);
    // Each run's files, old name and new, read from its journal.
    QCOMPARE(RunFiles(seams.Offered[2]), (QStringList{QString::fromUtf8("x1.txt \u2192 X1.txt"),
                                                      QString::fromUtf8("x2.txt \u2192 X2.txt")}));
    QCOMPARE(RunFiles(seams.Offered[0], 2),
             (QStringList{QString::fromUtf8("z1.txt \u2192 Z1.txt"),
                          QString::fromUtf8("z2.txt \u2192 Z2.txt"), "and 1 more"}));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), names);
    QCOMPARE(seams.Messages, QStringList{message});
  }

  // The Undo dialog lists every run; an undone one is greyed and cannot be chosen. The run
  // chosen shows its files (here: its journal is gone, which the list tells).
  void undoDialogGreysUndoneRunsAndShowsTheFiles() {
    QTemporaryDir folder;
    std::vector<Rename::HistoryEntry> runs(2);
    runs[0].Status = Rename::HistoryEntry::Undone;
    runs[1].Status = Rename::HistoryEntry::Complete;
    for (Rename::HistoryEntry& run : runs)
      run.Journal =
          QFile::encodeName(folder.filePath(QStringLiteral("gone.journal"))).toStdString();
    QStringList seen;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      auto* list = dialog->findChild<QListWidget*>(QStringLiteral("RunList"));
      auto* files = dialog->findChild<QListWidget*>(QStringLiteral("RunFilesList"));
      auto* box = dialog->findChild<QDialogButtonBox*>();
      QAbstractButton* undo = nullptr;
      for (QAbstractButton* button : box->buttons())
        if (button->text() == QStringLiteral("Undo")) undo = button;
      seen << QString::number(list->currentRow())
           << QString::number(list->item(0)->flags().testFlag(Qt::ItemIsEnabled))
           << QString::number(list->item(1)->flags().testFlag(Qt::ItemIsEnabled))
           << QString::number(undo->isEnabled()) << files->item(0)->text().left(15);
      list->setCurrentRow(0);
      seen << QString::number(undo->isEnabled());
      dialog->reject();
    });
    QCOMPARE(ChooseRunDialog(nullptr, runs, 1), -1);
    QCOMPARE(seen, (QStringList{"1", "0", "1", "1", "cannot be read:", "0"}));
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
    // The subtitles are not in the list, the .nfo is: the video's row names both, and the .nfo's
    // row shows the name it gets.
    QVERIFY2(Shown(*window).contains(QStringLiteral(
                 "Film.mkv | Movie.mkv | rename; 2 companion files follow: Film.nfo, Film.en.srt")),
             qPrintable(Shown(*window).join('\n')));
    QVERIFY2(Shown(*window).contains(QStringLiteral("Film.nfo | Movie.nfo | rename")),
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

    // Unchecked: the next plan takes "2 companion files follow" off the video's row; checked
    // again, the plan after it puts it back.
    window->CompanionsCheck->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window),
             (QStringList{"Film.mkv | Movie.mkv | rename", "Film.nfo | Film.nfo | unchanged"}));
    window->CompanionsCheck->click();
    QVERIFY(WaitNames(*window));
    QVERIFY2(Shown(*window).contains(QStringLiteral(
                 "Film.mkv | Movie.mkv | rename; 2 companion files follow: Film.nfo, Film.en.srt")),
             qPrintable(Shown(*window).join('\n')));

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

    // Unchecked: the next plan takes the companions' texts off the video's row.
    window->CompanionsCheck->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window),
             (QStringList{"Film.mkv | Movie.mkv | rename", "Film.nfo | Film.nfo | unchanged"}));
  }

  // Each file's row has a check box; the rows in conflict start unchecked, and Apply renames the
  // checked rows, its button telling how many.
  void conflictRowsStartUncheckedAndApplyRenamesTheRest() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (const char* name : {"a1.txt", "a2.txt", "b.txt", "keep.txt"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("^(?:a\\d|(b))");
    form->ReplaceEdit->setText(QStringLiteral("c$1"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QStringList checks;
    for (int r = 0; r < 4; ++r) checks << RowCheck(*window, r);
    QCOMPARE(checks, (QStringList{"unchecked", "unchecked", "checked", "checked"}));
    QVERIFY(window->CanApply());
    QCOMPARE(window->ApplyBtn->text(), QStringLiteral("Apply (1 file)"));
    window->ApplyBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Questions, QStringList{"Rename 1 file?"});
    QCOMPARE(seams.Messages, QStringList());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             (QStringList{"a1.txt", "a2.txt", "cb.txt", "keep.txt"}));
  }

  // A chain that loses a member is judged again: in a -> ab, ab -> abb, clearing ab's box makes a
  // a conflict (and clears its box); a checked row in conflict refuses Apply.
  void uncheckingAMemberOfAChainJudgesItAgain() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (const char* name : {"a.txt", "ab.txt"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("^a");
    form->ReplaceEdit->setText(QStringLiteral("ab"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window), (QStringList{"a.txt | ab.txt | rename", "ab.txt | abb.txt | rename"}));
    QCOMPARE(window->ApplyBtn->text(), QStringLiteral("Apply (2 files)"));

    QVERIFY(CheckRow(*window, 1, false));
    const QStringList shown = Shown(*window);
    QVERIFY2(shown[0].startsWith(QStringLiteral("a.txt | ab.txt | conflict: ")),
             qPrintable(shown[0]));
    QCOMPARE(shown[1], QStringLiteral("ab.txt | abb.txt | unchanged (left out)"));
    QCOMPARE(RowCheck(*window, 0), QStringLiteral("unchecked"));
    QCOMPARE(RowCheck(*window, 1), QStringLiteral("unchecked"));
    QCOMPARE(window->ApplyBtn->text(), QStringLiteral("Apply"));
    QVERIFY(!window->CanApply());

    // Checked by hand, the row in conflict stays checked and refuses Apply.
    QVERIFY(CheckRow(*window, 0, true));
    QCOMPARE(RowCheck(*window, 0), QStringLiteral("checked"));
    QVERIFY(!window->CanApply());
    window->ApplyBtnClick();
    QCOMPARE(seams.Messages.size(), 1);
    QVERIFY2(seams.Messages[0].startsWith(QStringLiteral("Apply is refused: 1 names")),
             qPrintable(seams.Messages[0]));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList{"a.txt", "ab.txt"}));

    // The member back in the chain: both are renamed.
    QVERIFY(CheckRow(*window, 1, true));
    QCOMPARE(Shown(*window), (QStringList{"a.txt | ab.txt | rename", "ab.txt | abb.txt | rename"}));
    QVERIFY(window->CanApply());
    window->ApplyBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList{"ab.txt", "abb.txt"}));
  }

  // Only the rows of files have a box, in Replace mode; Space on the current row toggles it.
  void onlyFileRowsHaveACheckBoxThatSpaceToggles() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    QVERIFY(Touch(folder.filePath(QStringLiteral("a.txt"))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    QVERIFY(WaitNames(*window));
    window->AddPastedText(QStringLiteral("pasted.txt"));
    form->ExpMemo->SetText("^(a|p)");
    QVERIFY(WaitNames(*window));
    QCOMPARE(RowCheck(*window, 0), QStringLiteral("none"));  // Find mode
    QVERIFY(!(window->Table->model()->flags(window->Table->model()->index(0, 0)) &
              Qt::ItemIsUserCheckable));
    form->ReplaceEdit->setText(QStringLiteral("b"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(RowCheck(*window, 0), QStringLiteral("checked"));
    QCOMPARE(RowCheck(*window, 1), QStringLiteral("none"));  // a pasted name
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->Table->setFocus();
    window->Table->setCurrentIndex(window->Table->model()->index(0, 0));
    QTest::keyClick(window->Table, Qt::Key_Space);
    QVERIFY(WaitNames(*window));
    QCOMPARE(RowCheck(*window, 0), QStringLiteral("unchecked"));
    QCOMPARE(Shown(*window)[0], QStringLiteral("a.txt | b.txt | unchanged (left out)"));
  }

  // "Copy plan" and "Export plan..." give the plan as the list that --from-list reads back: the
  // same renames, every file a line; CSV for a name ending with ".csv" in any case, else TSV.
  void exportedPlanReadsBackAsTheSameRenames() {
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    QTemporaryDir out;
    for (const char* name : {"S01E02.mkv", "S02E01.mkv", "S03E04.mkv", "S04E03.mkv", "notes.txt"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("^S(\\d+)E(\\d+)");
    form->ReplaceEdit->setText(QStringLiteral("S$2E$1"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    const std::string real =
        QFile::encodeName(QFileInfo(folder.path()).canonicalFilePath()).toStdString();
    // S03E04 and S04E03 would swap, S01E02 and S02E01 too: all four are renames.
    const std::map<std::string, std::string> renames{{real + "/S01E02.mkv", "S02E01.mkv"},
                                                     {real + "/S02E01.mkv", "S01E02.mkv"},
                                                     {real + "/S03E04.mkv", "S04E03.mkv"},
                                                     {real + "/S04E03.mkv", "S03E04.mkv"}};
    const auto listed = [](const std::string& Text) {
      std::map<std::string, std::string> found;
      for (const Rename::ListedRename& line : Rename::ReadRenameList(Text)) {
        if (!line.Problem.empty()) found["problem"] = line.Problem;
        std::string at, name;
        Rename::SplitPath(line.OldPath, at, name);
        if (line.NewName != name) found[line.OldPath] = line.NewName;
      }
      return found;
    };
    const auto action = [&](const char* Name) {
      std::unique_ptr<QMenu> menu(window->MakeRowMenu(0));
      QAction* found = menu->findChild<QAction*>(QString::fromLatin1(Name));
      if (found == nullptr || !found->isEnabled()) return false;
      found->trigger();
      return true;
    };

    QVERIFY(action("CopyPlanAction"));
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    QVERIFY2(copied.rfind("folder\told name\tnew name\tstatus\treason\n", 0) == 0, copied.c_str());
    QCOMPARE(listed(copied), renames);

    for (const QString& name : {QStringLiteral("plan.CSV"), QStringLiteral("plan.tsv")}) {
      const QString path = out.filePath(name);
      QFile(path).remove();
      TNamesWindow::ChooseExportFile = [&](QWidget*) { return path; };
      QVERIFY(action("ExportPlanAction"));
      TNamesWindow::ChooseExportFile = nullptr;
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const std::string text = file.readAll().toStdString();
      const char separator = name.endsWith(QStringLiteral("CSV")) ? ',' : '\t';
      QCOMPARE(text.substr(0, text.find('\n') + 1), Rename::PlanListHeader(separator));
      QCOMPARE(int(std::count(text.begin(), text.end(), '\n')), 6);  // the header and five files
      QCOMPARE(listed(text), renames);
    }
    QCOMPARE(seams.Messages, QStringList());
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
};

KELMO_WINDOW_TEST_MAIN(NamesRunsTest)
#include "NamesRunsTest.moc"
