// The window's file commands meeting faults that stop the superuser too: a directory where
// lastexp.txt should be, a program folder and a state folder that are regular files, a link to
// /dev/full (refused: the expression file is only ever a regular file), /dev/full as a full disk
// for "Save as", a file size limit; and unusual expression files: 100 MB, zero bytes, byte-order
// marks. Each gives its message in the error box, and no failed save harms the lastexp.txt that
// was there before.

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "WindowTestSupport.h"

using namespace WindowTest;

namespace {

QString CannotOpen(const QString& Path, int Error) {
  return QStringLiteral("Cannot open file \"%1\". %2.")
      .arg(Path, QString::fromLatin1(std::strerror(Error)));
}

QString CannotCreate(const QString& Path, int Error) {
  return QStringLiteral("Cannot create file \"%1\". %2.")
      .arg(Path, QString::fromLatin1(std::strerror(Error)));
}

const QString CapacityError = QStringLiteral("Text exceeds memo capacity.");
const QString WriteError = QStringLiteral("Stream write error.");

QStringList Texts(const std::vector<TErrorBox>& Errors) {
  QStringList texts;
  for (const TErrorBox& e : Errors) texts << e.Text;
  return texts;
}

bool AllCaptionsAreTheTitle(const std::vector<TErrorBox>& Errors) {
  for (const TErrorBox& e : Errors)
    if (e.Caption != QString::fromLatin1(ApplicationTitle)) return false;
  return true;
}

}  // namespace

class FileFaultsTest : public QObject {
  Q_OBJECT

