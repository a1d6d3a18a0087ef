// One whole evaluation of the window in Replace mode with a 1 MiB test string, against the time
// that the result memo alone takes to show the same text; how long the window's handlers take
// while a long search runs on the engine thread; and input-to-outcome time of a backtracking
// search by length. Runs offscreen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "SubjectGenerator.h"
#include "Tester/Evaluation.h"
#include "app/Unit1.h"

namespace {

const char* const kTemplates[2] = {"<$1>", "[$1]"};

// The test string is a single-line edit: what a paste leaves in it is one line.
std::string OneLine(std::string Text) {
  for (char& c : Text)
    if (c == '\n') c = ' ';
  return Text;
}

// Runs the event loop until the window shows the outcome of the newest input.
void WaitShown(const TForm1& Form) {
  while (Form.Evaluating()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (Form.Evaluating()) QThread::usleep(50);
  }
}

// «(a|b)*c» backtracks through every start position of this.
std::string Alternating(std::size_t Length) {
  std::string text(Length, 'a');
  for (std::size_t i = 1; i < Length; i += 2) text[i] = 'b';
  return text;
}

struct Fixture {
  QTemporaryDir folder;
  std::unique_ptr<TForm1> form;
  std::string subject = OneLine(GenerateNumberedText(std::size_t{1} << 20));
  std::string results[2];

  Fixture() {
    TForm1::ProgramFolder = [this] { return folder.path(); };
    form = std::make_unique<TForm1>();
    form->show();
    form->ExpMemo->SetText("(\\d+)");
    form->SourceEdit->SetText(subject);
    form->ModeBtnClick(nullptr);
    WaitShown(*form);
    for (int i = 0; i < 2; ++i) {
      TDuzeZavId re(nullptr);
      re.SetRegEx("(\\d+)");
      re.SetReplacement(kTemplates[i]);
      re.SetSubject(subject);
      re.ReplaceAll();
      results[i] = Tester::NormalizeLineBreaks(re.Subject());
    }
  }
};

// Made on first use and destroyed in main while the application still exists.
std::unique_ptr<Fixture> shared;

Fixture& Shared() {
  if (!shared) shared = std::make_unique<Fixture>();
  return *shared;
}

// Typing into the template runs one evaluation: ReplaceAll, conversion, and the memo's new text.
void BM_WindowReplaceEvaluation(benchmark::State& state) {
  Fixture& f = Shared();
  int i = 0;
  for (auto _ : state) {
    f.form->ReplaceEdit->setText(QString::fromLatin1(kTemplates[i]));
    WaitShown(*f.form);
    i ^= 1;
  }
  if (f.form->ResMemo->Text() != f.results[i ^ 1]) state.SkipWithError("unexpected result");
}

// The memo alone, given the same texts.
void BM_ShowTextInMemo(benchmark::State& state) {
  Fixture& f = Shared();
  int i = 0;
  for (auto _ : state) {
    f.form->ResMemo->SetText(f.results[i]);
    i ^= 1;
  }
}

// A keystroke's handling on the GUI thread while a search of 20,000 characters runs on the engine
// thread: the window stays this responsive however long the search takes.
void BM_KeystrokeDuringLongSearch(benchmark::State& state) {
  QTemporaryDir folder;
  TForm1::ProgramFolder = [&folder] { return folder.path(); };
  auto form = std::make_unique<TForm1>();
  form->SourceEdit->SetText(Alternating(20000));
  form->ExpMemo->SetText("(a|b)*c");
  int i = 0;
  for (auto _ : state) {
    form->ReplaceEdit->setText(QString::number(i++));  // Find mode: evaluates again, unseen
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  if (!form->Evaluating()) state.SkipWithError("the search ended during the measurement");
  form.reset();  // does not wait for the search
}

// From the input to the shown outcome, «(a|b)*c» against an alternating test string.
void BM_BacktrackingSearchByLength(benchmark::State& state) {
  QTemporaryDir folder;
  TForm1::ProgramFolder = [&folder] { return folder.path(); };
  auto form = std::make_unique<TForm1>();
  form->SourceEdit->SetText(Alternating(static_cast<std::size_t>(state.range(0))));
  WaitShown(*form);
  int i = 0;
  for (auto _ : state) {
    form->ExpMemo->SetText(i++ % 2 ? "(a|b)*c" : "(b|a)*c");
    WaitShown(*form);
  }
}

// The marks of one keystroke with the default expression and test string, on the GUI thread:
// the test string's matches (three) drawn again, the other set each time so that they change.
void BM_MarkDefaultTestString(benchmark::State& state) {
  QTemporaryDir folder;
  TForm1::ProgramFolder = [&folder] { return folder.path(); };
  auto form = std::make_unique<TForm1>();
  form->show();
  QTextCharFormat shade;
  shade.setBackground(QColor(255, 236, 140));
  const QList<QTextLayout::FormatRange> marks[2] = {{{0, 4, shade}, {7, 4, shade}, {12, 4, shade}},
                                                    {{0, 4, shade}, {12, 4, shade}}};
  int i = 0;
  for (auto _ : state) {
    form->SourceEdit->SetMarks(marks[i ^= 1]);
    form->repaint();  // draws the marks now, as the next frame would
  }
}

// One keystroke in the test string with the default expression, from the change to the painted
// outcome (the search runs on the engine thread; the GUI thread waits for it here).
void BM_DefaultKeystroke(benchmark::State& state) {
  QTemporaryDir folder;
  TForm1::ProgramFolder = [&folder] { return folder.path(); };
  auto form = std::make_unique<TForm1>();
  form->show();
  const std::string subjects[2] = {"Test - Tect 2008", "Test - Tect 2009"};
  int i = 0;
  for (auto _ : state) {
    form->SourceEdit->SetText(subjects[i ^= 1]);
    WaitShown(*form);
    form->repaint();
  }
  if (form->SourceEdit->Marks().size() != 3) state.SkipWithError("unexpected marks");
}

BENCHMARK(BM_MarkDefaultTestString)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DefaultKeystroke)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BacktrackingSearchByLength)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WindowReplaceEvaluation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowTextInMemo)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last: the searches it abandons go on in the background until the program ends.
BENCHMARK(BM_KeystrokeDuringLongSearch)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shared.reset();
  return 0;
}
