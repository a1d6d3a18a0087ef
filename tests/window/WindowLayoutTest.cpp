// The window as it is built: caption, size, components, texts, places, tab order, first start.

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "WindowTestSupport.h"

using namespace WindowTest;

// Checks the form as it stands right after construction. Each slot builds its own TFixture and
// form, so no slot relies on what another left behind. Qt Test pairs slots by name:
// component_data() and defaultTestStringInCodePage_data() fill tables, and the slot of the same
// name without _data runs once for each row, reading its columns with QFETCH.
class WindowLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void window() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("Kelmo RegEx Tester"));
    // size() leaves out the window frame, so this is the area the components are placed in:
    // ResMemo ends at y 191 + 111 = 302, five pixels above the bottom edge.
    QCOMPARE(form->size(), QSize(635, 307));
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form->minimumSize(), QSize(0, 0));  // resizable
    QCOMPARE(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
    // pixelSize() gives -1 for a font that was set in points, so this also fixes that the font is
    // set in pixels and does not grow with the screen's resolution.
    QCOMPARE(form->font().pixelSize(), 11);
    // QFontInfo tells which font was really found, while QFont only repeats the requested name.
    // The check therefore makes sense only where the font file is installed.
    if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")))
      QCOMPARE(QFontInfo(form->font()).family(), QStringLiteral("Tahoma"));
  }

  void component_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    // Labels fit their captions: only their corner is fixed.
    QTest::addColumn<bool>("sizeFixed");
    QTest::newRow("ExpLbl") << "ExpLbl"
                            << "RegEx:" << QRect(8, 79, 35, 13) << false;
    QTest::newRow("TntLabel2") << "TntLabel2"
                               << "Test string:" << QRect(8, 33, 55, 13) << false;
    QTest::newRow("TntLabel3") << "TntLabel3"
                               << "Result:" << QRect(8, 172, 34, 13) << false;
    QTest::newRow("TntLabel1") << "TntLabel1"
                               << "Replace with:" << QRect(502, 33, 65, 13) << false;
    // The question marks are part of the expected text: the same string as in the 1252 row of
    // defaultTestStringInCodePage_data(), where the code page has no Cyrillic letters.
    QTest::newRow("SourceEdit") << "SourceEdit"
                                << "Test - ???? 2008" << QRect(8, 52, 488, 21) << true;
    // toPlainText() gives the line break at the end as a single LF; the memo's Text() holds it as
    // CR LF.
    QTest::newRow("ExpMemo") << "ExpMemo"
                             << "[a-zA-Z\\d]+\\b\n"
                             << QRect(8, 98, 615, 68) << true;
    QTest::newRow("ResMemo") << "ResMemo"
                             << "" << QRect(8, 191, 615, 111) << true;
    QTest::newRow("TntButton1") << "TntButton1"
                                << "Save as" << QRect(548, 8, 75, 15) << true;
    QTest::newRow("SaveBtn") << "SaveBtn"
                             << "Save" << QRect(467, 8, 75, 15) << true;
    QTest::newRow("TntButton2") << "TntButton2"
                                << "Copy" << QRect(386, 8, 75, 15) << true;
    QTest::newRow("ReplaceEdit") << "ReplaceEdit"
                                 << "" << QRect(502, 52, 121, 21) << true;
    QTest::newRow("ModeBtn") << "ModeBtn"
                             << "Find" << QRect(305, 8, 75, 15) << true;
  }

  void component() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(bool, sizeFixed);
    TFixture fixture;
    auto form = fixture.MakeForm();
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    // pos() counts from the parent's corner, so the table's coordinates are the window's only
    // while each component is a direct child of the form.
    QCOMPARE(widget->parentWidget(), form.get());
    QString shown;
    // The row does not say which class the component has, so each cast is tried and the one that
    // fits sets the text. A widget of another class would leave shown empty, which fails in the
    // rows that expect a text.
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) shown = button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown = edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) shown = memo->toPlainText();
    QCOMPARE(shown, text);
    QCOMPARE(widget->pos(), geometry.topLeft());
    if (sizeFixed) QCOMPARE(widget->size(), geometry.size());
    QCOMPARE(widget->font(), form->font());

    // Nothing is anchored: resizing the window moves and stretches nothing.
    const QRect before = widget->geometry();
    form->resize(900, 500);
    // The comparison is with the geometry read before the resize, not with the table, so that the
    // labels, whose sizes the table does not fix, can be compared whole as well.
    QCOMPARE(widget->geometry(), before);
  }

  // component() finds the widgets by object name and other tests use the form's members; both must
  // lead to the same objects.
  void membersAreTheNamedComponents() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    QCOMPARE(form->SourceEdit->objectName(), QStringLiteral("SourceEdit"));
    QCOMPARE(form->ExpMemo->objectName(), QStringLiteral("ExpMemo"));
    QCOMPARE(form->ResMemo->objectName(), QStringLiteral("ResMemo"));
    QCOMPARE(form->ExpLbl->objectName(), QStringLiteral("ExpLbl"));
    QCOMPARE(form->TntButton1->objectName(), QStringLiteral("TntButton1"));
    QCOMPARE(form->SaveBtn->objectName(), QStringLiteral("SaveBtn"));
    QCOMPARE(form->TntButton2->objectName(), QStringLiteral("TntButton2"));
    QCOMPARE(form->ReplaceEdit->objectName(), QStringLiteral("ReplaceEdit"));
    QCOMPARE(form->ModeBtn->objectName(), QStringLiteral("ModeBtn"));
    QCOMPARE(form->SaveDialog->objectName(), QStringLiteral("SaveDialog"));
    QVERIFY(!form->SaveDialog->isVisible());
  }

  void tabOrder() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    // The order is not that of the places on screen: the three buttons TntButton1, SaveBtn and
    // TntButton2 run from right to left (x 548, 467, 386), and ModeBtn comes last.
    const QList<QWidget*> expected{form->SourceEdit,  form->ExpMemo, form->ResMemo,
                                   form->TntButton1,  form->SaveBtn, form->TntButton2,
                                   form->ReplaceEdit, form->ModeBtn};
    QWidget* widget = form->SourceEdit;
    for (int i = 1; i < expected.size(); ++i) {
      // The focus chain also links widgets that cannot take the focus, such as the labels, and
      // these are skipped. The loop steps before it tests, or it would stay on the widget just
      // compared.
      do {
        widget = widget->nextInFocusChain();
      } while (widget->focusPolicy() == Qt::NoFocus);
      QCOMPARE(widget, expected[i]);
    }
  }

  void editsHaveNoLengthLimit() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    // QLineEdit cuts text at 32767 characters unless told otherwise, so 100000 here and 40000
    // below both show that the limit was raised.
    const std::string longText(100000, 'x');
    form->SourceEdit->SetText(longText);
    QCOMPARE(form->SourceEdit->Text().size(), longText.size());
    form->ReplaceEdit->setText(QString(40000, QLatin1Char('y')));
    QCOMPARE(form->ReplaceEdit->text().size(), 40000);
  }

  void memosWrapWithoutScrollBars() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QPlainTextEdit* memo : {static_cast<QPlainTextEdit*>(form->ExpMemo),
                                 static_cast<QPlainTextEdit*>(form->ResMemo)}) {
      QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
      QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      QVERIFY(!memo->isReadOnly());
    }
  }

  void firstStart() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    QVERIFY(form->FindMode);
    QCOMPARE(form->ModeBtn->text(), QStringLiteral("Find"));
    QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
    // The visible expression has 13 characters and its line break counts as two bytes, CR and LF:
    // 13 + 2 = 15.
    QCOMPARE(form->ExpMemo->Text().size(), std::size_t{15});
    QCOMPARE(B(form->ResMemo->Text()), QByteArray());
    // No evaluation has run: the label keeps the window's text colour.
    QCOMPARE(LabelColour(*form), form->palette().color(QPalette::WindowText));
    QVERIFY(fixture.Errors.empty());
    // Replacing stops where the result memo's capacity ends.
    TDuzeZavId TesterRegEx(nullptr);
    TEvaluationWorker::Evaluate(TesterRegEx,
                                TEvaluationInput{"a", "a", Tester::Mode::Replace, "b"});
    // The limit is read from the engine after a Replace evaluation has used it: 8 << 20 is
    // 8388608, the size that fileThatFailedToLoad() exceeds by one byte.
    QCOMPARE(TesterRegEx.MaxSubjectLength(), 8 << 20);
  }

  void defaultTestStringInCodePage_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1252 lacks Cyrillic")
        << 1252 << QByteArray("Test - ???? 2008") << QStringLiteral("Test - ???? 2008");
    // In code page 1251 each of the four letters is one byte, in the UTF-8 literal below two. The
    // test thus tells the bytes that the edit hands out from the text that it shows.
    QTest::newRow("1251 holds Cyrillic")
        << 1251 << QByteArray("Test - \xD2\xE5\xF1\xF2 2008")
        << QString::fromUtf8("Test - \xD0\xA2\xD0\xB5\xD1\x81\xD1\x82 2008");
  }

  void defaultTestStringInCodePage() {
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // The code page has to be chosen before the form is made, because the form already holds its
    // default test string when MakeForm() returns.
    TFixture fixture(codePage);
    auto form = fixture.MakeForm();
    QCOMPARE(B(form->SourceEdit->Text()), bytes);
    QCOMPARE(form->SourceEdit->text(), shown);
  }
};

KELMO_WINDOW_TEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
