// lastexp.txt at start and at the end, "Save", "Save as", "Copy", and the error message box.

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QClipboard>
#include <QDir>
#include <QTextCursor>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "Platform/Exceptions.h"
#include "WindowTestSupport.h"

using namespace WindowTest;

namespace {

// What the colour of the "RegEx:" label should say once the window is idle. Untouched means that
// no evaluation has coloured it, which differs from an expression that was tried and did not
// match.
enum TOutcome { Untouched, Matched, NotMatched, Failed };

// Three outcomes have fixed colours. Untouched leaves the switch and takes the ordinary text
// colour, which depends on the form's own palette, so the form has to be passed in.
QColor OutcomeColour(TOutcome Outcome, const TForm1& Form) {
  switch (Outcome) {
    case Matched:
      return Green;
    case NotMatched:
      return Blue;
    case Failed:
      return Red;
    case Untouched:
      break;
  }
  return Form.palette().color(QPalette::WindowText);
}

// Builds the megabyte-sized files of the capacity rows; the reserve keeps the loop from
// reallocating as the text grows.
std::string Repeat(const std::string& Piece, std::size_t Times) {
  std::string text;
  text.reserve(Piece.size() * Times);
  for (std::size_t i = 0; i < Times; ++i) text += Piece;
  return text;
}

// The text as the error box shows it, with a final dot. strerror gives its reason without one, so
// a message caught straight from a handler lacks the dot; see handlersCalledDirectlyRaise.
QString CannotCreate(const QString& Path, const char* Reason) {
  return QStringLiteral("Cannot create file \"%1\". %2.").arg(Path, QString::fromLatin1(Reason));
}

// Comparing the texts as one list checks their number, order and wording together, and an empty
// list stands for "no box was shown".
QStringList ErrorTexts(const TFixture& Fixture) {
  QStringList texts;
  for (const TErrorBox& e : Fixture.Errors) texts << e.Text;
  return texts;
}

// Binds a Unix socket at Path: a file that exists but cannot be opened, even by the superuser.
int BindSocket(const QString& Path) {
  // The result is not checked here: with a descriptor of -1 the bind below fails as well, and the
  // caller gets -1 either way.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(Path);
  // Copies at most one byte less than the array holds; the address was zeroed above, so the path
  // stays terminated.
  std::strncpy(address.sun_path, native.constData(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  // The caller owns the descriptor and closes it. Closing does not remove the socket's file from
  // the folder.
  return fd;
}

}  // namespace

// Lets a TOutcome travel through QVariant, which addColumn and QFETCH need. The macro specialises
// a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TOutcome)

class ExpressionFileTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the file's bytes before the start, then what the window should hold after it:
  // the memo's text, the label's outcome, the result memo and the error box. An empty error means
  // that no box may appear.
  void loadingAtStart_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("memo");
    QTest::addColumn<TOutcome>("outcome");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("error");
    const QByteArray standard(DefaultExpression.c_str());

    QTest::newRow("no file") << false << QByteArray() << standard << Untouched << QByteArray()
                             << QString();
    // Same memo and same untouched label as without a file: it is the text that decides whether
    // the start evaluates, not the presence of lastexp.txt.
    QTest::newRow("the default text evaluates nothing")
        << true << standard << standard << Untouched << QByteArray() << QString();
    // The named group is what fills the result memo: the first run of digits in the initial test
    // string is 2008, shown as "Year: 2008". The rows with a plain \d+ match too but leave the
    // result empty.
    QTest::newRow("another expression is evaluated in Find mode")
        << true << QByteArray("(?<year>\\d+)") << QByteArray("(?<year>\\d+)") << Matched
        << QByteArray("Year: 2008\r\n") << QString();
    QTest::newRow("LF-only line breaks become CR LF")
        << true << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n") << NotMatched << QByteArray()
        << QString();
    QTest::newRow("lone CR becomes CR LF") << true << QByteArray("a\rb") << QByteArray("a\r\nb")
                                           << NotMatched << QByteArray() << QString();
    // The length is passed because the literal holds a zero byte: 3 bytes of \d+, the zero and 4
    // bytes of "tail" make 8. Without it QByteArray would stop at the zero itself and the row
    // would test nothing.
    QTest::newRow("a zero byte ends the text")
        << true << QByteArray("\\d+\0tail", 8) << QByteArray("\\d+") << Matched << QByteArray()
        << QString();
    // The three bytes are taken as literal characters that would have to stand before the digits,
    // so \d+, which matches by itself in the row above, finds nothing here.
    QTest::newRow("a byte-order mark stays part of the expression")
        << true << QByteArray("\xEF\xBB\xBF\\d+") << QByteArray("\xEF\xBB\xBF\\d+") << NotMatched
        << QByteArray() << QString();
    // An empty file is not the same as no file: it replaces the default expression by nothing, and
    // evaluating an empty expression fails.
    QTest::newRow("an empty file empties the memo")
        << true << QByteArray() << QByteArray() << Failed << QByteArray() << QString();
    // 8192 lines of 1022 letters and a CR LF are 8192 * 1024 = 8388608 bytes, which is 8 MiB to
    // the byte. The breaks are CR LF already, so loading does not lengthen the text. It loads
    // without an error box, and only the evaluation fails.
    QTest::newRow("exactly the memo's capacity")
        << true << B(Repeat(std::string(1022, 'a') + "\r\n", 8192))
        << B(Repeat(std::string(1022, 'a') + "\r\n", 8192)) << Failed << QByteArray() << QString();
    // One byte more than the row above, 8388609. The text is refused as a whole, not cut: the memo
    // keeps the default expression and nothing is evaluated.
    QTest::newRow("over the memo's capacity")
        << true << B(std::string((8u << 20) + 1, 'a')) << standard << Untouched << QByteArray()
        << QStringLiteral("Text exceeds memo capacity.");
    // The capacity counts the text after its breaks are converted. The file has 3145728 * 2 =
    // 6291456 bytes and would fit, but with CR LF each piece takes three bytes, which makes
    // 9437184, over the 8388608 allowed.
    QTest::newRow("over the memo's capacity once breaks are CR LF")
        << true << B(Repeat("a\n", 3u << 20)) << standard << Untouched << QByteArray()
        << QStringLiteral("Text exceeds memo capacity.");
  }

