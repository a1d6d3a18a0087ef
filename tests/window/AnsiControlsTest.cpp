// The 8-bit edit and memo: their text in code page bytes, change events, pasting and the
// reduction of what is typed to the code page.

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTextCursor>

#include "Platform/Exceptions.h"
#include "Tester/Evaluation.h"
#include "WindowTestSupport.h"

using namespace WindowTest;

namespace {

// A code page for one test, restored afterwards.
class TCodePage {
 public:
  // The code page in force is read into saved_ before the body replaces it; read afterwards, it
  // would be the new page and nothing would be restored.
  explicit TCodePage(int CodePage) : saved_(Platform::AnsiCodePage()) {
    Platform::SetAnsiCodePage(CodePage);
  }
  // Restoring in the destructor also covers a failed check: QCOMPARE returns from the test
  // function at once, and a restoring call at the end of the test would be skipped.
  ~TCodePage() { Platform::SetAnsiCodePage(saved_); }

 private:
  int saved_;
};

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once a row and reads its
// columns with QFETCH. Column names and types must therefore agree between the two.
class AnsiControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void memoText_data() {
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("one line") << QByteArray("abc") << QByteArray("abc") << 1;
    // The document counts blocks, not breaks: a break at the end opens one more, empty block, so
    // one CR LF gives 2.
    QTest::newRow("trailing CR LF shows an empty last line")
        << QByteArray("abc\r\n") << QByteArray("abc\r\n") << 2;
    QTest::newRow("lone LF and lone CR become CR LF")
        << QByteArray("a\nb\rc") << QByteArray("a\r\nb\r\nc") << 3;
    // The first CR has no LF right after it and counts as a break of its own; the second pairs
    // with the LF. That leaves "a", an empty line and "b".
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb") << 3;
    // The length 5 is given because the literal taken as a plain C string would already end at the
    // zero, and the memo would never be handed the bytes behind it.
    QTest::newRow("text ends at the first zero byte")
        << QByteArray("ab\0cd", 5) << QByteArray("ab") << 1;
    // 0x81 and 0x9D have no character assigned in code page 1252, and 0xA0 is the no-break space,
    // which Qt's plain text turns into an ordinary space. The three are the bytes most easily lost
    // on the way through Unicode and back.
    QTest::newRow("every byte above 0x80 of 1252 kept")
        << QByteArray("\x80\x81\xA0\xFF\x9D") << QByteArray("\x80\x81\xA0\xFF\x9D") << 1;
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and "c" is one.
    QTest::newRow("tab and control bytes kept") << QByteArray(
                                                       "a\tb\x01"
                                                       "c")
                                                << QByteArray(
                                                       "a\tb\x01"
                                                       "c")
                                                << 1;
    QTest::newRow("empty") << QByteArray() << QByteArray() << 1;
  }

