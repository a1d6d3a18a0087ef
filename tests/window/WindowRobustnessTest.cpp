// What keeps the user's expression and what a user of the keyboard or of a screen reader meets:
// closing on signals, a file that failed to load left alone at shut-down, line breaks in the
// memos, Enter on buttons, the template up to its first NUL, and the accessible names and
// outcome.

#include <QAccessible>
#include <QClipboard>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTextCursor>
#include <csignal>

#include "WindowTestSupport.h"
#include "app/CloseSignals.h"

using namespace WindowTest;

namespace {

// Pastes Text into Memo at its caret as a user's paste arrives.
void Paste(TAnsiMemo* Memo, const QString& Text) {
  // Going through the clipboard makes the memo take the text by its own paste handling, which is
  // where foreign line breaks arrive. What the clipboard held before is lost.
  QGuiApplication::clipboard()->setText(Text);
  Memo->paste();
}

// Any name other than "ExpMemo" gives the result memo; the rows of lineBreaksBecomeCrLf_data() use
// just these two names.
TAnsiMemo* MemoNamed(TForm1& Form, const QString& Name) {
  return Name == "ExpMemo" ? Form.ExpMemo : Form.ResMemo;
}

}  // namespace

// Drives the form through signals, key presses, the clipboard and the accessibility interface, and
// then looks at the expression file, the memos' text or the label. Each test has its own fixture,
// whose Errors list collects what the form reported. Evaluation runs apart from the caller, so
// tests that read an outcome first change the input and then call WaitIdle(); reading earlier
// could show the state before the change.
class WindowRobustnessTest : public QObject {
  Q_OBJECT

