// The pieces of kelmo-regex-batch, driven directly: line splitting, escaping, charsets, options,
// the evaluator's records (the failing line among them) and the progress bar's text.

#include <unistd.h>

#include <string>
#include <vector>

#include "BatchProcess.h"
#include "Components/TDuzeZavId/DuzeZavId.h"
#include "TestSupport.h"
#include "tools/batch/BatchRun.h"
#include "tools/batch/LineIo.h"
#include "tools/batch/Options.h"
#include "tools/batch/Progress.h"
#include "tools/commandline/Charset.h"

namespace {

// All lines of Content, read through a LineReader with a buffer of BufferSize bytes.
std::vector<std::string> SplitLines(const std::string& Content, std::size_t BufferSize) {
  // The checks below are EXPECT because GoogleTest's ASSERT macros return without a value and
  // cannot be used in a function that returns one.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Small contents fit the pipe's buffer, so writing first and reading after cannot block.
  EXPECT_EQ(write(fds[1], Content.data(), Content.size()), static_cast<ssize_t>(Content.size()));
  // The write end must be closed before reading: while it is open the pipe has no end of file, and
  // the last read would wait forever.
  close(fds[1]);
  Batch::LineReader reader(fds[0], "pipe", BufferSize);
  std::vector<std::string> lines;
  // A view, so each line is copied into its own string before the next call to Next can change
  // what the view refers to.
  std::string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  // The count includes the line breaks that the lines themselves no longer show: "a\r\nb\r\n"
  // gives two one-character lines but six bytes.
  EXPECT_EQ(reader.BytesRead(), Content.size());
  close(fds[0]);
  return lines;
}

// A line ends at LF, and one CR directly before it belongs to the break. Any other CR is text, so
// "\n\r" at the end of the input leaves a last line holding just CR. The rows with a zero byte
// pass an explicit length, because a plain literal would end there.
TEST(BatchLineReader, SplitsAtLfAndCrLfWhateverTheBufferSize) {
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  } rows[] = {
      {"empty", "", {}},
      {"one line without a break", "abc", {"abc"}},
      {"a final break adds no line", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      {"a lone CR stays", "a\rb\rc\n\r", {"a\rb\rc", "\r"}},
      {"CR CR LF keeps one CR", "a\r\r\n", {"a\r"}},
      {"a zero byte is a character", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"a line longer than the buffer",
       std::string(100, 'x') + "\r\ny",
       {std::string(100, 'x'), "y"}},
  };
  for (const auto& r : rows) {
    // 16 bytes puts CR and LF of some rows into different reads.
    for (std::size_t size : {16u, 17u, 1u << 16}) {
      EXPECT_EQ(SplitLines(r.content, size), r.lines) << r.name << ", buffer " << size;
    }
  }
}

// Fields escape the backslash, tab, CR, LF and zero byte, and leave quotes and other control
// characters as they are. JSON also escapes quotes and the control characters below 0x20, with
// short forms where JSON has them; 0x7f passes through in both.
TEST(BatchEscaping, FieldsAndJsonStrings) {
  const struct {
    std::string text;
    std::string field;
    std::string json;
  } rows[] = {
      {"plain", "plain", "plain"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"\t\r\n", "\\t\\r\\n", "\\t\\r\\n"},
      {"say \"hi\"", "say \"hi\"", "say \\\"hi\\\""},
      {std::string("\0\x01\x1f\b\f\x7f", 6), "\\0\x01\x1f\b\f\x7f",
       "\\u0000\\u0001\\u001f\\b\\f\x7f"},
      {std::string("a\0\0b", 4), "a\\0\\0b", "a\\u0000\\u0000b"},
      {"", "", ""},
  };
  for (const auto& r : rows) {
    // The leading "<" shows that both functions append to the output instead of replacing it.
    std::string field = "<";
    CommandLine::AppendEscaped(r.text, field);
    EXPECT_EQ(field, "<" + r.field);
    std::string json = "<";
    CommandLine::AppendJsonEscaped(r.text, json);
    EXPECT_EQ(json, "<" + r.json);
  }
}

TEST(BatchCharset, ConvertsBetweenTheLocaleCharsetAndTheCodePage) {
  const struct {
    const char* charset;
    int codePage;
    std::string localeText;  // in the charset
    std::string ansi;        // in the code page
    std::string backField;   // the ANSI text written back, escaped
  } rows[] = {
      {"UTF-8", 1252, "ascii\t", "ascii\t", "ascii\\t"},
      {"UTF-8", 1252, "Été", "\xC9t\xE9", "Été"},
      {"UTF-8", 1252, "Тест", "????", "????"},
      {"UTF-8", 1251, "Тест\\", "\xD2\xE5\xF1\xF2\\", "Тест\\\\"},
      {"utf8", 1251, "ё", "\xB8", "ё"},
      {"KOI8-R", 1251, "\xF4\xC5\xD3\xD4", "\xD2\xE5\xF1\xF2", "\xF4\xC5\xD3\xD4"},
      {"KOI8-R", 1251, "\xF4\t", "\xD2\t", "\xF4\\t"},
      {"ISO-8859-1", 1252, "\xC9t\xE9", "\xC9t\xE9", "\xC9t\xE9"},
  };
  for (const auto& r : rows) {
    CodePageScope codePage(r.codePage);
    CommandLine::LocaleCharset charset(r.charset);
    EXPECT_TRUE(charset.Known()) << r.charset;
    // Old content that must be gone afterwards: ToAnsi overwrites its output, whereas AppendField
    // adds to it.
    std::string ansi = "old";
    charset.ToAnsi(r.localeText, ansi);
    EXPECT_EQ(ansi, r.ansi) << r.charset << " " << r.localeText;
    std::string back;
    charset.AppendField(r.ansi, back);
    EXPECT_EQ(back, r.backField) << r.charset << " " << r.localeText;
  }
}

// The input bytes are in code page 1251 and the result is UTF-8, although the locale charset is
// KOI8-R. The quote inside the text is escaped, but no enclosing quotes are added; those are left
// to the caller.
TEST(BatchCharset, JsonIsUtf8WhateverTheLocaleCharset) {
  CodePageScope codePage(1251);
  CommandLine::LocaleCharset charset("KOI8-R");
  std::string json;
  charset.AppendJsonString("\xD2\xE5\xF1\xF2\"", json);
  EXPECT_EQ(json, "Тест\\\"");
}

// An unknown name does not throw. Known() is what tells this fallback apart from a charset that
// really is UTF-8.
TEST(BatchCharset, UnknownCharsetFallsBackToUtf8) {
  CommandLine::LocaleCharset charset("NO-SUCH-CHARSET-42");
  EXPECT_FALSE(charset.Known());
  EXPECT_TRUE(charset.IsUtf8());
}

TEST(BatchCharset, DetectNameFollowsTheLocaleName) {
  // Run in a child so that the environment of this process stays as it is.
  const struct {
    const char* locale;
    const char* name;
  } rows[] = {
      {"C", "UTF-8"},              // ASCII is taken as UTF-8
      {"C.UTF-8", "UTF-8"},        // installed
      {"xx_YY.KOI8-R", "KOI8-R"},  // not installed: from the name
      {"xx_YY.UTF-8@euro", "UTF-8"},
      {"xx_YY", "UTF-8"},  // not installed, no codeset in the name
  };
  for (const auto& r : rows) {
    std::string name;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      // LC_ALL takes precedence over LANG and the other LC_ variables, so the result does not
      // depend on the environment the tests run in.
      setenv("LC_ALL", r.locale, 1);
      const std::string detected = CommandLine::LocaleCharset::DetectName();
      if (write(fds[1], detected.data(), detected.size()) < 0) _exit(1);
      // _exit ends the child without running the exit handlers or flushing the output buffers it
      // inherited from the test process.
      _exit(0);
    }
    // The parent's copy of the write end has to go, or the read loop below would not see end of
    // file after the child exits.
    close(fds[1]);
    char buffer[64];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
      name.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(name, r.name) << r.locale;
  }
}

