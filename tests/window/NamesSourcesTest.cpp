// The Names window's sources of names: folders, folder trees with their Folder column, hidden
// names, folders that cannot be read, loads with progress and Cancel, and folders dropped onto
// the tester window.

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

// Loads names into the Names window from real temporary folders and compares the rows, headers,
// messages and files that result. A slot ending in _data fills a table, and Qt Test runs the slot
// of the same name once for each of its rows. A test builds its files, makes the form, opens the
// window on it and starts a load by AddPaths, AddFolderTrees, a button or a drop; loads run on
// after the call that starts them, so WaitNames has to come before the rows are compared. The hook
// TNamesLoader::BeforeOpeningFolder is shared by the whole program: two tests set it to change the
// disk in the middle of a walk and clear it after the load.
class NamesSourcesTest : public QObject {
  Q_OBJECT

 private slots:
  // The folder is given mode 0 for the load and gets 0700 back afterwards, so that the temporary
  // folder can be emptied by its owner.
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
      // The wait belongs inside this block as well: the load has to finish while the privilege is
      // still dropped, or the folder might be read after all.
      window->AddPaths({QFile::encodeName(locked).toStdString()});
      QVERIFY(WaitNames(*window));
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    QCOMPARE(window->Model().rowCount(), 0);
    // The count is checked first because QCOMPARE leaves the test on a mismatch, which keeps the
    // index 0 below within the list.
    QCOMPARE(seams.Messages.size(), 1);
    QCOMPARE(seams.Messages[0], "The folder \"" + locked +
                                    "\" cannot be read (Permission denied); no name was added "
                                    "from it.");
  }

  // "Add folder with subfolders...": every file of the tree, in the order of the folders' names,
  // each with its folder; links are names, never walked into; names that begin with a dot only
  // when asked for.
  void folderTreeLoads_data() {
    // An entry of "tree" is a file with its folders, a folder when it ends in a slash, or a link
    // when written "name -> target". An entry of "rows" is verdict, name and folder joined by " |
    // "; a file at the top has an empty folder, so its row ends in the separator.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QStringList>("rows");
    // The pattern asks for names ending in .mkv, so poster.jpg is listed as "no match" rather than
    // left out. "Empty/" holds no file and gives no row.
    QTest::newRow("files of every subfolder, each with its folder")
        << QStringList{"Show/Season 2/S02E01.mkv", "Show/Season 1/S01E02.mkv",
                       "Show/Season 1/S01E01.mkv", "Show/Season 1/Extras/making-of.mkv",
                       "Show/poster.jpg",          "Empty/"}
        << false
        << QStringList{"no match | poster.jpg | Show", "match | S01E01.mkv | Show/Season 1",
                       "match | S01E02.mkv | Show/Season 1",
                       "match | making-of.mkv | Show/Season 1/Extras",
                       "match | S02E01.mkv | Show/Season 2"};
    // Each link leads back to a folder above or around it: "self" to the folder added, "up" to the
    // same one from Season 1, "top" even outside it, and "back" from Season 1/Loop to Season 1.
    // Walking into them would repeat e1.mkv and e2.mkv or leave the tree. They are listed once
    // each, as "no match" since their names lack .mkv.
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
    // One tree serves both rows below, so the setting of the box alone makes the difference. It
    // has hidden files at the top and in a subfolder, and hidden folders holding files whose own
    // names are not hidden.
    const QStringList withHidden{".hidden.mkv", ".git/config", "Season 1/.e1.nfo",
                                 "Season 1/e1.mkv", "Season 1/.thumbs/e1.jpg"};
    // One of five files is left. "config" and "e1.jpg" do not begin with a dot themselves, but
    // they lie in .git and .thumbs, which are not entered.
    QTest::newRow("hidden entries and hidden folders left out")
        << withHidden << false << QStringList{"match | e1.mkv | Season 1"};
    // All five files come, and the hidden folders show up only in the folder column: a tree load
    // lists files and links, not the folders it walks through.
    QTest::newRow("hidden entries and hidden folders asked for")
        << withHidden << true
        << QStringList{"match | .hidden.mkv | ", "no match | config | .git",
                       "no match | .e1.nfo | Season 1", "match | e1.mkv | Season 1",
                       "no match | e1.jpg | Season 1/.thumbs"};
  }

  // Goes through the button, with "chosen" set up beforehand to name the folder, where the other
  // tree tests call AddFolderTrees directly.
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
    // Set before the click, since that click starts the load the setting is meant for.
    window->HiddenBox->setChecked(hidden);
    window->AddTreeBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Messages, QStringList());
    QCOMPARE(Headers(*window), (QStringList{"Verdict", "Name", "Folder"}));
    // Both sides are sorted, so this compares which rows there are and not the order in which they
    // are listed.
    QCOMPARE(SortedShown(*window), Sorted(rows));
    // Each row is the file itself, at its place in the tree.
    for (int r = 0; r < window->Model().rowCount(); ++r) {
      // Column 2 is the folder in find mode, after the verdict and the name, as the headers
      // compared above confirm.
      const QString folderOf = window->Model().index(r, 2).data().toString();
      // An empty folder must not add a slash of its own: a top file gives root + "/" + "e1.mkv",
      // one in a subfolder root + "/" + "Season 1/" + "e2.mkv".
      const QString expected = folder.path() + QLatin1Char('/') +
                               (folderOf.isEmpty() ? QString() : folderOf + QLatin1Char('/')) +
                               window->Model().ShownName(static_cast<std::size_t>(r));
      QCOMPARE(QFile::decodeName(QByteArray::fromStdString(window->Model().RowPath(r))), expected);
    }
  }

  // A flat folder keeps its columns; a tree adds "Folder" in either mode, Clear takes it away.
  void folderColumnComesWithATree_data() {
    // "tree" has to be "flat" with "Folder" added at the end, because the test takes the last
    // header's position as the folder column: 3 - 1 = 2 in find mode, 4 - 1 = 3 in replace mode.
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
    // One click turns the window from find mode, in which it opens, to replace mode. It comes
    // before the loads, so both kinds of load are seen in the mode under test.
    if (replace) form->ModeBtn->click();
    window->AddPaths({QFile::encodeName(folder.path()).toStdString()});
    QVERIFY(WaitNames(*window));
    QCOMPARE(Headers(*window), flat);
    // The same folder is added again, now as a tree. Its rows join those of the flat load instead
    // of taking their place, which gives a table with both kinds of row.
    window->AddFolderTrees({QFile::encodeName(folder.path()).toStdString()});
    QVERIFY(WaitNames(*window));
    QCOMPARE(Headers(*window), tree);
    // The flat folder's rows have no folder of a tree; the tree's rows have theirs.
    const int column = static_cast<int>(tree.size()) - 1;
    QStringList folders;
    for (int r = 0; r < window->Model().rowCount(); ++r)
      folders << window->Model().index(r, column).data().toString();
    // The flat load gives two rows, the names "Season 1" and "top.mkv", both without a folder. The
    // tree load gives top.mkv, blank because it lies in the folder added itself, and then e1.mkv
    // in "Season 1": three blanks and one folder.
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
    // "@" stands for the temporary folder, whose path is known only when the test runs.
    QTest::newRow("an unreadable subfolder")
        << "unreadable"
        << "The folder \"@/b\" cannot be read (Permission denied); no name was added from it.";
    QTest::newRow("a subfolder removed while the tree loads")
        << "removed"
        << "The folder \"@/b\" was removed or replaced while the names were loading; no name "
           "was added from it.";
    // The link left in place of "b" points to "a", a readable folder. If it were followed, 1.mkv
    // would be listed a second time under "b"; instead the message is the same as for a folder
    // that is gone.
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
    // This fault is in place before the load starts; the other two are made by the hook during it.
    if (fault == QLatin1String("unreadable")) QVERIFY(::chmod(bBytes.constData(), 0) == 0);
    // Right before the walk opens "b", it goes (or a link to "a" takes its place).
    TNamesLoader::BeforeOpeningFolder = [&](const std::string& Path) {
      // The hook is called for other folders too, so the path is compared before anything is
      // removed. In the unreadable case it leaves the disk alone.
      if (Path != bBytes.toStdString() || fault == QLatin1String("unreadable")) return;
      QDir(b).removeRecursively();
      if (fault == QLatin1String("linked")) (void)::symlink("a", bBytes.constData());
    };
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    form->ExpMemo->SetText("\\d");
    {
      TWithoutDacOverride unprivileged;  // root reads every folder otherwise
      // Fails here if the privilege could not be dropped; otherwise the unreadable folder would be
      // read by root and the rows would differ for a misleading reason.
      QVERIFY(unprivileged.Ok());
      window->AddFolderTrees({QFile::encodeName(folder.path()).toStdString()});
      QVERIFY(WaitNames(*window));
    }
    // The hook refers to this method's locals by reference, so no load may find it set once the
    // method has returned.
    TNamesLoader::BeforeOpeningFolder = nullptr;
    ::chmod(bBytes.constData(), 0700);
    // Compared unsorted, so "a" has to come before "c". Neither 2.mkv nor b/deeper/3.mkv appears:
    // losing "b" loses what is below it.
    QCOMPARE(Shown(*window), (QStringList{"match | 1.mkv | a", "match | 4.mkv | c"}));
    // The whole list is compared, so the lost folder is reported once, with no second message for
    // its subfolder "deeper".
    QCOMPARE(seams.Messages, QStringList{message.replace(QStringLiteral("@"), folder.path())});
  }

  // Only the last component is rewritten and conflicts are those of one folder: one name in two
  // subfolders is two renames, two names that become one in a subfolder conflict there.
  void treeConflictsStayPerFolder_data() {
    // "tree" is what lies on the disk before Apply. With the pattern ^x\d replaced by "y", x1.txt
    // and x2.txt both become y.txt, while y.txt does not match and keeps its name.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("rows");   // "@" stands for the folder added
    QTest::addColumn<QStringList>("after");  // the tree after Apply (conflicts left out)
    // Both files become y.txt, but Season 1/y.txt and Season 2/y.txt are different paths, so both
    // renames go ahead.
    QTest::newRow("one name in two subfolders is no conflict")
        << QStringList{"Season 1/x1.txt", "Season 2/x1.txt"}
        << QStringList{"x1.txt | y.txt | rename | Season 1", "x1.txt | y.txt | rename | Season 2"}
        << QStringList{"Season 1/y.txt", "Season 2/y.txt"};
    // x1.txt and x2.txt of Season 1 would both end as Season 1/y.txt, so each is in conflict and
    // names the other by its full path. The x1.txt of Season 2 has no such rival and is renamed.
    QTest::newRow("two names that become one in a subfolder conflict")
        << QStringList{"Season 1/x1.txt", "Season 1/x2.txt", "Season 2/x1.txt"}
        << QStringList{"x1.txt | y.txt | conflict: \"@/Season 1/x2.txt\" gets the same new name "
                       "| Season 1",
                       "x2.txt | y.txt | conflict: \"@/Season 1/x1.txt\" gets the same new name "
                       "| Season 1",
                       "x1.txt | y.txt | rename | Season 2"}
        << QStringList{"Season 1/x1.txt", "Season 1/x2.txt", "Season 2/y.txt"};
    // Here the obstacle is a file that keeps its name: Season 1/y.txt is unchanged and so blocks
    // x1.txt beside it, but not the x1.txt in Season 2.
    QTest::newRow("a new name taken in its own subfolder only")
        << QStringList{"Season 1/x1.txt", "Season 1/y.txt", "Season 2/x1.txt"}
        << QStringList{"x1.txt | y.txt | conflict: the new name exists already | Season 1",
                       "y.txt | y.txt | unchanged | Season 1", "x1.txt | y.txt | rename | Season 2"}
        << QStringList{"Season 1/x1.txt", "Season 1/y.txt", "Season 2/y.txt"};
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
    // Changing the mode after the load makes the verdicts into planned renames, so the wait that
    // follows covers both the load and the new rows.
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(SortedShown(*window),
             Sorted(rows.replaceInStrings(QStringLiteral("@"), folder.path())));
    // The rows in conflict start unchecked: Apply renames the others.
    QVERIFY(window->CanApply());
    window->ApplyBtn->click();
    QVERIFY(WaitNames(*window));
    QCOMPARE(seams.Messages, QStringList());
    // Reads the result from the disk itself, independently of what the window shows. The paths are
    // made relative to the folder added and sorted, so "after" has to be written in sorted order.
    QStringList files;
    QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder.path()).relativeFilePath(it.next());
    files.sort();
    QCOMPARE(files, after);
    // The rows follow their files, which stayed in their folders.
    QStringList shown;
    // Field 0 is the old name and field 3 the folder. After Apply a renamed row shows its new name
    // as the old one, so "y.txt" and "Season 2" give "Season 2/y.txt", the same form as in
    // "after".
    for (const QString& row : Shown(*window))
      shown << row.section(QStringLiteral(" | "), 3, 3) + QLatin1Char('/') +
                   row.section(QStringLiteral(" | "), 0, 0);
    QCOMPARE(Sorted(shown), after);
  }

  // A folder moved while its subfolders are walked: the walk goes back to it where it was, by
  // its path from the folder added, never into the folder that took its place; when it is gone
  // from there, that is reported and the rest loads.
  void treeFolderMovedWhileLoading_data() {
    QTest::addColumn<bool>("awayToo");   // "b" itself is moved away as well
    QTest::addColumn<bool>("replaced");  // and another folder "b" made in its place
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("messages");  // "@" stands for the folder added
    // 3.mkv and 6.mkv are expected twice: under b/deeper, where the walk was when the folder
    // moved, and under c/deeper, where it finds the folder again when it comes to "c". 5.mkv is
    // missing because b/more had not been loaded when "b" went away.
    const QStringList movedAway{"2.mkv | b", "3.mkv | b/deeper", "6.mkv | b/deeper/inner",
                                "4.mkv | c", "3.mkv | c/deeper", "6.mkv | c/deeper/inner"};
    const QStringList bMoved{
        "The folder \"@/b\" was moved while the names were loading; the names of "
        "its subfolders that were not loaded yet were not added."};
    // "b" is still at its path, so the walk gets back to it and goes on to b/more: 5.mkv is listed
    // and nothing is reported.
    QTest::newRow("a subfolder moved elsewhere while walked")
        << false << false
        << QStringList{"2.mkv | b", "3.mkv | b/deeper", "6.mkv | b/deeper/inner", "5.mkv | b/more",
                       "4.mkv | c", "3.mkv | c/deeper", "6.mkv | c/deeper/inner"}
        << QStringList();
    QTest::newRow("the folder that holds it moved away as well")
        << true << false << movedAway << bMoved;
    // The new "b" holds b/more/7.mkv. That name is absent from the rows expected, so taking the
    // new folder for the old one would show up as an extra row.
    QTest::newRow("and another folder of its name in its place: not taken for it")
        << true << true << movedAway << bMoved;
  }

  void treeFolderMovedWhileLoading() {
    QFETCH(bool, awayToo);
    QFETCH(bool, replaced);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, messages);
    TFixture fixture;
    TNamesSeams seams;
    QTemporaryDir folder;
    QVERIFY(MakeTree(folder.path(), {"b/2.mkv", "b/deeper/3.mkv", "b/deeper/inner/6.mkv",
                                     "b/more/5.mkv", "c/4.mkv"}));
    const std::string root = QFile::encodeName(folder.path()).toStdString();
    // Right before the walk opens "b/deeper/inner", "b/deeper" goes into "c" (and "b" away, and
    // another "b" with a subfolder "more" of its own takes its place).
    TNamesLoader::BeforeOpeningFolder = [&](const std::string& Path) {
      // Matches the path as the walk first reaches it. When the same folder is met later as
      // c/deeper/inner the path differs, so the moves are made only once.
      if (Path != root + "/b/deeper/inner") return;
      (void)::rename((root + "/b/deeper").c_str(), (root + "/c/deeper").c_str());
      // Comes after "deeper" has been moved out, since that rename needs the old path of "b". The
      // new name "gone" gives no rows, as it did not exist when the folder added was listed.
      if (awayToo) (void)::rename((root + "/b").c_str(), (root + "/gone").c_str());
      // Has to follow the rename of "b": made earlier, 7.mkv would land in the old folder instead
      // of a new one.
      if (replaced) (void)MakeTree(folder.path(), {"b/more/7.mkv"});
    };
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    form->ExpMemo->SetText("\\d");
    window->AddFolderTrees({root});
    QVERIFY(WaitNames(*window));
    TNamesLoader::BeforeOpeningFolder = nullptr;
    QStringList shown;
    // Drops the verdict in field 0, so "match | 2.mkv | b" becomes "2.mkv | b", the form the table
    // uses.
    for (const QString& row : Shown(*window)) shown << row.section(QStringLiteral(" | "), 1);
    QCOMPARE(Sorted(shown), Sorted(rows));
    QCOMPARE(seams.Messages, messages.replaceInStrings(QStringLiteral("@"), folder.path()));
  }

  // The tree's controls sit under the other sources, and after them in the tab order.
  void treeControlsTakeTheirPlaceInTheTabOrder() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    // Key presses and focusWidget depend on the window being active, so the test waits for that
    // before it moves the focus.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(window->AddTreeBtn->text(), QStringLiteral("Add folder with subfolders..."));
    // The "&" that marks the shortcut letter is taken out, so the test holds whichever letter
    // carries it.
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
      // The key goes to whichever widget has the focus now, so each step starts where the last one
      // ended, from "Add folder..." to the table.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), order[i]);
    }
  }

  // "Add folder..." too leaves the names that begin with a dot out unless they are asked for; a
  // hidden file given itself is always added.
  void flatFolderLeavesHiddenNamesOut_data() {
    // The names are compared in the order listed: the folder's own entries first, then the file
    // given by itself.
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QStringList>("names");
    // "Season 1" is listed as a name and its e2.mkv is not, since a flat load does not go into
    // subfolders. .given.mkv is there although the box is off, because it was given by its own
    // path.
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
    // Kept in a second folder, so it can reach the list only by its own path and not as an entry
    // of the first folder.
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
    // 200 folders of 250 files make 50,000 names, enough for the load to be still running when the
    // checks right after the call look at it.
    const int folders = 200, files = 250;
    for (int f = 0; f < folders; ++f) {
      const QByteArray sub = QFile::encodeName(folder.path()) + "/Season " + QByteArray::number(f);
      QVERIFY(::mkdir(sub.constData(), 0755) == 0);
      for (int i = 0; i < files; ++i) {
        const QByteArray path = sub + "/Film." + QByteArray::number(i) + ".mkv";
        // Opening with O_CREAT and closing at once leaves an empty file, which is enough: only
        // names are loaded.
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
      }
    }
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    const std::string path = QFile::encodeName(folder.path()).toStdString();

    // No events are processed between this call and the checks below, so they see the state that
    // the call itself leaves: loading, Cancel shown, sources disabled.
    window->AddFolderTrees({path});
    QVERIFY(window->Loading());
    QVERIFY(window->CancelBtn->isVisibleTo(window));
    QVERIFY(!window->AddTreeBtn->isEnabled());
    QVERIFY(window->StatusLbl->text().startsWith(QStringLiteral("Loading names:")));
    window->CancelBtn->click();
    QVERIFY(WaitNames(*window));
    // A cancelled load leaves no rows behind, not even those of folders already walked.
    QCOMPARE(window->Model().rowCount(), 0);
    QVERIFY(window->StatusLbl->text().startsWith(QStringLiteral("Loading was cancelled")));

    // Loads the same folder again in the same window, to show that the cancel ended with the first
    // load and that the sources work afterwards.
    window->AddFolderTrees({path});
    QVERIFY(WaitNames(*window));
    QCOMPARE(window->Model().rowCount(), folders * files);
    QVERIFY(window->AddTreeBtn->isEnabled());
  }

  // The flat counterpart of the test above: 200,000 names in a single folder, so that Cancel has
  // to work within one folder and not just between two.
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
    // The full count also shows that the cancelled load added nothing that would now be there
    // twice.
    QCOMPARE(window->Model().rowCount(), count);
    QVERIFY(!window->CancelBtn->isVisibleTo(window));
  }

  // Sends the drag and drop events by hand, with no mouse involved, to the widget that would be
  // under the pointer.
  void droppedFolderOntoTheTesterOpensTheNamesWindow() {
    TFixture fixture;
    QTemporaryDir folder;
    QVERIFY(Touch(folder.filePath(QStringLiteral("Alien.1979.mkv"))));
    auto form = fixture.MakeForm();
    AttachNamesWindow(*form);  // as the program's main does
    form->show();
    // Kept for comparison after the drop, to show that the dropped path did not end up in the
    // expression.
    const std::string expression = form->ExpMemo->Text();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder.path())});
    // File managers commonly offer a path as text beside the URL. With both present, the memo has
    // something it could insert, and the drop has to be taken as a folder all the same.
    data.setText(folder.path());
    // Onto the expression memo, which would otherwise take the text.
    QWidget* target = form->ExpMemo->viewport();
    // The enter event comes before the drop, as in a real drag, and has to be accepted: Qt
    // delivers a drop only where the drag was accepted.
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
    // Nothing is added after this, so the single row found below can come only from the drop, and
    // this has to return the window that the drop filled.
    TNamesWindow* names = OpenNamesWindow(*form);
    QVERIFY(WaitNames(*names));
    QCOMPARE(names->Model().rowCount(), 1);
    QCOMPARE(names->Model().ShownName(0), QStringLiteral("Alien.1979.mkv"));
  }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the .moc file
// has to be included here, after the class.
KELMO_WINDOW_TEST_MAIN(NamesSourcesTest)
#include "NamesSourcesTest.moc"
