// A search that the engine gives up on turns the label red in both modes, as every failed
// evaluation does, instead of showing "no match" or a text replaced only up to where it stopped.

#include "WindowTestSupport.h"

using namespace WindowTest;

class GivenUpSearchTest : public QObject {
  Q_OBJECT

 private slots:
  void givenUpSearchIsRed_data() {
    QTest::addColumn<bool>("findMode");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QColor>("afterwards");  // with the subject "Extended"
    const QByteArray names("The.Lord.Of.The.Rings.The.Two.Towers.Extended!");
    const QByteArray backtracking("^(?:(\\w+\\.?)*!x|.*?(?P<title>Extended))");
    QTest::newRow("find, match limit") << true << backtracking << names << Green;
    QTest::newRow("replace, match limit") << false << backtracking << names << Green;
    QTest::newRow("replace, match limit after a replaced match")
        << false << QByteArray("^x|(\\w+\\.?)*!x") << QByteArray("x" + names) << Blue;
  }

  void givenUpSearchIsRed() {
    QFETCH(bool, findMode);
    QFETCH(QByteArray, expression);
    QFETCH(QByteArray, subject);
    QFETCH(QColor, afterwards);
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->FindMode = findMode;
    form->ReplaceEdit->setText("[$&]");
    form->SourceEdit->SetText(subject.toStdString());
    form->ExpMemo->SetText(expression.toStdString());
    QVERIFY(WaitIdle(*form));
    form->ResMemo->SetText("earlier\r\nresult");
    form->Button1Click(nullptr);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("earlier\r\nresult"));

    // A subject that the search gets through is evaluated as usual again.
    form->SourceEdit->SetText("Extended");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), afterwards);
  }
};

KELMO_WINDOW_TEST_MAIN(GivenUpSearchTest)
#include "GivenUpSearchTest.moc"
