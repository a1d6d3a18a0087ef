// The Names window's filter and order on the real tester window: which rows each choice of
// "Show" keeps, the names' natural order, sorting by a column header, and the order kept in
// Replace mode; each also with the order made on a thread, as for a long list.

#include <QHeaderView>

#include "NamesTestSupport.h"
#include "WindowTestSupport.h"
#include "app/NamesFilter.h"
#include "app/NamesOpener.h"
#include "app/NamesWindow.h"
#include "app/NaturalOrder.h"

using namespace WindowTest;
using namespace NamesTest;

// Exercises row choice and row order on a Names window opened from a real tester form. Data
// functions supply the cases that the test function of the same stem fetches. The window tests
// share one path: open the window, paste names, set the expression in the tester's memo, wait for
// the evaluation with WaitNames, then read rows back through the table's model. TOrderOnThread,
// where used, is made before the fixture and so is destroyed after the form. The test of natural
// keys needs no window and compares the two ordering functions directly.
class NamesFilterTest : public QObject {
  Q_OBJECT

 private slots:
  // The status text is the same for each choice of "Show" with one expression, because filtering
  // hides rows without changing the counts. With "(" the expression does not compile, so all four
  // names count as failed and in conflict, and "only not matching" still has to show them.
  void filter_data() {
    QTest::addColumn<QString>("expression");
    // Declared int, so the rows cast the enumerator: a streamed value must have exactly the type
    // of its column.
    QTest::addColumn<int>("show");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("onThread");  // ordered as a long list is
    // Replace mode: «a1» and «a2» both become «x», which the code page holds; the characters
    // that it lacks in the template make them conflicts.
    const QString twoOfFour =
        QStringLiteral("4 names: 2 match, 2 do not; 0 to rename, 2 unchanged, 2 in conflict");
    // "^a\d" matches a1 and a2 but not b and c3. The names are pasted as a1, b, a2, c3, so the
    // expected list also shows that the order is applied.
    QTest::newRow("all") << "^a\\d" << int(TNamesFilter::TShow::All)
                         << QStringList{"a1", "a2", "b", "c3"} << twoOfFour << false;
    QTest::newRow("only matching") << "^a\\d" << int(TNamesFilter::TShow::Matching)
                                   << QStringList{"a1", "a2"} << twoOfFour << false;
    QTest::newRow("only not matching") << "^a\\d" << int(TNamesFilter::TShow::NotMatching)
                                       << QStringList{"b", "c3"} << twoOfFour << false;
    // b and c3 have no match and therefore keep their names, which is why they are counted as
    // unchanged and not shown here.
    QTest::newRow("only conflicts") << "^a\\d" << int(TNamesFilter::TShow::Conflicts)
                                    << QStringList{"a1", "a2"} << twoOfFour << false;
    QTest::newRow("only not matching, ordered as a long list")
        << "^a\\d" << int(TNamesFilter::TShow::NotMatching) << QStringList{"b", "c3"} << twoOfFour
        << true;
    QTest::newRow("only conflicts, ordered as a long list")
        << "^a\\d" << int(TNamesFilter::TShow::Conflicts) << QStringList{"a1", "a2"} << twoOfFour
        << true;
    // A name whose evaluation failed did not match either.
    QTest::newRow("only not matching, the expression failing on every name")
        << "(" << int(TNamesFilter::TShow::NotMatching) << QStringList{"a1", "a2", "b", "c3"}
        << QStringLiteral(
               "4 names: 0 match, 0 do not, 4 failed; 0 to rename, 0 unchanged, 4 in conflict")
        << false;
  }

