// CPU that the tester window uses while it sits idle with a 1 MiB test string and the caret
// blinking in one of its fields, marks drawn. Needs a display (bench/idle_caret_cpu.sh runs it in
// a virtual X server). Prints one line a case: the CPU time of the whole process over the idle
// period, in milliseconds.
//
//   window_idle_cpu [SECONDS]

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "SubjectGenerator.h"
#include "app/Unit1.h"

namespace {

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

std::string OneLine(std::string Text) {
  for (char& c : Text)
    if (c == '\n' || c == '\r') c = ' ';
  return Text;
}

// Waits for the outcome, puts the caret into Field, lets the window settle, then measures.
double IdleCpu(TForm1& Form, QWidget* Field, int Seconds) {
  while (Form.Evaluating()) QTest::qWait(5);
  Form.activateWindow();
  Field->setFocus(Qt::OtherFocusReason);
  QTest::qWait(1500);
  // An event loop as the program runs it: QTest::qWait would wake up every 10 ms on its own.
  QEventLoop loop;
  QTimer::singleShot(Seconds * 1000, &loop, &QEventLoop::quit);
  const double before = CpuMs();
  loop.exec();
  return CpuMs() - before;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  QTemporaryDir folder;
  TForm1::ProgramFolder = [&folder] { return folder.path(); };
  auto form = std::make_unique<TForm1>();
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) {
    std::fprintf(stderr, "the window was not shown\n");
    return 1;
  }
  form->SourceEdit->SetText(OneLine(GenerateNumberedText(std::size_t{1} << 20)));

  struct Case {
    const char* name;
    const char* expression;
    bool findMode;
    QWidget* field;
  };
  const Case cases[] = {
      {"test string, find, marks of \\d+", "\\d+", true, form->SourceEdit},
      {"test string, find, no match", "zzz", true, form->SourceEdit},
      {"result memo, replace, marks of \\d+", "\\d+", false, form->ResMemo},
  };
  std::printf("%-40s %10s\n", "caret in", "CPU ms");
  for (const Case& c : cases) {
    if (form->FindMode != c.findMode) form->ModeBtnClick(nullptr);
    form->ExpMemo->SetText(c.expression);
    std::printf("%-40s %10.0f   (%d s)\n", c.name, IdleCpu(*form, c.field, seconds), seconds);
    std::fflush(stdout);
  }
  form.reset();
  return 0;
}