  void memoText() {
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, text);
    QFETCH(int, lines);
    // Declared before the memo, so it is destroyed after it: the memo lives under 1252 from start
    // to end.
    TCodePage codePage(1252);
    TAnsiMemo memo;
    memo.SetText(std::string(set.constData(), static_cast<std::size_t>(set.size())));
    QCOMPARE(B(memo.Text()), text);
    QCOMPARE(memo.document()->blockCount(), lines);
  }

  // A memo with long lines in rows against one without: the same text, and a selection of the
  // same characters copies the same plain text.
  void memoRows_data() {
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<int>("rows");  // blocks of the document
    QTest::addColumn<int>("from");  // the selection, in characters of the lines
    QTest::addColumn<int>("to");
    QByteArray words;
    while (words.size() < 9000) words += "word ";
    // A row holds at most 4096 characters. The last blank that fits ends at 4095 (819 words of 5),
    // so the rows are 4095, 4095 and 810 long, and the selection from 4090 to 4100 spans the first
    // cut.
    QTest::newRow("cut after the row's last blank") << words << 3 << 4090 << 4100;
    // With no blank to cut at, the rows are 4096, 4096 and 808 characters; the selection takes the
    // whole line across both cuts.
    QTest::newRow("a line without blanks cut at the row's length")
        << QByteArray(9000, 'x') << 3 << 0 << 9000;
    // The 5000 "y" make two rows, 4096 and 904, which with "ab" and "cd" gives 4 blocks. Counting
    // a break as one character, the selection runs from "b" at 1 to just after "c" at 5004, so it
    // holds two real breaks and one row end.
    QTest::newRow("short lines around a long one keep their CR LF")
        << QByteArray("ab\r\n") + QByteArray(5000, 'y') + "\r\ncd" << 4 << 1 << 5005;
    // The selection takes 6 "z", the break and 3 "z": here the end of the first block is a real
    // line break and has to be copied as one.
    QTest::newRow("a line of exactly the row's length stays whole")
        << QByteArray(4096, 'z') + "\r\n" + QByteArray(4096, 'z') << 2 << 4090 << 4100;
  }

  void memoRows() {
    QFETCH(QByteArray, set);
    QFETCH(int, rows);
    QFETCH(int, from);
    QFETCH(int, to);
    TCodePage codePage(1252);
    TAnsiMemo lines, inRows;
    inRows.SetLongLinesInRows(true);
    const std::string text(set.constData(), static_cast<std::size_t>(set.size()));
    lines.SetText(text);
    inRows.SetText(text);
    // Row ends exist only in the document and add no bytes to the text.
    QCOMPARE(B(inRows.Text()), B(lines.Text()));
    QCOMPARE(inRows.document()->blockCount(), rows);
    // The lines with one character a line break, as the selection counts them.
    const QString shown =
        Ansi::ToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (TAnsiMemo* memo : {&lines, &inRows}) {
      QTextCursor selection = memo->textCursor();
      // DocumentPosition turns a character of the lines into a position of the document, where a
      // row end takes up a position of its own. In the row of words, character 4100 lies behind
      // one row end and becomes 4101.
      selection.setPosition(memo->DocumentPosition(from));
      selection.setPosition(memo->DocumentPosition(to), QTextCursor::KeepAnchor);
      // textCursor() hands out a copy, so the selection counts for copy() only once it is set
      // back.
      memo->setTextCursor(selection);
      // LinePosition is the way back: it must leave out the row ends that DocumentPosition added.
      QCOMPARE(memo->LinePosition(selection.selectionStart()), from);
      memo->copy();
      QCOMPARE(QGuiApplication::clipboard()->text(), shown.mid(from, to - from));
    }
  }

  // Typing into a memo with long lines in rows: a row's end is no line break, whatever the keys do
  // around it. The line is 4095 "x", "AB" and 4903 "x": its first row ends after the "A".
  void memoRowEdits_data() {
    QTest::addColumn<bool>("atRowEnd");  // the caret before the row's end, else after it
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");  // the key's text
    QTest::addColumn<QByteArray>("text");
    const QByteArray head(4095, 'x'), tail(4903, 'x');
    QTest::newRow("a letter at a row's start")
        << false << int(Qt::Key_Q) << "Q" << head + "AQB" + tail;
    QTest::newRow("a letter at a row's end")
        << true << int(Qt::Key_Q) << "Q" << head + "AQB" + tail;
    QTest::newRow("Enter at a row's start is a line break")
        << false << int(Qt::Key_Return) << "\r" << head + "A\r\nB" + tail;
    QTest::newRow("Backspace at a row's start takes the character before")
        << false << int(Qt::Key_Backspace) << "" << head + "B" + tail;
    QTest::newRow("Delete at a row's end takes the character after")
        << true << int(Qt::Key_Delete) << "" << head + "A" + tail;
  }

  void memoRowEdits() {
    QFETCH(bool, atRowEnd);
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(QByteArray, text);
    TCodePage codePage(1252);
    TAnsiMemo memo;
    memo.SetLongLinesInRows(true);
    memo.SetText(std::string(4095, 'x') + "AB" + std::string(4903, 'x'));
    // Makes sure that the line really is in rows (4096, 4096 and 808 characters); in a single
    // block the caret positions below would test nothing.
    QCOMPARE(memo.document()->blockCount(), 3);
    QTextCursor caret = memo.textCursor();
    // Character 4096 is the "B", the first of the second row. One position back is the end of the
    // first row, after the "A": the same place in the text, but another one in the document.
    caret.setPosition(memo.DocumentPosition(4096) - (atRowEnd ? 1 : 0));
    memo.setTextCursor(caret);
    QTest::sendKeyEvent(QTest::Click, &memo, static_cast<Qt::Key>(key), typed, Qt::NoModifier);
    QCOMPARE(B(memo.Text()), text);
  }

  // Changed is judged by the text the memo ends up with, not by the bytes handed in: what differs
  // only in its kind of line break or behind a zero byte raises nothing. Clear follows the same
  // rule, so clearing an empty memo is silent.
  void memoChangesOnlyWhenTheTextDoes() {
    TAnsiMemo memo;
    QSignalSpy changes(&memo, &TAnsiMemo::Changed);
    memo.SetText("abc\r\n");
    QCOMPARE(changes.count(), 1);
    memo.SetText("abc\r\n");
    QCOMPARE(changes.count(), 1);
    memo.SetText("abc\n");  // the same text once its break is made CR LF
    QCOMPARE(changes.count(), 1);
    memo.SetText(std::string("abc\r\n\0x", 7));  // the same up to the zero byte
    QCOMPARE(changes.count(), 1);
    memo.Clear();
    QCOMPARE(changes.count(), 2);
    memo.Clear();
    QCOMPARE(changes.count(), 2);
  }

  void memoChangedSeesTheNewText() {
    TAnsiMemo memo;
    memo.SetText("old");
    std::string seen;
    // Connected after "old" is set, so seen is filled by the second SetText alone. Changed has to
    // come after the document holds the new text, or a listener that reads Text() would work on
    // the old one.
    connect(&memo, &TAnsiMemo::Changed, &memo, [&] { seen = memo.Text(); });
    memo.SetText("new\r\n");
    QCOMPARE(B(seen), QByteArray("new\r\n"));
  }

  void memoOverCapacityChangesNothing() {
    TAnsiMemo memo;
    memo.SetText("kept");
    // The spy starts after "kept" is in place, so a count of 0 speaks for the refused text alone.
    QSignalSpy changes(&memo, &TAnsiMemo::Changed);
    try {
      // One byte over the limit is the shortest text that must be refused. The refusal has to come
      // before the document is touched, as the checks after the catch expect the old text and no
      // Changed.
      memo.SetText(std::string(Tester::MemoCapacity + 1, 'a'));
      QFAIL("no failure raised");
    } catch (const Platform::Exception& failure) {
      QCOMPARE(QByteArray(failure.what()), QByteArray("Text exceeds memo capacity"));
    }
    QCOMPARE(B(memo.Text()), QByteArray("kept"));
    QCOMPARE(changes.count(), 0);
  }

  // The caret column is a position in the document, where CR LF counts as one. It is 1 for the
  // bracket plus the characters left after the reduction: "a\nb\r\nc" leaves a, break, b, break,
  // c, which gives 6.
  void pastingIsReducedOnceWithTheCaretAfterIt_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("caret");
    // The memo holds "[]" with the caret between the brackets.
    QTest::newRow("1252, Cyrillic")
        << 1252 << QString::fromUtf8("\xD0\xA2\xD0\xB5st") << QByteArray("[??st]") << 5;
    QTest::newRow("1251, Cyrillic")
        << 1251 << QString::fromUtf8("\xD0\xA2\xD0\xB5st") << QByteArray("[\xD2\xE5st]") << 5;
    QTest::newRow("line breaks become CR LF")
        << 1252 << QStringLiteral("a\nb\r\nc") << QByteArray("[a\r\nb\r\nc]") << 6;
    QTest::newRow("line separator becomes CR LF") << 1252
                                                  << QString::fromUtf8(
                                                         "a\xE2\x80\xA8"
                                                         "b")
                                                  << QByteArray("[a\r\nb]") << 4;
    QTest::newRow("no-break space kept") << 1252
                                         << QString::fromUtf8(
                                                "a\xC2\xA0"
                                                "b")
                                         << QByteArray(
                                                "[a\xA0"
                                                "b]")
                                         << 4;
    QTest::newRow("surrogate pair is one character")
        << 1252 << QString::fromUtf8("\xF0\x9F\x98\x80") << QByteArray("[?]") << 2;
    QTest::newRow("ends at a zero character")
        << 1252 << QString::fromUtf8("ab\0cd", 5) << QByteArray("[ab]") << 3;
  }

  void pastingIsReducedOnceWithTheCaretAfterIt() {
    QFETCH(int, codePage);
    QFETCH(QString, pasted);
    QFETCH(QByteArray, text);
    QFETCH(int, caret);
    TCodePage scope(codePage);
    TAnsiMemo memo;
    memo.SetText("[]");
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(1);
    memo.setTextCursor(cursor);
    QSignalSpy changes(&memo, &TAnsiMemo::Changed);

    QGuiApplication::clipboard()->setText(pasted);
    memo.paste();
    QCOMPARE(B(memo.Text()), text);
    // The insertion and its reduction count as one edit: a listener gets one Changed and does not
    // see the text in between.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(memo.textCursor().position(), caret);
    // Text() could hide characters that are reduced only on reading, so the document itself is
    // compared. Its raw text keeps no-break spaces and has a paragraph separator between blocks.
    QCOMPARE(memo.document()->toRawText(),
             Ansi::ToQString(text.toStdString())
                 .replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator)));
  }

  void undoTakesBackTheEditWithItsReduction() {
    TCodePage scope(1252);
    TAnsiMemo memo;
    memo.SetText("ab");
    QTextCursor cursor = memo.textCursor();
    cursor.movePosition(QTextCursor::End);
    memo.setTextCursor(cursor);
    // The character travels in the event's text, not in its key code. U+0416 is missing from 1252
    // and becomes "?".
    QTest::sendKeyEvent(QTest::Click, &memo, Qt::Key_unknown, QString::fromUtf8("\xD0\x96"),
                        Qt::NoModifier);
    QCOMPARE(B(memo.Text()), QByteArray("ab?"));
    // One undo has to take back both the typed character and its replacement by "?"; as two steps,
    // the first would bring the Cyrillic letter back into the memo.
    memo.undo();
    QCOMPARE(B(memo.Text()), QByteArray("ab"));
  }

  void typingOverASelection() {
    TCodePage scope(1252);
    TAnsiMemo memo;
    memo.SetText("abcd");
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(1);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    memo.setTextCursor(cursor);
    QSignalSpy changes(&memo, &TAnsiMemo::Changed);
    // Removing "bc", inserting the letter and reducing it are three steps in the document, yet
    // they raise a single Changed and leave the caret right after the "?".
    QTest::sendKeyEvent(QTest::Click, &memo, Qt::Key_unknown, QString::fromUtf8("\xD0\x96"),
                        Qt::NoModifier);
    QCOMPARE(B(memo.Text()), QByteArray("a?d"));
    QCOMPARE(memo.textCursor().position(), 2);
    QCOMPARE(changes.count(), 1);
  }

  void textInsertedOtherwiseIsReducedRightAfter() {
    TCodePage scope(1252);
    TAnsiMemo memo;
    memo.SetText("[]");
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(1);
    memo.setTextCursor(cursor);
    QSignalSpy changes(&memo, &TAnsiMemo::Changed);
    // insertPlainText goes through neither a key press nor paste(), so the reduction must also
    // catch text that reaches the document by other ways. Four positions go in (a, ?, break, b),
    // which moves the caret from 1 to 5.
    memo.insertPlainText(QString::fromUtf8("a\xD0\x96\nb"));
    QCOMPARE(B(memo.Text()), QByteArray("[a?\r\nb]"));
    QCOMPARE(memo.textCursor().position(), 5);
    QCOMPARE(changes.count(), 1);
  }

  // The same byte means different characters under different code pages, so text is compared in
  // bytes and shown in Unicode: 0x80 is the euro sign in 1252, and 0xC6 is U+0416 in 1251.
  void editText_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1252 bytes") << 1252 << QByteArray("a\xE9\x80") << QByteArray("a\xE9\x80")
                                << QString::fromUtf8("a\xC3\xA9\xE2\x82\xAC");
    QTest::newRow("1251 bytes") << 1251 << QByteArray("\xC6") << QByteArray("\xC6")
                                << QString::fromUtf8("\xD0\x96");
    QTest::newRow("text ends at the first zero byte")
        << 1252 << QByteArray("ab\0cd", 5) << QByteArray("ab") << QStringLiteral("ab");
  }

  void editText() {
    QFETCH(int, codePage);
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    TCodePage scope(codePage);
    TAnsiEdit edit;
    edit.SetText(std::string(set.constData(), static_cast<std::size_t>(set.size())));
    QCOMPARE(B(edit.Text()), text);
    QCOMPARE(edit.text(), shown);
  }

  // Of the three calls only the first changes anything: the second repeats the text, and the third
  // equals it up to the zero byte.
  void editChangesOnlyWhenTheTextDoes() {
    TAnsiEdit edit;
    QSignalSpy changes(&edit, &TAnsiEdit::Changed);
    edit.SetText("abc");
    edit.SetText("abc");
    edit.SetText(std::string("abc\0d", 5));
    QCOMPARE(changes.count(), 1);
  }

  void pastingIntoTheEditKeepsTheCaretAfterIt() {
    TCodePage scope(1252);
    TAnsiEdit edit;
    edit.SetText("[]");
    edit.setCursorPosition(1);
    QSignalSpy changes(&edit, &TAnsiEdit::Changed);
    QGuiApplication::clipboard()->setText(QString::fromUtf8("x\xD0\x96y"));
    edit.paste();
    QCOMPARE(B(edit.Text()), QByteArray("[x?y]"));
    // Three characters go in and three stay, as U+0416 is replaced by one "?", so the caret moves
    // from 1 to 4.
    QCOMPARE(edit.cursorPosition(), 4);
    QCOMPARE(changes.count(), 1);
  }
};

KELMO_WINDOW_TEST_MAIN(AnsiControlsTest)
#include "AnsiControlsTest.moc"