 private slots:
  // An obstacle at the expression file's path: what loading at start, a click on "Save" and the
  // save at shut-down report, and what is left at the path afterwards.
  void obstacleAtTheExpressionFile_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("a directory where lastexp.txt should be") << "directory";
    QTest::newRow("program folder and state folder that are regular files") << "file";
    QTest::newRow("lastexp.txt linked to /dev/full") << "full";
  }

  void obstacleAtTheExpressionFile() {
    QFETCH(QString, obstacle);
    TFixture fixture;
    QString path = fixture.ExpressionFile();
    QString startError, saveError;
    if (obstacle == "directory") {
      QVERIFY(QDir(fixture.Folder.path()).mkdir(QStringLiteral("lastexp.txt")));
      QVERIFY(WriteBytes(path + QStringLiteral("/inside.txt"), "inside"));
      saveError = CannotCreate(path, EISDIR);
    } else if (obstacle == "file") {
      // No folder to write beside the program, so the expression goes to the state folder,
      // whose own folder cannot be made there.
      const QString plain = fixture.PathOf(QStringLiteral("plain"));
      QVERIFY(WriteBytes(plain, "plain bytes"));
      TForm1::ProgramFolder = [plain] { return plain; };
      qputenv("XDG_STATE_HOME", QFile::encodeName(plain));
      path = plain + QStringLiteral("/kelmo-regex-tester/lastexp.txt");
      saveError = CannotCreate(path, ENOTDIR);
    } else {
      QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
      startError = CannotOpen(path, ENXIO);  // a device is not read, nor written
      saveError = QStringLiteral("Cannot create file \"%1\". It is not a regular file.").arg(path);
    }
    if (obstacle != "file") QCOMPARE(TForm1::ExpressionFilePath(), path);

    QStringList expected;
    {
      auto form = fixture.MakeForm();
      if (!startError.isEmpty()) expected << startError;
      QCOMPARE(Texts(fixture.Errors), expected);
      QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));  // the window opens normally
      QCOMPARE(LabelColour(*form),
               form->palette().color(QPalette::WindowText));  // nothing evaluated

      form->ExpMemo->SetText("(\\d+)x");
      QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
      expected << saveError;
      QCOMPARE(Texts(fixture.Errors), expected);
      QCOMPARE(B(form->ExpMemo->Text()), QByteArray("(\\d+)x"));  // the memo is unchanged
    }
    // Shut-down reports the same and goes on; after a failed load it leaves the file alone.
    if (startError.isEmpty()) expected << saveError;
    QCOMPARE(Texts(fixture.Errors), expected);
    QVERIFY(AllCaptionsAreTheTitle(fixture.Errors));

    if (obstacle == "directory") {
      QVERIFY(QFileInfo(path).isDir());
      QCOMPARE(B(ReadBytes(path + QStringLiteral("/inside.txt"))), QByteArray("inside"));
    } else if (obstacle == "file") {
      QCOMPARE(B(ReadBytes(fixture.PathOf(QStringLiteral("plain")))), QByteArray("plain bytes"));
    } else {
      QCOMPARE(QFileInfo(path).symLinkTarget(), QStringLiteral("/dev/full"));
    }
    // Nothing else was left in the folder, no half-written temporary file among it.
    QStringList left =
        QDir(fixture.Folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(left.size(), 1);
  }

  // "Save as" onto an obstacle: the error box, and lastexp.txt as it was.
  void saveAsOntoAnObstacle_data() {
    QTest::addColumn<QString>("target");  // relative names are in the fixture folder
    QTest::addColumn<QString>("error");   // %1 stands for the target's full path
    QTest::newRow("a path running through a regular file")
        << "old.txt/x.txt" << CannotCreate("%1", ENOTDIR);
    QTest::newRow("an existing directory") << "folder" << CannotCreate("%1", EISDIR);
    QTest::newRow("/dev/full") << "/dev/full" << WriteError;
    QTest::newRow("a link to /dev/full") << "full-link.txt" << WriteError;
  }

  void saveAsOntoAnObstacle() {
    QFETCH(QString, target);
    QFETCH(QString, error);
    TFixture fixture;
    QVERIFY(WriteBytes(fixture.ExpressionFile(), "kept\r\n"));
    QVERIFY(WriteBytes(fixture.PathOf(QStringLiteral("old.txt")), "old"));
    QVERIFY(QDir(fixture.Folder.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(
        QFile::link(QStringLiteral("/dev/full"), fixture.PathOf(QStringLiteral("full-link.txt"))));
    const QString full = target.startsWith('/') ? target : fixture.PathOf(target);

    auto form = fixture.MakeForm();
    QCOMPARE(B(form->ExpMemo->Text()), QByteArray("kept\r\n"));
    form->ExpMemo->SetText("new text");
    fixture.SetDialog([&](QFileDialog&) { return full; });
    QTest::mouseClick(form->TntButton1, Qt::LeftButton);
    QCOMPARE(Texts(fixture.Errors), QStringList{error.contains("%1") ? error.arg(full) : error});
    QVERIFY(AllCaptionsAreTheTitle(fixture.Errors));
    QCOMPARE(B(form->ExpMemo->Text()), QByteArray("new text"));
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("kept\r\n"));
    QCOMPARE(B(ReadBytes(fixture.PathOf(QStringLiteral("old.txt")))), QByteArray("old"));
    QVERIFY(QFileInfo(fixture.PathOf(QStringLiteral("folder"))).isDir());
    QVERIFY(QDir(fixture.PathOf(QStringLiteral("folder"))).isEmpty());
  }

  // A disk that fills up while saving, at a click and at shut-down: the old lastexp.txt survives
  // whole and no temporary file is left behind.
  void fullDiskKeepsTheOldFile_data() {
    QTest::addColumn<bool>("atShutDown");
    QTest::newRow("Save") << false;
    QTest::newRow("shut-down") << true;
  }

  void fullDiskKeepsTheOldFile() {
    QFETCH(bool, atShutDown);
    TFixture fixture;
    const std::string old = "old expression\r\n" + std::string(3000, 'o');
    QVERIFY(WriteBytes(fixture.ExpressionFile(), old));
    auto form = fixture.MakeForm();
    QCOMPARE(B(form->ExpMemo->Text()), B(old));
    form->ExpMemo->SetText(std::string(8192, 'n'));
    {
      TFileSizeLimit limit(4096);
      if (atShutDown)
        form.reset();
      else
        QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    }
    QCOMPARE(Texts(fixture.Errors), QStringList{WriteError});
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), B(old));
    QCOMPARE(QDir(fixture.Folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"lastexp.txt"});
    if (form)
      QCOMPARE(B(form->ExpMemo->Text()), B(std::string(8192, 'n')));  // the memo is unchanged
  }

  // A 100 MB lastexp.txt is refused at start with the capacity message; the window opens with
  // the default expression, evaluates nothing, and the save at shut-down writes that expression.
  void hundredMegabyteFile() {
    TFixture fixture;
    {
      QFile file(fixture.ExpressionFile());
      QVERIFY(file.open(QIODevice::WriteOnly));
      const QByteArray line = QByteArray(1023, 'x') + '\n';
      QByteArray block;
      for (int i = 0; i < 1024; ++i) block += line;  // 1 MiB
      for (int i = 0; i < 100; ++i) QCOMPARE(file.write(block), qint64(block.size()));
    }
    QCOMPARE(QFileInfo(fixture.ExpressionFile()).size(), qint64(100) << 20);
    {
      auto form = fixture.MakeForm();
      QCOMPARE(Texts(fixture.Errors), QStringList{CapacityError});
      QVERIFY(AllCaptionsAreTheTitle(fixture.Errors));
      QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
      QCOMPARE(LabelColour(*form), form->palette().color(QPalette::WindowText));
      QVERIFY(form->ResMemo->Text().empty());
    }
    // The file failed to load: shut-down does not replace it by the default.
    QCOMPARE(fixture.Errors.size(), std::size_t{1});
    QCOMPARE(QFileInfo(fixture.ExpressionFile()).size(), qint64(100) << 20);
  }

  // Zero bytes and byte-order marks: what the memo holds after loading, and what the save at
  // shut-down writes back (the memo's text exactly: nothing after a zero byte, the mark's bytes
  // kept as characters).
  void unusualBytesLoadAndSaveBack_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("memo");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("a zero byte first empties the memo")
        << QByteArray("\0abc", 4) << QByteArray() << Red;
    QTest::newRow("a zero byte after a line break")
        << QByteArray("a\nb\0c\nd", 7) << QByteArray("a\r\nb") << Blue;
    QTest::newRow("zero bytes only") << QByteArray(64, '\0') << QByteArray() << Red;
    QTest::newRow("a UTF-8 byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << QByteArray("\xEF\xBB\xBF") << Blue;
    QTest::newRow("a UTF-8 byte-order mark and LF lines")
        << QByteArray("\xEF\xBB\xBF\\w+\n") << QByteArray("\xEF\xBB\xBF\\w+\r\n") << Blue;
    QTest::newRow("a UTF-16 byte-order mark: its text ends at the first zero byte")
        << QByteArray("\xFF\xFE\\\0d\0+\0", 8) << QByteArray("\xFF\xFE\\") << Red;
  }

  void unusualBytesLoadAndSaveBack() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, memo);
    QFETCH(QColor, colour);
    TFixture fixture;
    QVERIFY(WriteBytes(fixture.ExpressionFile(),
                       std::string(content.constData(), static_cast<std::size_t>(content.size()))));
    {
      auto form = fixture.MakeForm();
      QCOMPARE(B(form->ExpMemo->Text()), memo);
      QVERIFY(WaitIdle(*form));
      QCOMPARE(LabelColour(*form), colour);
      QVERIFY(fixture.Errors.empty());
    }
    QVERIFY(fixture.Errors.empty());
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), memo);
  }
};

KELMO_WINDOW_TEST_MAIN(FileFaultsTest)

#include "FileFaultsTest.moc"
