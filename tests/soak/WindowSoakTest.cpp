// A long scripted session on the real window, offscreen: a few thousand random edits (typing and
// deleting in the three inputs, pasting chunks, invalid expressions), mode switches, "Save",
// "Save as" and "Copy", from a fixed seed. Nothing may crash or raise an error box; every save
// writes the memo's text; and memory stays flat: the resident size at the end may not exceed the
// one after the first tenth of the session by more than 64 MiB. The figures are printed.
//
// KELMO_SOAK_STEPS sets the number of steps (default 5000), KELMO_SOAK_SEED the seed.

#include <sys/resource.h>

#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "WindowTestSupport.h"

using namespace WindowTest;

namespace {

// The resident set size now, in KiB, from /proc/self/status (0 when unreadable).
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// The peak resident set size of the process, in KiB.
long PeakKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long EnvNumber(const char* Name, long Default) {
  const char* value = std::getenv(Name);
  return value && *value ? std::strtol(value, nullptr, 10) : Default;
}

class TSession {
 public:
  TSession(TFixture& Fixture, TForm1& Form, unsigned Seed)
      : fixture_(Fixture), form_(Form), rng_(Seed) {}

  void Step(long Index) {
    switch (Pick(16)) {
      case 0:
      case 1:
      case 2:
        Type(form_.ExpMemo, Chunk(RegexAlphabet(), 1 + Pick(6)));
        break;
      case 3:
        Keys(form_.ExpMemo, Pick(2) ? Qt::Key_Backspace : Qt::Key_Delete, 1 + Pick(4));
        break;
      case 4:
      case 5:
        Type(form_.SourceEdit, Chunk(TextAlphabet(), 1 + Pick(8)));
        break;
      case 6:
        Keys(form_.SourceEdit, Qt::Key_Backspace, 1 + Pick(4));
        break;
      case 7:
        Type(form_.ReplaceEdit, Chunk(TemplateAlphabet(), 1 + Pick(5)));
        break;
      case 8:
        Keys(form_.ReplaceEdit, Qt::Key_Backspace, 1 + Pick(3));
        break;
      case 9:
        Paste();
        break;
      case 10:
        SetExpression();
        break;
      case 11:
        QTest::mouseClick(form_.ModeBtn, Qt::LeftButton);
        break;
      case 12:
        Save();
        break;
      case 13:
        if (Pick(4) == 0)
          SaveAs(Index);
        else
          QTest::mouseClick(form_.TntButton2, Qt::LeftButton);
        break;
      case 14:
        MoveCaret();
        break;
      case 15:
        if (Pick(8) == 0) {
          form_.SourceEdit->SetText(Chunk(TextAlphabet(), Pick(200)));
        }
        break;
    }
    // Keep the texts to a size that evaluates quickly under the sanitizers.
    if (form_.ExpMemo->Text().size() > 400) form_.ExpMemo->SetText(Chunk(RegexAlphabet(), 8));
    if (form_.SourceEdit->Text().size() > 2000)
      form_.SourceEdit->SetText(Chunk(TextAlphabet(), 40));
    if (form_.ReplaceEdit->text().size() > 200) form_.ReplaceEdit->clear();
    if (Index % 50 == 0) QCoreApplication::processEvents();
  }

  long Saves = 0;
  long SaveMismatches = 0;

 private:
  unsigned Pick(unsigned N) { return std::uniform_int_distribution<unsigned>(0, N - 1)(rng_); }

  static const std::string& RegexAlphabet() {
    static const std::string a = "abcxyz019()[]{}?*+.|^$\\-dws<>P=!:#  ";
    return a;
  }
  static const std::string& TextAlphabet() {
    static const std::string a =
        "Title (1999) avi S01E02 the.end abc xyz 0123456789 \xE9\xFC\xB5-_";
    return a;
  }
  static const std::string& TemplateAlphabet() {
    static const std::string a = "$\\&+`'_{}<>g0129ULFIulfi[]-";
    return a;
  }

  std::string Chunk(const std::string& Alphabet, unsigned Length) {
    std::string s;
    for (unsigned i = 0; i < Length; ++i)
      s += Alphabet[Pick(static_cast<unsigned>(Alphabet.size()))];
    return s;
  }

  // Types each byte as a key press with its Latin-1 character as the key's text (QTest's own
  // character-to-key table knows only ASCII).
  template <typename Widget>
  void Type(Widget* W, const std::string& Bytes) {
    for (char c : Bytes) {
      const QString text(QChar(static_cast<unsigned char>(c)));
      QTest::sendKeyEvent(QTest::Press, W, Qt::Key_unknown, text, Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, W, Qt::Key_unknown, text, Qt::NoModifier);
    }
  }

  template <typename Widget>
  void Keys(Widget* W, Qt::Key Key, unsigned Times) {
    for (unsigned i = 0; i < Times; ++i) QTest::keyClick(W, Key);
  }