// Covers a value attached to its short option, a value after "=", "-" alone as an input, and "--",
// after which even "-r" is an input name.
TEST(BatchOptions, ParsesTheCommandLine) {
  const Batch::Options o =
      Batch::ParseOptions({"-eA", "--replace=$1", "--json", "in.txt", "-", "--", "-r"});
  // value_or turns a missing option into a failed comparison instead of an exception.
  EXPECT_EQ(o.Expression.value_or("?"), "A");
  EXPECT_EQ(o.Template.value_or("?"), "$1");
  EXPECT_FALSE(o.ExpressionFile.has_value());
  EXPECT_TRUE(o.Json);
  EXPECT_EQ(o.Inputs, (std::vector<std::string>{"in.txt", "-", "-r"}));

  const Batch::Options f = Batch::ParseOptions({"--file", "x.txt", "-r", ""});
  EXPECT_EQ(f.ExpressionFile.value_or("?"), "x.txt");
  EXPECT_EQ(f.Template.value_or("?"), "");  // an empty template is a template
  EXPECT_TRUE(f.Inputs.empty());

  EXPECT_TRUE(Batch::ParseOptions({"-h"}).Help);
  EXPECT_TRUE(Batch::ParseOptions({"--version"}).Version);
}

// The rows are missing values, two sources for the expression, a repeated option, unknown names
// and modes that exclude each other or take no template or input.
TEST(BatchOptions, RejectsWhatCannotBeFollowed) {
  const std::vector<std::vector<std::string>> rows = {
      {"-e"},
      {"--expression"},
      {"-f", "a", "-e", "b"},
      {"-r", "a", "-r", "b"},
      {"--jason"},
      {"-q"},
      {"--explain", "--why"},
      {"--explain", "-r", "x"},
      {"--explain", "names.txt"},
      {"--check", "--why"},
  };
  for (const auto& args : rows) {
    EXPECT_THROW(Batch::ParseOptions(args), CommandLine::UsageError) << args[0];
  }
}

