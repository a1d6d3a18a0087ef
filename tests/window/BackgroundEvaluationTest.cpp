// The window keeps answering during a long search: the search runs on an engine thread, newer
// input overtakes it, its outcome is never shown, and closing does not wait for it.

#include <sys/resource.h>

#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include "Platform/Stack.h"
#include "WindowTestSupport.h"

using namespace WindowTest;

namespace {

// «(a|b)*c» against this backtracks for many seconds (quadratic in the length).
std::string Alternating(std::size_t Length) {
  std::string text(Length, 'a');
  for (std::size_t i = 1; i < Length; i += 2) text[i] = 'b';
  return text;
}

// The address space the process has reserved, in bytes; 0 when unknown.
rlim_t AddressSpaceInUse() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmSize:"))
      return static_cast<rlim_t>(line.mid(7).trimmed().split(' ').value(0).toULongLong()) * 1024;
  return 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

}  // namespace

class BackgroundEvaluationTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs first, before long searches hold engine stacks elsewhere in the process.
  void worksWhenTheLargeStackCannotBeHad() {
    if (AddressSanitizer)
      QSKIP("AddressSanitizer reserves more address space than the limit leaves");
    const rlim_t inUse = AddressSpaceInUse();
    if (inUse == 0) QSKIP("no /proc/self/status");
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_AS, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur =
        inUse + (rlim_t{512} << 20);  // room for a smaller stack, not for the engine's
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < limited.rlim_cur)
      QSKIP("the address space is limited already");
    QCOMPARE(::setrlimit(RLIMIT_AS, &limited), 0);
    {
      TFixture fixture;
      auto form = fixture.MakeForm();
      form->ExpMemo->SetText("2008");
      const bool idle = WaitIdle(*form);
      ::setrlimit(RLIMIT_AS, &saved);
      QVERIFY(idle);
      QCOMPARE(LabelColour(*form), Green);
      QVERIFY(!form->EngineStackSizes().empty());
      QVERIFY(form->EngineStackSizes().front() < Platform::EngineStackSize);
    }
    ::setrlimit(RLIMIT_AS, &saved);
  }

  void longSearchDoesNotHoldTheWindow() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->show();
    form->ResMemo->SetText("before");
    form->SourceEdit->SetText(Alternating(20000));
    form->ExpMemo->SetText("(a|b)*c");
    QVERIFY(form->Evaluating());

    // The window goes on handling events: a timer of ours fires while the search runs.
    bool fired = false;
    QTimer::singleShot(50, form.get(), [&] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 1000);
    QVERIFY(form->Evaluating());
    // After a short delay the window shows that it is busy.
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::overrideCursor() != nullptr, 5000);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QCOMPARE(LabelColour(*form), form->palette().color(QPalette::WindowText));  // no outcome yet
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("before"));

    // A newer input overtakes the search, which goes on in the background and is never shown.
    form->ExpMemo->SetText("(?<title>ab)a");
    QVERIFY(WaitIdle(*form, 60000));
    QCOMPARE(LabelColour(*form), Green);
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Title: ab\r\n"));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QTest::qWait(200);
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Title: ab\r\n"));

    // Another long search, then a quick input; the window closes before it shows anything.
    form->ExpMemo->SetText("(a|b)*c");
    QTest::qWait(100);
    QVERIFY(form->Evaluating());
    form->ExpMemo->SetText("b(?<year>a)");
    QVERIFY(form->Evaluating());

    // Closing during the evaluation saves at once and does not wait for the searches.
    QElapsedTimer closing;
    closing.start();
    form->close();
    form.reset();
    QVERIFY2(closing.elapsed() < 10000, "closing waited for the search");
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), QByteArray("b(?<year>a)"));
    QVERIFY(fixture.Errors.empty());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // A quick input after a failing one shows only the quick one's outcome, and the memo keeps
  // the text of the last evaluation that was shown.
  void onlyTheNewestOutcomeIsShown() {
    TFixture fixture;
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("(?<year>\\d+)");
    QVERIFY(WaitIdle(*form));
    for (const char* expression : {"(", "x", "(?<title>T)", "(("})
      form->ExpMemo->SetText(expression);
    QVERIFY(WaitIdle(*form));
    QCOMPARE(LabelColour(*form), Red);
    QCOMPARE(B(form->ResMemo->Text()), QByteArray("Year: 2008\r\n"));
  }
};

KELMO_WINDOW_TEST_MAIN(BackgroundEvaluationTest)
#include "BackgroundEvaluationTest.moc"
