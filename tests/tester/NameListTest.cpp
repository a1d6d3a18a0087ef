#include <string>
#include <vector>

#include "Platform/Stack.h"
#include "TestSupport.h"
#include "Tester/NameList.h"

namespace {

using Tester::Mode;
using Tester::Verdict;

const char* const FilmPattern =
    "^(?P<title>.+?)\\.(?:(?P<year>\\d{4})|S(?P<season>\\d+)E(?P<episode>\\d+))\\b";

// What a run handed over, and how often Stop was asked.
struct TRun {
  std::vector<std::size_t> ChunkFirsts;
  std::vector<Tester::Outcome> Outcomes;  // in the order handed over
  bool Completed = false;
};

TRun RunList(TDuzeZavId& Re, const Tester::ListInput& Input, const std::vector<std::string>& Names,
             Tester::ListChunking Chunking, const Tester::ListStop& Stop = {}) {
  TRun run;
  Platform::RunWithStack(Platform::EngineStackSize, [&] {
    run.Completed = Tester::EvaluateList(
        Re, Input, Names, Chunking, Stop,
        [&](std::size_t First, std::vector<Tester::Outcome>&& Outcomes) {
          EXPECT_EQ(First, run.Outcomes.size()) << "chunks come in order, without gaps";
          run.ChunkFirsts.push_back(First);
          for (Tester::Outcome& outcome : Outcomes) run.Outcomes.push_back(std::move(outcome));
        });
  });
  return run;
}

// Every name gets the outcome that Tester::Evaluate gives it alone, in either mode.
TEST(NameList, EachNameGetsTheSharedEvaluationsOutcome) {
  const struct {
    const char* name;
    const char* expression;
    Mode mode;
    const char* tmpl;
  } rows[] = {
      {"find, film groups", FilmPattern, Mode::Find, ""},
      {"replace, episodes renumbered", FilmPattern, Mode::Replace, "$1 - $3x$4"},
      {"find, no keys", "\\d+", Mode::Find, ""},
      {"replace, every match", "\\.", Mode::Replace, " "},
      {"compile failure on every name", "(", Mode::Find, ""},
      {"empty expression", " \r\n", Mode::Replace, "x"},
  };
  const std::vector<std::string> names = {
      "Alien.1979.1080p.mkv",
      "Show.S01E02.720p.mkv",
      "notes.txt",
      "",
      "Heat.1995.Remux.mkv\n",
      "a.b.c",
  };
  for (const auto& row : rows) {
    TDuzeZavId listRe(nullptr);
    const TRun run = RunList(listRe, {row.expression, row.mode, row.tmpl}, names, {2});
    ASSERT_TRUE(run.Completed) << row.name;
    ASSERT_EQ(run.Outcomes.size(), names.size()) << row.name;
    for (std::size_t i = 0; i < names.size(); ++i) {
      TDuzeZavId alone(nullptr);
      Tester::Outcome expected;
      Platform::RunWithStack(Platform::EngineStackSize, [&] {
        expected = Tester::Evaluate(alone, row.expression, names[i], row.mode, row.tmpl);
      });
      const std::string where = std::string(row.name) + ", name " + std::to_string(i);
      EXPECT_EQ(run.Outcomes[i].Result, expected.Result) << where;
      EXPECT_EQ(run.Outcomes[i].ReportLines, expected.ReportLines) << where;
      EXPECT_EQ(run.Outcomes[i].Rewritten, expected.Rewritten) << where;
      EXPECT_EQ(run.Outcomes[i].Reason, expected.Reason) << where;
    }
  }
}

// A name whose search the engine gives up on fails with its reason; the names after it go on.
TEST(NameList, AGivenUpSearchFailsOnlyItsOwnName) {
  const std::vector<std::string> names = {"x Extended", std::string(60, 'a') + "!", "Extended"};
  TDuzeZavId re(nullptr);
  const TRun run =
      RunList(re, {"^(?:(\\w+\\.?)*!x|.*?(?P<title>Extended))", Mode::Find, ""}, names, {});
  ASSERT_EQ(run.Outcomes.size(), 3u);
  EXPECT_EQ(run.Outcomes[0].Result, Verdict::Matched);
  EXPECT_EQ(run.Outcomes[1].Result, Verdict::Failed);
  EXPECT_EQ(run.Outcomes[1].Reason,
            "the search took more steps than the engine allows (match limit)");
  EXPECT_EQ(run.Outcomes[2].Result, Verdict::Matched);
  EXPECT_EQ(run.Outcomes[2].ReportLines, std::vector<std::string>{"Title: Extended"});
}

// A new name stops at Tester::NameCapacity: a template width far past it fails the name at once
// with the engine's length message, one that just fits is written whole.
TEST(NameList, NewNamesStopAtTheNameCapacity) {
  const struct {
    const char* name;
    const char* tmpl;
    Verdict result;
    std::size_t length;  // of the new name, when it matched
  } rows[] = {
      {"a width that fills the capacity", "${0:065536}", Verdict::Matched, 65536},
      {"one digit more", "${0:065537}", Verdict::Failed, 0},
      {"hundreds of millions of digits", "${0:0300000000}", Verdict::Failed, 0},
  };
  for (const auto& row : rows) {
    TDuzeZavId re(nullptr);
    const TRun run = RunList(re, {"\\d", Mode::Replace, row.tmpl}, {"7"}, {});
    ASSERT_EQ(run.Outcomes.size(), 1u) << row.name;
    EXPECT_EQ(run.Outcomes[0].Result, row.result) << row.name;
    if (row.result == Verdict::Matched)
      EXPECT_EQ(run.Outcomes[0].Rewritten.size(), row.length) << row.name;
    else
      EXPECT_EQ(run.Outcomes[0].Reason,
                "TDuzeZavId.Replace() - Subject would exceed 65536 characters")
          << row.name;
  }
}

TEST(NameList, ChunksCoverTheListInOrder) {
  const struct {
    std::size_t names;
    std::size_t maxNames;
    std::vector<std::size_t> firsts;
  } rows[] = {
      {10, 3, {0, 3, 6, 9}}, {9, 3, {0, 3, 6}}, {1, 1024, {0}}, {0, 4, {}},
      {3, 0, {0, 1, 2}},  // a chunk holds at least one name
  };
  for (const auto& row : rows) {
    const std::vector<std::string> names(row.names, "S01E01");
    TDuzeZavId re(nullptr);
    const TRun run =
        RunList(re, {"\\d+", Mode::Find, ""}, names, {row.maxNames, std::chrono::hours(1)});
    EXPECT_TRUE(run.Completed);
    EXPECT_EQ(run.ChunkFirsts, row.firsts) << row.names << " names by " << row.maxNames;
    EXPECT_EQ(run.Outcomes.size(), row.names);
  }
  // A chunk also ends when its time is up, however few names it holds.
  const std::vector<std::string> names(5, "S01E01");
  TDuzeZavId re(nullptr);
  const TRun run =
      RunList(re, {"\\d+", Mode::Find, ""}, names, {1024, std::chrono::milliseconds(0)});
  EXPECT_EQ(run.ChunkFirsts, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// Stop is asked before every name: a newer input leaves at most the one name that was under way,
// and the chunk that it belonged to is dropped.
TEST(NameList, StopEndsTheRunBeforeTheNextName) {
  const struct {
    std::size_t stopBefore;  // Stop says true when asked before this name (0-based)
    std::vector<std::size_t> firsts;
    std::size_t evaluated;
  } rows[] = {
      {0, {}, 0},
      {1, {}, 0},      // name 0 was searched; its chunk was not complete
      {4, {0}, 3},     // the chunk of names 0..2 went out, name 3 was dropped
      {6, {0, 3}, 6},  // stopped right at a chunk's end
  };
  const std::vector<std::string> names(9, "Alien.1979");
  for (const auto& row : rows) {
    std::size_t asked = 0;
    TDuzeZavId re(nullptr);
    const TRun run = RunList(re, {FilmPattern, Mode::Find, ""}, names, {3, std::chrono::hours(1)},
                             [&] { return asked++ == row.stopBefore; });
    EXPECT_FALSE(run.Completed) << row.stopBefore;
    EXPECT_EQ(asked, row.stopBefore + 1) << "no name is searched after Stop said so";
    EXPECT_EQ(run.ChunkFirsts, row.firsts) << row.stopBefore;
    EXPECT_EQ(run.Outcomes.size(), row.evaluated) << row.stopBefore;
  }
}

TEST(NameList, ReportRowsAreThoseTheExpressionNames) {
  const struct {
    const char* expression;
    std::vector<int> rows;
  } rows[] = {
      {FilmPattern, {0, 2, 4, 5}},
      {"(?P<eptitle>x)(?P<origtitle>y)", {1, 3}},
      {"(?'title'x)", {}},
      {"  <episode>\r\n", {5}},  // a literal key counts, as in the find report
      {"", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(Tester::ReportRowsOf(row.expression), row.rows);
  EXPECT_EQ(Tester::ReportRowGroup(1), "origtitle");
  EXPECT_EQ(Tester::ReportRowPrefix(3), "Episode Title: ");
  EXPECT_EQ(Tester::ReportRowGroup(6), "");
  EXPECT_EQ(Tester::ReportLineValue("Episode Title: Pilot", 3), "Pilot");
  EXPECT_EQ(Tester::ReportLineValue("Season: ", 4), "");
}

TEST(NameList, FileNamesToTheCodePageAndBack) {
  const struct {
    int codePage;
    std::string utf8;
    std::string ansi;
    bool held;
  } rows[] = {
      {1252, "Caf\xC3\xA9.mkv", "Caf\xE9.mkv", true},
      {1252, "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.mkv", "????.mkv", false},
      {1251, "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.mkv", "\xD2\xE5\xF1\xF2.mkv", true},
      {1252, "bad\xFF.mkv", "bad?.mkv", false},  // not UTF-8
      {1252, "tab\there", "tab\there", true},
      {1252, "", "", true},
  };
  for (const auto& row : rows) {
    CodePageScope codePage(row.codePage);
    std::string ansi;
    EXPECT_EQ(Tester::NameToAnsi(row.utf8, ansi), row.held) << row.utf8;
    EXPECT_EQ(ansi, row.ansi) << row.utf8;
    if (!row.held) continue;
    std::string back;
    EXPECT_TRUE(Tester::NameFromAnsi(ansi, back));
    EXPECT_EQ(back, row.utf8);
  }
  // A double-byte sequence cut in half cannot come back.
  CodePageScope codePage(932);
  std::string back;
  EXPECT_FALSE(Tester::NameFromAnsi("a\x82", back));
}

}  // namespace
