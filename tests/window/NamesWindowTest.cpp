// The Names window on the real tester window: rows and columns in both modes, the counts, the
// marks of matches and new names, the window's place, the newest input winning over a large
// list, and the tester window's ways in. The filter and the order are in NamesFilterTest.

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
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include "NamesTestSupport.h"
#include "Renamer/RenameApply.h"
#include "WindowTestSupport.h"
#include "app/CloseSignals.h"
#include "app/NamesDelegate.h"
#include "app/NamesOpener.h"
#include "app/NamesState.h"
#include "app/NamesWindow.h"
#include "app/NaturalOrder.h"
#include "app/WindowPlacement.h"

using namespace WindowTest;
using namespace NamesTest;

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

  // A status too long for the table (every file a conflict with a long reason, in a deep folder)
  // leaves the names their room: the status and folder columns are no wider than a quarter of the
  // table each, and the names stay wider than either.
  void longStatusesLeaveTheNamesTheirRoom() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    // With no names yet, the verdict's caption is whole.
    QHeaderView* empty = window->Table->horizontalHeader();
    QVERIFY(empty->sectionSize(0) > empty->fontMetrics().horizontalAdvance(Headers(*window).at(0)));
    QTemporaryDir root;
    const QString deep = root.filePath(
        QStringLiteral("Films/A.Very.Long.Folder.Name.Of.A.Film.Collection.2160p.Remux/Extras"));
    QVERIFY(QDir().mkpath(deep));
    for (const char* name : {"Heat.1995.mkv", "Heat.1995.720p.mkv", "Heat.1995.1080p.mkv"})
      QVERIFY(Touch(deep + QLatin1Char('/') + QLatin1String(name)));
    window->AddFolderTrees({QFile::encodeName(root.path()).toStdString()});
    form->ExpMemo->SetText("^(\\w+)\\..*$");
    form->ReplaceEdit->setText(QStringLiteral("$1.mkv"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QVERIFY(Shown(*window).join('\n').contains(QStringLiteral("gets the same new name")));
    QHeaderView* header = window->Table->horizontalHeader();
    const int quarter = window->Table->viewport()->width() / 4;
    for (int column = 2; column < header->count(); ++column) {
      QVERIFY2(header->sectionSize(column) <= quarter, qPrintable(Headers(*window)[column]));
      QVERIFY(header->sectionSize(column) < header->sectionSize(0));
    }
  }

  // Beside the tester at its full size where a side has room for it (just its width or height
  // is enough), else made smaller on the side where it keeps the most of itself, down to about
  // 480 x 300; over the tester only where no side has even that. Always inside the screen's
  // available area, its bottom row on it.
  void namesWindowGoesBesideTheTester_data() {
    QTest::addColumn<QRect>("tester");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QSize>("size");
    const QRect full(0, 0, 1920, 1080);  // the Names window is 720 x 400
    const QSize whole(720, 400);
    QTest::newRow("room on the right")
        << QRect(100, 100, 800, 600) << full << QPoint(908, 100) << whole;
    QTest::newRow("the right first, though there is more room below")
        << QRect(0, 0, 1000, 300) << full << QPoint(1008, 0) << whole;
    QTest::newRow("room only on the left")
        << QRect(1100, 100, 800, 600) << full << QPoint(372, 100) << whole;
    QTest::newRow("room only below")
        << QRect(100, 0, 1800, 500) << full << QPoint(100, 508) << whole;
    QTest::newRow("room only above")
        << QRect(100, 600, 1800, 480) << full << QPoint(100, 192) << whole;
    QTest::newRow("beside, but not below the screen's bottom")
        << QRect(100, 900, 400, 100) << full << QPoint(508, 680) << whole;
    QTest::newRow("no room anywhere: the roomiest side, on the screen")
        << QRect(0, 0, 600, 400) << QRect(0, 0, 800, 600) << QPoint(0, 200) << whole;
    QTest::newRow("a screen that does not start at 0")
        << QRect(2000, 100, 800, 600) << QRect(1920, 0, 1920, 1080) << QPoint(2808, 100) << whole;
    QTest::newRow("just its width free on the right")
        << QRect(0, 0, 1192, 600) << full << QPoint(1200, 0) << whole;
    QTest::newRow("just its height free below, though more above")
        << QRect(100, 409, 1800, 263) << full << QPoint(100, 680) << whole;
    QTest::newRow("just its width free on the left, on a screen that does not start at 0")
        << QRect(2648, 100, 1192, 600) << QRect(1920, 0, 1920, 1080) << QPoint(1920, 100) << whole;
    QTest::newRow("just its height free above, under a panel")
        << QRect(100, 438, 1800, 300) << QRect(0, 30, 1920, 1050) << QPoint(100, 30) << whole;
    QTest::newRow("a tester in the middle of a small screen: smaller, below it")
        << QRect(382, 346, 635, 307) << QRect(0, 0, 1400, 1000) << QPoint(382, 661)
        << QSize(720, 339);
    QTest::newRow("panels at the screen's top and bottom: smaller still, between them")
        << QRect(382, 346, 635, 307) << QRect(0, 30, 1400, 950) << QPoint(382, 661)
        << QSize(720, 319);
    QTest::newRow("smaller on the right, the side where it keeps the most")
        << QRect(0, 300, 1000, 400) << QRect(0, 0, 1600, 1000) << QPoint(1008, 300)
        << QSize(592, 400);
    QTest::newRow("smaller below rather than narrower on the right: where it keeps the most")
        << QRect(0, 0, 1432, 700) << full << QPoint(0, 708) << QSize(720, 372);
    QTest::newRow("just the least width free on the right")
        << QRect(0, 0, 1432, 1000) << full << QPoint(1440, 0) << QSize(480, 400);
    QTest::newRow("just the least height free below")
        << QRect(0, 0, 1920, 772) << full << QPoint(0, 780) << QSize(720, 300);
    QTest::newRow("a pixel less than the least width: over the tester, on the screen")
        << QRect(0, 0, 1433, 1000) << full << QPoint(1200, 0) << whole;
    QTest::newRow("a screen smaller than the window: as large as the screen")
        << QRect(0, 0, 500, 400) << QRect(0, 0, 640, 480) << QPoint(0, 80) << QSize(640, 400);
  }

  void namesWindowGoesBesideTheTester() {
    QFETCH(QRect, tester);
    QFETCH(QRect, screen);
    QFETCH(QPoint, place);
    QFETCH(QSize, size);
    const QRect fitted = FitBeside(tester, QSize(720, 400), TNamesWindow::LeastSize, screen);
    QCOMPARE(fitted, QRect(place, size));
    QVERIFY(screen.contains(fitted));
    if (size == QSize(720, 400)) QCOMPARE(PlaceBeside(tester, size, screen), place);
  }

  // A window framed larger than it was placed with comes back inside the screen: smaller where it
  // sticks out past the right or bottom edge, so that it stays beside the tester, down to the
  // least size; moved in for the rest.
  void framedWindowIsBroughtInsideTheScreen_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("fitted");
    QTest::newRow("inside: as it is") << QRect(100, 100, 720, 400) << QRect(100, 100, 720, 400);
    QTest::newRow("15 pixels past the bottom: 15 lower")
        << QRect(0, 700, 720, 315) << QRect(0, 700, 720, 300);
    QTest::newRow("past the bottom at its least height: moved up")
        << QRect(0, 710, 720, 300) << QRect(0, 700, 720, 300);
    QTest::newRow("past the right edge: narrower")
        << QRect(1000, 0, 620, 400) << QRect(1000, 0, 600, 400);
    QTest::newRow("title bar above the top: moved down")
        << QRect(10, -20, 720, 400) << QRect(10, 0, 720, 400);
    QTest::newRow("larger than the screen: as large as the screen")
        << QRect(-5, -5, 1700, 1100) << QRect(0, 0, 1600, 1000);
  }

  void framedWindowIsBroughtInsideTheScreen() {
    QFETCH(QRect, frame);
    QFETCH(QRect, fitted);
    QCOMPARE(FitInside(frame, QSize(480, 300), QRect(0, 0, 1600, 1000)), fitted);
  }

  // On the screen there is, through the tester window's ways in: beside the tester and smaller
  // where that is what it takes, else over it; inside the screen's free area either way.
  void namesWindowOpensInsideTheScreen_data() {
    QTest::addColumn<QPoint>("tester");  // the tester's place, from the free area's corner
    QTest::addColumn<QRect>("window");   // the window's frame, from the free area's corner
    QTest::addColumn<QSize>("room");     // the free area these are for
    // The tester window is 635 x 307, the Names window 720 x 400, both framed by 2 pixels on
    // each side; the screen of the tests is 800 x 800, no side of it with room for the window's
    // width. The window's frame keeps off the tester and inside the screen.
    const QSize screen(800, 800);
    QTest::newRow("just its height free below")
        << QPoint(0, 77) << QRect(0, 396, 724, 404) << screen;
    QTest::newRow("smaller, below the tester")
        << QPoint(0, 170) << QRect(0, 489, 724, 311) << screen;
    QTest::newRow("just the least height free below")
        << QPoint(0, 177) << QRect(0, 496, 724, 304) << screen;
    QTest::newRow("room for the least with its frame less two pixels: over the tester")
        << QPoint(0, 179) << QRect(0, 396, 724, 404) << screen;
    QTest::newRow("no side with the least: over the tester, its bottom row on the screen")
        << QPoint(0, 200) << QRect(0, 396, 724, 404) << screen;
  }

  void namesWindowOpensInsideTheScreen() {
    QFETCH(QPoint, tester);
    QFETCH(QRect, window);
    QFETCH(QSize, room);
    TFixture fixture;
    auto form = fixture.MakeForm();
    const QRect free = form->screen()->availableGeometry();
    if (free.size() != room) QSKIP("the rows are for a screen of another size");
    QCOMPARE(form->size(), QSize(635, 307));
    form->move(free.topLeft() + tester);
    form->show();
    QCOMPARE(form->frameGeometry().topLeft(), free.topLeft() + tester);
    if (form->frameGeometry().size() != QSize(639, 311))
      QSKIP("the rows are for a frame of 2 pixels on each side");
    TNamesWindow* names = OpenNamesWindow(*form);
    QCOMPARE(names->frameGeometry(), window.translated(free.topLeft()));
    QVERIFY(free.contains(names->frameGeometry()));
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
      QVERIFY(PutStateFile(folder, path, elsewhere, file, static_cast<TPlaceFile>(kind)));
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
        QCOMPARE(window->frameGeometry(),
                 FitBeside(form->frameGeometry(),
                           QSize(720, 400) + (window->frameGeometry().size() - window->size()),
                           TNamesWindow::LeastSize, room));
        QVERIFY(room.contains(window->frameGeometry()));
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

  // The preset, "Companion files follow" and the dialogs' folder outlive the session as well, in
  // the state file beside the place file and under its rules: a damaged file, another user's
  // and a link are passed over without a word, and the window opens as it does the first time.
  // A preset that is no longer in the library is not chosen.
  void namesWindowStateOutlivesTheSession_data() {
    QTest::addColumn<int>("earlier");      // 0: no earlier window, 1: closed, 2: still shown
    QTest::addColumn<QByteArray>("file");  // without an earlier window: the state file found
    QTest::addColumn<int>("kind");         // TPlaceFile
    QTest::addColumn<QString>("preset");   // what the new session's window has chosen
    QTest::addColumn<bool>("companions");
    QTest::addColumn<QString>("folder");  // where its dialogs open
    const QByteArray byHand("preset films\ncompanions yes\nfolder /srv/films\n");
    const QString films = QStringLiteral("films"), kept = QStringLiteral("/srv/films");
    QTest::newRow("closed in an earlier session")
        << 1 << QByteArray() << int(OwnFile) << films << true << QString();
    QTest::newRow("still shown when the earlier session ended")
        << 2 << QByteArray() << int(OwnFile) << films << true << QString();
    QTest::newRow("written by hand") << 0 << byHand << int(OwnFile) << films << true << kept;
    QTest::newRow("written by hand with CR LF")
        << 0 << QByteArray(byHand).replace("\n", "\r\n") << int(OwnFile) << films << true << kept;
    QTest::newRow("without a preset")
        << 0 << QByteArray("companions yes\n") << int(OwnFile) << QString() << true << QString();
    QTest::newRow("a preset no longer in the library")
        << 0 << QByteArray("preset gone\ncompanions yes\n") << int(OwnFile) << QString() << true
        << QString();
    QTest::newRow("damaged: a word it does not know")
        << 0 << byHand + "colour blue\n"
        << int(OwnFile) << QString() << false << QString();
    QTest::newRow("damaged: companions neither yes nor no")
        << 0 << QByteArray("preset films\ncompanions maybe\n") << int(OwnFile) << QString() << false
        << QString();
    QTest::newRow("damaged: a word said twice") << 0 << byHand + "companions no\n"
                                                << int(OwnFile) << QString() << false << QString();
    QTest::newRow("damaged: a word without its value")
        << 0 << QByteArray("preset \ncompanions yes\n") << int(OwnFile) << QString() << false
        << QString();
    QTest::newRow("another user's file")
        << 0 << byHand << int(ForeignFile) << QString() << false << QString();
    QTest::newRow("a link to a file elsewhere")
        << 0 << byHand << int(LinkToAFile) << QString() << false << QString();
  }

  void namesWindowStateOutlivesTheSession() {
    QFETCH(int, earlier);
    QFETCH(QByteArray, file);
    QFETCH(int, kind);
    QFETCH(QString, preset);
    QFETCH(bool, companions);
    QFETCH(QString, folder);
    TFixture fixture;
    TFilmPreset films;
    QTemporaryDir chosen;
    const QString stateFolder = fixture.StateHome.filePath(QStringLiteral("kelmo-regex-tester"));
    const QString path = stateFolder + QStringLiteral("/") + QString::fromLatin1(NamesStateFile);
    const QString elsewhere = fixture.PathOf(QStringLiteral("state.txt"));
    QString start = QStringLiteral("(not asked)");
    TNamesWindow::ChooseFolder = [&start, &chosen](QWidget*, const QString& Start) {
      start = Start;
      return chosen.path();
    };
    if (earlier != 0) {
      auto form = fixture.MakeForm();
      form->show();
      TNamesWindow* window = OpenNamesWindow(*form);
      TFilmPreset::Choose(*window);
      window->CompanionsCheck->setChecked(true);
      window->AddFolderBtnClick();
      QVERIFY(WaitNames(*window));
      folder = chosen.path();
      if (earlier == 1) window->close();
    } else {
      QVERIFY(PutStateFile(stateFolder, path, elsewhere, file, static_cast<TPlaceFile>(kind)));
    }
    auto form = fixture.MakeForm();
    form->show();
    const std::string expression = form->ExpMemo->Text();
    TNamesWindow* window = OpenNamesWindow(*form);
    QVERIFY(window->PresetLibrary().WaitLoaded());
    QCoreApplication::processEvents();
    QCOMPARE(
        window->CurrentPreset() ? QString::fromStdString(window->CurrentPreset()->Name) : QString(),
        preset);
    // The preset chosen again does not replace the expression that the tester holds: the box
    // says "changed" where the two differ.
    QCOMPARE(form->ExpMemo->Text(), expression);
    const TTesterInputs inputs = form->Inputs();
    const std::optional<Presets::Preset>& chosenPreset = window->CurrentPreset();
    const bool changed = chosenPreset && (inputs.Expression != chosenPreset->Expression ||
                                          inputs.Template != chosenPreset->Template ||
                                          inputs.EvaluationMode != chosenPreset->EvaluationMode);
    QCOMPARE(window->PresetBox->currentText(),
             preset.isEmpty() ? QStringLiteral("(none)")
                              : preset + (changed ? QStringLiteral(", changed") : QString()));
    QCOMPARE(window->CompanionsCheck->isChecked(), companions);
    window->AddFolderBtnClick();
    QVERIFY(WaitNames(*window));
    QCOMPARE(start, folder);
    // A new state is kept when the window closes, over whatever the file held.
    window->CompanionsCheck->setChecked(!companions);
    window->PresetBox->setCurrentIndex(0);
    window->close();
    TNamesWindow::ChooseFolder = nullptr;
    const std::optional<TNamesState> state = ReadNamesState();
    QVERIFY(state.has_value());
    QCOMPARE(state->Companions, !companions);
    QCOMPARE(state->Preset, std::string());
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(state->Folder)), chosen.path());
    // A link in the file's place is replaced, never written through.
    QVERIFY(!QFileInfo(path).isSymLink());
    if (kind == LinkToAFile) QCOMPARE(B(ReadBytes(elsewhere)), file);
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
    // Its box starts cleared: Apply renames the other file only, and is refused once it is checked.
    QCOMPARE(RowCheck(*window, 1), QStringLiteral("unchecked"));
    QCOMPARE(RowCheck(*window, 0), QStringLiteral("checked"));
    QVERIFY(window->CanApply());
    QCOMPARE(window->ApplyBtn->text(), QStringLiteral("Apply (1 file)"));
    QVERIFY(CheckRow(*window, 1, true));
    QVERIFY(!window->CanApply());
  }

  void testerKeepsItsLayoutAndTabOrder() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    AttachNamesWindow(*form);  // as the program's main does
    auto* button = form->findChild<QPushButton*>(QStringLiteral("NamesBtn"));
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QStringLiteral("Names..."));
    // A tab stop of its own, the last one; a click leaves the focus where it was.
    QCOMPARE(button->focusPolicy(), Qt::TabFocus);
    // Left of the mode button, clear of every described component.
    QCOMPARE(button->geometry(), QRect(224, 8, 75, 15));
    for (QWidget* widget : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (widget != button && widget->isVisibleTo(form.get()))
        QVERIFY2(!widget->geometry().intersects(button->geometry()),
                 qPrintable(widget->objectName()));
    // The tab order, "Names..." after the mode button, with its wrap back to the test string;
    // Shift+Tab goes the other way.
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    const QList<QWidget*> order{
        form->SourceEdit, form->ExpMemo,     form->ResMemo, form->TntButton1, form->SaveBtn,
        form->TntButton2, form->ReplaceEdit, form->ModeBtn, button,           form->SourceEdit};
    form->SourceEdit->setFocus();
    for (int i = 1; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), order[i]);
    }
    for (int i = order.size() - 2; i >= 0; --i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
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
    // The tab order: the sources, "Show:", the subfolders row, the table, then the options
    // before the actions.
    const QList<QWidget*> order{window->AddFolderBtn,    window->AddFilesBtn, window->PasteBtn,
                                window->ClearBtn,        window->FilterBox,   window->AddTreeBtn,
                                window->HiddenBox,       window->Table,       window->CancelBtn,
                                window->CompanionsCheck, window->PresetBox,   window->ApplyBtn,
                                window->UndoBtn};
    QList<QWidget*> chain;
    QWidget* widget = window->AddFolderBtn;
    do {
      if (order.contains(widget)) chain << widget;
      widget = widget->nextInFocusChain();
    } while (widget != window->AddFolderBtn);
    QCOMPARE(chain, order);
    // With the keyboard: from "Companion files follow" to "Preset:" and on to Undo (Apply is
    // disabled in Find mode).
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->CompanionsCheck->setFocus();
    QTest::keyClick(window->CompanionsCheck, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->PresetBox);
    QTest::keyClick(window->PresetBox, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->UndoBtn);
  }

  // Shift+F10 and the Menu key open the current row's menu, as a right click does.
  void rowMenuOpensFromTheKeyboard_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("current");  // whether a row is current
    QTest::newRow("Shift+F10") << QKeySequence(Qt::SHIFT | Qt::Key_F10) << true;
    QTest::newRow("the Menu key") << QKeySequence(Qt::Key_Menu) << true;
    QTest::newRow("no current row: no menu") << QKeySequence(Qt::SHIFT | Qt::Key_F10) << false;
  }

  void rowMenuOpensFromTheKeyboard() {
    QFETCH(QKeySequence, keys);
    QFETCH(bool, current);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("one\ntwo\n"));
    QVERIFY(WaitNames(*window));
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->Table->setFocus();
    if (current)
      window->Table->setCurrentIndex(window->Table->model()->index(1, 0));
    else
      window->Table->setCurrentIndex(QModelIndex());
    QTest::keySequence(window->Table, keys);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QCOMPARE(menu != nullptr, current);
    if (menu == nullptr) return;
    QVERIFY(menu->findChild<QAction*>(QStringLiteral("KeepAsTestAction")) != nullptr);
    // At the current row.
    const QRect row = window->Table->visualRect(window->Table->currentIndex());
    QVERIFY(QRect(window->Table->viewport()->mapToGlobal(row.topLeft()), row.size())
                .contains(menu->pos()));
    menu->close();
  }

  // Add folder, Apply and Undo have shortcuts, said in their tool tips.
  void namesWindowButtonsHaveShortcuts_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Add folder") << QStringLiteral("AddFolderBtn")
                                << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("Apply") << QStringLiteral("ApplyBtn") << QKeySequence(Qt::CTRL | Qt::Key_R);
    QTest::newRow("Undo") << QStringLiteral("UndoBtn") << QKeySequence(Qt::CTRL | Qt::Key_Z);
  }

  void namesWindowButtonsHaveShortcuts() {
    QFETCH(QString, button);
    QFETCH(QKeySequence, keys);
    TFixture fixture;
    TNamesSeams seams;
    seams.Answer = false;  // Apply asks, and is told no
    QTemporaryDir folder;
    QVERIFY(Touch(folder.filePath(QStringLiteral("Episode 1.mkv"))));
    TNamesWindow::ChooseFolder = [](QWidget*, const QString&) { return QString(); };
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    form->ExpMemo->SetText("Episode (\\d+)");
    form->ReplaceEdit->setText(QStringLiteral("E$1"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    auto* pushed = window->findChild<QPushButton*>(button);
    QVERIFY(pushed != nullptr);
    QCOMPARE(pushed->shortcut(), keys);
    QVERIFY2(pushed->toolTip().endsWith(QStringLiteral(" (") +
                                        keys.toString(QKeySequence::NativeText) + QLatin1Char(')')),
             qPrintable(pushed->toolTip()));
    QVERIFY(pushed->isEnabled());
    QVERIFY(QTest::qWaitForWindowActive(window));
    QSignalSpy clicked(pushed, &QAbstractButton::clicked);
    QTest::keySequence(window, keys);
    // A shortcut clicks its button as the mouse does, the button shown pressed for a moment.
    QTRY_COMPARE(clicked.count(), 1);
    QVERIFY(WaitNames(*window));
    TNamesWindow::ChooseFolder = nullptr;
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
