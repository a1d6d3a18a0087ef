// The Names window's "Preset:": the preset's tests as rows checked live against the tester's
// inputs, the box following the preset folder, and "Keep as test".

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
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QShortcut>
#include <QStandardItemModel>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "NamesTestSupport.h"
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

class NamesPresetsTest : public QObject {
  Q_OBJECT

 private slots:
  // The preset's tests are rows after the pasted name «b.txt», checked against the tester's
  // inputs as they are now, and counted after the names.
  void presetTestRowsAreCheckedLive_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("status");
    QTest::newRow("find, the preset's own expression: all pass")
        << FilmYearPattern << false
        << QStringList{"no match | b.txt |  | ", "test: pass | Alien.1979.mkv | Alien | 1979",
                       "test: pass | Heat.1995.mkv | Heat | 1995", "test: pass | notes.txt |  | "}
        << QStringLiteral("1 names: 0 match, 1 do not; 3 tests: 3 pass, 0 fails");
    QTest::newRow("find, a verdict that differs")
        << "^(?P<title>A\\w+)\\.(?P<year>\\d{4})\\." << false
        << QStringList{"no match | b.txt |  | ", "test: pass | Alien.1979.mkv | Alien | 1979",
                       QString::fromUtf8("test: fails \u2014 expected match, got no match | "
                                         "Heat.1995.mkv |  | "),
                       "test: pass | notes.txt |  | "}
        << QStringLiteral("1 names: 0 match, 1 do not; 3 tests: 2 pass, 1 fails");
    QTest::newRow("find, a group that differs")
        << "^(?P<title>.+?)\\.(?P<year>\\d\\d)" << false
        << QStringList{"no match | b.txt |  | ",
                       QString::fromUtf8("test: fails \u2014 year: expected \"1979\", got "
                                         "\"19\" | Alien.1979.mkv | Alien | 19"),
                       QString::fromUtf8("test: fails \u2014 year: expected \"1995\", got "
                                         "\"19\" | Heat.1995.mkv | Heat | 19"),
                       "test: pass | notes.txt |  | "}
        << QStringLiteral("1 names: 0 match, 1 do not; 3 tests: 1 pass, 2 fails");
    QTest::newRow("replace, the test rows' status")
        << FilmYearPattern << true
        << QStringList{"b.txt | b.txt | unchanged", "Alien.1979.mkv | Alien (1979)mkv | test: pass",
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
    // Choosing the preset loads its expression, template and mode into the tester.
    TFilmPreset::Choose(*window);
    QCOMPARE(B(form->ExpMemo->Text()), B(FilmYearPattern));
    QCOMPARE(form->ReplaceEdit->text(), QStringLiteral("${title} (${year})"));
    if (replace) form->ModeBtn->click();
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
  // check's result is shown and the held one's, arriving later, is dropped: also when it arrives
  // after the newer one's and before the window has taken either.
  void slowTestCheckHoldsNothingUp_data() {
    QTest::addColumn<bool>("newerInput");  // the expression changes while the check is held
    QTest::addColumn<bool>("staleLast");   // the newer result is held too, then arrives first
    QTest::addColumn<QStringList>("rows");
    const QStringList newer{"no match | Heist.2001.mkv |  | ",
                            "test: pass | Alien.1979.mkv | Alien | 1979",
                            QString::fromUtf8("test: fails \u2014 expected match, got no match | "
                                              "Heat.1995.mkv |  | "),
                            "test: pass | notes.txt |  | "};
    QTest::newRow("the held check is the newest: its result is shown")
        << false << false
        << QStringList{"match | Heist.2001.mkv | Heist | 2001",
                       "test: pass | Alien.1979.mkv | Alien | 1979",
                       "test: pass | Heat.1995.mkv | Heat | 1995", "test: pass | notes.txt |  | "};
    QTest::newRow("a newer input: the held check's result is dropped") << true << false << newer;
    QTest::newRow("the held result arrives right after the newer one's: dropped all the same")
        << true << true << newer;
  }

  void slowTestCheckHoldsNothingUp() {
    QFETCH(bool, newerInput);
    QFETCH(bool, staleLast);
    QFETCH(QStringList, rows);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    TNamesWindow* window = nullptr;
    // The first check (that of choosing the preset) is held until Release. With staleLast, the
    // newer check's result waits for Release as well, and the held one's for the newer one's to
    // be handed over: both arrive before the window takes either, the stale one last.
    auto held = std::make_shared<std::atomic<int>>(0);  // 1: held now, 2: let go
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto wait = [](const std::function<bool()>& Until) {
      QDeadlineTimer deadline(20000);
      while (!Until() && !deadline.hasExpired()) std::this_thread::yield();
    };
    auto begun = std::make_shared<std::atomic<std::uint64_t>>(0);  // the newest check begun
    TPresetChecker::BeforeCheck = [held, release, wait, begun](std::uint64_t Generation) {
      *begun = Generation;
      if (Generation != 1) return;
      *held = 1;
      wait([&] { return release->load(); });
      *held = 2;
    };
    if (staleLast)
      TPresetChecker::BeforeResult = [release, wait, &window](std::uint64_t Generation) {
        if (Generation == 1)
          wait([&] { return window->ChecksEnded() >= 1; });
        else
          wait([&] { return release->load(); });
      };
    struct TUnhook {
      ~TUnhook() {
        TPresetChecker::BeforeCheck = nullptr;
        TPresetChecker::BeforeResult = nullptr;
      }
    } unhook;
    auto form = fixture.MakeForm();
    window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("Heist.2001.mkv"));
    // The tester holds the preset's inputs already: choosing it checks its tests once.
    form->ExpMemo->SetText(FilmYearPattern);
    form->ReplaceEdit->setText(QStringLiteral("${title} (${year})"));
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
      if (staleLast) {  // the newer check runs, its result held
        QTRY_COMPARE(begun->load(), std::uint64_t(2));
      } else {
        QVERIFY(WaitNames(*window));
        QCOMPARE(Shown(*window), rows);
      }
    }
    *release = true;
    if (staleLast)  // both arrive while the window takes nothing
      wait([&] { return window->ChecksEnded() >= 2; });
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
    // A preset saved by the tester is the one chosen from then on, in both windows (it has no
    // tests); else the chosen one stays, with its tests.
    QCOMPARE(window->PresetBox->currentText(), byTester ? name : QStringLiteral("films"));
    QVERIFY(window->CurrentPreset().has_value());
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window).filter(QStringLiteral("test: pass")).size() +
                 Shown(*window).filter(QStringLiteral("test: fails")).size(),
             byTester ? 0 : 3);
  }

  // Both windows read one library, which follows the preset folder: a preset saved by hand is
  // offered by the Names window's box and the tester's menu without either being opened again.
  void presetLibraryFollowsThePresetFolder() {
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QCOMPARE(&window->PresetLibrary(), form->PresetLibrary().get());
    QVERIFY(window->PresetLibrary().WaitLoaded());
    const QString name = QStringLiteral("episodes");
    QCOMPARE(window->PresetBox->findText(name), -1);
    QVERIFY(WriteBytes(preset.Folder() + QStringLiteral("/episodes.preset"),
                       "kelmo-regex-tester preset 1\nexpression: E\\d+\n"));
    QTRY_VERIFY_WITH_TIMEOUT(window->PresetBox->findText(name) > 0, 10000);
    std::unique_ptr<QMenu> menu = form->ExpressionContextMenu();
    auto* presets = menu->findChild<QMenu*>(QStringLiteral("PresetsMenu"));
    QVERIFY(presets != nullptr);
    QStringList offered;
    for (QAction* action : presets->actions()) offered << action->text();
    QVERIFY2(offered.contains(name), qPrintable(offered.join(QLatin1Char(','))));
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
    TFilmPreset::Choose(*window);
    form->ExpMemo->SetText("^(?P<title>A\\w+)\\.(?P<year>\\d{4})\\.");
    QVERIFY(WaitNames(*window));
    window->AddPastedText(QStringLiteral("Heat.1995.mkv\nAmelie.2001.mkv"));
    QVERIFY(WaitNames(*window));
    const QString heatFails =
        QString::fromUtf8("test: fails \u2014 expected match, got no match | Heat.1995.mkv |  | ");
    QCOMPARE(Shown(*window), (QStringList{"match | Amelie.2001.mkv | Amelie | 2001",
                                          "no match | Heat.1995.mkv |  | ",
                                          "test: pass | Alien.1979.mkv | Alien | 1979", heatFails,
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

  // A renamed name's key lies after the test rows' keys: taking the test rows away, or putting
  // others in their place, keeps it whole.
  void testRowsGoAndARenamedNameStays_data() {
    QTest::addColumn<QStringList>("tests");  // the new test rows; none: the preset is "(none)"
    QTest::addColumn<QStringList>("names");  // the name column, in the model's order
    QTest::newRow("the test rows taken away") << QStringList{} << QStringList{"z.txt", "b.txt"};
    QTest::newRow("other test rows in their place")
        << QStringList{"Heat.1995.mkv"} << QStringList{"z.txt", "b.txt", "Heat.1995.mkv"};
  }

  void testRowsGoAndARenamedNameStays() {
    QFETCH(QStringList, tests);
    QFETCH(QStringList, names);
    TNamesModel model;
    model.AddNames({MakeNameEntry("a.txt", std::string()), MakeNameEntry("b.txt", std::string())});
    model.SetTests(
        {MakeNameEntry("Alien.1979.mkv", std::string()), MakeNameEntry("notes.txt", std::string())},
        true);
    model.Relocate({{0, std::string("z.txt")}});
    std::vector<TNameEntry> entries;
    for (const QString& test : tests) entries.push_back(MakeNameEntry(test.toStdString(), {}));
    model.SetTests(std::move(entries), !tests.isEmpty());
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r)
      shown << model.index(r, model.NameColumn()).data().toString();
    QCOMPARE(shown, names);
    QVERIFY(model.NaturalLess(1, 0));  // «b.txt» before «z.txt»: the key is z.txt's own
  }

  // The same in the window: a preset chosen, Apply, then another preset or "(none)" chosen.
  void presetChangedAfterApply_data() {
    QTest::addColumn<bool>("other");  // another preset; else "(none)"
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("(none)") << false
                            << QStringList{"b.txt | b.txt | unchanged",
                                           "z.txt | z.txt | unchanged"};
    QTest::newRow("another preset")
        << true
        << QStringList{"b.txt | b.txt | unchanged", "z.txt | z.txt | unchanged",
                       "a.mkv | z.mkv | test: pass"};
  }

  void presetChangedAfterApply() {
    QFETCH(bool, other);
    QFETCH(QStringList, rows);
    TFilmPreset preset;
    WriteBytes(preset.Folder() + QStringLiteral("/letters.preset"),
               "kelmo-regex-tester preset 1\nexpression: ^a\ntemplate: z\nmode: replace\n"
               "test: a.mkv\n  verdict: match\n  new name: z.mkv\n");
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    for (const char* name : {"a.txt", "b.txt"})
      QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    // The preset (of Find mode) is loaded into the tester; the expression is changed afterwards.
    TFilmPreset::Choose(*window);
    form->ExpMemo->SetText("^a");
    form->ReplaceEdit->setText(QStringLiteral("z"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QVERIFY(window->CanApply());
    window->ApplyBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList{"b.txt", "z.txt"}));
    window->PresetBox->setCurrentIndex(other ? window->PresetBox->findText("letters") : 0);
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window), rows);
  }

  // A preset of two rules and "then:": each name gets the new name of the first rule that
  // matches it, passed on through "then:", and the new name's tool tip names the rule and the
  // presets that followed; the preset's tests check the final names. The tester's expression is
  // the first rule's alone: editing it leaves the second rule as it is.
  void presetRulesAndThenGiveTheNames() {
    TFilmPreset preset;
    WriteTidyPresets(preset);
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(
        QStringLiteral("Heist.sample.mkv\nThe.Thing.1982.x264.mkv\nHeist.SAMPLE.mkv"));
    ChoosePreset(*window, QStringLiteral("tidy"));
    QVERIFY(WaitNames(*window));
    QCOMPARE(B(form->ExpMemo->Text()), B(SampleRule));
    const QString pasted = QStringLiteral(" | rename (pasted name: shown, never renamed)");
    QCOMPARE(Shown(*window),
             (QStringList{"Heist.SAMPLE.mkv | Heist.SAMPLE.mkv | unchanged",
                          "Heist.sample.mkv | Heist-sample.mkv" + pasted,
                          "The.Thing.1982.x264.mkv | The_Thing (1982).mkv" + pasted,
                          "Alien.sample.mkv | Alien-sample.mkv | test: pass",
                          "notes.txt | notes.txt | test: pass",
                          "The.Thing.1982.x264.mkv | The_Thing (1982).mkv | test: pass"}));
    QCOMPARE(ToolTips(*window),
             (QStringList{"Heist.SAMPLE.mkv", "Heist-sample.mkv\nrule 1 (sample), then under",
                          "The_Thing (1982).mkv\nrule 2 (film), then under",
                          "Alien-sample.mkv\nrule 1 (sample), then under", "notes.txt",
                          "The_Thing (1982).mkv\nrule 2 (film), then under"}));
    form->ExpMemo->SetText("^(?P<title>.+)\\.(?:sample|SAMPLE)\\.(?P<ext>\\w+)$");
    QVERIFY(WaitNames(*window));
    QCOMPARE(Shown(*window).mid(0, 3),
             (QStringList{"Heist.SAMPLE.mkv | Heist-sample.mkv" + pasted,
                          "Heist.sample.mkv | Heist-sample.mkv" + pasted,
                          "The.Thing.1982.x264.mkv | The_Thing (1982).mkv" + pasted}));
    QCOMPARE(ToolTips(*window).mid(0, 3),
             (QStringList{"Heist-sample.mkv\nrule 1 (sample), then under",
                          "Heist-sample.mkv\nrule 1 (sample), then under",
                          "The_Thing (1982).mkv\nrule 2 (film), then under"}));
  }

  // In Find mode a preset of several rules reports, for each name, the groups of the rule that
  // matched it, under the columns of every rule's groups; the verdict's tool tip names the rule.
  void findModePresetRulesReportTheMatchingRulesGroups() {
    TFilmPreset preset;
    WriteBytes(preset.Folder() + QStringLiteral("/kinds.preset"),
               "kelmo-regex-tester preset 1\nrule: film\n"
               "expression: ^(?P<title>.+?)\\.(?P<year>\\d{4})\\.\n"
               "rule: episode\n"
               "expression: ^(?P<title>.+?)\\.S(?P<season>\\d\\d)E(?P<episode>\\d\\d)\n");
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("Heat.1995.mkv\nShow.S01E02.mkv\nnotes.txt"));
    ChoosePreset(*window, QStringLiteral("kinds"));
    QVERIFY(WaitNames(*window));
    QVERIFY(form->FindMode);
    QCOMPARE(Shown(*window), (QStringList{"match | Heat.1995.mkv | Heat | 1995 |  | ",
                                          "no match | notes.txt |  |  |  | ",
                                          "match | Show.S01E02.mkv | Show |  | 01 | 02"}));
    QAbstractItemModel* model = window->Table->model();
    QCOMPARE(model->index(2, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("match: rule 2 (episode)"));
  }

  // A "then:" that passes the names back round fails every name and test with the chain.
  void presetThenLoopFailsTheNames() {
    TFilmPreset preset;
    WriteTidyPresets(preset);
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("a.mkv"));
    ChoosePreset(*window, QStringLiteral("loopa"));
    QVERIFY(WaitNames(*window));
    const QString chain = QStringLiteral(
        "\"then:\" passes the names back to a preset on their way: loopa -> loopb -> loopa");
    const QStringList rows = Shown(*window);
    QCOMPARE(rows.size(), 2);
    QVERIFY2(rows[0].startsWith("a.mkv |  | conflict: the expression failed: ") &&
                 rows[0].endsWith(chain),
             qPrintable(rows[0]));
    QCOMPARE(
        rows[1],
        QString::fromUtf8("a.mkv |  | test: fails \u2014 expected match, got error: ") + chain);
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
    TFilmPreset::Choose(*window);
    form->ExpMemo->SetText("^(?P<title>A\\w+)\\.(?P<year>\\d{4})\\.");
    if (replace) form->ModeBtn->click();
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
    // It says what it wrote where, and asks nothing of a preset of the user's.
    QCOMPARE(seams.Messages, QStringList{QStringLiteral("Kept \"%1\" as a test of the preset "
                                                        "\"films\" in %2")
                                             .arg(name, preset.File())});
    QVERIFY(seams.Questions.isEmpty());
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
  // which the box shows from then on, only when the user says yes to a question that says that
  // it hides the shipped one; then it says what it wrote where.
  void keepAsTestOnAShippedPresetSavesTheUsersOwn_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes: the user's own is saved") << true;
    QTest::newRow("no: nothing is written") << false;
  }

  void keepAsTestOnAShippedPresetSavesTheUsersOwn() {
    QFETCH(bool, answer);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    seams.Answer = answer;
    QTemporaryDir prefix;
    const QString shipped = ShipYears(prefix, ShippedYears);
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QVERIFY(window->PresetLibrary().WaitLoaded());
    const int index = window->PresetBox->findText(QStringLiteral("years"));
    QVERIFY(index > 0);
    window->PresetBox->setCurrentIndex(index);
    QVERIFY(WaitNames(*window));
    const QString failing = QString::fromUtf8(
        "test: fails \u2014 expected no match, got match | "
        "Alien.1979.mkv");
    QCOMPARE(Shown(*window), QStringList{failing});
    window->KeepAsTest(0);
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Questions,
             QStringList{QStringLiteral("\"years\" is a shipped preset: the test is kept in your "
                                        "own copy of it, which hides the shipped one until it is "
                                        "put back (the box's menu). Keep it?")});
    const QString user = preset.Folder() + QStringLiteral("/years.preset");
    QFile shippedFile(shipped);
    QVERIFY(shippedFile.open(QIODevice::ReadOnly));
    QCOMPARE(shippedFile.readAll().toStdString(), ShippedYears);
    if (!answer) {
      QVERIFY(seams.Messages.isEmpty());
      QVERIFY(!QFileInfo::exists(user));
      QCOMPARE(Shown(*window), QStringList{failing});
      QCOMPARE(window->CurrentPreset()->From, Presets::Origin::Shipped);
      return;
    }
    QCOMPARE(seams.Messages,
             QStringList{QStringLiteral("Kept \"Alien.1979.mkv\" as a test of the preset "
                                        "\"years\" in %1")
                             .arg(user)});
    QCOMPARE(Shown(*window), QStringList{"test: pass | Alien.1979.mkv"});
    QFile file(user);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll())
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
    TFilmPreset::Choose(*window);
    form->ModeBtn->click();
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

  // Choosing a preset, in the Names window's box or in the tester's menu, loads its expression,
  // template and mode into the tester, and both windows follow: the box names it, the Names
  // window is in its mode (Apply enabled in Replace mode, with a file to rename) and its tests
  // pass, checked against what the tester now holds.
  void choosingAPresetLoadsItIntoBothWindows_data() {
    QTest::addColumn<bool>("inTester");  // chosen in the tester's menu, else in the box
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("find");
    QTest::addColumn<QString>("tests");  // the status line's end
    QTest::newRow("the box, a Replace preset")
        << false << "years" << false << "; 1 tests: 1 pass, 0 fails";
    QTest::newRow("the box, a Find preset")
        << false << "films" << true << "; 3 tests: 3 pass, 0 fails";
    QTest::newRow("the tester's menu, a Replace preset")
        << true << "years" << false << "; 1 tests: 1 pass, 0 fails";
    QTest::newRow("the tester's menu, a Find preset")
        << true << "films" << true << "; 3 tests: 3 pass, 0 fails";
  }

  void choosingAPresetLoadsItIntoBothWindows() {
    QFETCH(bool, inTester);
    QFETCH(QString, name);
    QFETCH(bool, find);
    QFETCH(QString, tests);
    TFilmPreset preset;
    QVERIFY(WriteBytes(preset.Folder() + QStringLiteral("/years.preset"), ReplaceYears));
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    QVERIFY(WriteBytes(folder.filePath(QStringLiteral("Heat.1995.mkv")), "x"));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    // The tester holds an expression of its own, in the other mode than the preset's.
    form->ExpMemo->SetText("E\\d+");
    form->ReplaceEdit->setText(QStringLiteral("x"));
    if (form->FindMode == find) form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QVERIFY(window->PresetLibrary().WaitLoaded());
    if (inTester) {
      std::unique_ptr<QMenu> menu = form->ExpressionContextMenu();
      QMenu* presets = menu->findChild<QMenu*>(QStringLiteral("PresetsMenu"));
      QVERIFY(presets != nullptr);
      QAction* entry = nullptr;
      for (QAction* action : presets->actions())
        if (action->text() == name) entry = action;
      QVERIFY(entry != nullptr);
      entry->trigger();
    } else {
      const int index = window->PresetBox->findText(name);
      QVERIFY(index > 0);
      window->PresetBox->setCurrentIndex(index);
    }
    QVERIFY(WaitNames(*window));
    const Presets::Preset chosen = *window->PresetLibrary().Current().Find(name.toStdString());
    QCOMPARE(B(form->ExpMemo->Text()), B(chosen.Expression));
    QCOMPARE(form->ReplaceEdit->text(), Ansi::ToQString(chosen.Template));
    QCOMPARE(form->FindMode, find);
    QCOMPARE(form->Inputs().Preset, name.toStdString());
    QCOMPARE(window->PresetBox->currentText(), name);
    QVERIFY(window->CurrentPreset().has_value());
    QCOMPARE(window->CurrentPreset()->Name, name.toStdString());
    QCOMPARE(window->CanApply(), !find);
    QVERIFY2(window->StatusLbl->text().endsWith(tests), qPrintable(window->StatusLbl->text()));
  }

  // The box says "NAME, changed" while the tester's expression, template or mode differ from the
  // chosen preset's, and the plain name again once they are the preset's, as when the box's menu
  // loads the preset into the tester again.
  void changedPresetIsMarkedInTheBox_data() {
    // 0 none, 1 expression, 2 template, 3 mode, 4 and back, 5 all three, then loaded again from
    // the menu, 6 from the box
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("shown");
    QTest::newRow("as loaded") << 0 << "films";
    QTest::newRow("the expression changed") << 1 << "films, changed";
    QTest::newRow("the template changed") << 2 << "films, changed";
    QTest::newRow("the mode changed") << 3 << "films, changed";
    QTest::newRow("the expression changed and back") << 4 << "films";
    QTest::newRow("all changed, then loaded again from the box's menu") << 5 << "films";
    QTest::newRow("all changed, then chosen again in the box") << 6 << "films";
  }

  void changedPresetIsMarkedInTheBox() {
    QFETCH(int, change);
    QFETCH(QString, shown);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    TFilmPreset::Choose(*window);
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->PresetBox->currentText(), QStringLiteral("films"));
    if (change == 1 || change == 4 || change >= 5) form->ExpMemo->SetText("E\\d+");
    if (change == 2 || change >= 5) form->ReplaceEdit->setText(QStringLiteral("${title}"));
    if (change == 3 || change >= 5) form->ModeBtn->click();
    if (change == 4) form->ExpMemo->SetText(FilmYearPattern);
    if (change == 5) {
      QVERIFY(WaitNames(*window));
      QCOMPARE(window->PresetBox->currentText(), QStringLiteral("films, changed"));
      std::unique_ptr<QMenu> menu(window->MakePresetMenu());
      QAction* load = menu->findChild<QAction*>(QStringLiteral("LoadPresetAction"));
      QVERIFY(load != nullptr);
      QCOMPARE(load->text(), QStringLiteral("Load into the tester"));
      load->trigger();
      QCOMPARE(B(form->ExpMemo->Text()), B(FilmYearPattern));
      QCOMPARE(form->ReplaceEdit->text(), QStringLiteral("${title} (${year})"));
      QVERIFY(form->FindMode);
    }
    if (change == 6) {
      QVERIFY(WaitNames(*window));
      QCOMPARE(window->PresetBox->currentText(), QStringLiteral("films, changed"));
      emit window->PresetBox->activated(window->PresetBox->currentIndex());
      QCOMPARE(B(form->ExpMemo->Text()), B(FilmYearPattern));
      QVERIFY(form->FindMode);
    }
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->PresetBox->currentText(), shown);
    // Only the chosen one is marked.
    QCOMPARE(window->PresetBox->findText(QStringLiteral("films")) > 0, shown == "films");
  }

  // A user's copy of a shipped preset is put back to the shipped one from the box's menu, after
  // a question: the copy is removed, and the shipped preset is chosen and loaded into the tester.
  void shippedPresetIsPutBackFromTheBoxMenu_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes: the copy goes") << "years" << true;
    QTest::newRow("no: the copy stays") << "years" << false;
    QTest::newRow("no shipped preset of the name: nothing to put back") << "films" << true;
  }

  void shippedPresetIsPutBackFromTheBoxMenu() {
    QFETCH(QString, name);
    QFETCH(bool, answer);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    seams.Answer = answer;
    QTemporaryDir prefix;
    ShipYears(prefix, ShippedYears);
    const QString copy = preset.Folder() + QStringLiteral("/years.preset");
    QVERIFY(WriteBytes(copy, ReplaceYears));
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    QVERIFY(window->PresetLibrary().WaitLoaded());
    window->PresetBox->setCurrentIndex(window->PresetBox->findText(name));
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->CurrentPreset()->From, Presets::Origin::User);
    std::unique_ptr<QMenu> menu(window->MakePresetMenu());
    QAction* restore = menu->findChild<QAction*>(QStringLiteral("RestoreShippedAction"));
    QVERIFY(restore != nullptr);
    QCOMPARE(restore->text(), QStringLiteral("Put back the shipped preset"));
    QCOMPARE(restore->isEnabled(), name == QStringLiteral("years"));
    if (!restore->isEnabled()) return;
    restore->trigger();
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Questions, QStringList{QStringLiteral("Put back the shipped preset \"years\"? "
                                                         "Your own copy, %1, is removed, with its "
                                                         "changes and tests.")
                                              .arg(copy)});
    QCOMPARE(QFileInfo::exists(copy), !answer);
    QCOMPARE(window->CurrentPreset()->From,
             answer ? Presets::Origin::Shipped : Presets::Origin::User);
    if (!answer) {
      QVERIFY(seams.Messages.isEmpty());
      return;
    }
    QCOMPARE(
        seams.Messages,
        QStringList{QStringLiteral("Removed %1: the shipped preset \"years\" is offered again.")
                        .arg(copy)});
    QCOMPARE(B(form->ExpMemo->Text()), B("\\d{4}"));
    QVERIFY(form->FindMode);
    QCOMPARE(window->PresetBox->currentText(), QStringLiteral("years"));
    QCOMPARE(Shown(*window), QStringList{QString::fromUtf8("test: fails \u2014 expected no "
                                                           "match, got match | Alien.1979.mkv")});
  }

  // "(none)" hands the tester its own inputs back: a template with characters that the code page
  // cannot hold stays as it was typed, never turned into question marks.
  void noneKeepsATemplateTheCodePageCannotHold() {
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    TFilmPreset::Choose(*window);
    const QString typed = QStringLiteral("${title} \u0416");
    form->ReplaceEdit->setText(typed);
    window->PresetBox->setCurrentIndex(0);
    QCoreApplication::processEvents();
    QCOMPARE(window->PresetBox->currentText(), QStringLiteral("(none)"));
    QCOMPARE(form->ReplaceEdit->text(), typed);
  }

 private:
  // A shipped preset "years" of Text, in the shipped folder of a program folder under Prefix
  // (TForm1::ProgramFolder is set to it); returns its path.
  static QString ShipYears(const QTemporaryDir& Prefix, const std::string& Text) {
    const QString program = Prefix.filePath(QStringLiteral("lib/kelmo-regex-tester"));
    [&] { QVERIFY(QDir().mkpath(program)); }();
    TForm1::ProgramFolder = [program] { return program; };
    const QString shipped =
        QFile::decodeName(QByteArray::fromStdString(
            Presets::ShippedFolders(QFile::encodeName(program).toStdString()).front())) +
        QStringLiteral("/years.preset");
    [&] {
      QVERIFY(QDir().mkpath(QFileInfo(shipped).path()));
      QVERIFY(WriteBytes(shipped, Text));
    }();
    return shipped;
  }
  static inline const char* const SampleRule = "^(?P<title>.+)\\.sample\\.(?P<ext>\\w+)$";
  // Beside "films": "tidy", a rule for samples and one for films followed by "under" (the dots
  // before the extension to underscores), and "loopa" and "loopb", each passing on to the other.
  static void WriteTidyPresets(const TFilmPreset& Preset) {
    WriteBytes(Preset.Folder() + QStringLiteral("/tidy.preset"),
               std::string("kelmo-regex-tester preset 1\nrule: sample\nexpression: ") + SampleRule +
                   "\ntemplate: ${title}-sample.${ext}\nmode: replace\n\n"
                   "rule: film\nexpression: ^(?P<title>.+?)\\.(?P<year>\\d{4})\\.(?:.*\\.)?"
                   "(?P<ext>\\w+)$\ntemplate: ${title} (${year}).${ext}\nmode: replace\n"
                   "then: under\n\n"
                   "test: Alien.sample.mkv\n  verdict: match\n  new name: Alien-sample.mkv\n"
                   "test: The.Thing.1982.x264.mkv\n  verdict: match\n"
                   "  new name: The_Thing (1982).mkv\n"
                   "test: notes.txt\n  verdict: no match\n");
    WriteBytes(Preset.Folder() + QStringLiteral("/under.preset"),
               "kelmo-regex-tester preset 1\nexpression: \\.(?=.*\\.)\ntemplate: _\n"
               "mode: replace\n");
    for (const char* loop : {"a", "b"})
      WriteBytes(Preset.Folder() + QStringLiteral("/loop%1.preset").arg(QLatin1String(loop)),
                 std::string("kelmo-regex-tester preset 1\nexpression: ^a\ntemplate: b\n"
                             "mode: replace\nthen: loop") +
                     (loop[0] == 'a' ? "b" : "a") +
                     "\ntest: a.mkv\n  verdict: match\n  new name: b.mkv\n");
  }
  // Picks the preset Name in Window's "Preset:" box.
  static void ChoosePreset(TNamesWindow& Window, const QString& Name) {
    QVERIFY(Window.PresetLibrary().WaitLoaded());
    const int index = Window.PresetBox->findText(Name);
    QVERIFY(index > 0);
    Window.PresetBox->setCurrentIndex(index);
  }
  // The new names' tool tips as shown (through the filter), in the order of the rows.
  static QStringList ToolTips(const TNamesWindow& Window) {
    QStringList tips;
    QAbstractItemModel* model = Window.Table->model();
    for (int r = 0; r < model->rowCount(); ++r)
      tips << model->index(r, 1).data(Qt::ToolTipRole).toString();
    return tips;
  }
  static inline const std::string ShippedYears =
      "kelmo-regex-tester preset 1\nexpression: \\d{4}\n"
      "test: Alien.1979.mkv\n  verdict: no match\n";
  // A Replace preset "years" of one test.
  static inline const std::string ReplaceYears =
      "kelmo-regex-tester preset 1\nexpression: ^(?P<title>.+?)\\.(?P<year>\\d{4})\\.\n"
      "template: ${title} (${year})\nmode: replace\n"
      "test: Alien.1979.mkv\n  verdict: match\n  new name: Alien (1979)mkv\n";
};

KELMO_WINDOW_TEST_MAIN(NamesPresetsTest)
#include "NamesPresetsTest.moc"
