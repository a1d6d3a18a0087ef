// What the window marks after an evaluation: every match in the test string (in characters of
// the code page, double-byte ones included), the report's groups, the replaced parts, the count
// of matches, the red label's reason, the place of a compile error, and a search that gave up
// tried again with larger limits. Marking changes no text, selection, undo step or change event.

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTextCharFormat>
#include <QToolTip>

#include "WindowTestSupport.h"

using namespace WindowTest;

namespace {

// "start-end" of each range, in order.
QString Ranges(const QList<QTextLayout::FormatRange>& Marks) {
  QStringList ranges;
  for (const QTextLayout::FormatRange& mark : Marks)
    ranges << QStringLiteral("%1-%2").arg(mark.start).arg(mark.start + mark.length);
  return ranges.join(QLatin1Char(' '));
}

QString Ranges(const QList<QTextEdit::ExtraSelection>& Selections) {
  QStringList ranges;
  for (const QTextEdit::ExtraSelection& selection : Selections)
    ranges << QStringLiteral("%1-%2")
                  .arg(selection.cursor.selectionStart())
                  .arg(selection.cursor.selectionEnd());
  return ranges.join(QLatin1Char(' '));
}

std::string Bytes(const QByteArray& Text) {
  return std::string(Text.constData(), static_cast<std::size_t>(Text.size()));
}

const QByteArray BacktrackingExpression("^(?:(\\w+\\.?)*!x|.*?(?P<title>Extended))");
// The search gives up on this with the engine's default limits and gets through with 10 times.
const QByteArray GivesUpAtFirst("The.Lord.Of.The.Rings.The.Two.Extended!");
// This needs more than 10 times.
const QByteArray GivesUpAlways("The.Lord.Of.The.Rings.The.Two.Towers.Extended!");

}  // namespace

class MatchMarksTest : public QObject {
  Q_OBJECT

 private slots:
  void testStringMarks_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QString>("ranges");  // matches, then the first match's groups
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("tip");