  void Paste() {
    std::string chunk = Chunk(Pick(2) ? TextAlphabet() : RegexAlphabet(), 1 + Pick(300));
    if (Pick(3) == 0) chunk += Pick(2) ? "\r\n" : "\n";
    QString text = QString::fromLatin1(chunk.data(), static_cast<qsizetype>(chunk.size()));
    if (Pick(5) == 0)
      text +=
          QString::fromUtf8("\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80");  // not all in the code page
    QGuiApplication::clipboard()->setText(text);
    switch (Pick(3)) {
      case 0:
        form_.ExpMemo->paste();
        break;
      case 1:
        form_.SourceEdit->paste();
        break;
      default:
        form_.ReplaceEdit->paste();
        break;
    }
  }

  void SetExpression() {
    static const char* const expressions[] = {
        "(",
        "[a-",
        "a{2,1}",
        "(?<n>",
        "\\",
        "(?P<year>\\d{4})",
        "(\\w+) (\\w+)",
        "x*",
        "(a|b)+$",
        "(?<title>.*?) \\((?<year>\\d+)\\)",
        "((((((((((a))))))))))",
        "(?<=\\d)\\w",
        "^.*$",
        "[[:alpha:]]+",
        "(?i)TITLE",
        "\\d+\r\n",
        "",
    };
    form_.ExpMemo->SetText(expressions[Pick(sizeof expressions / sizeof *expressions)]);
  }

  void Save() {
    QTest::mouseClick(form_.SaveBtn, Qt::LeftButton);
    ++Saves;
    if (ReadBytes(fixture_.ExpressionFile()) != form_.ExpMemo->Text()) ++SaveMismatches;
  }

  void SaveAs(long Index) {
    const QString name = fixture_.PathOf(QStringLiteral("saved-%1.txt").arg(Index % 3));
    fixture_.SetDialog([name](QFileDialog&) { return name; });
    QTest::mouseClick(form_.TntButton1, Qt::LeftButton);
    ++Saves;
    if (ReadBytes(name) != form_.ExpMemo->Text()) ++SaveMismatches;
  }

  void MoveCaret() {
    static const Qt::Key keys[] = {Qt::Key_Home,  Qt::Key_End, Qt::Key_Left,
                                   Qt::Key_Right, Qt::Key_Up,  Qt::Key_Down};
    QWidget* targets[] = {form_.ExpMemo, form_.SourceEdit, form_.ReplaceEdit};
    QWidget* target = targets[Pick(3)];
    if (Pick(6) == 0) {
      QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);  // select all, then overwrite
      QTest::keyClicks(target, QStringLiteral("z"));
    } else {
      QTest::keyClick(target, keys[Pick(6)], Pick(3) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
    }
  }

  TFixture& fixture_;
  TForm1& form_;
  std::mt19937 rng_;
};

}  // namespace

class WindowSoakTest : public QObject {
  Q_OBJECT

 private slots:
  void longSessionStaysFlat() {
    const long steps = EnvNumber("KELMO_SOAK_STEPS", 5000);
    const unsigned seed = static_cast<unsigned>(EnvNumber("KELMO_SOAK_SEED", 20240611));
    TFixture fixture;
    long atTenth = 0, sampledPeak = 0, atStart = 0, atEnd = 0;
    std::string lastText;
    long saves = 0;
    {
      auto form = fixture.MakeForm();
      form->show();
      atStart = ResidentKiB();
      TSession session(fixture, *form, seed);
      for (long i = 1; i <= steps; ++i) {
        session.Step(i);
        if (i % 25 == 0) sampledPeak = std::max(sampledPeak, ResidentKiB());
        if (i == steps / 10) atTenth = ResidentKiB();
      }
      QCoreApplication::processEvents();
      atEnd = ResidentKiB();
      QCOMPARE(session.SaveMismatches, 0L);
      saves = session.Saves;
      lastText = form->ExpMemo->Text();
    }
    sampledPeak = std::max(sampledPeak, atEnd);
    const long peak = PeakKiB();
    std::printf(
        "soak: %ld steps (seed %u), %ld saves; VmRSS at start %ld KiB, after the first tenth %ld "
        "KiB, "
        "at the end %ld KiB, sampled peak %ld KiB; ru_maxrss %ld KiB; growth after the first tenth "
        "%ld KiB\n",
        steps, seed, saves, atStart, atTenth, atEnd, sampledPeak, peak, atEnd - atTenth);
    std::fflush(stdout);

    // No error box, and the save at shut-down wrote the last expression.
    QStringList errors;
    for (const TErrorBox& e : fixture.Errors) errors << e.Text;
    QCOMPARE(errors, QStringList{});
    QCOMPARE(B(ReadBytes(fixture.ExpressionFile())), B(lastText));
    QVERIFY2(atEnd - atTenth <= 64 * 1024,
             qPrintable(QStringLiteral("resident size grew by %1 KiB after the first tenth")
                            .arg(atEnd - atTenth)));
  }
};

KELMO_WINDOW_TEST_MAIN(WindowSoakTest)

#include "WindowSoakTest.moc"
