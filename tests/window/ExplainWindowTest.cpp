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

// The index of the first part (in the order of the tree) whose text is Text.
QModelIndex Find(const TExplainWindow& Window, const QString& Text) {
  const QAbstractItemModel* model = Window.PartsTree->model();
  std::vector<QModelIndex> todo{model->index(0, 0)};
  while (!todo.empty()) {
    const QModelIndex index = todo.front();
    todo.erase(todo.begin());
    if (index.data().toString() == Text) return index;
    for (int row = 0; row < model->rowCount(index); ++row)
      todo.push_back(model->index(row, 0, index));
  }
  return {};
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
  void partsOfTheExpression_data() {
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("probe") << QByteArray("^(?P<title>.+?)\\.(\\d{4}|x)\\b") << QStringList();
  }

  void partsOfTheExpression() {
    QFETCH(QByteArray, expression);
    QFETCH(QStringList, rows);
    TExplained explained(expression.toStdString());
    QVERIFY(explained.Wait());
    qDebug().noquote() << Rows(*explained.Window).join("\n");
    QCOMPARE(Rows(*explained.Window), rows);
  }
};

KELMO_WINDOW_TEST_MAIN(ExplainWindowTest)
#include "ExplainWindowTest.moc"
