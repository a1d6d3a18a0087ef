// The live evaluation: Find mode and its report, Replace mode, the mode button, the label's
// colours and what the inputs do when typed into.

#include <QSignalSpy>

#include "WindowTestSupport.h"

using namespace WindowTest;

namespace {

// Types Text into Widget one character per keystroke, characters outside Qt's Latin-1 key
// table and surrogate pairs included; returns the number of keystrokes.
int TypeText(QWidget* Widget, const QString& Text) {
  int keystrokes = 0;
  // Steps through UTF-16 units but sends a surrogate pair as one key event, so "<", an emoji and
  // ">" are four units yet three keystrokes. A high surrogate at the very end has no partner and
  // goes out alone.
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const qsizetype length = Text[i].isHighSurrogate() && i + 1 < Text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, Widget, Qt::Key_unknown, Text.mid(i, length), Qt::NoModifier);
    // The loop's own increment covers one unit, so only the second half of a pair is skipped here.
    i += length - 1;
    ++keystrokes;
  }
  return keystrokes;
}

}  // namespace

// Each test builds its own TFixture and form, changes the inputs, and calls WaitIdle before it
// reads the label or the result memo. Assigning to an input starts an evaluation by itself, so
// what counts is the state after the last assignment. The colours separate three outcomes: Green
// for a match, Blue for none, Red for an evaluation that failed.
class LiveEvaluationTest : public QObject {
  Q_OBJECT

 private slots:
  // The report column holds the exact bytes expected in the result memo, where each row ends in CR
  // LF. An empty report is expected both when nothing matches and when a match has no key to show.
  void findMode_data() {
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QByteArray>("report");

    QTest::newRow("default inputs match, no key named")
        << QByteArray(DefaultExpression.c_str()) << QByteArray("Test - ???? 2008") << Green
        << QByteArray();
    QTest::newRow("group named in a syntax holding the key")
        << QByteArray("(?P<title>\\w+) - ") << QByteArray("Film - 1999") << Green
        << QByteArray("Title: Film\r\n");
    // A row depends on the key standing in angle brackets in the expression text, not on the group
    // existing. With quotes around the name the group captures "Film" but no row appears, while
    // the next case has the bracketed text and no group, and gets a row with an empty value.
    QTest::newRow("group named in a syntax without the key")
        << QByteArray("(?'title'\\w+) - ") << QByteArray("Film - 1999") << Green << QByteArray();
    QTest::newRow("literal tag, no such group")
        << QByteArray("<title>") << QByteArray("a <title> b") << Green << QByteArray("Title: \r\n");
    // The groups capture in the order episode, season, year, title, but the rows come out in the
    // report's fixed order, so Title leads although it matched last.
    QTest::newRow("rows in report order")
        << QByteArray("(?<episode>E\\d+)(?<season>S\\d+)(?<year>\\d{4})(?<title>\\w+)")
        << QByteArray("E02S011999Show") << Green
        << QByteArray("Title: Show\r\nYear: 1999\r\nSeason: S01\r\nEpisode: E02\r\n");
    QTest::newRow("all six rows")
        << QByteArray("(?<title>a)(?<origtitle>b)(?<year>c)(?<eptitle>d)(?<season>e)(?<episode>f)")
        << QByteArray("abcdef") << Green
        << QByteArray(
               "Title: a\r\nOriginal Title: b\r\nYear: c\r\nEpisode Title: d\r\nSeason: "
               "e\r\nEpisode: f\r\n");
    // The title group takes no part in the match on "2008", yet its key is in the expression, so
    // its row stays with an empty value.
    QTest::newRow("optional group absent")
        << QByteArray("(?<title>x)?(?<year>\\d+)") << QByteArray("2008") << Green
        << QByteArray("Title: \r\nYear: 2008\r\n");
    QTest::newRow("only the first match is reported")
        << QByteArray("(?<year>\\d{4})") << QByteArray("1999 2008") << Green
        << QByteArray("Year: 1999\r\n");
    QTest::newRow("no match") << QByteArray("xyz") << QByteArray("abc") << Blue << QByteArray();
    QTest::newRow("line break inside the expression matches CR LF")
        << QByteArray("a\r\nb") << QByteArray("a\r\nb") << Green << QByteArray();
    QTest::newRow("line break inside the expression needs CR LF")
        << QByteArray("a\r\nb") << QByteArray("a b") << Blue << QByteArray();
    // Trimming leaves "^ab$". If the leading blanks stayed, they would have to match before the
    // start of the subject and the result would be Blue.
    QTest::newRow("outer blanks trimmed")
        << QByteArray("  \t^ab$ \r\n\r\n") << QByteArray("ab") << Green << QByteArray();
    QTest::newRow("inner blanks kept")
        << QByteArray("a b") << QByteArray("ab") << Blue << QByteArray();
    QTest::newRow("case-sensitive keys")
        << QByteArray("(?<Title>a)") << QByteArray("a") << Green << QByteArray();
  }

