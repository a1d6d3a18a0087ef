// The Explain window on a 10 KB expression: what the GUI thread spends when an outcome arrives
// (the tree's model swapped and opened, the part under the caret found) and when a key is typed
// into the expression, beside the time the engine thread spends parsing the same expression.
// A table, not a Google Benchmark: one run gives the figures side by side. Runs offscreen.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Tester/ExpressionParts.h"
#include "app/ExplainOpener.h"
#include "app/ExplainWindow.h"
#include "app/Unit1.h"

namespace {

void WaitShown(const TForm1& Form) {
  while (Form.Evaluating()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (Form.Evaluating()) QThread::usleep(50);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// About Bytes of expression: film-name alternatives with named and numbered groups, classes and
// repeats, nested a few deep.
std::string BigExpression(std::size_t Bytes) {
  std::string expression;
  for (int i = 0; expression.size() < Bytes; ++i) {
    if (i > 0) expression += '|';
    expression += "(?:(?P<t" + std::to_string(i) + ">[A-Z][a-z]+(?:[. ][A-Za-z]+)*?)[. ]";
    expression += "(?:\\((\\d{4})\\)|S(\\d{1,2})E(\\d{2,3}))(?=\\.|$)\\.mkv)";
  }
  return expression;
}

double Median(std::vector<double> Times) {
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir folder;
  TForm1::ProgramFolder = [&folder] { return folder.path(); };
  auto form = std::make_unique<TForm1>();
  form->show();
  const std::string expression = BigExpression(10 * 1024);
  form->SourceEdit->SetText("Blade.Runner.Final.Cut.mkv");
  form->ExpMemo->SetText(expression);
  WaitShown(*form);
  constexpr int Runs = 15;
  // A key typed at the end of the expression, with every handler it runs on the GUI thread
  // (the engine thread's evaluation and parse are waited for apart, not counted).
  const auto typeKey = [&form](int Run) {
    form->ExpMemo->setFocus();
    form->ExpMemo->moveCursor(QTextCursor::End);
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(form->ExpMemo, Run % 2 == 0 ? Qt::Key_A : Qt::Key_Backspace);
    const double ms = timer.nsecsElapsed() / 1e6;
    WaitShown(*form);
    return ms;
  };
  std::vector<double> alone;
  for (int run = 0; run < Runs; ++run) alone.push_back(typeKey(run));
  TExplainWindow* window = OpenExplainWindow(*form);
  WaitShown(*form);

  std::vector<double> parse, follow, key;
  for (int run = 0; run < Runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    const Explain::Tree tree = Explain::Parse(expression);
    parse.push_back(timer.nsecsElapsed() / 1e6);
    timer.restart();
    window->Follow();
    follow.push_back(timer.nsecsElapsed() / 1e6);
    key.push_back(typeKey(run));
    (void)tree;
  }
  std::printf("expression: %zu bytes, %zu parts\n", expression.size(),
              window->Model().Explanation().Parts->Parts.size());
  std::printf("%-44s %8.3f ms\n", "parse (engine thread)", Median(parse));
  std::printf("%-44s %8.3f ms  (%.2f x the parse)\n", "outcome shown in the tree (GUI thread)",
              Median(follow), Median(follow) / Median(parse));
  std::printf("%-44s %8.3f ms\n", "a key typed, Explain window closed (GUI)", Median(alone));
  std::printf("%-44s %8.3f ms  (%.2f x closed)\n", "a key typed, Explain window open (GUI)",
              Median(key), Median(key) / Median(alone));
  return 0;
}