TEST(BatchEvaluator, ReplacementPastMaxSubjectLengthIsAnErrorRecordAndTheRunGoesOn) {
  CodePageScope codePage(1252);
  CommandLine::LocaleCharset charset("UTF-8");
  for (const auto format : {Batch::OutputFormat::Text, Batch::OutputFormat::Json}) {
    TDuzeZavId re(nullptr);
    re.SetMaxSubjectLength(10);
    Batch::LineEvaluator evaluator(re, "a", Tester::Mode::Replace, "$_$_", format, charset);
    std::string out;
    evaluator.Evaluate(1, "aaaaaa", out);
    evaluator.Evaluate(2, "ab", out);
    evaluator.Evaluate(3, "b", out);
    const std::string message = "TDuzeZavId.Replace() - Subject would exceed 10 characters";
    if (format == Batch::OutputFormat::Text) {
      EXPECT_EQ(out, "1\terror\t" + message + "\n2\tmatch\tababb\n3\tnomatch\tb\n");
    } else {
      EXPECT_EQ(out, "{\"line\":1,\"status\":\"error\",\"message\":\"" + message +
                         "\"}\n{\"line\":2,\"status\":\"match\",\"result\":\"ababb\"}\n"
                         "{\"line\":3,\"status\":\"nomatch\",\"result\":\"b\"}\n");
    }
    // Each line falls into exactly one of the three outcomes, so they add up to Lines: 1 + 1 + 1 =
    // 3.
    const Batch::Counts& counts = evaluator.GetCounts();
    EXPECT_EQ(counts.Lines, 3u);
    EXPECT_EQ(counts.Matched, 1u);
    EXPECT_EQ(counts.NotMatched, 1u);
    EXPECT_EQ(counts.Failed, 1u);
    EXPECT_EQ(Batch::SummaryText(counts), "3 lines: 1 matched, 1 did not match, 1 failed");
  }
}

TEST(BatchEvaluator, SummaryNamesFailuresOnlyWhenThereAreSome) {
  Batch::Counts counts;
  EXPECT_EQ(Batch::SummaryText(counts), "0 lines: 0 matched, 0 did not match");
  // The values are in the order lines, matched, not matched, failed.
  counts = {1, 1, 0, 0};
  EXPECT_EQ(Batch::SummaryText(counts), "1 line: 1 matched, 0 did not match");
  counts = {1000000, 940000, 59999, 1};
  EXPECT_EQ(Batch::SummaryText(counts),
            "1000000 lines: 940000 matched, 59999 did not match, 1 failed");
}

// The full bar has 30 cells, so 50 of 100 fills 15. Progress past the total is held at 100%, and a
// total of 0 means the size is unknown, which leaves just the line count.
TEST(BatchProgress, RendersABarForKnownSizesAndACountOtherwise) {
  EXPECT_EQ(Batch::ProgressBar::Render(0, 100, 0),
            "[------------------------------]   0%  0 lines");
  EXPECT_EQ(Batch::ProgressBar::Render(50, 100, 1),
            "[###############---------------]  50%  1 line");
  EXPECT_EQ(Batch::ProgressBar::Render(200, 100, 7),
            "[##############################] 100%  7 lines");
  EXPECT_EQ(Batch::ProgressBar::Render(5, 0, 123456), "123456 lines");
}

// The bar shrinks first, then disappears, and then the text is cut. At 30 columns " 50%  1 line"
// and a space take 13 of the 29 usable characters, leaving 16 for two brackets and 14 cells. At 20
// columns only 4 cells would remain, so the bar is dropped.
TEST(BatchProgress, FitsTheTerminalWidth) {
  const struct {
    std::size_t columns;
    std::uint64_t done, total, lines;
    const char* text;
  } rows[] = {
      {200, 50, 100, 1, "[###############---------------]  50%  1 line"},
      {30, 50, 100, 1, "[#######-------]  50%  1 line"},
      {20, 50, 100, 1, " 50%  1 line"},  // no room for a bar worth the name
      {8, 50, 100, 1, " 50%  1"},
      {6, 0, 0, 123456, "12345"},
      {1, 50, 100, 1, ""},
  };
  for (const auto& r : rows) {
    const std::string text = Batch::ProgressBar::Render(r.done, r.total, r.lines, r.columns);
    EXPECT_EQ(text, r.text) << r.columns;
    // Strictly less: the last column stays free even when the text has to be cut, and a width of 1
    // leaves nothing.
    EXPECT_LT(text.size(), r.columns) << r.columns;
  }
}

}  // namespace
