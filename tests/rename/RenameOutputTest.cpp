// kelmo-regex-rename's plan output in charsets whose double-byte characters hold the byte of a
// backslash: the character stays whole, a real backslash, tab or line break is escaped.

#include <gtest/gtest.h>

#include <string>

#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"
#include "tools/commandline/Charset.h"
#include "tools/rename/RenameCli.h"

namespace {

using Rename::PlanEntry;

TEST(RenameOutput, NamesAreEscapedCharacterByCharacter) {
  const struct {
    const char* Charset;
    std::string Text;
    std::string Escaped;
  } rows[] = {
      {"UTF-8", "a\\b\tc\r\n", "a\\\\b\\tc\\r\\n"},
      {"KOI8-R", "\xf6\\\n", "\xf6\\\\\\n"},
      // Shift_JIS: U+8868 is 95 5C.
      {"Shift_JIS", "\x95\x5c.txt", "\x95\x5c.txt"},
      {"Shift_JIS", "\x95\x5c\t\x95\x5c\n", "\x95\x5c\\t\x95\x5c\\n"},
      // Big5: U+529F is A5 5C.
      {"Big5", "\xa5\x5c\\", "\xa5\x5c\\\\"},
      // GBK: 81 5C is one CJK ideograph.
      {"GBK", "\x81\x5c", "\x81\x5c"},
      // Bytes that do not decode are escaped as bytes.
      {"Shift_JIS", std::string("\xff\t", 2), "\xff\\t"},
  };
  for (const auto& row : rows) {
    CommandLine::LocaleCharset charset(row.Charset);
    ASSERT_TRUE(charset.Known()) << row.Charset;
    std::string out = "<";
    charset.AppendEscapedText(row.Text, out);
    EXPECT_EQ(out, "<" + row.Escaped) << row.Charset << ": " << row.Text;
  }
}

TEST(RenameOutput, PlanInShiftJisKeepsDoubleByteNamesWhole) {
  CommandLine::LocaleCharset charset("Shift_JIS");
  Rename::Plan plan;
  PlanEntry entry;
  entry.Path = "a/\x95\x5c.txt";
  entry.NewName = "\x95\x5c\\1.txt";
  entry.State = PlanEntry::Rename;
  plan.Entries.push_back(entry);
  EXPECT_EQ(Rename::FormatPlan(plan, Rename::OutputFormat::Tsv, charset),
            "rename\ta/\x95\x5c.txt\t\x95\x5c\\\\1.txt\n");
  EXPECT_EQ(Rename::FormatPlan(plan, Rename::OutputFormat::Human, charset),
            "rename     a/\x95\x5c.txt -> \x95\x5c\\\\1.txt\n");
  // JSON is UTF-8 whatever the locale: U+8868 is E8 A1 A8.
  EXPECT_EQ(Rename::FormatPlan(plan, Rename::OutputFormat::Json, charset),
            "{\"path\":\"a/"
            "\xe8\xa1\xa8.txt\",\"status\":\"rename\",\"new\":\"\xe8\xa1\xa8\\\\1.txt\"}\n");

  plan.Steps.push_back({0, "a", {}, {}, "\x95\x5c.txt", "\x95\x5c\\1.txt"});
  Rename::ApplyResult stopped;
  stopped.StepsDone = 1;
  EXPECT_EQ(Rename::StoppedRunText(plan, stopped, &charset),
            "renamed:\n  a/\x95\x5c.txt -> \x95\x5c\\\\1.txt\nnot renamed:\n  none\n");
}

}  // namespace
