// One whole evaluation of the window in Replace mode with a 1 MiB test string, against the time
// that the result memo alone takes to show the same text. Runs offscreen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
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

BENCHMARK(BM_WindowReplaceEvaluation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowTextInMemo)->Unit(benchmark::kMillisecond)->UseRealTime();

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