 private slots:
  void closingSignalSavesTheExpression_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
  }

  void closingSignalSavesTheExpression() {
    QFETCH(int, signal);
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->show();
    form->ExpMemo->SetText("typed before the signal");
    bool closed = false;
    // closed is set last, so once the wait below sees it, the form has been closed and destroyed
    // and the file can be read. The object must exist before the signal is raised.
    TCloseSignals closeSignals([&] {
      form->close();
      form.reset();  // as the program does once the window is closed
      closed = true;
    });
    ::raise(signal);  // the default action would end the test process
    // The macro keeps the event loop running while it waits, so the callback can arrive through
    // it. Ten seconds is only the upper limit.
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("typed before the signal"));
    QVERIFY(fixture.Errors.empty());
  }

  // A file that failed to load is left alone at shut-down; "Save" still writes it, and from then
  // on shut-down saves as usual.
  void fileThatFailedToLoad_data() {
    QTest::addColumn<bool>("saveExplicitly");
    QTest::newRow("closed: the file stays") << false;
    QTest::newRow("Save writes it") << true;
  }

  void fileThatFailedToLoad() {
    QFETCH(bool, saveExplicitly);
    TFixture fixture;
    // (8 << 20) + 1 is 8388609 bytes, one more than the limit, so loading fails on size alone.
    const std::string tooLarge((8u << 20) + 1, 'p');  // more than the memo holds
    QVERIFY(WriteBytes(fixture.ExpressionFile(), tooLarge));
    {
      // The form lives only in this inner block. Its destruction at the closing brace is the
      // shut-down that the checks after the block are about.
      auto form = fixture.MakeForm();
      QCOMPARE(fixture.Errors.size(), std::size_t{1});
      // After the failed load the memo holds the default expression, which must not replace the
      // user's file.
      QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
      form->ExpMemo->SetText("mine");
      if (saveExplicitly) {
        QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
        QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("mine"));
        // This text differs from the one that "Save" wrote, so the file shows afterwards whether
        // shut-down saved once more.
        form->ExpMemo->SetText("mine, later");
      }
    }
    // Still the one error from loading: neither "Save" nor shut-down has added another.
    QCOMPARE(fixture.Errors.size(), std::size_t{1});
    // Without "Save" the size is enough to tell the files apart: an overwritten file would hold
    // the 4 bytes of "mine" instead of 8388609.
    if (saveExplicitly)
      QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("mine, later"));
    else
      QCOMPARE(QFileInfo(fixture.ExpressionFile()).size(), qint64(tooLarge.size()));
  }

  // Every line break a memo can be given becomes CR LF, in both memos.
  void lineBreaksBecomeCrLf_data() {
    QTest::addColumn<QString>("memo");
    QTest::addColumn<int>("key");  // 0: paste instead
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("pasted");
    // Ten kinds of line break for each of the two memos make 20 rows.
    for (const char* memo : {"ExpMemo", "ResMemo"}) {
      // The memo's name goes into the row's name to keep the rows of both memos apart, as in
      // "ExpMemo, Enter". The return type is written out because a deduced one would drop the
      // reference, and QTestData cannot be copied.
      const auto row = [memo](const char* what) -> QTestData& {
        return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(memo, what)));
      };
      row("Enter") << memo << int(Qt::Key_Return) << int(Qt::NoModifier) << QString();
      row("Shift+Enter") << memo << int(Qt::Key_Return) << int(Qt::ShiftModifier) << QString();
      row("keypad Enter") << memo << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QString();
      row("Shift+keypad Enter") << memo << int(Qt::Key_Enter)
                                << int(Qt::ShiftModifier | Qt::KeypadModifier) << QString();
      row("pasted LF") << memo << 0 << 0 << QStringLiteral("\n");
      row("pasted CR") << memo << 0 << 0 << QStringLiteral("\r");
      // The pair must count as one break; taken as two, it would leave an empty line between "a"
      // and "b".
      row("pasted CR LF") << memo << 0 << 0 << QStringLiteral("\r\n");
      row("pasted line separator") << memo << 0 << 0 << QString(QChar(QChar::LineSeparator));
      row("pasted paragraph separator")
          << memo << 0 << 0 << QString(QChar(QChar::ParagraphSeparator));
      row("pasted next-line character") << memo << 0 << 0 << QString(QChar(0x85));
    }
  }

  void lineBreaksBecomeCrLf() {
    QFETCH(QString, memo);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, pasted);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TAnsiMemo* target = MemoNamed(*form, memo);
    target->SetText("");
    QTest::keyClicks(target, "a");
    if (key != 0)
      QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    else
      Paste(target, pasted);
    QTest::keyClicks(target, "b");
    // Text() gives the break as CR LF, while toPlainText() gives the same break as one LF.
    QCOMPARE(B(target->Text()), QByteArray("a\r\nb"));
    QCOMPARE(target->toPlainText(), QStringLiteral("a\nb"));
    if (memo == "ExpMemo") {
      // The expression now consists of a, CR LF and b, and the test string is the same four bytes.
      // With a lone LF in the expression it would not match and the label would not turn green.
      form->SourceEdit->SetText("a\r\nb");
      QVERIFY(WaitIdle(*form));
      QCOMPARE(LabelColour(*form), Green);  // the engine sees the CR LF
    }
  }

  void enterOnAFocusedButtonClicksIt_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    // Qt has separate key codes for Enter and keypad Enter, so each needs its own row: four
    // buttons with three keys make 12 rows.
    for (const char* button : {"ModeBtn", "TntButton2", "SaveBtn", "TntButton1"}) {
      QTest::newRow(qPrintable(QStringLiteral("%1, Enter").arg(button)))
          << button << int(Qt::Key_Return);
      QTest::newRow(qPrintable(QStringLiteral("%1, keypad Enter").arg(button)))
          << button << int(Qt::Key_Enter);
      QTest::newRow(qPrintable(QStringLiteral("%1, Space").arg(button)))
          << button << int(Qt::Key_Space);
    }
  }

  void enterOnAFocusedButtonClicksIt() {
    QFETCH(QString, button);
    QFETCH(int, key);
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->show();
    // The focus and the key press need a window that is really on screen, so the test waits for it
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* target = form->findChild<QPushButton*>(button);
    QVERIFY(target != nullptr);
    // The spy must be connected before the key is sent, or it would miss the click.
    QSignalSpy clicks(target, &QPushButton::clicked);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    if (key == Qt::Key_Space) QTest::keyRelease(target, Qt::Key_Space);
    QTRY_COMPARE(clicks.count(), 1);
    QVERIFY(fixture.Errors.empty());
  }

  // The template holds text up to its first NUL, whether set or pasted.
  void templateEndsAtItsFirstNul() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->SourceEdit->SetText("a1b");
    form->ExpMemo->SetText("\\d");
    // The form starts in find mode, so one click switches it to replacing, where the template
    // counts.
    form->ModeBtnClick(form->ModeBtn);
    form->ReplaceEdit->setText(QStringLiteral("<$0>") + QChar(0) + QStringLiteral("after"));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    // "\d" finds the 1 in "a1b" and the template "<$0>" puts the match between angle brackets. If
    // the text after the NUL were kept, "after" would follow the closing bracket.
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("a<1>b"));

    form->ReplaceEdit->clear();
    // insert() puts text in at the caret as typing or pasting does, unlike setText() above, so the
    // cut must work on both ways in. The 1 then becomes "[", which gives "a[b".
    form->ReplaceEdit->insert(QStringLiteral("[") + QChar(0) + QStringLiteral("]"));
    QCOMPARE(form->ReplaceEdit->text(), QStringLiteral("["));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("a[b"));
  }

  void fieldsCarryTheirCaptionsForScreenReaders_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("test string") << "SourceEdit"
                                 << "TntLabel2"
                                 << "Test string";
    QTest::newRow("expression") << "ExpMemo"
                                << "ExpLbl"
                                << "RegEx";
    QTest::newRow("result") << "ResMemo"
                            << "TntLabel3"
                            << "Result";
    QTest::newRow("template") << "ReplaceEdit"
                              << "TntLabel1"
                              << "Replace with";
  }

  void fieldsCarryTheirCaptionsForScreenReaders() {
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(QString, name);
    TFixture fixture;
    auto form = fixture.MakeForm();
    auto* widget = form->findChild<QWidget*>(field);
    auto* label = form->findChild<QLabel*>(caption);
    QVERIFY(widget != nullptr && label != nullptr);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(access != nullptr);
    // The name comes without the colon that the caption shows: "Test string:" is read as "Test
    // string".
    QCOMPARE(access->text(QAccessible::Name), name);
    bool labelled = false;
    // A field can have several relations, so one that leads to the caption is enough. Qt keeps one
    // interface for each object, which is why the pointers can be compared.
    for (const auto& relation : access->relations(QAccessible::Label))
      labelled = labelled || relation.first == QAccessible::queryAccessibleInterface(label);
    QVERIFY2(labelled, "the caption is not tied to its field");
  }

  void outcomeIsDescribedInWords_data() {
    QTest::addColumn<bool>("findMode");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("description");
    QTest::newRow("find, matched") << true << QByteArray("\\d+") << "matched";
    QTest::newRow("find, no match") << true << QByteArray("xyz") << "no match";
    // A failure is described by its reason.
    QTest::newRow("find, failed") << true << QByteArray("(")
                                  << "TDuzeZavId.Compile() - Error in regex at offset 1: missing )";
    QTest::newRow("replace, matched") << false << QByteArray("\\d+") << "matched";
    QTest::newRow("replace, no match") << false << QByteArray("xyz") << "no match";
    QTest::newRow("replace, failed")
        << false << QByteArray("")
        << "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first";
  }

  void outcomeIsDescribedInWords() {
    QFETCH(bool, findMode);
    QFETCH(QByteArray, expression);
    QFETCH(QString, description);
    TFixture fixture;
    auto form = fixture.MakeForm();
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(form->ExpLbl);
    QVERIFY(access != nullptr);
    QCOMPARE(access->text(QAccessible::Description), QString());  // nothing evaluated yet
    // The mode is set before the expression, since the evaluation that follows the new text must
    // already run in it.
    form->FindMode = findMode;
    form->ExpMemo->SetText(expression.toStdString());
    QVERIFY(WaitIdle(*form));
    QCOMPARE(access->text(QAccessible::Description), description);
    QCOMPARE(access->text(QAccessible::Name), QStringLiteral("RegEx:"));  // the caption stays
  }
};

KELMO_WINDOW_TEST_MAIN(WindowRobustnessTest)
#include "WindowRobustnessTest.moc"