  void loadingAtStart() {
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, memo);
    QFETCH(TOutcome, outcome);
    QFETCH(QByteArray, result);
    QFETCH(QString, error);
    TFixture fixture;
    // The file has to be there before MakeForm, since the form loads it while it is being made.
    if (present) QVERIFY(WriteBytes(fixture.ExpressionFile(), content.toStdString()));
    auto form = fixture.MakeForm();
    // The memo is compared without waiting because loading is finished when MakeForm returns. The
    // label and the result come from the evaluation and are read only after WaitIdle.
    QCOMPARE(B(form->ExpMemo->Text()), memo);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), OutcomeColour(outcome, *form));
    QCOMPARE(B(form->ResMemo->Text()), result);
    QVERIFY(form->FindMode);
    if (error.isEmpty()) {
      QVERIFY(fixture.Errors.empty());
    } else {
      // QCOMPARE leaves the test when the sizes differ, so the index below is not reached with an
      // empty list.
      QCOMPARE(fixture.Errors.size(), std::size_t{1});
      QCOMPARE(fixture.Errors[0].Caption, QStringLiteral("Kelmo RegEx Tester"));
      QCOMPARE(fixture.Errors[0].Text, error);
    }
  }

  // A file that exists but cannot be opened is reported once at the start. The inner block ends
  // the form's life before the last checks, so they see what shut-down did to the file.
  void unreadableFileAtStart() {
    TFixture fixture;
    const int socket = BindSocket(fixture.ExpressionFile());
    QVERIFY(socket >= 0);
    {
      auto form = fixture.MakeForm();
      QCOMPARE(fixture.Errors.size(), std::size_t{1});
      QCOMPARE(fixture.Errors[0].Caption, QStringLiteral("Kelmo RegEx Tester"));
      QCOMPARE(fixture.Errors[0].Text,
               QStringLiteral("Cannot open file \"%1\". %2.")
                   .arg(fixture.ExpressionFile(), QString::fromLatin1(std::strerror(ENXIO))));
      // The window opens all the same, with the default expression.
      QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
    }
    // Loading failed, so shut-down leaves the file alone rather than replacing it by the default.
    QCOMPARE(fixture.Errors.size(), std::size_t{1});
    // Exists, but is not a regular file: still the socket. Had shut-down saved the default
    // expression, a regular file would stand in its place.
    QVERIFY(QFileInfo(fixture.ExpressionFile()).exists());
    QVERIFY(!QFileInfo(fixture.ExpressionFile()).isFile());
    ::close(socket);
  }

  // A FIFO at lastexp.txt: start-up neither waits for a writer nor reads it, and since loading
  // failed, shut-down leaves it alone instead of waiting for a reader.
  void fifoInPlaceOfTheFile() {
    TFixture fixture;
    // The mode gives the user full access, so the refusal can only come from the kind of file, not
    // from its permissions.
    QVERIFY(::mkfifo(QFile::encodeName(fixture.ExpressionFile()).constData(), 0600) == 0);
    {
      auto form = fixture.MakeForm();
      QCOMPARE(fixture.Errors.size(), std::size_t{1});
      // A FIFO is reported with the same reason as the socket above, ENXIO.
      QCOMPARE(fixture.Errors[0].Text,
               QStringLiteral("Cannot open file \"%1\". %2.")
                   .arg(fixture.ExpressionFile(), QString::fromLatin1(std::strerror(ENXIO))));
      QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
    }
    QCOMPARE(fixture.Errors.size(), std::size_t{1});
    struct stat st {};
    // lstat looks at the directory entry without opening it, so the check itself cannot hang on a
    // FIFO that has no other end.
    QVERIFY(::lstat(QFile::encodeName(fixture.ExpressionFile()).constData(), &st) == 0);
    QVERIFY(S_ISFIFO(st.st_mode));
  }

  // A program folder the user cannot write (here: one that does not exist) keeps the expression
  // in the user's state folder, which is made for it: read at start, written at the end.
  void stateFolderWhenTheProgramFolderCannotBeWritten() {
    TFixture fixture;
    const QString missing = fixture.PathOf(QStringLiteral("missing"));
    // Replaces the function by which the form finds its folder, so it must be set before MakeForm.
    // The path is captured by value, so the function does not depend on this local variable.
    TForm1::ProgramFolder = [missing] { return missing; };
    {
      auto form = fixture.MakeForm();
      form->ExpMemo->SetText("(?<year>\\d+)");
    }
    QVERIFY(fixture.Errors.empty());
    QCOMPARE(B(ReadBytes(fixture.StateFile())), QByteArray("(?<year>\\d+)"));
    // The path is settled anew for the form below, and with the program folder still missing it
    // leads to the file the first form wrote.
    QCOMPARE(TForm1::ExpressionFilePath(), fixture.StateFile());
    auto form = fixture.MakeForm();
    QCOMPARE(B(form->ExpMemo->Text()), QByteArray("(?<year>\\d+)"));
    QCOMPARE(LabelColour(*form), Green);
    // Only the state folder is made on demand; the program folder is not created to hold the file.
    QVERIFY(!QFileInfo::exists(missing));
  }

  void anotherUsersFileBesideTheProgram_data() {
    QTest::addColumn<bool>("readOnlyFolder");  // else the program's folder is writable
    QTest::newRow("in a writable folder") << false;
    QTest::newRow("in a folder that takes no new files") << true;
  }

  // A writable lastexp.txt of another user beside the program (the superuser plays that user,
  // uid 65532) is neither read nor written: start and "Save" use the user's state folder and say
  // nothing, and the other user's file stays as it was.
  void anotherUsersFileBesideTheProgram() {
    QFETCH(bool, readOnlyFolder);
    // Giving a file to another uid takes the superuser's rights, so an ordinary user's run skips
    // the test instead of failing.
    if (::geteuid() != 0) QSKIP("needs the superuser to play another user");
    TFixture fixture;
    const QByteArray beside = QFile::encodeName(fixture.ExpressionFile());
    QVERIFY(WriteBytes(fixture.ExpressionFile(), "another user's"));
    QVERIFY(::chown(beside.constData(), 65532, 65532) == 0);
    // Everybody may write the file, so permissions alone would let the window use it. What keeps
    // the window away is the owner.
    QVERIFY(::chmod(beside.constData(), 0666) == 0);
    if (readOnlyFolder)
      QVERIFY(::chmod(QFile::encodeName(fixture.Folder.path()).constData(), 0555) == 0);
    {
      auto form = fixture.MakeForm();
      QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
      form->ExpMemo->SetText("saved");
      QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
      QCOMPARE(ErrorTexts(fixture), QStringList());
      QCOMPARE(B(ReadBytes(fixture.StateFile())), QByteArray("saved"));
      // Differs from the text saved by the button, so the check after the block shows that closing
      // wrote the state file again.
      form->ExpMemo->SetText("at the end");
    }
    ::chmod(QFile::encodeName(fixture.Folder.path()).constData(), 0700);
    QCOMPARE(ErrorTexts(fixture), QStringList());
    QCOMPARE(B(ReadBytes(fixture.StateFile())), QByteArray("at the end"));
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("another user's"));
  }

  // A directory is treated differently from the socket and the FIFO: the start reports nothing and
  // does not count as failed, so shut-down does try to save, and that attempt gives the one error.
  void directoryInPlaceOfTheFile() {
    TFixture fixture;
    QVERIFY(QDir(fixture.Folder.path()).mkdir(QStringLiteral("lastexp.txt")));
    {
      auto form = fixture.MakeForm();
      QVERIFY(fixture.Errors.empty());  // not a file: nothing to load
      QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
      QCOMPARE(LabelColour(*form), form->palette().color(QPalette::WindowText));
    }
    // The save at the end fails; shut-down goes on.
    QCOMPARE(fixture.Errors.size(), std::size_t{1});
    QCOMPARE(fixture.Errors[0].Caption, QStringLiteral("Kelmo RegEx Tester"));
    QCOMPARE(fixture.Errors[0].Text, CannotCreate(fixture.ExpressionFile(), std::strerror(EISDIR)));
    QVERIFY(QFileInfo(fixture.ExpressionFile()).isDir());
  }

  // Closing writes the memo byte for byte, whatever it holds and whether or not it compiles.
  void closingWritesTheMemo_data() {
    QTest::addColumn<QByteArray>("memo");
    // The default is [a-zA-Z\d]+\b and a CR LF: 13 characters and 2 bytes of line break.
    QTest::newRow("first run: the default, 15 bytes") << B(DefaultExpression);
    QTest::newRow("an emptied memo: 0 bytes") << QByteArray();
    // E9 80 followed by a blank is not valid UTF-8, so a save that passed the text through UTF-8
    // would change these bytes. The blank line in the middle must survive too.
    QTest::newRow("8-bit bytes and CR LF as they are") << QByteArray("\xE9\x80 x\r\n\r\ny");
    QTest::newRow("an expression that does not compile") << QByteArray("(unclosed\r\n");
  }

  void closingWritesTheMemo() {
    QFETCH(QByteArray, memo);
    TFixture fixture;
    {
      auto form = fixture.MakeForm();
      // The first row leaves the memo alone, which shows that closing writes the file even when
      // nobody has edited the expression.
      if (memo != B(DefaultExpression)) form->ExpMemo->SetText(memo.toStdString());
    }
    QVERIFY(fixture.Errors.empty());
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), memo);

    // The next run starts with it.
    auto form = fixture.MakeForm();
    QCOMPARE(B(form->ExpMemo->Text()), memo);
  }

  // Carries an emptied memo over two runs: the first writes a file of 0 bytes, the second loads it
  // and fails on the empty expression.
  void emptiedMemoStartsRedNextTime() {
    TFixture fixture;
    {
      auto form = fixture.MakeForm();
      form->ExpMemo->Clear();
    }
    // QFileInfo gives size 0 for a missing file as well. The red label below tells the two apart,
    // since without a file the default expression would return and leave the label untouched.
    QCOMPARE(QFileInfo(fixture.ExpressionFile()).size(), 0);
    auto form = fixture.MakeForm();
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
  }

  // Nothing is typed here. "Save" writes the memo's text, whose breaks were converted on loading,
  // so the 3 bytes of the file become 4.
  void lfOnlyFileIsSavedWithCrLf() {
    TFixture fixture;
    QVERIFY(WriteBytes(fixture.ExpressionFile(), "a\nb"));
    auto form = fixture.MakeForm();
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("a\r\nb"));
  }

  void saveButtonWritesTheExpressionFile() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("first\r\n");
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("first\r\n"));
    // Shorter than the first text, 6 bytes against 7, so a save that overwrote the file without
    // shortening it would leave a stray byte at the end.
    form->ExpMemo->SetText("second");
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("second"));
    QVERIFY(fixture.Errors.empty());
    // Only the file itself is in the folder: no temporary file is left behind.
    QCOMPARE(QDir(fixture.Folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"lastexp.txt"});
  }

  // Saving through the user's own link has to change the file it leads to: the link remains a
  // link, and the target takes the new text and keeps its mode.
  void savingKeepsPermissionsAndLinks() {
    TFixture fixture;
    QVERIFY(WriteBytes(fixture.PathOf("real.txt"), "old"));
    QVERIFY(::chmod(QFile::encodeName(fixture.PathOf("real.txt")).constData(), 0640) == 0);
    QVERIFY(QFile::link(fixture.PathOf("real.txt"), fixture.ExpressionFile()));
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("new");
    // Called directly instead of clicked: a failure would then surface here as an exception, not
    // as an entry in the fixture's list of error boxes.
    form->SaveBtnClick(form->SaveBtn);
    QVERIFY(QFileInfo(fixture.ExpressionFile()).isSymLink());
    QCOMPARE(B(ReadBytes(fixture.PathOf("real.txt"))), QByteArray("new"));
    // Qt keeps four groups of flags, one hexadecimal digit each: owner, current user, group and
    // others. Mode 0640 reads as 0x6640, because the current user is the owner and has the same
    // rights twice. Others have none.
    QCOMPARE(QFileInfo(fixture.PathOf("real.txt")).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser | QFileDevice::ReadGroup);
  }

  // A link at lastexp.txt that the window must not follow: another user's link (the superuser
  // plays that user, uid 65532) is refused at start and at "Save"; the user's own link to
  // nothing creates nothing. The file a link leads to stays as it was.
  void linkThatIsNotFollowed_data() {
    // The first reason ends in a parenthesis and the second in its own dot. The error box adds a
    // dot after neither, so the expected texts are built without one, unlike those of
    // CannotCreate.
    QTest::addColumn<bool>("anotherUsers");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another user's link to the user's file")
        << true << true << "It is a symbolic link that another user owns (uid 65532)";
    QTest::newRow("the user's own link to nothing")
        << false << false << "It is a symbolic link to nothing.";
  }

  void linkThatIsNotFollowed() {
    QFETCH(bool, anotherUsers);
    QFETCH(bool, targetExists);
    QFETCH(QString, reason);
    if (anotherUsers && ::geteuid() != 0) QSKIP("needs the superuser to play another user");
    TFixture fixture;
    const QString target = fixture.PathOf(QStringLiteral("target.txt"));
    if (targetExists) QVERIFY(WriteBytes(target, "the user's file"));
    const QByteArray link = QFile::encodeName(fixture.ExpressionFile());
    QVERIFY(::symlink(QFile::encodeName(target).constData(), link.constData()) == 0);
    // lchown changes the owner of the link itself; chown would follow it and give away the target.
    if (anotherUsers) QVERIFY(::lchown(link.constData(), 65532, 65532) == 0);
    const QString path = fixture.ExpressionFile();
    {
      auto form = fixture.MakeForm();
      QStringList expected;
      // A link to nothing counts as no file at the start, so only the other user's link is
      // reported here.
      if (targetExists) expected << QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason);
      QCOMPARE(ErrorTexts(fixture), expected);
      QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
      QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
      expected << QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
      QCOMPARE(ErrorTexts(fixture), expected);
      // Shut-down saves again only when the start loaded nothing that it failed to load.
      if (!targetExists) expected << expected.back();
      // Destroyed by hand so that the errors of shut-down can be compared. Both rows end with two:
      // opening and "Save" for the other user's link, "Save" and shut-down for the link to
      // nothing.
      form.reset();
      QCOMPARE(ErrorTexts(fixture), expected);
    }
    QVERIFY(QFileInfo(path).isSymLink());
    if (targetExists)
      QCOMPARE(B(ReadBytes(target)), QByteArray("the user's file"));
    else
      QVERIFY(!QFileInfo::exists(target));
  }

  // The load succeeds here, unlike with a socket or a FIFO, so shut-down tries to save as well and
  // the same refusal is reported a second time.
  void readOnlyFileLoadsButIsNotSaved() {
    TFixture fixture;
    QVERIFY(WriteBytes(fixture.ExpressionFile(), "kept"));
    QVERIFY(::chmod(QFile::encodeName(fixture.ExpressionFile()).constData(), 0444) == 0);
    {
      auto form = fixture.MakeForm();
      QCOMPARE(B(form->ExpMemo->Text()), QByteArray("kept"));
      form->ExpMemo->SetText("changed");
      QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
      QCOMPARE(fixture.Errors.size(), std::size_t{1});
      QCOMPARE(fixture.Errors[0].Caption, QStringLiteral("Kelmo RegEx Tester"));
      QCOMPARE(fixture.Errors[0].Text,
               CannotCreate(fixture.ExpressionFile(), std::strerror(EACCES)));
      QCOMPARE(B(form->ExpMemo->Text()), QByteArray("changed"));  // the memo is unchanged
    }
    QCOMPARE(fixture.Errors.size(), std::size_t{2});  // and again at the end
    QCOMPARE(fixture.Errors[1].Text, CannotCreate(fixture.ExpressionFile(), std::strerror(EACCES)));
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("kept"));
  }

  // A save that breaks off midway must not cost the user the previous expression, and must leave
  // no partial file in the folder.
  void failedWriteLeavesTheOldFileIntact() {
    TFixture fixture;
    QVERIFY(WriteBytes(fixture.ExpressionFile(), "old expression"));
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText(std::string(4096, 'n'));
    {
      // The text has 4096 bytes, so the write cannot finish within 1024. The limit lasts for this
      // block only. The checks below run while the form still lives, because its closing saves the
      // long text without a limit.
      TFileSizeLimit limit(1024);
      QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    }
    QCOMPARE(fixture.Errors.size(), std::size_t{1});
    QCOMPARE(fixture.Errors[0].Text, QStringLiteral("Stream write error."));
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("old expression"));
    QCOMPARE(QDir(fixture.Folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"lastexp.txt"});
  }

  // The handler itself throws; it is the click on the button that turns a failure into an error
  // box. Hence the message is caught here and the fixture's list stays empty.
  void handlersCalledDirectlyRaise() {
    TFixture fixture;
    QVERIFY(QDir(fixture.Folder.path()).mkdir(QStringLiteral("lastexp.txt")));
    auto form = fixture.MakeForm();
    try {
      form->SaveBtnClick(form->SaveBtn);
      // Reached only if the handler returned normally. QFAIL records the failure and leaves the
      // test.
      QFAIL("no failure raised");
    } catch (const Platform::Exception& failure) {
      QCOMPARE(QString::fromUtf8(failure.what()),
               QStringLiteral("Cannot create file \"%1\". %2")
                   .arg(fixture.ExpressionFile(), QString::fromLatin1(std::strerror(EISDIR))));
    }
    QVERIFY(fixture.Errors.empty());
    // Clears the path before the form is destroyed, since its save at the end would otherwise fail
    // on the directory.
    QVERIFY(QDir(fixture.Folder.path()).rmdir(QStringLiteral("lastexp.txt")));
  }

  void saveDialogSettings() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    int runs = 0;
    // The function given to SetDialog runs in place of the user: it receives the prepared dialog
    // and returns the chosen path, where an empty string means cancelled.
    fixture.SetDialog([&](QFileDialog& Dialog) {
      ++runs;
      // On failure the test macros execute a bare return, which a lambda returning QString does
      // not allow, so the checks sit in an inner one that returns nothing.
      [&] {
        QCOMPARE(&Dialog, form->SaveDialog);
        QCOMPARE(Dialog.acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(Dialog.fileMode(), QFileDialog::AnyFile);
        QCOMPARE(Dialog.defaultSuffix(), QStringLiteral("txt"));
        QVERIFY(Dialog.testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(Dialog.isSizeGripEnabled());
        QVERIFY(Dialog.nameFilters().size() <= 1);  // nothing but Qt's "all files"
      }();
      return QString();  // cancelled
    });
    QTest::mouseClick(form->TntButton1, Qt::LeftButton);
    // Shows that the dialog was really asked for; otherwise none of the checks inside it would
    // have run and the test would pass without them.
    QCOMPARE(runs, 1);
    QVERIFY(fixture.Errors.empty());
    // A cancelled dialog writes nothing, and lastexp.txt is not there yet because the form is
    // still open.
    QCOMPARE(QDir(fixture.Folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  }

  void saveAsWritesTheChosenFile_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("name with extension") << "chosen.txt"
                                         << "chosen.txt";
    QTest::newRow("name without extension gets .txt") << "chosen"
                                                      << "chosen.txt";
    QTest::newRow("other extension kept") << "chosen.re"
                                          << "chosen.re";
    // The memo's text is 8-bit, but the file's name stays Unicode and is not forced into the code
    // page.
    QTest::newRow("name outside the code page kept as it is")
        << QString::fromUtf8("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.txt")
        << QString::fromUtf8("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.txt");
  }

  void saveAsWritesTheChosenFile() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("\xE9xpr\r\n");
    fixture.SetDialog([&](QFileDialog& Dialog) {
      // The dialog's own completion of the typed name.
      Dialog.setDirectory(fixture.Folder.path());
      // The name goes through the dialog and back so that its default suffix applies. Returning
      // the typed name directly would leave "chosen" without the .txt that its row expects.
      Dialog.selectFile(typed);
      return Dialog.selectedFiles().value(0);
    });
    QTest::mouseClick(form->TntButton1, Qt::LeftButton);
    QVERIFY(fixture.Errors.empty());
    QCOMPARE(B(ReadBytes(fixture.PathOf(written))), QByteArray("\xE9xpr\r\n"));
    QVERIFY(!QFile::exists(fixture.ExpressionFile()));  // "Save as" does not touch lastexp.txt
  }

  // Each run of the dialog overwrites what was offered, so after two clicks the list holds what
  // the second dialog proposed: the file chosen in the first.
  void saveAsOpensWithTheLastChosenName() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    QStringList offered;
    fixture.SetDialog([&](QFileDialog& Dialog) {
      offered = Dialog.selectedFiles();
      return fixture.PathOf("one.txt");
    });
    QTest::mouseClick(form->TntButton1, Qt::LeftButton);
    QTest::mouseClick(form->TntButton1, Qt::LeftButton);
    QVERIFY(offered.contains(fixture.PathOf("one.txt")));
    // "Save" keeps writing lastexp.txt.
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    QVERIFY(QFile::exists(fixture.ExpressionFile()));
  }

  void saveAsReplacesWithoutAsking() {
    TFixture fixture;
    // 25 bytes are replaced by 3, so any remainder of the old content would show in the
    // comparison.
    QVERIFY(WriteBytes(fixture.PathOf("old.txt"), "a much longer old content"));
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("new");
    fixture.SetDialog([&](QFileDialog&) { return fixture.PathOf("old.txt"); });
    QTest::mouseClick(form->TntButton1, Qt::LeftButton);
    QVERIFY(fixture.Errors.empty());
    QCOMPARE(B(ReadBytes(fixture.PathOf("old.txt"))), QByteArray("new"));
  }

  void saveAsFailures_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");
    // /dev/full can be opened, but writing to it fails for lack of space, so the message is about
    // the write. The missing folder in the next row fails earlier, when the file is created, and
    // names the path.
    QTest::newRow("a device that is full") << "/dev/full"
                                           << "Stream write error.";
    QTest::newRow("a folder that does not exist")
        << "/nonexistent-kelmo-folder/x.txt"
        << CannotCreate(QStringLiteral("/nonexistent-kelmo-folder/x.txt"), std::strerror(ENOENT));
  }

  void saveAsFailures() {
    QFETCH(QString, target);
    QFETCH(QString, error);
    TFixture fixture;
    auto form = fixture.MakeForm();
    fixture.SetDialog([&](QFileDialog&) { return target; });
    QTest::mouseClick(form->TntButton1, Qt::LeftButton);
    QCOMPARE(fixture.Errors.size(), std::size_t{1});
    QCOMPARE(fixture.Errors[0].Caption, QStringLiteral("Kelmo RegEx Tester"));
    QCOMPARE(fixture.Errors[0].Text, error);
    QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
  }

  void copyPutsTheWholeTextOnTheClipboard_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("memo");
    QTest::addColumn<QString>("copied");
    // The memo's line breaks reach the clipboard as CR LF, including the one at the very end.
    QTest::newRow("default expression with its CR LF")
        << 1252 << B(DefaultExpression) << QString("[a-zA-Z\\d]+\\b\r\n");
    QTest::newRow("untrimmed, two lines")
        << 1252 << QByteArray("  a\r\nb  ") << QString("  a\r\nb  ");
    // In code page 1251 the bytes D2 E5 F1 F2 are four Cyrillic letters, expected here as their
    // UTF-8 form. Copying the bytes as Latin-1 would give other characters.
    QTest::newRow("1251 text as Unicode") << 1251 << QByteArray("\xD2\xE5\xF1\xF2")
                                          << QString::fromUtf8("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82");
    QTest::newRow("empty memo") << 1252 << QByteArray() << QString();
  }

  void copyPutsTheWholeTextOnTheClipboard() {
    QFETCH(int, codePage);
    QFETCH(QByteArray, memo);
    QFETCH(QString, copied);
    TFixture fixture(codePage);
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText(memo.toStdString());
    const QColor colour = LabelColour(*form);
    // Selects the last character only, leaving the caret away from the start. A copy of just the
    // selection would give one character, and the caret at 0 afterwards shows that the click moved
    // it.
    QTextCursor cursor = form->ExpMemo->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    form->ExpMemo->setTextCursor(cursor);
    // Puts a known text there first, so the empty memo's row shows that copying empties the
    // clipboard instead of leaving it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

    QTest::mouseClick(form->TntButton2, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QCOMPARE(form->ExpMemo->textCursor().position(), 0);
    QVERIFY(!form->ExpMemo->textCursor().hasSelection());
    QCOMPARE(B(form->ExpMemo->Text()), memo);
    QCOMPARE(LabelColour(*form), colour);  // nothing evaluated
    QVERIFY(fixture.Errors.empty());
  }

  // The rows mark out the rule: a dot is added when the last byte sorts after '.' (0x2E). So '/'
  // (0x2F) and '5' (0x35) get one, while '-' (0x2D), ')' (0x29), the quotation mark (0x22), the
  // blank (0x20) and the dot itself do not.
  void errorBoxText_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("letter gets a dot")
        << QByteArray("Stream write error") << QByteArray("Stream write error.");
    QTest::newRow("digit gets a dot") << QByteArray("code 5") << QByteArray("code 5.");
    QTest::newRow("slash sorts after the dot") << QByteArray("a/") << QByteArray("a/.");
    // The last byte, A9, has to be compared as unsigned. As a signed char it would be negative,
    // sort before the dot and get none.
    QTest::newRow("byte above 0x7F gets a dot")
        << QByteArray("\xC3\xA9") << QByteArray("\xC3\xA9.");
    QTest::newRow("dot stays") << QByteArray("done.") << QByteArray("done.");
    QTest::newRow("blank stays") << QByteArray("x ") << QByteArray("x ");
    QTest::newRow("quotation mark stays") << QByteArray("\"x\"") << QByteArray("\"x\"");
    QTest::newRow("closing parenthesis stays") << QByteArray("(x)") << QByteArray("(x)");
    QTest::newRow("hyphen stays") << QByteArray("x-") << QByteArray("x-");
    // There is no last byte to look at, and the text must not become a lone dot.
    QTest::newRow("empty stays empty") << QByteArray() << QByteArray();
  }

  void errorBoxText() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, shown);
    QCOMPARE(B(TForm1::ErrorBoxText(message.toStdString())), shown);
  }
};

KELMO_WINDOW_TEST_MAIN(ExpressionFileTest)
#include "ExpressionFileTest.moc"