    QTest::newRow("every match") << 1252 << QByteArray("\\d+") << QByteArray("S01E02 1080p")
                                 << "1-3 4-6 7-11"
                                 << "3 matches"
                                 << "3 matches: 2-3, 5-6, 8-11";
    QTest::newRow("one match") << 1252 << QByteArray("E\\d") << QByteArray("S01E02 1080p") << "3-5"
                               << "1 match"
                               << "1 match: 4-5";
    QTest::newRow("no match") << 1252 << QByteArray("x") << QByteArray("abc") << ""
                              << "no match"
                              << "";
    QTest::newRow("groups of the first match after the matches")
        << 1252 << QByteArray("(?P<title>\\w+) (?P<year>\\d{4})")
        << QByteArray("Alien 1979, Heat 1995") << "0-10 12-21 0-5 6-10"
        << "2 matches"
        << "2 matches: 1-10, 13-21";
    QTest::newRow("a group the report does not show gets no tint")
        << 1252 << QByteArray("(?'title'\\w+) (\\d+)") << QByteArray("Heat 1995") << "0-9"
        << "1 match"
        << "1 match: 1-9";
    QTest::newRow("1251: one byte a character")
        << 1251 << QByteArray("\xD2[^ ]+") << QByteArray("Test - \xD2\xE5\xF1\xF2 2008") << "7-11"
        << "1 match"
        << "1 match: 8-11";
    QTest::newRow("932: two bytes a character")
        << 932 << QByteArray("\x82\xA0") << QByteArray("a\x82\xA0z\x82\xA0\x82\xA0")
        << "1-2 3-4 4-5"
        << "3 matches"
        << "3 matches: 2, 4, 5";
    QTest::newRow("932: a match of a trail byte takes its character")
        << 932 << QByteArray("\\x5C") << QByteArray("x\x95\x5Cy\\") << "1-2 3-4"
        << "2 matches"
        << "2 matches: 2, 4";
    QTest::newRow("932: after double-byte characters")
        << 932 << QByteArray("\\d+") << QByteArray("\x93\xFA\x96\x7B 2008") << "3-7"
        << "1 match"
        << "1 match: 4-7";
  }

  void testStringMarks() {
    QFETCH(int, codePage);
    QFETCH(QByteArray, expression);
    QFETCH(QByteArray, subject);
    QFETCH(QString, ranges);
    QFETCH(QString, count);
    QFETCH(QString, tip);
    TFixture fixture(codePage);
    auto form = fixture.MakeForm();
    form->SourceEdit->SetText(Bytes(subject));
    form->ExpMemo->SetText(Bytes(expression));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(Ranges(form->SourceEdit->Marks()), ranges);
    QCOMPARE(form->MatchCountLbl->text(), count);
    QCOMPARE(form->SourceEdit->toolTip(), tip);

    // The marks are the same in Replace mode, and go with the next change of the test string.
    form->ModeBtnClick(form->ModeBtn);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(form->MatchCountLbl->text(), count);
    if (!ranges.isEmpty()) {
      form->SourceEdit->SetText("zzz");
      QTRY_VERIFY(form->SourceEdit->Marks().isEmpty());
      QVERIFY(WaitIdle(*form));
      QCOMPARE(form->MatchCountLbl->text(), QStringLiteral("no match"));
    }
  }

  void shadesAndTints() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->SourceEdit->SetText("1999 2008 x");
    form->ExpMemo->SetText("(?P<year>\\d+)");
    QVERIFY(WaitIdle(*form));
    const QList<QTextLayout::FormatRange> marks = form->SourceEdit->Marks();
    QCOMPARE(marks.size(), 3);
    // Matches side by side take turns; the group has the tint of its report row.
    QVERIFY(marks[0].format.background() != marks[1].format.background());
    QVERIFY(marks[2].format.background() != marks[0].format.background());
    // The report line's caption has the same tint.
    const QList<QTextEdit::ExtraSelection> captions = form->ResMemo->extraSelections();
    QCOMPARE(Ranges(captions), QStringLiteral("0-4"));
    QCOMPARE(captions[0].format.background(), marks[2].format.background());
  }

  void resultMarks_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("ranges");

    QTest::newRow("replaced parts")
        << 1252 << QByteArray("\\d+") << QByteArray("S01E02 1080p") << "<$0>"
        << "1-5 6-10 11-17";
    QTest::newRow("deleted parts show nothing")
        << 1252 << QByteArray("\\d") << QByteArray("a1b2") << ""
        << "";
    QTest::newRow("a CR LF in the result is one position")
        << 1252 << QByteArray("\\d") << QByteArray("a1b2") << "\r\n<$0>"
        << "1-5 6-10";
    QTest::newRow("a lone LF too") << 1252 << QByteArray("\\d") << QByteArray("a1b2") << "\n<$0>"
                                   << "1-5 6-10";
    // The result's first row ends after its last blank: the row's end takes a place of the
    // document.
    QTest::newRow("a long line in rows")
        << 1252 << QByteArray("b") << QByteArray(4094, 'a') + " b " + QByteArray(100, 'a') << "<$0>"
        << "4096-4099";
    QTest::newRow("932: characters of two bytes in the template")
        << 932 << QByteArray("\\d") << QByteArray("a1b2") << QString::fromUtf8("\xE3\x81\x82$0")
        << "1-3 4-6";
  }

  void resultMarks() {
    QFETCH(int, codePage);
    QFETCH(QByteArray, expression);
    QFETCH(QByteArray, subject);
    QFETCH(QString, replacement);
    QFETCH(QString, ranges);
    TFixture fixture(codePage);
    auto form = fixture.MakeForm();
    form->ModeBtnClick(form->ModeBtn);
    form->SourceEdit->SetText(Bytes(subject));
    form->ReplaceEdit->setText(replacement);
    form->ExpMemo->SetText(Bytes(expression));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    QCOMPARE(Ranges(form->ResMemo->extraSelections()), ranges);
  }

  void failureReason_data() {
    QTest::addColumn<bool>("findMode");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("retry");

    QTest::newRow("empty expression")
        << true << QByteArray(" \r\n") << QByteArray("abc") << ""
        << "TDuzeZavId.Compile() - Please specify a regular expression in RegEx first" << false;
    QTest::newRow("compile error with its offset")
        << true << QByteArray("(\\d+)x(\\d+") << QByteArray("abc") << ""
        << "TDuzeZavId.Compile() - Error in regex at offset 10: missing )" << false;
    QTest::newRow("given up, find")
        << true << BacktrackingExpression << GivesUpAtFirst << ""
        << "the search took more steps than the engine allows (match limit)" << true;
    QTest::newRow("given up, replace")
        << false << BacktrackingExpression << GivesUpAtFirst << "x"
        << "the search took more steps than the engine allows (match limit)" << true;
    QString eightMiB;
    for (int i = 0; i < 128; ++i)
      eightMiB += QString(62, QLatin1Char('y')) + QStringLiteral("\r\n");
    QTest::newRow("result larger than the result memo")
        << false << QByteArray("a") << QByteArray(1024, 'a') << eightMiB + QLatin1Char('z')
        << "the result is larger than the result box holds" << false;
  }

  void failureReason() {
    QFETCH(bool, findMode);
    QFETCH(QByteArray, expression);
    QFETCH(QByteArray, subject);
    QFETCH(QString, replacement);
    QFETCH(QString, reason);
    QFETCH(bool, retry);
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->show();
    form->FindMode = findMode;
    form->ResMemo->SetText("earlier");
    form->SourceEdit->SetText(Bytes(subject));
    form->ReplaceEdit->setText(replacement);
    form->ExpMemo->SetText(Bytes(expression));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("earlier"));  // kept on failure
    QCOMPARE(form->ExpLbl->accessibleDescription(), reason);
    QVERIFY2(form->ExpLbl->toolTip().startsWith(reason), qPrintable(form->ExpLbl->toolTip()));
    QCOMPARE(form->RetryAction->isEnabled(), retry);
    QCOMPARE(form->ExpLbl->toolTip().contains(QStringLiteral("10 times")), retry);
    QVERIFY(form->MatchCountLbl->text().isEmpty());

    // Focusing the expression from the keyboard shows the reason, as hovering over the label does.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->SourceEdit->setFocus(Qt::OtherFocusReason);
    form->ExpMemo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), form->ExpLbl->toolTip());
    QToolTip::hideText();

    // A good outcome takes the reason away: what is left is where «zzz» stopped in the test
    // string, which it does not match.
    form->ExpMemo->SetText("zzz");
    QVERIFY(WaitIdle(*form));
    const Explain::Stop& stopped = form->Explanation().Stopped;
    QCOMPARE(form->ExpLbl->toolTip(),
             stopped.Found ? QString::fromStdString(stopped.Text) : QString());
    QVERIFY(!form->RetryAction->isEnabled());
  }

  void compileErrorMark_data() {
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("marked");  // the memo's characters under the wavy line

    QTest::newRow("missing parenthesis at the end: the last character")
        << QByteArray("(\\d+)x(\\d+") << "9-10";
    QTest::newRow("at the offset and the character after it") << QByteArray("a)b") << "1-3";
    QTest::newRow("trimmed blanks counted") << QByteArray("  *a") << "2-4";
    QTest::newRow("second line, before its line break") << QByteArray("x\r\n(\r\n") << "2-4";
  }

  void compileErrorMark() {
    QFETCH(QByteArray, expression);
    QFETCH(QString, marked);
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText(Bytes(expression));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    const QList<QTextEdit::ExtraSelection> marks = form->ExpMemo->extraSelections();
    QCOMPARE(Ranges(marks), marked);
    QCOMPARE(marks[0].format.underlineStyle(), QTextCharFormat::WaveUnderline);
    QCOMPARE(B(form->ExpMemo->Text()), expression);

    // The mark goes at the next evaluation.
    form->ExpMemo->SetText("a");
    QVERIFY(WaitIdle(*form));
    QVERIFY(form->ExpMemo->extraSelections().isEmpty());
  }

  void retryWithLargerLimits_data() {
    QTest::addColumn<bool>("findMode");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("find") << true << QByteArray("Title: Extended\r\n");
    QTest::newRow("replace") << false << QByteArray("[The.Lord.Of.The.Rings.The.Two.Extended]!");
  }

  void retryWithLargerLimits() {
    QFETCH(bool, findMode);
    QFETCH(QByteArray, result);
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->FindMode = findMode;
    form->ReplaceEdit->setText("[$&]");
    form->SourceEdit->SetText(Bytes(GivesUpAtFirst));
    form->ExpMemo->SetText(Bytes(BacktrackingExpression));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    QVERIFY(form->RetryAction->isEnabled());

    form->RetryAction->trigger();
    QVERIFY(form->Evaluating());  // in the background, like any search
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    QCOMPARE(B(form->ResMemo->Text()), result);
    QVERIFY(!form->RetryAction->isEnabled());

    // The next ordinary evaluation has the default limits again.
    form->Button1Click(nullptr);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    QCOMPARE(B(form->ResMemo->Text()), result);
  }

  void retryThatGivesUpAgainSaysSo() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->SourceEdit->SetText(Bytes(GivesUpAlways));
    form->ExpMemo->SetText(Bytes(BacktrackingExpression));
    QVERIFY(WaitIdle(*form));
    form->RetryAction->trigger();
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    QCOMPARE(form->ExpLbl->accessibleDescription(),
             QStringLiteral("the search took more steps than the engine allows (match limit) "
                            "(also with 10 times the limits)"));
  }

  // Marks are formats only: the text, the caret, the selection, the undo history and the change
  // events that the evaluation relies on stay as they were.
  void marksChangeNothingElse() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("x");
    form->ReplaceEdit->setText("<$0>");
    QTest::keyClicks(form->SourceEdit, "9");  // one undo step
    form->SourceEdit->setSelection(3, 4);
    const QString text = form->SourceEdit->text();
    const QString selected = form->SourceEdit->selectedText();
    const int caret = form->SourceEdit->cursorPosition();
    QSignalSpy changed(form->SourceEdit, &TAnsiEdit::Changed);
    QSignalSpy textChanged(form->SourceEdit, &QLineEdit::textChanged);
    QSignalSpy selection(form->SourceEdit, &QLineEdit::selectionChanged);
    QSignalSpy moved(form->SourceEdit, &QLineEdit::cursorPositionChanged);
    QSignalSpy memoChanged(form->ExpMemo, &TAnsiMemo::Changed);
    QSignalSpy resultChanged(form->ResMemo, &TAnsiMemo::Changed);

    form->ExpMemo->SetText("\\w+");
    QVERIFY(WaitIdle(*form));
    QVERIFY(!form->SourceEdit->Marks().isEmpty());
    form->ModeBtnClick(form->ModeBtn);
    QVERIFY(WaitIdle(*form));
    QVERIFY(!form->ResMemo->extraSelections().isEmpty());
    form->ExpMemo->SetText("(");
    QVERIFY(WaitIdle(*form));
    QVERIFY(!form->ExpMemo->extraSelections().isEmpty());

    QCOMPARE(form->SourceEdit->text(), text);
    QCOMPARE(form->SourceEdit->selectedText(), selected);
    QCOMPARE(form->SourceEdit->cursorPosition(), caret);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(textChanged.count(), 0);
    QCOMPARE(selection.count(), 0);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(memoChanged.count(), 2);    // the two expressions set
    QCOMPARE(resultChanged.count(), 1);  // the Replace result
    QCOMPARE(B(form->ExpMemo->Text()), QByteArray("("));

    // Undo still takes back the typed character, and only that.
    form->SourceEdit->deselect();
    form->SourceEdit->undo();
    QCOMPARE(form->SourceEdit->text(), text.left(text.size() - 1));
  }

  // A long test string is marked around the caret; moving the caret along moves the marks.
  void longTestStringMarksFollowTheCaret() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    std::string subject;
    for (int i = 0; i < 20000; ++i) subject += "ab ";
    form->SourceEdit->SetText(subject);
    form->ExpMemo->SetText("b");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(form->MatchCountLbl->text(), QStringLiteral("20000 matches"));
    form->SourceEdit->setCursorPosition(0);
    QVERIFY(!form->SourceEdit->Marks().isEmpty());
    QVERIFY(form->SourceEdit->Marks().size() < 20000);
    QCOMPARE(form->SourceEdit->Marks().front().start, 1);
    form->SourceEdit->setCursorPosition(59000);
    const QList<QTextLayout::FormatRange> marks = form->SourceEdit->Marks();
    QVERIFY(marks.front().start < 59000 && marks.back().start > 59000 - 1);
    QCOMPARE(marks.back().start, 59998);
  }

  // The caret of a long test string stays shown without blinking while the test string has the
  // focus (each blink would lay the whole line out again); a short one blinks, and so do the
  // other carets once the focus moves on.
  void longTestStringCaretDoesNotBlink_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("blinks");
    QTest::newRow("short") << 100 << true;
    QTest::newRow("just below the limit") << TAnsiEdit::SteadyCaretLength - 1 << true;
    QTest::newRow("long") << TAnsiEdit::SteadyCaretLength << false;
    QTest::newRow("1 MiB") << 1024 * 1024 << false;
  }
  void longTestStringCaretDoesNotBlink() {
    QFETCH(int, length);
    QFETCH(bool, blinks);
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    QVERIFY(flashTime > 0);
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->SourceEdit->SetText(std::string(static_cast<std::size_t>(length), 'a'));
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->SourceEdit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(form->SourceEdit->hasFocus());
    QCOMPARE(hints->cursorFlashTime() > 0, blinks);

    // Typing over it with a short text brings the blink back; a long one stops it again.
    form->SourceEdit->setText(QStringLiteral("short"));
    QCOMPARE(hints->cursorFlashTime(), flashTime);
    form->SourceEdit->setText(QString(length, QLatin1Char('b')));
    QCOMPARE(hints->cursorFlashTime() > 0, blinks);

    // Elsewhere the caret blinks as before.
    form->ExpMemo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(form->ExpMemo->hasFocus());
    QCOMPARE(hints->cursorFlashTime(), flashTime);
  }
};

KELMO_WINDOW_TEST_MAIN(MatchMarksTest)
#include "MatchMarksTest.moc"