  void findMode() {
    QFETCH(QByteArray, expression);
    QFETCH(QByteArray, subject);
    QFETCH(QColor, colour);
    QFETCH(QByteArray, report);
    TFixture fixture;
    auto form = fixture.MakeForm();
    // Old text in the memo makes the empty reports meaningful: they pass only if the evaluation
    // really cleared it.
    form->ResMemo->SetText("earlier\r\n");
    form->SourceEdit->SetText(subject.toStdString());
    form->ExpMemo->SetText(
        std::string(expression.constData(), static_cast<std::size_t>(expression.size())));
    form->Button1Click(nullptr);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), colour);
    QCOMPARE(B(form->ResMemo->Text()), report);
  }

  // An expression that is empty, or empty once its blanks and line breaks are trimmed, counts as a
  // failure and not as a pattern that matches everywhere.
  void failureTurnsRedAndKeepsResult_data() {
    QTest::addColumn<bool>("findMode");
    QTest::addColumn<QByteArray>("expression");
    QTest::newRow("find, empty") << true << QByteArray();
    QTest::newRow("find, blanks and breaks only") << true << QByteArray(" \r\n\t\r\n");
    QTest::newRow("find, unbalanced parenthesis") << true << QByteArray("(ab");
    QTest::newRow("replace, empty") << false << QByteArray();
    QTest::newRow("replace, unbalanced parenthesis") << false << QByteArray("ab)");
  }

  void failureTurnsRedAndKeepsResult() {
    QFETCH(bool, findMode);
    QFETCH(QByteArray, expression);
    TFixture fixture;
    auto form = fixture.MakeForm();
    // Sets the mode without going through the button. The assignment to ExpMemo and the click that
    // follow bring about the evaluation in this mode.
    form->FindMode = findMode;
    form->ResMemo->SetText("earlier\r\nresult");
    form->ExpMemo->SetText(expression.toStdString());
    form->Button1Click(nullptr);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("earlier\r\nresult"));
    QVERIFY(fixture.Errors.empty());  // failures of the evaluation are shown by the colour alone

    // Correcting the expression evaluates again at once.
    form->ExpMemo->SetText("a");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Blue);
  }

  void typingIntoTheExpressionEvaluatesEachKeystroke() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->SourceEdit->SetText("ab12");
    form->ExpMemo->SetText("");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    // Created after the setup, so the spy counts keystrokes only and not the SetText above.
    QSignalSpy changes(form->ExpMemo, &TAnsiMemo::Changed);

    QTest::keyClicks(form->ExpMemo, "(x");
    QCOMPARE(changes.count(), 2);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);  // "(x" does not compile
    QTest::keyClick(form->ExpMemo, Qt::Key_Backspace);
    QTest::keyClick(form->ExpMemo, Qt::Key_Backspace);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);  // empty
    QTest::keyClicks(form->ExpMemo, "(?P<year>\\d+)");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Year: 12\r\n"));
    QTest::keyClicks(form->ExpMemo, "z");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Blue);
    // An expression that compiles but does not match empties the report, whereas a failed one
    // leaves the earlier result standing.
    QCOMPARE(B(form->ResMemo->Text()), QByteArray());
    // Two characters for "(x", two backspaces, thirteen characters for the named group and one for
    // "z": one Changed signal per keystroke, 18 in all.
    QCOMPARE(changes.count(), 2 + 2 + 13 + 1);
  }

  void typingEnterInTheExpressionAddsCrLf() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("");
    QTest::keyClicks(form->ExpMemo, "a");
    QTest::keyClick(form->ExpMemo, Qt::Key_Return);
    QTest::keyClicks(form->ExpMemo, "b");
    QCOMPARE(B(form->ExpMemo->Text()), QByteArray("a\r\nb"));
    // The subject holds CR LF between "a" and "b", so Green shows that the typed line break
    // reached the engine as both bytes.
    form->SourceEdit->SetText("xa\r\nby");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
  }

  void typingIntoTheTestString() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    // The anchors make the whole test string count: "12" matches, and the "a" typed after it turns
    // the same expression Blue.
    form->ExpMemo->SetText("^\\d+$");
    form->SourceEdit->clear();
    QSignalSpy changes(form->SourceEdit, &TAnsiEdit::Changed);
    QTest::keyClicks(form->SourceEdit, "12");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    QTest::keyClicks(form->SourceEdit, "a");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Blue);
    QCOMPARE(changes.count(), 3);
    QCOMPARE(B(form->SourceEdit->Text()), QByteArray("12a"));
  }

  // The template has no part in Find mode, so typing it must leave both the colour and the report
  // as they were.
  void typingTheTemplateInFindModeChangesNothingVisible() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("(?<year>\\d+)");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Year: 2008\r\n"));
    QTest::keyClicks(form->ReplaceEdit, "$1!");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Year: 2008\r\n"));
  }

  void modeButton_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("replaced");
    // The template starts out empty, so Replace mode deletes what the default expression matches.
    // "Test" and "2008" go from the ends of the test string and the middle stays, in the bytes of
    // the code page given to the fixture.
    QTest::newRow("1252") << 1252 << QByteArray(" - ???? ");
    QTest::newRow("1251") << 1251 << QByteArray(" - \xD2\xE5\xF1\xF2 ");
  }

  void modeButton() {
    QFETCH(int, codePage);
    QFETCH(QByteArray, replaced);
    TFixture fixture(codePage);
    auto form = fixture.MakeForm();

    QTest::mouseClick(form->ModeBtn, Qt::LeftButton);
    QVERIFY(!form->FindMode);
    QCOMPARE(form->ModeBtn->text(), QStringLiteral("Replace"));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    QCOMPARE(B(form->ResMemo->Text()), replaced);

    QTest::mouseClick(form->ModeBtn, Qt::LeftButton);
    QVERIFY(form->FindMode);
    QCOMPARE(form->ModeBtn->text(), QStringLiteral("Find"));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    // Back in Find mode the replaced text must go. The default expression names no key, so the
    // memo ends up empty despite the match.
    QCOMPARE(B(form->ResMemo->Text()), QByteArray());
    QVERIFY(fixture.Errors.empty());
  }

  void modeSwitchWithInvalidExpression() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("(?<year>\\d+)");
    // The report has to be in the memo before the expression is broken, since the end of the test
    // checks that this very text survives both the failure and the mode switch.
    QVERIFY(WaitIdle(*form));
    form->ExpMemo->SetText("(");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    form->ModeBtnClick(form->ModeBtn);
    QCOMPARE(form->ModeBtn->text(), QStringLiteral("Replace"));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Year: 2008\r\n"));
  }

  void replaceMode_data() {
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("no match shows the subject unchanged")
        << QByteArray("xyz") << QByteArray("abc") << QString("-") << Blue << QByteArray("abc");
    QTest::newRow("empty template deletes")
        << QByteArray("\\d") << QByteArray("a1b2") << QString() << Green << QByteArray("ab");
    QTest::newRow("group reference") << QByteArray("(\\w)(\\d)") << QByteArray("a1 b2")
                                     << QString("$2$1") << Green << QByteArray("1a 2b");
    // Under code page 1252 the Cyrillic letter becomes "?" and the euro sign the byte 0x80. The
    // expected literal is split because "c" is a hex digit and would otherwise be read as part of
    // the escape.
    QTest::newRow("characters outside the code page become ?")
        << QByteArray("b") << QByteArray("abc") << QString::fromUtf8("\xD0\x96\xE2\x82\xAC")
        << Green
        << QByteArray(
               "a?\x80"
               "c");
    // Line breaks are normalised in the result: a lone LF from the template becomes CR LF, as does
    // a lone CR in the next case, even as the last byte.
    QTest::newRow("lone line feeds become CR LF")
        << QByteArray(",") << QByteArray("a,b") << QString("\n") << Green << QByteArray("a\r\nb");
    QTest::newRow("lone CR at the end becomes CR LF, nothing added")
        << QByteArray("b$") << QByteArray("ab") << QString("\r") << Green << QByteArray("a\r\n");
  }

  void replaceMode() {
    QFETCH(QByteArray, expression);
    QFETCH(QByteArray, subject);
    QFETCH(QString, replacement);
    QFETCH(QColor, colour);
    QFETCH(QByteArray, result);
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ModeBtnClick(form->ModeBtn);
    form->SourceEdit->SetText(subject.toStdString());
    form->ReplaceEdit->setText(replacement);
    form->ExpMemo->SetText(expression.toStdString());
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), colour);
    QCOMPARE(B(form->ResMemo->Text()), result);
  }

  void typingTheTemplateInReplaceMode() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("\\d+");
    form->ModeBtnClick(form->ModeBtn);
    QVERIFY(WaitIdle(*form));
    // The empty template removes "2008", the only run of digits, and the blank before it remains.
    // The steps below build up "<$0>" in its place.
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Test - ???? "));
    QTest::keyClicks(form->ReplaceEdit, "<");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Test - ???? <"));
    QTest::keyClicks(form->ReplaceEdit, "$0>");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Test - ???? <2008>"));
    // The template holds Unicode: a Cyrillic letter stays in it and becomes "?" only when used.
    TypeText(form->ReplaceEdit, QString::fromUtf8("\xD0\x96"));
    QCOMPARE(form->ReplaceEdit->text(), QString::fromUtf8("<$0>\xD0\x96"));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Test - ???? <2008>?"));
  }

  void replaceLeavesAnEqualResultAlone() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("x");
    form->ModeBtnClick(form->ModeBtn);
    QVERIFY(WaitIdle(*form));
    // Installed once the first result is in the memo. The click and the new template both produce
    // the same subject again, and neither may raise Changed.
    QSignalSpy changes(form->ResMemo, &TAnsiMemo::Changed);
    form->Button1Click(nullptr);
    QVERIFY(WaitIdle(*form));
    form->ReplaceEdit->setText("y");  // no match: the same subject again
    QVERIFY(WaitIdle(*form));
    QCOMPARE(changes.count(), 0);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Blue);
  }

  void deepRecursionTurnsGreen_data() {
    QTest::addColumn<bool>("findMode");
    QTest::newRow("find") << true;
    QTest::newRow("replace") << false;
  }

  void deepRecursionTurnsGreen() {
    QFETCH(bool, findMode);
    TFixture fixture;
    auto form = fixture.MakeForm();
    std::string subject;
    // Gives 100,000 characters, and "(a|b)*" goes round its group once for each of them, which
    // puts a heavy load on the matcher's depth.
    for (int i = 0; i < 50000; ++i) subject += "ab";
    form->FindMode = findMode;
    form->SourceEdit->SetText(subject);
    form->ExpMemo->SetText("(a|b)*");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    // One match spans the whole subject and the template is empty, so nothing remains.
    if (!findMode) QCOMPARE(form->ResMemo->Text().size(), std::size_t{0});
  }

  void resultOverMemoCapacityTurnsRed() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->SourceEdit->SetText(std::string(1024, 'a'));
    form->ExpMemo->SetText("a");
    form->ReplaceEdit->setText("x");
    form->ModeBtnClick(form->ModeBtn);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    QCOMPARE(B(form->ResMemo->Text()), B(std::string(1024, 'x')));

    // A template of 8 KiB in lines of 64 bytes, for each of 1024 matches: exactly the 8 MiB that
    // the memo holds.
    QString eightKiB;
    for (int i = 0; i < 128; ++i)
      eightKiB += QString(62, QLatin1Char('y')) + QStringLiteral("\r\n");
    // The extra "z" makes the template 8193 bytes, and 1024 matches give 8,389,632 bytes, 1024
    // more than the memo holds. The evaluation fails as a whole and the row of "x" stays, with no
    // cut-off text shown.
    form->ReplaceEdit->setText(eightKiB + QLatin1Char('z'));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    QCOMPARE(B(form->ResMemo->Text()), B(std::string(1024, 'x')));

    form->ReplaceEdit->setText(eightKiB);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Green);
    // The limit is inclusive: 128 lines of 64 bytes make 8192, and 1024 times that is exactly 8 <<
    // 20. The template's breaks are already CR LF, so normalising adds no bytes.
    QCOMPARE(form->ResMemo->Text().size(), std::size_t{8} << 20);
  }

  void codePageTyping_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("1252 lacks Cyrillic")
        << 1252 << QString::fromUtf8("a\xD0\x96z") << QByteArray("a?z");
    QTest::newRow("1251 holds Cyrillic")
        << 1251 << QString::fromUtf8("a\xD0\x96z") << QByteArray("a\xC6z");
    QTest::newRow("1252 holds the euro sign")
        << 1252 << QString::fromUtf8("\xE2\x82\xAC") << QByteArray("\x80");
    QTest::newRow("1251 lacks e-acute")
        << 1251 << QString::fromUtf8("x\xC3\xA9") << QByteArray("x?");
    // The surrogate pair is one character outside the code page and gives a single "?", not one
    // for each half.
    QTest::newRow("emoji outside the BMP")
        << 1252 << QString::fromUtf8("<\xF0\x9F\x98\x80>") << QByteArray("<?>");
  }

  void codePageTyping() {
    QFETCH(int, codePage);
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    TFixture fixture(codePage);
    auto form = fixture.MakeForm();

    // The test string: what is typed is reduced at once and evaluated once per keystroke.
    form->SourceEdit->clear();
    QSignalSpy sourceChanges(form->SourceEdit, &TAnsiEdit::Changed);
    const int keystrokes = TypeText(form->SourceEdit, typed);
    QCOMPARE(B(form->SourceEdit->Text()), bytes);
    QCOMPARE(form->SourceEdit->text(), Ansi::ToQString(bytes.toStdString()));
    // Replacing a typed character with "?" must not move the cursor, or the next keystroke would
    // land in the wrong place.
    QCOMPARE(form->SourceEdit->cursorPosition(), form->SourceEdit->text().size());
    QCOMPARE(sourceChanges.count(), keystrokes);

    // The expression memo likewise, and the engine sees exactly those bytes.
    form->ExpMemo->SetText("");
    QSignalSpy memoChanges(form->ExpMemo, &TAnsiMemo::Changed);
    TypeText(form->ExpMemo, typed);
    QCOMPARE(B(form->ExpMemo->Text()), bytes);
    QCOMPARE(form->ExpMemo->toPlainText(), Ansi::ToQString(bytes.toStdString()));
    QCOMPARE(form->ExpMemo->textCursor().position(), form->ExpMemo->toPlainText().size());
    QCOMPARE(memoChanges.count(), keystrokes);
    QVERIFY(WaitIdle(*form));
    // A "?" left by the reduction acts as a quantifier in the expression: "a?z" finds the "z" in
    // "a?z", and "<?>" finds the ">" in "<?>".
    QCOMPARE(LabelColour(*form), Green);  // each expression matches in the equal test string
  }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below it, where the full definition is known.
KELMO_WINDOW_TEST_MAIN(LiveEvaluationTest)
#include "LiveEvaluationTest.moc"
