// The Explain window on the real tester window: the expression's parts as a tree that follows
// what is typed, its capturing groups in the tester's tints, a click on a part selecting its text
// in the expression and the caret choosing its part, a compile error at the part where PCRE
// stopped, where a test string that does not match stopped (in the window and the tool tip of
// "RegEx:"), and the ways in from the tester and the Names window.

#include <QAccessible>
#include <QMenu>
#include <QPushButton>
#include <QTextCursor>
#include <QTreeView>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "NamesTestSupport.h"
#include "WindowTestSupport.h"
#include "app/ExplainOpener.h"
#include "app/ExplainWindow.h"
#include "app/NamesOpener.h"
#include "app/NamesWindow.h"

using namespace WindowTest;
using namespace NamesTest;

namespace {

// The tree as shown, one line a part: indented two spaces a level, the kind, then the part's text
// as its first column shows it.
QStringList Rows(const TExplainWindow& Window) {
  QStringList rows;
  const QAbstractItemModel* model = Window.PartsTree->model();
  if (model->rowCount() == 0) return rows;
  std::vector<std::pair<QModelIndex, int>> todo{{model->index(0, 0), 0}};
  while (!todo.empty()) {
    const auto [index, depth] = todo.back();
    todo.pop_back();
    const int part = TExplainModel::PartOf(index);
    const Explain::Tree& tree = *static_cast<const TExplainModel*>(model)->Explanation().Parts;
    rows << QString(depth * 2, QLatin1Char(' ')) +
                QString::fromLatin1(Explain::KindName(tree.Parts[part].Kind)) +
                QStringLiteral(" `") + index.data().toString() + QStringLiteral("`");
    for (int row = model->rowCount(index); row-- > 0;)
      todo.push_back({model->index(row, 0, index), depth + 1});
  }
  return rows;
}

// The index of the innermost part whose text is Text: a branch or a quantifier that holds one
// part alone has its text too.
QModelIndex Find(const TExplainWindow& Window, const QString& Text) {
  const QAbstractItemModel* model = Window.PartsTree->model();
  std::vector<QModelIndex> todo{model->index(0, 0)};
  QModelIndex found;
  while (!todo.empty()) {
    const QModelIndex index = todo.back();
    todo.pop_back();
    if (index.data().toString() == Text) found = index;
    for (int row = model->rowCount(index); row-- > 0;) todo.push_back(model->index(row, 0, index));
  }
  return found;
}

// The tester with the Explain window open, showing Expression (the memo's 8-bit text) for the
// test string Subject.
struct TExplained {
  explicit TExplained(const std::string& Expression, const std::string& Subject = "x",
                      int CodePage = 1252)
      : Fixture(CodePage), Form(Fixture.MakeForm()) {
    AttachExplainWindow(*Form);
    Form->SourceEdit->SetText(Subject);
    Form->ExpMemo->SetText(Expression);
    Window = OpenExplainWindow(*Form);
  }
  bool Wait() { return WaitIdle(*Form); }

  TFixture Fixture;
  std::unique_ptr<TForm1> Form;
  TExplainWindow* Window = nullptr;
};

}  // namespace

class ExplainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The tree follows the expression as PCRE reads it (the memo's text trimmed), each part's text
  // shown on one line as the memo holds it.
  void partsOfTheExpression_data() {
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("groups, alternation, quantifiers")
        << QByteArray("^(?P<title>.+?)\\.(\\d{4}|x)\\b")
        << QStringList{"expression `^(?P<title>.+?)\\.(\\d{4}|x)\\b`",
                       "  anchor `^`",
                       "  capturing group `(?P<title>.+?)`",
                       "    quantifier `.+?`",
                       "      character type `.`",
                       "  escape `\\.`",
                       "  capturing group `(\\d{4}|x)`",
                       "    alternation `\\d{4}|x`",
                       "      branch `\\d{4}`",
                       "        quantifier `\\d{4}`",
                       "          character type `\\d`",
                       "      branch `x`",
                       "        literal `x`",
                       "  word boundary `\\b`"};
    QTest::newRow("trimmed as the tester trims it")
        << QByteArray(" \r\n a|b \r\n")
        << QStringList{"expression `a|b`",  "  alternation `a|b`", "    branch `a`",
                       "      literal `a`", "    branch `b`",      "      literal `b`"};
    QTest::newRow("free spacing over two lines")
        << QByteArray("(?x)a  # c\r\nb") << QStringList{"expression `(?x)a  # c b`",
                                                        "  option setting `(?x)`",
                                                        "  literal `a`",
                                                        "  spacing `  `",
                                                        "  comment `# c `",
                                                        "  spacing ` `",
                                                        "  literal `b`"};
    QTest::newRow("possessive class")
        << QByteArray("a[b-d]++")
        << QStringList{"expression `a[b-d]++`",   "  literal `a`",
                       "  quantifier `[b-d]++`",  "    character class `[b-d]`",
                       "      class range `b-d`", "        literal `b`",
                       "        literal `d`"};
    QTest::newRow("compile error at the end")
        << QByteArray("x(?P<year>\\d{4}")
        << QStringList{"expression `x(?P<year>\\d{4}`",       "  literal `x`",
                       "  capturing group `(?P<year>\\d{4}`", "    quantifier `\\d{4}`",
                       "      character type `\\d`",          "  error ``"};
  }

  void partsOfTheExpression() {
    QFETCH(QByteArray, expression);
    QFETCH(QStringList, rows);
    TExplained explained(expression.toStdString());
    QVERIFY(explained.Wait());
    QCOMPARE(Rows(*explained.Window), rows);
  }

  // Typed into the memo key by key, the tree follows.
  void followsTheExpressionAsItIsTyped() {
    TExplained explained("");
    explained.Form->ExpMemo->setFocus();
    QTest::keyClicks(explained.Form->ExpMemo, QStringLiteral("(a)b"));
    QVERIFY(explained.Wait());
    QCOMPARE(Rows(*explained.Window), (QStringList{"expression `(a)b`", "  capturing group `(a)`",
                                                   "    literal `a`", "  literal `b`"}));
  }

  // A capturing group says its number and name; a group that the find report shows is in the
  // tint of its marks in the test string, any other part is not tinted.
  void groupsInTheTestersTints_data() {
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("meaning");  // how the meaning begins
    QTest::addColumn<int>("row");          // the report's row of its tint; -1 for none
    const QByteArray film = FilmPattern;
    QTest::newRow("title") << film << "(?P<title>.+?)"
                           << "group 1 \"title\": " << 0;
    QTest::newRow("year") << film << "(?P<year>\\d{4})"
                          << "group 2 \"year\": " << 2;
    QTest::newRow("episode") << film << "(?P<episode>\\d+)"
                             << "group 4 \"episode\": " << 5;
    QTest::newRow("a name the report does not show")
        << QByteArray("(?<size>\\d+)(?P<title>x)") << "(?<size>\\d+)"
        << "group 1 \"size\": " << -1;
    QTest::newRow("a group without a name") << QByteArray("(?<size>\\d+)(x)") << "(x)"
                                            << "group 2: " << -1;
  }

  void groupsInTheTestersTints() {
    QFETCH(QByteArray, expression);
    QFETCH(QString, part);
    QFETCH(QString, meaning);
    QFETCH(int, row);
    TExplained explained(expression.toStdString());
    QVERIFY(explained.Wait());
    const QModelIndex index = Find(*explained.Window, part);
    QVERIFY(index.isValid());
    const QModelIndex meaningIndex = index.siblingAtColumn(1);
    QVERIFY2(meaningIndex.data().toString().startsWith(meaning),
             qPrintable(meaningIndex.data().toString()));
    const QVariant tint = index.data(Qt::BackgroundRole);
    if (row < 0) {
      QVERIFY(!tint.isValid());
    } else {
      QCOMPARE(tint.value<QColor>(), TForm1::GroupTint(row));
      QCOMPARE(meaningIndex.data(Qt::BackgroundRole).value<QColor>(), TForm1::GroupTint(row));
    }
    // Read out with its kind, its text and its meaning.
    QCOMPARE(index.data(Qt::AccessibleTextRole).toString(),
             QString::fromLatin1(Explain::KindName(static_cast<const TExplainModel*>(index.model())
                                                       ->Explanation()
                                                       .Parts->Parts[TExplainModel::PartOf(index)]
                                                       .Kind)) +
                 QStringLiteral(" ") + part + QStringLiteral(": ") +
                 meaningIndex.data().toString());
  }

  // A click on a part selects its characters in the memo: byte offsets of the trimmed expression
  // counted in the memo's characters (a CR LF is one, a double-byte character one).
  void clickSelectsThePartInTheMemo_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("start");  // of the selection in the memo
    QTest::addColumn<QString>("selected");
    QTest::newRow("a group") << 1252 << QByteArray("^(?P<title>.+?)\\.(\\d{4})") << "(\\d{4})" << 17
                             << "(\\d{4})";
    QTest::newRow("after leading line breaks")
        << 1252 << QByteArray("\r\n\r\n  a(b)") << "(b)" << 5 << "(b)";
    QTest::newRow("after a line break in the expression")
        << 1252 << QByteArray("(?x)a\r\n(b)") << "(b)" << 6 << "(b)";
    QTest::newRow("after a double-byte character")
        << 932 << QByteArray("\x93\xfa(\\d+)") << "(\\d+)" << 1 << "(\\d+)";
  }

  void clickSelectsThePartInTheMemo() {
    QFETCH(int, codePage);
    QFETCH(QByteArray, expression);
    QFETCH(QString, part);
    QFETCH(int, start);
    QFETCH(QString, selected);
    TExplained explained(expression.toStdString(), "x", codePage);
    QVERIFY(explained.Wait());
    TExplainWindow& window = *explained.Window;
    window.show();
    const QModelIndex index = Find(window, part);
    QVERIFY(index.isValid());
    window.PartsTree->scrollTo(index);
    QTest::mouseClick(window.PartsTree->viewport(), Qt::LeftButton, {},
                      window.PartsTree->visualRect(index).center());
    const QTextCursor cursor = explained.Form->ExpMemo->textCursor();
    QCOMPARE(cursor.selectionStart(), start);
    QCOMPARE(cursor.selectedText(), selected);
    // The part stays the tree's current one: the caret that moved with the selection chose it.
    QCOMPARE(window.PartsTree->currentIndex(), index);
  }

  // The caret in the memo makes the innermost part under it the tree's current one.
  void caretChoosesItsPart_data() {
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("part");
    const QByteArray film("^(?P<title>.+?)\\.(\\d{4})");
    QTest::newRow("on the anchor") << film << 0 << "^";
    QTest::newRow("on a group's opening") << film << 1 << "(?P<title>.+?)";
    QTest::newRow("inside a quantifier") << film << 11 << ".";
    QTest::newRow("on the quantifier's sign") << film << 12 << ".+?";
    QTest::newRow("on an escape's second byte") << film << 16 << "\\.";
    QTest::newRow("at the end") << film << 24 << "(\\d{4})";
    QTest::newRow("after the lines before it") << QByteArray("\r\n (a)") << 3 << "a";
    QTest::newRow("on the second line") << QByteArray("(?x)a\r\n(b)") << 7 << "b";
  }

  void caretChoosesItsPart() {
    QFETCH(QByteArray, expression);
    QFETCH(int, caret);
    QFETCH(QString, part);
    TExplained explained(expression.toStdString());
    QVERIFY(explained.Wait());
    QTextCursor cursor = explained.Form->ExpMemo->textCursor();
    cursor.setPosition(caret);
    explained.Form->ExpMemo->setTextCursor(cursor);
    QCOMPARE(explained.Window->PartsTree->currentIndex().data().toString(), part);
    // Choosing it selected nothing in the memo.
    QVERIFY(!explained.Form->ExpMemo->textCursor().hasSelection());
  }

  // A compile error is a part of its own from where PCRE stopped, in red, with PCRE's message.
  void compileErrorWherePcreStopped_data() {
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("error");  // the error part's text
    QTest::addColumn<QString>("message");
    QTest::newRow("a group not closed") << QByteArray("x(?P<year>\\d{4}") << ""
                                        << "missing )";
    QTest::newRow("a parenthesis not opened") << QByteArray("ab)c") << ")c"
                                              << "unmatched parentheses";
  }

  void compileErrorWherePcreStopped() {
    QFETCH(QByteArray, expression);
    QFETCH(QString, error);
    QFETCH(QString, message);
    TExplained explained(expression.toStdString());
    QVERIFY(explained.Wait());
    QCOMPARE(LabelColour(*explained.Form), Red);
    const QAbstractItemModel* model = explained.Window->PartsTree->model();
    const QModelIndex root = model->index(0, 0);
    const QModelIndex last = model->index(model->rowCount(root) - 1, 0, root);
    QCOMPARE(last.data().toString(), error);
    const QString meaning = last.siblingAtColumn(1).data().toString();
    QVERIFY2(meaning.startsWith(QStringLiteral("error: ")), qPrintable(meaning));
    QVERIFY2(meaning.contains(message), qPrintable(meaning));
    // PCRE's own message, as the tester's label says it.
    QVERIFY2(explained.Form->ExpLbl->toolTip().contains(meaning.mid(7)), qPrintable(meaning));
    QCOMPARE(last.data(Qt::ForegroundRole).value<QColor>(), Red);
  }

  // "Explain..." in the expression's context menu, Ctrl+E in the tester and in the Names window,
  // and the Names window's button open the one Explain window beside the tester; the tester gets
  // no control, and its tab order stays.
  void opensFromTheTesterAndTheNamesWindow_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("menu") << "menu";
    QTest::newRow("Ctrl+E in the tester") << "tester key";
    QTest::newRow("Names window's button") << "button";
    QTest::newRow("Ctrl+E in the Names window") << "names key";
  }

  void opensFromTheTesterAndTheNamesWindow() {
    QFETCH(QString, way);
    TFixture fixture;
    auto form = fixture.MakeForm();
    const QList<QWidget*> before = form->findChildren<QWidget*>();
    AttachExplainWindow(*form);
    QCOMPARE(form->findChildren<QWidget*>(), before);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    const auto explainWindow = [] {
      TExplainWindow* found = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<TExplainWindow*>(widget)) found = window;
      return found;
    };
    QVERIFY(explainWindow() == nullptr);
    if (way == QLatin1String("menu")) {
      std::unique_ptr<QMenu> menu = form->ExpressionContextMenu();
      QAction* item = nullptr;
      for (QAction* action : menu->actions())
        if (action->text() == QLatin1String("Explain...")) item = action;
      QVERIFY(item != nullptr);
      item->trigger();
    } else if (way == QLatin1String("tester key")) {
      form->ExpMemo->setFocus();
      QTest::keyClick(form->ExpMemo, Qt::Key_E, Qt::ControlModifier);
    } else {
      TNamesWindow* names = OpenNamesWindow(*form);
      QVERIFY(QTest::qWaitForWindowExposed(names));
      QVERIFY(names->ExplainBtn != nullptr);
      QCOMPARE(names->ExplainBtn->focusPolicy(), Qt::NoFocus);
      if (way == QLatin1String("button")) {
        names->ExplainBtn->click();
      } else {
        names->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(names));
        QTest::keyClick(names, Qt::Key_E, Qt::ControlModifier);
      }
    }
    TExplainWindow* window = explainWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QVERIFY(!window->geometry().intersects(form->frameGeometry()));
    // Once open, the same window again.
    form->ExplainAction->trigger();
    QCOMPARE(explainWindow(), window);
    // The memo's text is unchanged: the key did not type into it.
    QCOMPARE(B(form->ExpMemo->Text()), B(DefaultExpression));
  }

  // For a test string that the expression does not match, the window and the tool tip of
  // "RegEx:" say where it stopped; the part that failed stands out in the tree. A string that
  // matches says nothing of the kind.
  void whereATestStringStopped_data() {
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QString>("failed");  // the part that failed; empty when the string matches
    QTest::addColumn<QString>("says");    // what the text says of it
    QTest::newRow("the year after the title")
        << QByteArray("(?P<title>.+?)[. ](?P<year>\\d{4})")
        << QByteArray("Blade.Runner.Final.Cut.mkv") << "(?P<year>\\d{4})"
        << QString::fromUtf8("failed at \u00ABBlade.Runner.Final.Cut.\u25B8mkv\u00BB");
    QTest::newRow("not even the first part") << QByteArray("x\\d") << QByteArray("abc") << "x"
                                             << "matched nowhere";
    QTest::newRow("a match") << QByteArray("\\d+") << QByteArray("Heat 1995") << ""
                             << "";
  }

  void whereATestStringStopped() {
    QFETCH(QByteArray, expression);
    QFETCH(QByteArray, subject);
    QFETCH(QString, failed);
    QFETCH(QString, says);
    TExplained explained(expression.toStdString(), subject.toStdString());
    QVERIFY(explained.Wait());
    TExplainWindow& window = *explained.Window;
    const QString tip = explained.Form->ExpLbl->toolTip();
    if (failed.isEmpty()) {
      QCOMPARE(LabelColour(*explained.Form), Green);
      QVERIFY(window.StoppedLbl->isHidden());
      QVERIFY(tip.isEmpty());
      return;
    }
    QCOMPARE(LabelColour(*explained.Form), Blue);
    QVERIFY(!window.StoppedLbl->isHidden());
    const QString stopped = window.StoppedLbl->text();
    QVERIFY2(stopped.contains(says), qPrintable(stopped));
    QVERIFY2(stopped.contains(failed), qPrintable(stopped));
    // The name between its marks, read as UTF-8 whatever the code page.
    QVERIFY2(stopped.contains(QString::fromUtf8("\u00AB") + QString::fromLatin1(subject.left(3))),
             qPrintable(stopped));
    // The label's tool tip ends with the same line.
    QVERIFY2(tip.endsWith(stopped), qPrintable(tip));
    const QModelIndex part = Find(window, failed);
    QVERIFY(part.isValid());
    QVERIFY(part.data(Qt::FontRole).value<QFont>().bold());
    // A string that matches takes it away.
    explained.Form->SourceEdit->SetText(Ansi::FromQString(QStringLiteral("Heat.1995.x")));
    explained.Form->ExpMemo->SetText(".");
    QVERIFY(explained.Wait());
    QVERIFY(explained.Form->ExpLbl->toolTip().isEmpty());
    QVERIFY(window.StoppedLbl->isHidden());
  }

  // The Names window's tool tips say where the expression stopped: in the verdict of a name that
  // it does not match, and in every cell of a preset's test that fails; nowhere else.
  void namesSayWhereTheyStopped_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("stopped");  // whether the tip says where it stopped
    QTest::newRow("a name that does not match") << "Blade.Runner.mkv" << 0 << true;
    QTest::newRow("its name column") << "Blade.Runner.mkv" << 1 << false;
    QTest::newRow("a test that fails") << "Heat.1995.mkv" << 0 << true;
    QTest::newRow("a test that fails, another column") << "Heat.1995.mkv" << 2 << true;
    QTest::newRow("a test that passes with no match") << "notes.txt" << 0 << false;
  }

  void namesSayWhereTheyStopped() {
    QFETCH(QString, name);
    QFETCH(int, column);
    QFETCH(bool, stopped);
    TFilmPreset preset;
    TFixture fixture;
    TNamesSeams seams;
    auto form = fixture.MakeForm();
    TNamesWindow* window = OpenNamesWindow(*form);
    window->AddPastedText(QStringLiteral("Blade.Runner.mkv\nBrazil.1985.mkv"));
    TFilmPreset::Choose(*window);
    // Heat's test fails: its title begins with a letter after G.
    const std::string expression = "^(?P<title>[A-G].+?)\\.(?P<year>\\d{4})\\.";
    form->ExpMemo->SetText(expression);
    QVERIFY(WaitNames(*window));
    const QAbstractItemModel* model = window->Table->model();
    QModelIndex cell;
    for (int row = 0; row < model->rowCount(); ++row)
      if (model->index(row, 1).data().toString() == name) cell = model->index(row, column);
    QVERIFY(cell.isValid());
    const QString own = cell.data(Qt::ToolTipRole).toString();
    // Asked for, then worked out on an engine thread.
    window->StoppedTips().TipOf(cell);
    QTRY_VERIFY(!window->StoppedTips().Working());
    const QString tip = window->StoppedTips().TipOf(cell);
    QVERIFY2(tip.startsWith(own), qPrintable(tip));
    const Explain::Tree tree = Explain::Parse(expression);
    const Explain::Stop stop = Explain::WhereItStopped(tree, expression, Ansi::FromQString(name),
                                                       DuzeZavIdDetail::DefaultSearchLimits());
    if (!stopped) {
      QCOMPARE(tip, own);
      return;
    }
    QVERIFY(stop.Found);
    QCOMPARE(tip, (own.isEmpty() ? QString() : own + QStringLiteral("\n")) +
                      QString::fromStdString(stop.Text));
  }
};

KELMO_WINDOW_TEST_MAIN(ExplainWindowTest)
#include "ExplainWindowTest.moc"
