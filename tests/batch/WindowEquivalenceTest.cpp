// For a set of expressions, templates and test strings, kelmo-regex-batch's records say what the
// real window shows for the same inputs: "match", "nomatch" and "error" are the green, blue and
// red "RegEx:" label (with "-lost" after them exactly when the test string holds characters that
// the code page lacks); the find report's fields are the result memo's lines; the rewritten test
// string is the memo's text (with its line breaks made CR LF). The window keeps one object for
// all test strings, and so does the companion. An expression that the code page cannot hold is
// refused by the companion, where the window would search with "?" in its place.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "BatchProcess.h"
#include "TestSupport.h"
#include "Tester/Evaluation.h"
#include "WindowTestSupport.h"

namespace {

// The inverse of the field escaping that the batch output promises.
std::string Unescape(const std::string& Field) {
  std::string out;
  for (std::size_t i = 0; i < Field.size(); ++i) {
    if (Field[i] != '\\' || i + 1 == Field.size()) {
      out += Field[i];
      continue;
    }
    const char c = Field[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
  }
  return out;
}

std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = Text.find(Separator, start);
    parts.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

const std::vector<std::string> kTestStrings = {
    "The.Title.2008.S01E02.720p.mkv",
    "Title (1999).avi",
    "Show Name - S03E11 - Episode Title.mp4",
    "show.name.s02e05.mkv",
    "Amélie (2001).mkv",
    "Тест 2008",
    "Test - Тест 2008",
    "Le Fabuleux Destin - Amélie Poulain (2001)",
    "tab\there and back\\slash",
    "",
    "nothing to see",
};

const struct {
  const char* memo;
  std::optional<std::string> replacement;
} kEvaluations[] = {
    {"^(?P<title>.+?)[. ]+(?:\\(?(?P<year>\\d{4})\\)?|[Ss](?P<season>\\d+)[Ee](?P<episode>\\d+))",
     std::nullopt},
    {"(?P<title>\\w+)(?: \\((?P<year>\\d+)\\))?", std::nullopt},
    {"  (?<eptitle>[^-]+) - (?<origtitle>.+)\r\n", std::nullopt},
    {"(?P<title>[А-Яа-яЁё]+)", std::nullopt},
    {"<title>|\\d", std::nullopt},
    {"[a-zA-Z\\d]+\\b\r\n", std::nullopt},
    {"[a-zA-Z\\d]+\\b\r\n", ""},
    {"^(.+?) \\((\\d{4})\\)", "$2 - $1"},
    {"(\\w+)", "\\U1"},
    {"([а-яё]+)", "\\F1!"},
    {"(?P<title>[^.]+)\\.", "[${title}]$$"},
    {"\\d+", "<$&|$`|$'>"},
    {"\\s", "→"},  // not in the code page: "?"
    {"e", "\t\\\\"},
};

// Whether the code page holds every character of the UTF-8 Text: it comes back unchanged.
bool HeldByCodePage(int CodePage, const std::string& Text) {
  CodePageScope codePage(CodePage);
  return Platform::AnsiToUtf8(Platform::Utf8ToAnsi(Text)) == Text;
}

// What the window shows for one test string.
struct Shown {
  QColor Colour;
  std::string Memo;
};

std::vector<Shown> WindowShows(int CodePage, const std::string& Memo,
                               const std::optional<std::string>& Template) {
  WindowTest::TFixture fixture(CodePage);
  auto form = fixture.MakeForm();
  if (Template) {
    form->ModeBtnClick(form->ModeBtn);  // to Replace mode
    form->ReplaceEdit->setText(QString::fromStdString(*Template));
  }
  form->ExpMemo->SetText(Platform::Utf8ToAnsi(Memo));
  std::vector<Shown> shown;
  for (const std::string& testString : kTestStrings) {
    form->SourceEdit->SetText(Platform::Utf8ToAnsi(testString));
    form->Button1Click(form->SourceEdit);
    EXPECT_TRUE(WindowTest::WaitIdle(*form));  // the search runs on an engine thread
    shown.push_back({WindowTest::LabelColour(*form), form->ResMemo->Text()});
  }
  return shown;
}

TEST(WindowEquivalence, BatchRecordsSayWhatTheWindowShows) {
  TempDir dir;
  std::string input;
  for (const std::string& s : kTestStrings) input += s + "\n";
  const std::string inputFile = dir.Write("strings.txt", input);

  const struct {
    const char* locale;
    int codePage;
  } locales[] = {{"en_US.UTF-8", 1252}, {"ru_RU.UTF-8", 1251}};
  for (const auto& locale : locales) {
    for (const auto& e : kEvaluations) {
      std::vector<std::string> args = {"-e", e.memo};
      if (e.replacement) {
        args.push_back("-r");
        args.push_back(*e.replacement);
      }
      args.push_back(inputFile);
      const BatchResult batch = RunBatch(args, "", locale.locale);
      const std::string where =
          std::string(locale.locale) + ", " + e.memo + ", " + e.replacement.value_or("(find)");
      if (!HeldByCodePage(locale.codePage, e.memo)) {
        EXPECT_EQ(batch.Status, 1) << where;
        EXPECT_NE(batch.Err.find("cannot hold"), std::string::npos) << where << batch.Err;
        continue;
      }
      bool anyLost = false;
      for (const std::string& s : kTestStrings) anyLost |= !HeldByCodePage(locale.codePage, s);
      ASSERT_EQ(batch.Status, anyLost ? 3 : 0) << where << "\n" << batch.Err;

      const std::vector<Shown> shown = WindowShows(locale.codePage, e.memo, e.replacement);
      std::vector<std::string> records = Split(batch.Out, '\n');
      ASSERT_EQ(records.back(), "") << where;  // every record ends with a line break
      records.pop_back();
      ASSERT_EQ(records.size(), shown.size()) << where;

      CodePageScope codePage(locale.codePage);
      for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string at = where + ", line " + std::to_string(i + 1) + ": " + records[i];
        const std::vector<std::string> fields = Split(records[i], '\t');
        ASSERT_GE(fields.size(), 2u) << at;
        EXPECT_EQ(fields[0], std::to_string(i + 1)) << at;
        std::string status = fields[1];
        const std::size_t lost = status.find("-lost");
        EXPECT_EQ(lost != std::string::npos, !HeldByCodePage(locale.codePage, kTestStrings[i]))
            << at;
        if (lost != std::string::npos) status.erase(lost);
        const QColor colour = status == "match"     ? WindowTest::Green
                              : status == "nomatch" ? WindowTest::Blue
                                                    : WindowTest::Red;
        EXPECT_EQ(shown[i].Colour, colour) << at;

        std::string memo;
        if (e.replacement) {
          ASSERT_EQ(fields.size(), 3u) << at;
          memo = Tester::NormalizeLineBreaks(Platform::Utf8ToAnsi(Unescape(fields[2])));
        } else {
          for (std::size_t f = 2; f < fields.size(); ++f)
            memo += Platform::Utf8ToAnsi(Unescape(fields[f])) + "\r\n";
        }
        EXPECT_EQ(shown[i].Memo, memo) << at;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