  void filter() {
    QFETCH(QString, expression);
    QFETCH(int, show);
    QFETCH(QStringList, names);
    QFETCH(QString, status);
    QFETCH(bool, onThread);
    TOrderOnThread order(onThread);
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("a1\nb\na2\nc3"));
    form->ExpMemo->SetText(expression.toStdString());
    // The template refers to no group, so each matching name gets the same new name.
    form->ReplaceEdit->setText(QString::fromUtf8("\xE2\x98\x85"));
    form->ModeBtn->click();
    // The evaluation is finished before the filter changes, so the filter works on rows that
    // already have their verdicts.
    QVERIFY(WaitNames(*window));
    // The enumerator's value is used as the index in the box, so the box's entries must stand in
    // the order of TShow.
    window->FilterBox->setCurrentIndex(show);
    // A second wait, since choosing a filter can order the rows again, on a thread in some cases.
    QVERIFY(WaitNames(*window));
    QStringList shown;
    // Column 0 holds the names here because the window is in Replace mode; in Find mode they are
    // in column 1.
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      shown << window->Table->model()->index(r, 0).data().toString();
    QCOMPARE(shown, names);
    QCOMPARE(window->StatusLbl->text(), status);
  }

  void naturalOrder_data() {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("onThread");  // ordered as a long list is
    // Compared as text, "Episode 10" would come before "Episode 2", since '1' is less than '2'.
    QTest::newRow("numbers by their value")
        << QStringList{"Episode 10", "Episode 2", "Episode 1"}
        << QStringList{"Episode 1", "Episode 2", "Episode 10"} << false;
    // "Episode 2" and "episode 02" are equal in natural order, so their bytes decide: 'E' (0x45)
    // comes before 'e' (0x65).
    QTest::newRow("numbers by their value, ordered as a long list")
        << QStringList{"Episode 10", "Episode 2", "Episode 1", "episode 02"}
        << QStringList{"Episode 1", "Episode 2", "episode 02", "Episode 10"} << true;
    // By bytes, both capitalised names would come first. Without case, the two alphas meet and
    // their numbers 2 and 10 decide.
    QTest::newRow("letters without their case")
        << QStringList{"beta", "Gamma", "Alpha 10", "alpha 2"}
        << QStringList{"alpha 2", "Alpha 10", "beta", "Gamma"} << false;
    QTest::newRow("letters beyond ASCII without their case")
        << QStringList{QString::fromUtf8("\xC3\x9C"
                                         "ber 10"),
                       QString::fromUtf8("\xC3\xBC"
                                         "ber 2")}
        << QStringList{QString::fromUtf8("\xC3\xBC"
                                         "ber 2"),
                       QString::fromUtf8("\xC3\x9C"
                                         "ber 10")}
        << false;
    // The values are 9, 10 and 11; as text the order would be 0011, 010, 9.
    QTest::newRow("leading zeros do not count")
        << QStringList{"ep 0011", "ep 9", "ep 010"} << QStringList{"ep 9", "ep 010", "ep 0011"}
        << false;
    // 9999999999 does not fit in 32 bits, nor the 20-digit number in a signed 64-bit integer. Text
    // order would swap these two, as '1' is less than '9'.
    QTest::newRow("numbers longer than any integer")
        << QStringList{"x 12345678901234567890", "x 9999999999", "x 123456789"}
        << QStringList{"x 123456789", "x 9999999999", "x 12345678901234567890"} << false;
    QTest::newRow("a number before letters, a shorter name first")
        << QStringList{"ab", "a1", "a"} << QStringList{"a", "a1", "ab"} << false;
    // Natural order sees two pairs of equals here. Bytes settle them: 'A' before 'a', then "a01"
    // before "a1" because '0' is less than '1'.
    QTest::newRow("names equal but for case or zeros go by their bytes")
        << QStringList{"a1", "a", "a01", "A"} << QStringList{"A", "a", "a01", "a1"} << false;
  }

  // The list is shown in natural order, whatever order the names came in.
  void naturalOrder() {
    QFETCH(QStringList, added);
    QFETCH(QStringList, shown);
    QFETCH(bool, onThread);
    TOrderOnThread order(onThread);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(added.join(QLatin1Char('\n')));
    // Some cases have names without a digit, such as "beta" and "Gamma"; the order by name must
    // not depend on which names match.
    form->ExpMemo->SetText("\\d");
    QVERIFY(WaitNames(*window));
    QStringList names;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      names << window->Table->model()->index(r, 1).data().toString();
    QCOMPARE(names, shown);
  }

  void naturalKeyAndCompareAgree_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // The expected sign of comparing a with b: -1 when a comes first, 0 when natural order sees no
    // difference.
    QTest::addColumn<int>("order");
    QTest::newRow("2 before 10") << "Episode 2"
                                 << "Episode 10" << -1;
    // An order of 0 demands identical keys byte for byte, so a key keeps no trace of case or
    // leading zeros. The tie-break by bytes seen in the window's list is not part of the key or of
    // NaturalCompare.
    QTest::newRow("case does not count") << "ALPHA beta"
                                         << "alpha BETA" << 0;
    QTest::newRow("case beyond ASCII does not count")
        << QString::fromUtf8("\xC3\x84rger") << QString::fromUtf8("\xC3\xA4rger") << 0;
    QTest::newRow("leading zeros do not count") << "7"
                                                << "007" << 0;
    // Dropping leading zeros must still leave a number when the digits are all zeros, and the same
    // one for "0" and "000".
    QTest::newRow("all zeros are zero") << "x0"
                                        << "x000" << 0;
    QTest::newRow("a digit before a letter") << "a1"
                                             << "ab" << -1;
    // '.' is 0x2E and the digits start at 0x30. Together with the colon (0x3A) below, this pins
    // numbers to the digits' usual place among other characters, whatever form they take in the
    // key.
    QTest::newRow("a dot before a digit") << "a."
                                          << "a1" << -1;
    QTest::newRow("a digit before a colon") << "a9"
                                            << "a:" << -1;
    QTest::newRow("more digits, larger") << "123456789"
                                         << "99999999" << 1;
    // Ten digits against nine: the count decides, although '1' is less than '9'.
    QTest::newRow("runs of nine digits and more by their count") << "1234567890"
                                                                 << "999999999" << 1;
    // Both runs have 20 digits and differ only in the last, a difference that conversion to double
    // would lose.
    QTest::newRow("long runs of one count by their digits") << "12345678901234567891"
                                                            << "12345678901234567890" << 1;
    QTest::newRow("a name before its longer names") << "a"
                                                    << "a0" << -1;
    // 2 is less than 10, and that decides before the 'b' is looked at. As text, '2' against '1'
    // would give the opposite order.
    QTest::newRow("the number ends at the first other character") << "a2b"
                                                                  << "a10" << -1;
    QTest::newRow("characters beyond the BMP")
        << QString::fromUtf8("a\xF0\x9F\x98\x80") << QString::fromUtf8("a\xF0\x9F\x98\x81") << -1;
    // UTF-8 puts lead byte 0xEF before 0xF0, but in UTF-16 the surrogates (0xD800 to 0xDFFF) are
    // below the last BMP characters. NaturalCompare takes QStrings, so comparing plain UTF-16
    // units would disagree with the key here.
    QTest::newRow("beyond the BMP after the last BMP character")
        << QString::fromUtf8("\xEF\xBF\xBD") << QString::fromUtf8("\xF0\x9F\x98\x80") << -1;
  }

  // A name's key, compared as bytes, orders as the direct comparison of the names does.
  void naturalKeyAndCompareAgree() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    // Comparison functions such as std::string::compare promise only the sign of their result, not
    // -1 or 1.
    const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    // The keys start empty because AppendNaturalKey adds to the string it is given.
    std::string keyA, keyB;
    AppendNaturalKey(a.toUtf8().toStdString(), keyA);
    AppendNaturalKey(b.toUtf8().toStdString(), keyB);
    // std::string compares its chars as unsigned, so UTF-8 bytes from 0x80 up come after ASCII.
    QCOMPARE(sign(keyA.compare(keyB)), order);
    QCOMPARE(sign(NaturalCompare(a, b)), order);
    // Swapping the names must reverse the sign, which sorting relies on.
    QCOMPARE(sign(NaturalCompare(b, a)), -order);
  }

  void clickOnAColumnHeaderSortsByIt_data() {
    QTest::addColumn<bool>("onThread");
    QTest::newRow("a short list, ordered at once") << false;
    QTest::newRow("ordered as a long list: on a thread") << true;
  }

  // A click on a column header sorts by that column (again: the other way round); names come in
  // natural order among rows whose cells are equal.
  void clickOnAColumnHeaderSortsByIt() {
    QFETCH(bool, onThread);
    TOrderOnThread order(onThread);
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    // Wide enough to bring the clicked headers into view, as the clicks go to positions in the
    // header's viewport.
    window->resize(1400, 400);
    window->AddPastedText(QStringLiteral(
        "Show.S01E10.mkv\nShow.S02E01.mkv\nAlien.1979.mkv\nShow.S01E02.mkv\nShow.S01E9.mkv"));
    form->ExpMemo->SetText(FilmPattern);
    QVERIFY(WaitNames(*window));
    // Reads the model afresh at each call, so QTRY_COMPARE can repeat it until an order made on a
    // thread arrives.
    const auto names = [&] {
      QStringList shown;
      for (int r = 0; r < window->Table->model()->rowCount(); ++r)
        shown << window->Table->model()->index(r, 1).data().toString();
      return shown;
    };
    const QStringList byName{"Alien.1979.mkv", "Show.S01E02.mkv", "Show.S01E9.mkv",
                             "Show.S01E10.mkv", "Show.S02E01.mkv"};
    QTRY_COMPARE(names(), byName);
    QHeaderView* header = window->Table->horizontalHeader();
    // Clicks 10 pixels inside the section's left edge, since a press right at the edge would grab
    // the resize handle instead of sorting.
    const auto click = [&](int Section) {
      QTest::mouseClick(
          header->viewport(), Qt::LeftButton, {},
          QPoint(header->sectionViewportPosition(Section) + 10, header->height() / 2));
    };
    // The clicks below use fixed section numbers; these checks fail first if the columns ever
    // move.
    QCOMPARE(Headers(*window)[4], QStringLiteral("Season"));
    QCOMPARE(Headers(*window)[5], QStringLiteral("Episode"));
    // The film has no episode and comes first, then episodes 01, 02, 9 and 10. As text, 10 would
    // come before 9.
    click(5);  // by episode, numbers by their value
    QTRY_COMPARE(names(), (QStringList{"Alien.1979.mkv", "Show.S02E01.mkv", "Show.S01E02.mkv",
                                       "Show.S01E9.mkv", "Show.S01E10.mkv"}));
    click(5);
    QTRY_COMPARE(names(), (QStringList{"Show.S01E10.mkv", "Show.S01E9.mkv", "Show.S01E02.mkv",
                                       "Show.S02E01.mkv", "Alien.1979.mkv"}));
    click(4);  // by season: three rows of season 01, in natural order of their names
    QTRY_COMPARE(names(), (QStringList{"Alien.1979.mkv", "Show.S01E02.mkv", "Show.S01E9.mkv",
                                       "Show.S01E10.mkv", "Show.S02E01.mkv"}));
    // The other way round also reverses the names among equal cells: season 01 now runs E10, E9,
    // E02.
    click(4);
    QTRY_COMPARE(names(), (QStringList{"Show.S02E01.mkv", "Show.S01E10.mkv", "Show.S01E9.mkv",
                                       "Show.S01E02.mkv", "Alien.1979.mkv"}));
    // A newly chosen column starts ascending, even though the column before it was left
    // descending.
    click(1);
    QTRY_COMPARE(names(), byName);
  }

  // The names move to the first column in Replace mode and stay in natural order there, whatever
  // order their new names would have.
  void replaceModeKeepsTheNamesInNaturalOrder() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("b1\na10\na2"));
    // The new names are 1b, 10a and 2a. Ordered by them the rows would run b1, a2, a10, while the
    // old names give a2, a10, b1.
    form->ExpMemo->SetText("^(.)(\\d+)");
    form->ReplaceEdit->setText(QStringLiteral("$2$1"));
    form->ModeBtn->click();
    QVERIFY(WaitNames(*window));
    QStringList shown;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      shown << window->Table->model()->index(r, 0).data().toString() + " -> " +
                   window->Table->model()->index(r, 1).data().toString();
    QCOMPARE(shown, (QStringList{"a2 -> 2a", "a10 -> 10a", "b1 -> 1b"}));
  }

  void testRowsStayTogether_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("onThread");
    QTest::addColumn<QStringList>("shown");  // each row's verdict and name
    // Alien.1979.mkv stands here twice, once as a pasted name and once as a test of the preset;
    // neither row may replace the other.
    const QStringList byName{"match | Alien.1979.mkv",     "no match | b.txt",
                             "match | Zed.2000.mkv",       "test: pass | Alien.1979.mkv",
                             "test: pass | Heat.1995.mkv", "test: pass | notes.txt"};
    QTest::newRow("by name") << 1 << false << false << byName;
    QTest::newRow("by name, ordered as a long list") << 1 << false << true << byName;
    // Descending order reverses the names and the tests each within their own block; the tests do
    // not move to the top.
    QTest::newRow("by name, the other way round")
        << 1 << true << false
        << QStringList{"match | Zed.2000.mkv",       "no match | b.txt",
                       "match | Alien.1979.mkv",     "test: pass | notes.txt",
                       "test: pass | Heat.1995.mkv", "test: pass | Alien.1979.mkv"};
    // The tests share one verdict, so their names decide, reversed like those of the two matching
    // names.
    QTest::newRow("by verdict, ordered as a long list")
        << 0 << true << true
        << QStringList{"no match | b.txt",           "match | Zed.2000.mkv",
                       "match | Alien.1979.mkv",     "test: pass | notes.txt",
                       "test: pass | Heat.1995.mkv", "test: pass | Alien.1979.mkv"};
  }

  // A preset's test rows stay together after the names whatever the order, even where a test
  // has a name of the list, and their names are marked as tests.
  void testRowsStayTogether() {
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(bool, onThread);
    QFETCH(QStringList, shown);
    TOrderOnThread order(onThread);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("Zed.2000.mkv\nb.txt\nAlien.1979.mkv"));
    form->ExpMemo->SetText(FilmYearPattern);
    TFilmPreset::Choose(*window);
    QVERIFY(WaitNames(*window));
    window->Table->sortByColumn(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Sorting may run on a thread, so the rows are read only after another wait.
    QVERIFY(WaitNames(*window));
    const QAbstractItemModel& model = *window->Table->model();
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r)
      rows << model.index(r, 0).data().toString() + " | " + model.index(r, 1).data().toString();
    QCOMPARE(rows, shown);
    for (int r = 0; r < model.rowCount(); ++r) {
      // Each collected row begins with its verdict, so this prefix tells a test from a pasted name
      // even where the two names are equal. For a row without a font of its own, value() gives a
      // default QFont, which is not italic.
      const bool test = rows[r].startsWith(QStringLiteral("test: "));
      QCOMPARE(model.index(r, 1).data(Qt::FontRole).value<QFont>().italic(), test);
      QCOMPARE(
          model.index(r, 1).data(Qt::ToolTipRole).toString().startsWith("A test of the preset"),
          test);
    }
  }

  // "Only failing tests" shows the failing test rows, neither the names nor the passing tests.
  void onlyFailingTestsFilter() {
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    // Ties the enumerator to its entry in the box, as it is used as an index below.
    QCOMPARE(window->FilterBox->itemText(int(TNamesFilter::TShow::FailingTests)),
             QStringLiteral("Only failing tests"));
    window->AddPastedText(QStringLiteral("Heist.2001.mkv\nb.txt"));
    // Choosing the preset loads its expression: the tester's is changed after it.
    TFilmPreset::Choose(*window);
    // Only titles starting with 'A' match now, so the preset's Heat.1995.mkv fails while its
    // Alien.1979.mkv still passes. The pasted Heist.2001.mkv does not match either, but it is no
    // test and must stay hidden.
    form->ExpMemo->SetText("^(?P<title>A\\w+)\\.(?P<year>\\d{4})\\.");
    QVERIFY(WaitNames(*window));
    // No wait follows, so the short list has to be filtered by the time this call returns.
    window->FilterBox->setCurrentIndex(int(TNamesFilter::TShow::FailingTests));
    QStringList shown;
    for (int r = 0; r < window->Table->model()->rowCount(); ++r)
      shown << window->Table->model()->index(r, 1).data().toString();
    QCOMPARE(shown, QStringList{"Heat.1995.mkv"});
  }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
KELMO_WINDOW_TEST_MAIN(NamesFilterTest)
#include "NamesFilterTest.moc"
