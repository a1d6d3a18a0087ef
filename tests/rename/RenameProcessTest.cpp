// kelmo-regex-rename as a process: the plan output, the exit statuses, -0 input, apply and undo
// with the journal in the state folder.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "RenameTestSupport.h"

namespace {

using RenameTest::RunRename;
using RenameTest::Snapshot;
using RenameTest::TempFolder;

// Group 1 takes the title as short as it can, group 2 the four digits in brackets. For "Heat
// (1995).mkv" the match ends at the closing bracket, so the ".mkv" lies outside it and survives
// the replacement: the template gives "1995 - Heat.mkv". "notes.txt" has no such part and serves
// as the name that does not match.
const char* const kExpression = "^(.+?) \\((\\d{4})\\)";
const char* const kTemplate = "$2 - $1";

// GoogleTest builds a new fixture object for each test, so files and journals do not pass from one
// test to the next. Tests that count journals or expect "no journal to undo" rely on that. The
// files to rename and the state folder are kept in separate folders, so that a journal never shows
// up in a snapshot of folder_.
class RenameProcess : public ::testing::Test {
 protected:
  // Each file holds its own name as content. A snapshot taken after a rename can thus tell which
  // file arrived under which name, even if two were swapped.
  void SetUp() override {
    for (const char* name : {"Alien (1979).avi", "Heat (1995).mkv", "notes.txt"}) {
      RenameTest::WriteFile(folder_.File(name), name);
    }
    // The state folder is redirected into state_, so runs write their journals there and not into
    // the account of whoever runs the tests. Tests that need another locale or another state
    // folder pass their own environment to RunRename instead.
    environment_ = {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state_.Path()};
  }

  // The program is started with folder_ as its folder, so the tests give plain relative names.
  // environment_ is read at the time of the call: a variable pushed onto it affects the runs that
  // follow until it is popped again.
  RenameTest::ProcessResult Run(const std::vector<std::string>& Arguments,
                                const std::string& Stdin = "") {
    return RunRename(folder_.Path(), Arguments, environment_, Stdin);
  }

  TempFolder folder_;
  TempFolder state_;
  std::vector<std::string> environment_;
};

TEST_F(RenameProcess, PlanIsTsvWhenPipedSummaryOnStandardErrorNothingTouched) {
  // A snapshot maps each name to what was seen there, content and inode included. Comparing two of
  // them finds a file that was renamed, rewritten or replaced by a copy.
  const auto before = Snapshot(folder_.Path());
  const auto result =
      Run({"-e", kExpression, "-r", kTemplate, "Alien (1979).avi", "Heat (1995).mkv", "notes.txt"});
  // A name that the expression does not match is no failure: the plan with an unchanged row still
  // ends with 0.
  EXPECT_EQ(result.Status, 0) << result.Err;
  // The fields are status, old name, new name and, where there is one, the reason. A row without a
  // reason ends after its third field, with no trailing tab.
  EXPECT_EQ(result.Out,
            "rename\tAlien (1979).avi\t1979 - Alien.avi\n"
            "rename\tHeat (1995).mkv\t1995 - Heat.mkv\n"
            "unchanged\tnotes.txt\tnotes.txt\tno match\n");
  EXPECT_EQ(result.Err, "3 paths: 2 to rename, 1 unchanged, 0 in conflict\n");
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

// The template's numbers with a width come through the same expansion as in the window.
TEST_F(RenameProcess, TemplatesWriteNumbersWithAWidth) {
  // With "${2:06}" the 1995 is filled up with zeros to 001995, and ".mkv" follows because it was
  // not part of the match. A width of 999 still expands, being far below 65536 characters, and the
  // resulting name is then turned down for its length. The two larger widths already fail in the
  // expansion, so their reason is a different one.
  struct Row {
    const char* Name;
    const char* Template;
    int Status;
    const char* Out;  // a part of standard output
  } rows[] = {
      {"padded to six digits", "(${2:06}) $1", 0, "rename\tHeat (1995).mkv\t(001995) Heat.mkv\n"},
      {"a width too long for a file name", "${2:0999}", 3, "the file system allows"},
      {"a width too long for any name", "${2:099999999999}", 3,
       "the expression failed: TDuzeZavId.Replace() - Subject would exceed 65536 characters"},
      // Within the engine's own limit, but never built: it fails at once.
      {"a width of hundreds of millions of digits", "${2:0300000000}", 3,
       "the expression failed: TDuzeZavId.Replace() - Subject would exceed 65536 characters"},
  };
  const auto before = Snapshot(folder_.Path());
  for (const Row& row : rows) {
    const auto result = Run({"-e", kExpression, "-r", row.Template, "Heat (1995).mkv"});
    EXPECT_EQ(result.Status, row.Status) << row.Name << "\n" << result.Err;
    // The failure is looked for in standard output: an expansion that fails for one name is a
    // reason in that name's row and gives status 3, unlike an expression that does not compile,
    // which ends the run with 1.
    EXPECT_NE(result.Out.find(row.Out), std::string::npos) << row.Name << "\n" << result.Out;
  }
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

TEST_F(RenameProcess, PlanAsJsonAndConflictsWithReasons) {
  // The file that occupies the new name is not among the paths given. The conflict can be found
  // only by looking into the folder, not by comparing the rows of the plan with one another.
  RenameTest::WriteFile(folder_.File("1979 - Alien.avi"), "already there");
  const auto result = Run({"--json", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi",
                           "Heat (1995).mkv", "missing (2000).avi"});
  // One conflict is enough for status 3, although the row for Heat is still planned as a rename.
  EXPECT_EQ(result.Status, 3) << result.Err;
  // The missing file repeats its old name as "new", although its name does match the expression:
  // no new name is offered for a file that cannot be seen. A row without a reason leaves the key
  // out altogether.
  EXPECT_EQ(
      result.Out,
      "{\"path\":\"Alien (1979).avi\",\"status\":\"conflict\",\"new\":\"1979 - Alien.avi\","
      "\"reason\":\"the new name exists already\"}\n"
      "{\"path\":\"Heat (1995).mkv\",\"status\":\"rename\",\"new\":\"1995 - Heat.mkv\"}\n"
      "{\"path\":\"missing (2000).avi\",\"status\":\"conflict\",\"new\":\"missing (2000).avi\","
      "\"reason\":\"the file does not exist or cannot be seen (No such file or "
      "directory)\"}\n");
  EXPECT_EQ(result.Err, "3 paths: 1 to rename, 0 unchanged, 2 in conflict\n");
}

TEST_F(RenameProcess, ExitStatuses) {
  // In this table 1 stands for an expression that cannot be used, 2 for a wrong call or an input
  // or journal that cannot be read, and 3 for a plan with conflicts. The statuses 4 (undo left
  // something behind) and 5 (conflicts left out) have tests of their own further down. ErrPart is
  // a part of standard error, so the wording around it may change.
  struct Row {
    const char* Name;
    std::vector<std::string> Arguments;
    int Status;
    const char* ErrPart;
  } rows[] = {
      {"plan without conflicts", {"-e", "notes", "-r", "memo", "notes.txt"}, 0, "1 to rename"},
      {"expression does not compile",
       {"-e", "(", "-r", "x", "notes.txt"},
       1,
       "TDuzeZavId.Compile() - Error in regex at offset 1"},
      {"empty expression", {"-e", " ", "-r", "x", "notes.txt"}, 1, "Please specify"},
      {"expression the code page cannot hold",
       {"-e", "notes\xd0\x96", "-r", "x", "notes.txt"},
       1,
       "cannot hold: '\xd0\x96' (U+0416)"},
      {"unknown option", {"--bogus"}, 2, "unknown option '--bogus'"},
      {"no template", {"-e", "a", "notes.txt"}, 2, "give the template of the new names with -r"},
      {"-e and -f", {"-e", "a", "-f", "x", "-r", "b"}, 2, "not both"},
      {"expression file missing",
       {"-f", "missing.txt", "-r", "b", "notes.txt"},
       2,
       "cannot read expression file"},
      {"apply and undo", {"--apply", "--undo"}, 2, "not both"},
      {"nothing to undo", {"--undo"}, 2, "no journal to undo"},
      {"journal missing", {"--undo", "missing.journal"}, 2, "cannot read the journal"},
      {"history and undo", {"--history", "--undo"}, 2, "give one of --apply, --undo and --history"},
      {"history with a path", {"--history", "notes.txt"}, 2, "--history takes no expression"},
      {"history with a format", {"--history", "--json"}, 2, "--history takes no expression"},
      {"not a journal",
       {"--undo", "notes.txt"},
       2,
       "line 1: not a journal of kelmo-regex-rename; nothing was moved"},
      {"conflicts",
       {"-e", "\\.\\w+$", "-r", "", "Alien (1979).avi", "Heat (1995).mkv", "x"},
       3,
       "2 to rename, 0 unchanged, 1 in conflict"},
      {"companions with undo",
       {"--undo", "--companions"},
       2,
       "--companions goes with a plan, not with --undo or --history"},
      {"companions with history",
       {"--history", "--companions"},
       2,
       "--companions goes with a plan, not with --undo or --history"},
      {"skip-conflicts with undo",
       {"--undo", "--skip-conflicts"},
       2,
       "--skip-conflicts and --from-list go with a plan"},
      {"from-list with an expression",
       {"--from-list", "list.csv", "-e", "a"},
       2,
       "--from-list takes no expression, template or preset"},
      {"from-list with paths", {"--from-list", "list.csv", "notes.txt"}, 2, "takes no paths"},
      {"from-list without its file", {"--from-list"}, 2, "option --from-list needs a value"},
      {"from-list of a file that is missing",
       {"--from-list", "missing.csv"},
       2,
       "cannot read the list \"missing.csv\": No such file or directory"},
      {"two formats", {"--tsv", "--csv"}, 2, "give one of --tsv, --json and --csv"},
      {"conflicts refuse apply",
       {"--apply", "-e", "^.+$", "-r", "same", "Heat (1995).mkv", "Alien (1979).avi"},
       3,
       "nothing renamed: the plan has conflicts"},
  };
  // One snapshot serves the whole table because no row may change the folder. The row "nothing to
  // undo" also needs a state folder without journals, so a row whose --apply succeeds cannot be
  // added here without breaking it.
  const auto before = Snapshot(folder_.Path());
  for (const Row& row : rows) {
    const auto result = Run(row.Arguments);
    // In the row "conflicts" the two videos lose their extension and "x" does not exist, which
    // gives 2 to rename and 1 in conflict. In "conflicts refuse apply" both files would be called
    // "same".
    EXPECT_EQ(result.Status, row.Status) << row.Name << "\n" << result.Err;
    EXPECT_NE(result.Err.find(row.ErrPart), std::string::npos) << row.Name << "\n" << result.Err;
    EXPECT_EQ(Snapshot(folder_.Path()), before) << row.Name;
  }
}

// The renamer runs in the same program frame as kelmo-regex-batch: the same warning for an
// expression file in UTF-8, the same --version line.
TEST_F(RenameProcess, WarnsOfAnExpressionFileInUtf8AsTheBatchProgramDoes) {
  // The first alternative matches "notes.txt", so the run has a rename to show; the second is
  // there for its two bytes \xc3\xa9, one character in UTF-8. The other file holds ASCII alone,
  // which reads the same either way and must not set off the warning.
  RenameTest::WriteFile(folder_.File("utf8.txt"), "^not\\w+\\.txt|\xc3\xa9$");
  RenameTest::WriteFile(folder_.File("ascii.txt"), "^notes");
  // The text stops before the code page itself, so the test does not depend on which one the run
  // uses.
  const std::string warning =
      "kelmo-regex-rename: warning: utf8.txt looks like UTF-8 text, but expression files are "
      "read as bytes of code page ";
  const auto utf8 = Run({"-f", "utf8.txt", "-r", "memo.txt", "notes.txt"});
  EXPECT_EQ(utf8.Status, 0) << utf8.Err;
  // rfind with position 0 can match at the very start only, so this checks that the warning comes
  // first, ahead of the summary of the plan.
  EXPECT_EQ(utf8.Err.rfind(warning, 0), 0u) << utf8.Err;
  // The warning does not stop the run: the plan is made with the expression as read.
  EXPECT_EQ(utf8.Out, "rename\tnotes.txt\tmemo.txt\n");
  const auto ascii = Run({"-f", "ascii.txt", "-r", "memo", "notes.txt"});
  EXPECT_EQ(ascii.Status, 0) << ascii.Err;
  EXPECT_EQ(ascii.Err.find("warning"), std::string::npos) << ascii.Err;

  const auto version = Run({"--version"});
  EXPECT_EQ(version.Status, 0);
  // The program's name and a space must open the line; the version after them is left open, so a
  // new version does not break the test.
  EXPECT_EQ(version.Out.rfind("kelmo-regex-rename ", 0), 0u) << version.Out;
}

TEST_F(RenameProcess, NulSeparatedInputTakesNamesWithLineBreaksAndTabs) {
  RenameTest::WriteFile(folder_.File("two\nlines (2001).avi"), "x");
  RenameTest::WriteFile(folder_.File("tab\there (2002).avi"), "y");
  // The NUL is appended as a single character, because a string literal with a NUL inside would be
  // cut off there when converted to std::string. The last name ends with a NUL too, as find
  // -print0 writes it, and that must not count as a fourth, empty path.
  const std::string input = std::string("two\nlines (2001).avi") + '\0' + "tab\there (2002).avi" +
                            '\0' + "notes.txt" + '\0';
  // (?s): the dot takes the line break too.
  const std::string expression = std::string("(?s)") + kExpression;
  const auto plan = Run({"-0", "-e", expression, "-r", kTemplate}, input);
  EXPECT_EQ(plan.Status, 0) << plan.Err;
  // A line break and a tab inside a name are written as \n and \t, two characters each. Written
  // raw they would split the row or add a field, and a reader of the TSV could not tell them from
  // the separators.
  EXPECT_EQ(plan.Out,
            "rename\ttwo\\nlines (2001).avi\t2001 - two\\nlines.avi\n"
            "rename\ttab\\there (2002).avi\t2002 - tab\\there.avi\n"
            "unchanged\tnotes.txt\tnotes.txt\tno match\n");

  const auto before = Snapshot(folder_.Path());
  // The same expression and input as in the plan, so the apply must do what the plan announced.
  // The count is 2 because the unchanged notes.txt is not a rename.
  const auto apply = Run({"-0", "--apply", "-e", expression, "-r", kTemplate}, input);
  EXPECT_EQ(apply.Status, 0) << apply.Err;
  // The check stops at the folder: the journal's own name holds the time and the process number
  // and cannot be known beforehand.
  EXPECT_NE(apply.Err.find("renamed 2 files; journal: " + state_.Path() + "/kelmo-regex-tester/"),
            std::string::npos)
      << apply.Err;
  const auto after = Snapshot(folder_.Path());
  // On disk the names hold the real line break and tab; the escapes belong to the printed plan.
  EXPECT_EQ(after.at("2001 - two\nlines.avi"), before.at("two\nlines (2001).avi"));
  EXPECT_EQ(after.at("2002 - tab\there.avi"), before.at("tab\there (2002).avi"));

  // The undo gets neither paths nor an expression, so the names with line breaks and tabs must
  // come back from the journal itself.
  const auto undo = Run({"--undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

TEST_F(RenameProcess, LineInputTakesLfAndCrLfAndSkipsEmptyLines) {
  // The input mixes a CR LF ending, an empty line, an LF ending and a last line with no ending at
  // all. If the CR stayed in the name, the file would not be found and the summary would show a
  // conflict; if the empty line counted, it would show 4 paths.
  const auto plan =
      Run({"-e", kExpression, "-r", kTemplate}, "Alien (1979).avi\r\n\nHeat (1995).mkv\nnotes.txt");
  EXPECT_EQ(plan.Status, 0) << plan.Err;
  EXPECT_EQ(plan.Err, "3 paths: 2 to rename, 1 unchanged, 0 in conflict\n");
}

// A run killed between creating its journal's draft and naming it leaves the draft; the next run
// removes such a draft, but never one that a run holds, that was made a moment ago, or that
// another user owns.
TEST_F(RenameProcess, NextRunRemovesTheDraftsThatKilledRunsLeft) {
  const std::string journals = state_.Path() + "/kelmo-regex-tester";
  // The folder is made before the first run and must be the user's alone: a folder that group or
  // others can write is refused, and then no draft would be looked at.
  ASSERT_EQ(mkdir(journals.c_str(), 0700), 0);
  // The first row is the draft that must go. Each other row differs from it in one respect, and
  // that one keeps the file: made just now, held by a lock, another ending than ".journal.part",
  // or another owner.
  const struct {
    const char* Name;
    bool Old;
    bool Held;  // a running run holds it
    bool Stays;
    bool OtherUser = false;  // it belongs to another user (uid 65534; made by root only)
  } rows[] = {
      {"20240101-000000.000000001-11.journal.part", true, false, false},
      {"20240101-000000.000000002-12.journal.part", false, false, true},
      {"20240101-000000.000000003-13.journal.part", true, true, true},
      {"20240101-000000.000000004-14.journal.draft", true, false, true},
      {"20240101-000000.000000005-15.journal.part", true, false, true, true},
  };
  // Giving a file to another user takes the superuser. Without that right the last row is passed
  // over both here and in the check below, or the check would look for a file that was not made.
  const bool root = geteuid() == 0;
  std::vector<int> held;
  for (const auto& row : rows) {
    if (row.OtherUser && !root) {
      std::cout << "[ SKIPPED  ] " << row.Name << ": another user's draft needs root to make\n";
      continue;
    }
    const std::string path = journals + "/" + row.Name;
    RenameTest::WriteFile(path, "kelmo-regex-rename journal 2\n");
    if (row.OtherUser) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << std::strerror(errno);
    }
    if (row.Old) {
      // The old time is set after the file is written, since writing sets the modification time to
      // now. In rows that are not Old, that fresh time is what must protect the draft.
      const struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
      ASSERT_EQ(utimes(path.c_str(), times), 0);
    }
    if (row.Held) {
      // An flock lasts as long as the open file description, so the descriptor has to stay open
      // until the run is over. O_CLOEXEC keeps it out of the program that the test starts, so the
      // lock is held by the test alone.
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
      held.push_back(fd);
    }
  }
  // The drafts are cleared by an ordinary apply; no option asks for it. The run itself must
  // succeed whatever it finds among them.
  const auto result = Run({"-e", kExpression, "-r", kTemplate, "--apply", "Heat (1995).mkv"});
  EXPECT_EQ(result.Status, 0) << result.Err;
  for (const auto& row : rows) {
    if (row.OtherUser && !root) continue;
    struct stat st {};
    // lstat returns 0 if the name is still there, so the left side reads as "the draft exists" and
    // is compared with Stays.
    EXPECT_EQ(lstat((journals + "/" + row.Name).c_str(), &st) == 0, row.Stays) << row.Name;
  }
  for (const int fd : held) close(fd);
}

TEST_F(RenameProcess, ApplyThenUndoOfAFileThatWasMovedMeanwhileReportsIt) {
  const auto before = Snapshot(folder_.Path());
  const auto apply =
      Run({"--apply", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi", "Heat (1995).mkv"});
  ASSERT_EQ(apply.Status, 0) << apply.Err;
  // The move is done behind the program's back with the system call, after the journal was
  // written, so the journal still names "1995 - Heat.mkv" as the place of the file.
  ASSERT_EQ(rename(folder_.File("1995 - Heat.mkv").c_str(), folder_.File("moved.mkv").c_str()), 0);
  const auto undo = Run({"--undo"});
  // Status 4 means that the undo ran but could not restore everything. The file that was moved
  // does not hold up the other one: Alien is restored all the same.
  EXPECT_EQ(undo.Status, 4) << undo.Err;
  EXPECT_NE(undo.Err.find("/Heat (1995).mkv\" not restored: the file is not where the run left it"),
            std::string::npos)
      << undo.Err;
  EXPECT_NE(undo.Err.find("restored 1 files"), std::string::npos) << undo.Err;
  const auto after = Snapshot(folder_.Path());
  EXPECT_EQ(after.at("Alien (1979).avi"), before.at("Alien (1979).avi"));
  // The file stays where it was moved to; undo does not search for it under another name.
  EXPECT_EQ(after.at("moved.mkv"), before.at("Heat (1995).mkv"));
}

// The journals in the state folder, oldest first.
std::vector<std::string> Journals(const TempFolder& State) {
  std::vector<std::string> journals;
  const std::string folder = State.File("kelmo-regex-tester");
  // A folder that does not exist yet gives an empty list and no failure. The test that waits for a
  // running process calls this before the run has made the folder.
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // ".journal" has 8 characters, so the size check keeps the subtraction from going below zero
      // and drops a name that is nothing but the ending. Drafts end in ".journal.part" and are not
      // counted as journals.
      if (name.size() > 8 && name.substr(name.size() - 8) == ".journal") {
        journals.push_back(folder + "/" + name);
      }
    }
    closedir(dir);
  }
  // readdir gives the entries in no particular order. The names begin with date and time in digits
  // of fixed width, so sorting them as text puts the oldest run first; tests use journals[0] for
  // their first run.
  std::sort(journals.begin(), journals.end());
  return journals;
}

// The fields of each line of --history, the time left out (checked for its form).
std::vector<std::vector<std::string>> HistoryRows(const std::string& Out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(Out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    // The five fields are time, state, number of files, folder and journal. EXPECT is used because
    // ASSERT returns without a value and does not compile in a function that returns one.
    EXPECT_EQ(fields.size(), 5u) << line;
    // An empty line has no field 0; without this the next check would read past the end of the
    // vector.
    if (fields.empty()) continue;
    EXPECT_EQ(fields[0].size(), 19u) << line;  // YYYY-MM-DD HH:MM:SS
    // With the time gone the indexes move down by one: callers find the state at [0] and the
    // journal at [3].
    fields.erase(fields.begin());
    rows.push_back(fields);
  }
  return rows;
}

TEST_F(RenameProcess, HistoryListsRunsNewestFirstCompleteUndoneAndStopped) {
  // The state folder has no journals yet. That is an empty history and not an error: status 0,
  // nothing on standard output, and the count of 0 on standard error.
  const auto none = Run({"--history"});
  EXPECT_EQ(none.Status, 0) << none.Err;
  EXPECT_EQ(none.Out, "");
  EXPECT_NE(none.Err.find("0 runs in \"" + state_.Path() + "/kelmo-regex-tester\""),
            std::string::npos)
      << none.Err;

  const auto before = Snapshot(folder_.Path());
  // Three runs follow, each with a state of its own in the history: this one stays complete, the
  // second is undone later, and the third is killed. They are made in this order because the
  // journals are then told apart by their place in the sorted list.
  ASSERT_EQ(
      Run({"--apply", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi", "Heat (1995).mkv"})
          .Status,
      0);
  ASSERT_EQ(Run({"--apply", "-e", "^notes", "-r", "memo", "notes.txt"}).Status, 0);
  // The third run is killed after its step, before it could record that it was complete.
  environment_.push_back("KELMO_RENAME_KILL_AFTER_STEP=1");
  // The result is not looked at, since the process is killed and its status says nothing about the
  // rename. What matters is the journal that it leaves.
  Run({"--apply", "-e", "^(\\d+) - (.+)$", "-r", "$2 ($1)", "1979 - Alien.avi"});
  // Without this the variable would reach the undo and history runs below as well.
  environment_.pop_back();
  const std::vector<std::string> journals = Journals(state_);
  // The killed run counts too: its journal already has its final name when the first step is done
  // and is no longer a draft.
  ASSERT_EQ(journals.size(), 3u);

  // The second run, an older one, is undone.
  const auto undo = Run({"--undo", journals[1]});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_EQ(Snapshot(folder_.Path()).at("notes.txt"), before.at("notes.txt"));

  const auto history = Run({"--history"});
  EXPECT_EQ(history.Status, 0) << history.Err;
  // The history has the newest run first while Journals sorts the oldest first, so the indexes run
  // backwards here.
  const std::vector<std::vector<std::string>> expected{
      {"stopped", "1 file", folder_.Path(), journals[2]},
      {"undone", "1 file", folder_.Path(), journals[1]},
      {"complete", "2 files", folder_.Path(), journals[0]},
  };
  EXPECT_EQ(HistoryRows(history.Out), expected) << history.Out;
  EXPECT_NE(history.Err.find("3 runs in"), std::string::npos) << history.Err;

  // Undone twice: the journal is marked once and still reads as undone.
  EXPECT_EQ(Run({"--undo", journals[1]}).Status, 0);
  // A second undo by name ends with 0 and leaves the history as it was, whereas a plain --undo
  // with no run left to take ends with 2.
  EXPECT_EQ(HistoryRows(Run({"--history"}).Out), expected);
}

// The process that made a journal, from its name (TIME-PID.journal).
pid_t JournalProcess(const std::string& Journal) {
  // The last dash is the one before the process number; the one between date and time comes
  // earlier. For "20240101-000000.000000001-11.journal" atol starts at "11.journal" and stops at
  // the dot, giving 11. A name without a dash gives 0, which the caller treats as no process.
  const std::size_t dash = Journal.rfind('-');
  return dash == std::string::npos ? 0 : static_cast<pid_t>(std::atol(Journal.c_str() + dash + 1));
}

// Whether the process is stopped (SIGSTOP), from /proc.
bool IsStopped(pid_t Process) {
  // The line reads "PID (name) STATE ...", and the name may itself hold blanks and brackets.
  // Searching for the last ")" and stepping over the blank after it finds the state reliably. If
  // the process is gone the file cannot be read, the line stays empty and the answer is false.
  std::ifstream stat("/proc/" + std::to_string(Process) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'T';
}

// A run stopped half-way (KELMO_RENAME_STOP_BEFORE_STEP) still holds its journal: a second
// process's undo of it is refused and moves nothing, and the history shows it as running.
TEST_F(RenameProcess, RunThatIsStillGoingOnIsRefusedByUndoAndShownAsRunning) {
  // Five files leave steps on both sides of the stop, so the folder is really half renamed while
  // the other processes look at it.
  const std::vector<std::string> names{"a1", "a2", "a3", "a4", "a5"};
  for (const std::string& name : names) RenameTest::WriteFile(folder_.File(name), name);
  const auto before = Snapshot(folder_.Path());
  std::vector<std::string> arguments{"--apply", "-e", "^a", "-r", "b"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  // A copy is changed, not environment_, so the undo and history runs that go through Run are not
  // stopped themselves.
  std::vector<std::string> stopping = environment_;
  stopping.push_back("KELMO_RENAME_STOP_BEFORE_STEP=3");
  // The "3 files" expected from the history further down belongs to these two settings; change one
  // and that number has to be checked again.
  stopping.push_back("KELMO_RENAME_JOURNAL_BATCH=1");
  RenameTest::ProcessResult applied;
  // RunRename returns when the program has ended, so it needs a thread of its own while the test
  // examines the stopped process. The thread writes to applied by reference, and the test must not
  // read it before the join.
  std::thread run([&] { applied = RunRename(folder_.Path(), arguments, stopping); });
  pid_t process = 0;
  // Up to 3000 rounds of 10 milliseconds, so about 30 seconds at most. A round succeeds once there
  // is a finished journal name and the process named in it is in state T; a journal alone would
  // not do, as the run may still be moving files.
  for (int wait = 0; wait < 3000 && process == 0; ++wait) {
    const std::vector<std::string> journals = Journals(state_);
    if (journals.size() == 1 && IsStopped(JournalProcess(journals[0]))) {
      process = JournalProcess(journals[0]);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (process == 0) {
    // The thread must be joined before FAIL returns from the test: destroying a std::thread that
    // is still joinable ends the whole test program. The join also makes it valid to read applied
    // in the message.
    run.join();
    FAIL() << "the run did not stop before step 3: " << applied.Err;
  }
  const std::string journal = Journals(state_).front();
  // This is the half renamed state. Each command below is compared with it, not with the state
  // before the run.
  const auto during = Snapshot(folder_.Path());
  const std::string inUse =
      "the journal \"" + journal + "\" is in use: its run or an undo of it is still going on";
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    int Status;
    std::string Out;
    std::string ErrPart;
  } rows[] = {
      {"undo of the newest run", {"--undo"}, 2, "", inUse + "; nothing was moved"},
      {"undo of the journal by name", {"--undo", journal}, 2, "", inUse + "; nothing was moved"},
      {"history",
       {"--history"},
       0,
       "\trunning\t3 files\t" + folder_.Path() + "\t" + journal + "\n",
       "1 run in"},
  };
  // From here to the join the checks are EXPECT and not ASSERT. An early return would skip the
  // SIGCONT, leave the process stopped and destroy a joinable thread.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto result = Run(row.Arguments);
    EXPECT_EQ(result.Status, row.Status) << result.Err;
    EXPECT_NE(result.Err.find(row.ErrPart), std::string::npos) << result.Err;
    if (!row.Out.empty()) {
      // The 19 characters of the time are cut off, and the rest has to match exactly. substr
      // throws if the start lies beyond the end, so the start is limited to the size; too short an
      // output then fails the comparison instead.
      EXPECT_EQ(result.Out.substr(std::min<std::size_t>(19, result.Out.size())), row.Out);
    }
    EXPECT_EQ(Snapshot(folder_.Path()), during);
  }
  // The stopped process has to be woken before the join, which would otherwise wait for ever.
  kill(process, SIGCONT);
  run.join();
  EXPECT_EQ(applied.Status, 0) << applied.Err;
  // The run finishes all five files, so the refused undos in between neither changed its journal
  // nor moved a file it still needed.
  EXPECT_NE(applied.Err.find("renamed 5 files"), std::string::npos) << applied.Err;
  // The same command that was refused above now succeeds, because the run has ended and let go of
  // its journal.
  const auto undo = Run({"--undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_NE(undo.Err.find("restored 5 files"), std::string::npos) << undo.Err;
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

// Undo as in an editor: each plain --undo takes the newest run that is not undone yet, one run
// further back each time, passing over a run undone by name and a journal that records no step
// (left by an older version for a run that renamed nothing), which the history leaves out too.
TEST_F(RenameProcess, PlainUndoGoesOneRunFurtherBackEachTime) {
  const auto before = Snapshot(folder_.Path());
  // The first and the fourth run form a chain on one file: notes.txt becomes memo.txt, then
  // note.txt. It gets back to its first name only if the fourth run is undone before the first, so
  // a wrong order shows up at once.
  ASSERT_EQ(Run({"--apply", "-e", "^notes", "-r", "memo", "notes.txt"}).Status, 0);
  ASSERT_EQ(Run({"--apply", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi"}).Status, 0);
  ASSERT_EQ(Run({"--apply", "-e", "^Heat", "-r", "Warmth", "Heat (1995).mkv"}).Status, 0);
  ASSERT_EQ(Run({"--apply", "-e", "^memo", "-r", "note", "memo.txt"}).Status, 0);
  const std::vector<std::string> journals = Journals(state_);
  ASSERT_EQ(journals.size(), 4u);
  ASSERT_EQ(Run({"--undo", journals[2]}).Status, 0);  // Heat is back by name
  // The year 9999 sorts this journal after the real ones, so it is the first that a plain --undo
  // meets, and it has to be passed over each time.
  const std::string leftover =
      state_.File("kelmo-regex-tester/99991231-235959.000000000-1.journal");
  RenameTest::WriteFile(leftover, "kelmo-regex-rename journal 1\n");
  // The mode is set outright because the one a new file gets depends on the umask. A journal that
  // group or others can write would be refused with status 2 and not passed over.
  ASSERT_EQ(chmod(leftover.c_str(), 0600), 0);
  // The rows are one sequence and cannot be reordered: each starts from what the one before left.
  // The journals are taken as 3, 1, 0, since 2 was undone by name, and the fourth call finds
  // nothing.
  const struct {
    const char* Name;
    int Status;
    std::string ErrPart;
    const char* Back;  // the file that has its old name again
  } rows[] = {
      {"the newest run", 0,
       "restored 1 files, 0 at their old names already, 0 not restored; journal: " + journals[3],
       "memo.txt"},
      {"the run before it, past one undone by name", 0,
       "restored 1 files, 0 at their old names already, 0 not restored; journal: " + journals[1],
       "Alien (1979).avi"},
      {"the oldest run", 0,
       "restored 1 files, 0 at their old names already, 0 not restored; journal: " + journals[0],
       "notes.txt"},
      {"no run left", 2, "is undone already; nothing to undo", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto undo = Run({"--undo"});
    EXPECT_EQ(undo.Status, row.Status) << undo.Err;
    EXPECT_NE(undo.Err.find(row.ErrPart), std::string::npos) << undo.Err;
    // The last row restores nothing, so it has no file to look for.
    if (row.Back != nullptr) {
      const auto now = Snapshot(folder_.Path());
      EXPECT_EQ(now.count(row.Back), 1u) << RenameTest::Describe(now);
    }
  }
  EXPECT_EQ(Snapshot(folder_.Path()), before);
  const auto history = Run({"--history"});
  const auto listed = HistoryRows(history.Out);
  // Four runs and not five: the journal without steps is missing from the list, though it lies in
  // the same folder.
  ASSERT_EQ(listed.size(), 4u) << history.Out;
  for (const auto& run : listed) EXPECT_EQ(run[0], "undone");
  EXPECT_EQ(history.Out.find(leftover), std::string::npos) << history.Out;
}

TEST_F(RenameProcess, UndoOfAnOlderRunLeavesFilesRenamedAgainSinceAndRestoresTheRest) {
  const auto before = Snapshot(folder_.Path());
  // After this run "Heat (1995).mkv" is a free name. That is why the third run can give it to
  // notes.txt without a conflict.
  ASSERT_EQ(
      Run({"--apply", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi", "Heat (1995).mkv"})
          .Status,
      0);
  // A later run renames one of its files again, and gives another file its old name.
  ASSERT_EQ(Run({"--apply", "-e", "^1979 - (.+)$", "-r", "$1", "1979 - Alien.avi"}).Status, 0);
  ASSERT_EQ(Run({"--apply", "-e", "^notes.txt$", "-r", "Heat (1995).mkv", "notes.txt"}).Status, 0);
  const std::vector<std::string> journals = Journals(state_);
  ASSERT_EQ(journals.size(), 3u);
  const auto undo = Run({"--undo", journals[0]});
  // Neither file can go back, each for its own reason: "1979 - Alien.avi" is gone because the
  // second run renamed it, and the old name of Heat is taken by what was notes.txt. Undo
  // overwrites nothing and reports both.
  EXPECT_EQ(undo.Status, 4) << undo.Err;
  EXPECT_NE(undo.Err.find("/Alien (1979).avi\" not restored: the file is not where the run left "
                          "it"),
            std::string::npos)
      << undo.Err;
  EXPECT_NE(undo.Err.find("/Heat (1995).mkv\" not restored: another file has the name now"),
            std::string::npos)
      << undo.Err;
  // The files are exactly where the later runs left them; the failed undo moved none of the three.
  const auto after = Snapshot(folder_.Path());
  EXPECT_EQ(after.at("Alien.avi"), before.at("Alien (1979).avi"));
  EXPECT_EQ(after.at("1995 - Heat.mkv"), before.at("Heat (1995).mkv"));
  EXPECT_EQ(after.at("Heat (1995).mkv"), before.at("notes.txt"));
  // Half undone is not undone: the history still calls the run complete.
  const auto halfUndone = HistoryRows(Run({"--history"}).Out);
  ASSERT_EQ(halfUndone.size(), 3u);
  EXPECT_EQ(halfUndone[2][0], "complete");
  // Index 2 is the last line of the history and so the oldest run, the same one as journals[0].
  EXPECT_EQ(halfUndone[2][3], journals[0]);
  // Once the later runs are undone, the older one restores everything.
  EXPECT_EQ(Run({"--undo", journals[2]}).Status, 0);
  // Going back through the later runs clears both obstacles: the third run's undo frees the name
  // "Heat (1995).mkv", and this one puts Alien back to "1979 - Alien.avi", where the first run had
  // left it.
  EXPECT_EQ(Run({"--undo", journals[1]}).Status, 0);
  const auto rest = Run({"--undo", journals[0]});
  EXPECT_EQ(rest.Status, 0) << rest.Err;
  EXPECT_EQ(Snapshot(folder_.Path()), before);
  const auto history = HistoryRows(Run({"--history"}).Out);
  ASSERT_EQ(history.size(), 3u);
  for (const auto& run : history) EXPECT_EQ(run[0], "undone");
}

TEST_F(RenameProcess, HistoryReportsAFolderItCannotReadAndJournalsItRefuses) {
  // The history folder is a file here.
  TempFolder state;
  // This uses a state folder of its own, so the fixture's folder stays usable for the second half
  // of the test.
  RenameTest::WriteFile(state.File("kelmo-regex-tester"), "not a folder");
  const auto unreadable = RunRename(folder_.Path(), {"--history"},
                                    {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state.Path()});
  EXPECT_EQ(unreadable.Status, 2);
  // The whole of standard error is compared, so nothing may follow the reason. The undo below
  // gives the same refusal with "; nothing was moved" after it.
  EXPECT_EQ(unreadable.Err, "kelmo-regex-rename: refusing the state folder \"" + state.Path() +
                                "/kelmo-regex-tester\": it is not a folder\n");
  const auto undo =
      RunRename(folder_.Path(), {"--undo"}, {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state.Path()});
  EXPECT_EQ(undo.Status, 2);
  EXPECT_NE(undo.Err.find("refusing the state folder \"" + state.Path() +
                          "/kelmo-regex-tester\": it is not a folder; nothing was moved"),
            std::string::npos)
      << undo.Err;

  // A journal that group or others can write is not listed but reported.
  ASSERT_EQ(Run({"--apply", "-e", "^notes", "-r", "memo", "notes.txt"}).Status, 0);
  const std::vector<std::string> journals = Journals(state_);
  ASSERT_EQ(journals.size(), 1u);
  // The name sorts after the genuine journal, so this one counts as the newest run.
  const std::string forged = state_.File("kelmo-regex-tester/99991231-235959.0-1.journal");
  // The content is a copy of a genuine journal. The mode is thus the one thing that can get it
  // refused, and not a line that cannot be read.
  RenameTest::WriteFile(forged, RenameTest::ReadFile(journals[0]));
  // chmod is needed because the umask usually takes the write right for others away from a new
  // file.
  ASSERT_EQ(chmod(forged.c_str(), 0666), 0);
  const auto history = Run({"--history"});
  // A refused journal turns the status to 2, but the genuine run is still listed: one bad journal
  // does not hide the others.
  EXPECT_EQ(history.Status, 2);
  EXPECT_EQ(HistoryRows(history.Out).size(), 1u) << history.Out;
  EXPECT_NE(
      history.Err.find("the journal \"" + forged + "\" is not used: group or others can write it"),
      std::string::npos)
      << history.Err;
  // The newest journal is refused, and undo says so rather than taking an older one.
  const auto refused = Run({"--undo"});
  // Passing over the refused journal would undo an older run than the one the user expects, so the
  // undo stops and names the journal.
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find(forged), std::string::npos) << refused.Err;
}

TEST_F(RenameProcess, JournalGoesUnderHomeWithoutXdgStateHome) {
  TempFolder home;
  // The environment names HOME and no XDG_STATE_HOME, so the program has to fall back to
  // ~/.local/state, the default of the XDG base directory rules.
  const auto apply =
      RunRename(folder_.Path(), {"--apply", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi"},
                {"LC_ALL=C.UTF-8", "HOME=" + home.Path()});
  ASSERT_EQ(apply.Status, 0) << apply.Err;
  EXPECT_NE(apply.Err.find(home.Path() + "/.local/state/kelmo-regex-tester/"), std::string::npos)
      << apply.Err;
  struct stat info {};
  // home starts out without these folders, so this also shows that the run makes the missing ones
  // on the way.
  ASSERT_EQ(stat((home.Path() + "/.local/state/kelmo-regex-tester").c_str(), &info), 0);
  // The mask drops the file type from st_mode. With 0700 neither group nor others can write, which
  // is what the program demands of this folder on later runs.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A journal folder that another user made before the first run (in a shared sticky
// $XDG_STATE_HOME), or one that is not the user's alone, is refused by --apply and by --undo with
// its path and why: nothing is renamed, nothing is written into it, its mode stays.
TEST_F(RenameProcess, JournalFolderThatIsNotTheUsersAloneIsRefusedAndNothingRenamed) {
  enum class Made { ByAnotherUser, OwnLink, OwnOpen };
  // Each row names the first reason that has to be given. The other user's folder has mode 0777 as
  // well, so its row also fixes that the owner is reported ahead of the mode.
  const struct {
    const char* Name;
    Made How;
    const char* Why;
  } rows[] = {
      {"another user's 0777 folder", Made::ByAnotherUser, "it belongs to another user (uid 65532)"},
      {"the user's own link to their own folder", Made::OwnLink,
       "it is a symbolic link, not a real folder"},
      {"the user's own folder, mode 0777", Made::OwnOpen,
       "group or others can write it (mode 0777)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // The row is left before anything is made for it, as chown to another user would fail without
    // the superuser.
    if (row.How == Made::ByAnotherUser && geteuid() != 0) {
      std::cout << "skipped row \"" << row.Name << "\": needs the superuser to play another user\n";
      continue;
    }
    TempFolder shared;
    // Mode 01777 is that of a shared folder such as /tmp: anyone may create entries in it, so
    // somebody else can be first to take the name of the journal folder.
    ASSERT_EQ(chmod(shared.Path().c_str(), 01777), 0);
    const std::string journals = shared.File("kelmo-regex-tester");
    const std::string elsewhere = shared.File("elsewhere");
    // For the link the real folder is "elsewhere", the user's own and with mode 0700. It would
    // pass on its own, so the link is all there is to object to.
    ASSERT_EQ(mkdir((row.How == Made::OwnLink ? elsewhere : journals).c_str(), 0700), 0);
    if (row.How == Made::OwnLink) ASSERT_EQ(symlink(elsewhere.c_str(), journals.c_str()), 0);
    if (row.How == Made::ByAnotherUser) ASSERT_EQ(chown(journals.c_str(), 65532, 65532), 0);
    // The mode is set in a separate step because mkdir applies the umask to the mode it is given.
    if (row.How != Made::OwnLink) ASSERT_EQ(chmod(journals.c_str(), 0777), 0);
    // A journal that --undo would otherwise take.
    const std::string inside = row.How == Made::OwnLink ? elsewhere : journals;
    RenameTest::WriteFile(inside + "/99999999-999999.000000000-1.journal",
                          "kelmo-regex-rename journal 1\n");
    // lstat looks at the entry itself. With stat the link row would record the folder behind the
    // link, and a link that was replaced could go unnoticed.
    struct stat before {};
    ASSERT_EQ(lstat(journals.c_str(), &before), 0);
    const auto files = Snapshot(folder_.Path());
    const std::vector<std::string> environment = {"LC_ALL=C.UTF-8",
                                                  "XDG_STATE_HOME=" + shared.Path()};
    // Apply and undo share this text and differ in the ending: "nothing renamed" for the one,
    // "nothing was moved" for the other.
    const std::string refusal =
        "refusing the state folder \"" + journals + "\": " + std::string(row.Why);

    const auto apply =
        RunRename(folder_.Path(),
                  {"--apply", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi"}, environment);
    EXPECT_EQ(apply.Status, 2);
    EXPECT_NE(apply.Err.find(refusal + "; nothing renamed\n"), std::string::npos) << apply.Err;
    const auto undo = RunRename(folder_.Path(), {"--undo"}, environment);
    EXPECT_EQ(undo.Status, 2);
    EXPECT_NE(undo.Err.find(refusal + "; nothing was moved\n"), std::string::npos) << undo.Err;

    // Checked after both commands, so neither the apply nor the undo may have touched the files.
    EXPECT_EQ(Snapshot(folder_.Path()), files);
    struct stat after {};
    ASSERT_EQ(lstat(journals.c_str(), &after), 0);
    // The program refuses the folder and does not repair it: mode and owner are as they were.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // For the link row this looks into "elsewhere", so a journal written through the link would be
    // counted here.
    EXPECT_EQ(Snapshot(inside).size(), 1u);  // only the journal put there
  }
}

TEST_F(RenameProcess, NamesOutsideTheCodePageAreAConflictNeverAQuestionMark) {
  // Russian locale: code page 1251 holds Cyrillic, not Chinese.
  RenameTest::WriteFile(folder_.File("\xd0\x96\xd1\x83\xd0\xba (2001).avi"), "cyrillic");
  RenameTest::WriteFile(folder_.File("\xe6\x97\xa5 (2002).avi"), "chinese");
  // The fixture's environment has another locale, so this run gets its own, though with the same
  // state folder.
  const auto result = RunRename(folder_.Path(),
                                {"-e", kExpression, "-r", kTemplate,
                                 "\xd0\x96\xd1\x83\xd0\xba (2001).avi", "\xe6\x97\xa5 (2002).avi"},
                                {"LC_ALL=ru_RU.UTF-8", "XDG_STATE_HOME=" + state_.Path()});
  EXPECT_EQ(result.Status, 3) << result.Err;
  // The Cyrillic name goes into the code page and comes back as the same UTF-8 bytes. In the other
  // row the "?" only shows where the character was lost; as the row is a conflict, no file can be
  // given that name.
  EXPECT_EQ(result.Out,
            "rename\t\xd0\x96\xd1\x83\xd0\xba (2001).avi\t2001 - \xd0\x96\xd1\x83\xd0\xba.avi\n"
            "conflict\t\xe6\x97\xa5 (2002).avi\t2002 - ?.avi\tthe name holds characters that the "
            "code page cannot hold\n");
}

TEST_F(RenameProcess, HelpDocumentsExitStatusesAndAWholeExample) {
  const auto result = Run({"--help"});
  EXPECT_EQ(result.Status, 0);
  // The parts are short pieces of the help, so the text around them can be reworded. They cover
  // the statuses, the example with its undo, an option and the variable for the state folder.
  for (const char* part :
       {"Exit status", "  3  the plan has conflicts", "$ ls ~/Videos", "--apply *",
        "$ kelmo-regex-rename --undo", "-0, --null", "XDG_STATE_HOME"}) {
    EXPECT_NE(result.Out.find(part), std::string::npos) << part;
  }
}

// --companions: the subtitles and the .nfo beside a renamed video are rows of the plan of their
// own, found in the folder though not given, marked with the video; one journal takes them all,
// and --undo puts them all back.
TEST_F(RenameProcess, CompanionsFollowTheirVideoInThePlanTheApplyAndTheUndo) {
  // The poster is the counterexample: its name begins like the video's, but it is no companion and
  // has to keep its name in the plan, the apply and the undo.
  for (const char* name : {"Alien (1979).en.srt", "Alien (1979).nfo", "Alien (1979)-poster.jpg"}) {
    RenameTest::WriteFile(folder_.File(name), name);
  }
  const auto before = Snapshot(folder_.Path());
  // The same arguments serve the plan and later the apply, which differ in nothing but the added
  // --apply.
  const std::vector<std::string> arguments{
      "--companions", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi", "notes.txt"};
  const auto plan = Run(arguments);
  EXPECT_EQ(plan.Status, 0) << plan.Err;
  // The paths given come first, the companions found follow after them. The video stands in the
  // sixth field, so the empty fourth and fifth are written out here, while rows without a video
  // end early.
  EXPECT_EQ(plan.Out,
            "rename\tAlien (1979).avi\t1979 - Alien.avi\n"
            "unchanged\tnotes.txt\tnotes.txt\tno match\n"
            "rename\tAlien (1979).en.srt\t1979 - Alien.en.srt\t\t\tAlien (1979).avi\n"
            "rename\tAlien (1979).nfo\t1979 - Alien.nfo\t\t\tAlien (1979).avi\n");
  // The count covers the two paths given and the two companions found beside them.
  EXPECT_EQ(plan.Err, "4 paths: 3 to rename, 1 unchanged, 0 in conflict\n");
  const auto json =
      Run({"--json", "--companions", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi"});
  EXPECT_NE(json.Out.find("{\"path\":\"Alien (1979).nfo\",\"status\":\"rename\",\"new\":\"1979 - "
                          "Alien.nfo\",\"follows\":\"Alien (1979).avi\"}\n"),
            std::string::npos)
      << json.Out;
  // Without the option the same files lie in the folder, yet the plan has the single row for the
  // video.
  const auto without = Run({"-e", kExpression, "-r", kTemplate, "Alien (1979).avi"});
  EXPECT_EQ(without.Out, "rename\tAlien (1979).avi\t1979 - Alien.avi\n");
  EXPECT_EQ(Snapshot(folder_.Path()), before);

  std::vector<std::string> apply = arguments;
  apply.insert(apply.begin(), "--apply");
  const auto applied = Run(apply);
  EXPECT_EQ(applied.Status, 0) << applied.Err;
  // Three files are the video and its two companions; notes.txt is unchanged and not counted.
  EXPECT_NE(applied.Err.find("renamed 3 files; journal: "), std::string::npos) << applied.Err;
  const auto after = Snapshot(folder_.Path());
  EXPECT_EQ(after.at("1979 - Alien.avi"), before.at("Alien (1979).avi"));
  EXPECT_EQ(after.at("1979 - Alien.en.srt"), before.at("Alien (1979).en.srt"));
  EXPECT_EQ(after.at("1979 - Alien.nfo"), before.at("Alien (1979).nfo"));
  EXPECT_EQ(after.at("Alien (1979)-poster.jpg"), before.at("Alien (1979)-poster.jpg"));
  // Had the companions a journal of their own, a plain --undo would take back one part of the
  // renames and leave the video and its subtitles with different names.
  EXPECT_EQ(Journals(state_).size(), 1u);

  const auto undo = Run({"--undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_NE(undo.Err.find("restored 3 files"), std::string::npos) << undo.Err;
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

// A companion that the expression renames to another name than its video gives it: the plan
// names the conflict, and --apply renames nothing.
TEST_F(RenameProcess, CompanionThatTheExpressionRenamesOtherwiseIsAConflict) {
  RenameTest::WriteFile(folder_.File("Heat (1995).srt"), "subtitles");
  const auto before = Snapshot(folder_.Path());
  // The first alternative matches the whole video name and gives "1995 - Heat.mkv". For the
  // subtitles the second one matches just ".srt" with both groups empty, so the template gives " -
  // .mkv" and the name becomes "Heat (1995) - .mkv". As a companion the file would be "1995 -
  // Heat.srt", and the two answers clash.
  const auto result = Run({"--apply", "--companions", "-e", "^(.+?) \\((\\d{4})\\)\\.mkv$|\\.srt$",
                           "-r", "$2 - $1.mkv", "Heat (1995).mkv", "Heat (1995).srt"});
  EXPECT_EQ(result.Status, 3) << result.Err;
  EXPECT_EQ(result.Out,
            "rename\tHeat (1995).mkv\t1995 - Heat.mkv\n"
            "conflict\tHeat (1995).srt\tHeat (1995) - .mkv\tthe expression gives it \"Heat "
            "(1995) - .mkv\", but as a companion of \"Heat (1995).mkv\" it gets \"1995 - "
            "Heat.srt\"\t\tHeat (1995).mkv\n");
  EXPECT_NE(result.Err.find("nothing renamed: the plan has conflicts"), std::string::npos);
  // The video's own row has no conflict, yet it is not renamed either: --apply takes the plan as a
  // whole or not at all.
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

// A season folder in one run of the shipped episodes preset, under a Russian locale (code page
// 1251): S01E02, s01e03, 1x04, a multi-episode file and a Cyrillic episode, each to "Show -
// S01E02 - Title.ext"; the subtitles beside a video, given or not, follow it with their language
// tail, without a conflict.
TEST_F(RenameProcess, SeasonFolderTakesTheEpisodesPresetWithItsSubtitles) {
  const std::string season = folder_.File("Show/Season 1");
  // The quotes hold the path together in the shell, because "Season 1" contains a blank.
  ASSERT_EQ(std::system(("mkdir -p '" + season + "'").c_str()), 0);
  // "Кухня" (Kitchen) and "Пилот" (Pilot) in UTF-8.
  const std::string kukhnya = "\xd0\x9a\xd1\x83\xd1\x85\xd0\xbd\xd1\x8f";
  const std::string pilot = "\xd0\x9f\xd0\xb8\xd0\xbb\xd0\xbe\xd1\x82";
  // Old name and expected new name. The pairs show that 1x04 becomes S01E04, that S01E05E06
  // becomes S01E05-E06, that the tail from "720p" or "DVDRip" on is dropped, that a name without a
  // title ends after the number, and that the show keeps its own capitals.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Show.S01E02.Diversity.Day.720p.WEB-DL.x264-GRP.mkv", "Show - S01E02 - Diversity Day.mkv"},
      {"Show.S01E02.Diversity.Day.720p.WEB-DL.x264-GRP.en.srt",
       "Show - S01E02 - Diversity Day.en.srt"},
      {"show.s01e03.720p.hdtv.x264-grp.mkv", "show - S01E03.mkv"},
      {"Show.1x04.The.Fourth.DVDRip.XviD-GRP.avi", "Show - S01E04 - The Fourth.avi"},
      {"Show.S01E05E06.720p.HDTV.x264-GRP.mkv", "Show - S01E05-E06.mkv"},
      {kukhnya + ".S01E07." + pilot + ".720p.WEB.mkv", kukhnya + " - S01E07 - " + pilot + ".mkv"},
  };
  std::vector<std::string> arguments = {"--apply", "--companions", "--preset", "episodes"};
  for (const auto& [old, renamed] : names) {
    RenameTest::WriteFile(season + "/" + old, old);
    // Subtitles are written to the folder but not put among the arguments, so --companions has to
    // find them.
    if (old.find(".srt") == std::string::npos) arguments.push_back("Show/Season 1/" + old);
  }
  // A subtitle given among the paths too: the preset gives it its companion's name.
  RenameTest::WriteFile(season + "/Show.1x04.The.Fourth.DVDRip.XviD-GRP.forced.de.srt", "de");
  // This one is both given and a companion of its video. The preset and the companion rule must
  // agree on its name, or the plan would hold a conflict and the run would end with 3.
  arguments.push_back("Show/Season 1/Show.1x04.The.Fourth.DVDRip.XviD-GRP.forced.de.srt");
  // The folders for configuration and home are redirected as well as the one for journals, which
  // keeps settings of the account running the tests out of the result.
  const auto result = RunRename(folder_.Path(), arguments,
                                {"LC_ALL=ru_RU.UTF-8", "XDG_STATE_HOME=" + state_.Path(),
                                 "XDG_CONFIG_HOME=" + state_.Path(), "HOME=" + state_.Path()});
  EXPECT_EQ(result.Status, 0) << result.Out << result.Err;
  std::map<std::string, RenameTest::Seen> expected;
  // Each file was written with its old name as content, so this map says which file has to be
  // found under which new name.
  for (const auto& [old, renamed] : names) expected[renamed].Content = old;
  expected["Show - S01E04 - The Fourth.forced.de.srt"].Content = "de";
  std::map<std::string, RenameTest::Seen> got = Snapshot(season);
  // The inode numbers cannot be known beforehand, so they are set to 0 to match the expected
  // entries, whose inode was never set.
  for (auto& [name, seen] : got) seen.Inode = 0;
  // The maps are compared whole, so an old name left behind or an extra file in the season folder
  // fails the test too.
  EXPECT_EQ(got, expected) << result.Out << result.Err;
}

}  // namespace

namespace {

// What a run is to write: Out and Err are parts of its output ("" for none), NotErr is not in
// its standard error.
struct OutputRow {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Stdin;
  int Status;
  std::string Out;
  std::string Err;
  std::string NotErr;
};

// One check for the tables of several tests. The output is searched for a part, so a row can leave
// out what varies, such as the name of a journal.
void CheckOutput(const OutputRow& Row, const RenameTest::ProcessResult& Result) {
  EXPECT_EQ(Result.Status, Row.Status) << Row.Name << "\n" << Result.Err;
  // Searching for an empty string succeeds at position 0, so a row with "" here passes whatever
  // was written. It does not claim that the output is empty.
  EXPECT_NE(Result.Out.find(Row.Out), std::string::npos) << Row.Name << "\n" << Result.Out;
  EXPECT_NE(Result.Err.find(Row.Err), std::string::npos) << Row.Name << "\n" << Result.Err;
  // The guard is needed because the empty string is found in any text: without it each row with no
  // NotErr would fail.
  if (!Row.NotErr.empty()) {
    EXPECT_EQ(Result.Err.find(Row.NotErr), std::string::npos) << Row.Name << "\n" << Result.Err;
  }
}

}  // namespace

// --skip-conflicts: the files in conflict keep their names, the rest is planned again without
// them and applied; standard error says how many were left out, and exit status 5 tells it.
TEST_F(RenameProcess, SkipConflictsLeavesTheFilesInConflictOutAndSaysHowMany) {
  // This file takes the new name of Alien, so Alien is in conflict in each row that gives it.
  RenameTest::WriteFile(folder_.File("1979 - Alien.avi"), "already there");
  // Status 5 appears where a file was really left out. With the option but no conflict the status
  // stays 0, and with a conflict but no option it is 3.
  const OutputRow rows[] = {
      {"listed",
       {"--skip-conflicts", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi",
        "Heat (1995).mkv"},
       "",
       5,
       "unchanged\tAlien (1979).avi\tAlien (1979).avi\tleft out: the new name exists already\n"
       "rename\tHeat (1995).mkv\t1995 - Heat.mkv\n",
       "2 paths: 1 to rename, 1 unchanged, 0 in conflict\nleft out 1 file in conflict\n",
       ""},
      {"read on a terminal",
       {"--skip-conflicts", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi"},
       "",
       5,
       "",
       "left out 1 file in conflict",
       ""},
      {"nothing in conflict",
       {"--skip-conflicts", "-e", kExpression, "-r", kTemplate, "Heat (1995).mkv"},
       "",
       0,
       "rename\tHeat (1995).mkv\t1995 - Heat.mkv\n",
       "",
       "left out"},
      {"everything left out",
       {"--apply", "--skip-conflicts", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi"},
       "",
       5,
       "",
       "left out 1 file in conflict\nnothing to rename\n",
       "renamed"},
      {"without it, conflicts refuse apply",
       {"--apply", "-e", kExpression, "-r", kTemplate, "Alien (1979).avi", "Heat (1995).mkv"},
       "",
       3,
       "",
       "nothing renamed: the plan has conflicts",
       "left out"},
  };
  const auto before = Snapshot(folder_.Path());
  // The rows share one folder because none renames anything, not even the two with --apply: one
  // has nothing left to rename, the other is refused.
  for (const OutputRow& row : rows) CheckOutput(row, Run(row.Arguments, row.Stdin));
  EXPECT_EQ(Snapshot(folder_.Path()), before);

  const auto applied = Run({"--apply", "--skip-conflicts", "-e", kExpression, "-r", kTemplate,
                            "Alien (1979).avi", "Heat (1995).mkv"});
  // The status is 5 although the rename itself succeeded, so a script can tell that not all of its
  // files were dealt with.
  EXPECT_EQ(applied.Status, 5) << applied.Err;
  // The number left out is printed before the result, and the result counts the one file that was
  // really renamed.
  EXPECT_NE(applied.Err.find("left out 1 file in conflict\nrenamed 1 files; journal: "),
            std::string::npos)
      << applied.Err;
  const auto after = Snapshot(folder_.Path());
  EXPECT_EQ(after.at("1995 - Heat.mkv"), before.at("Heat (1995).mkv"));
  EXPECT_EQ(after.at("Alien (1979).avi"), before.at("Alien (1979).avi"));
  // The journal knows nothing of the file left out, so the undo is complete and ends with 0, not
  // with 4.
  const auto undo = Run({"--undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

// --from-list: a list of renames as a person writes it, or the exported plan (--csv), planned
// like any other plan; each line in conflict names its line, and nothing is renamed until every
// conflict is resolved or left out.
TEST_F(RenameProcess, FromListPlansAListOfRenamesLikeAnyOtherPlan) {
  const OutputRow rows[] = {
      {"two columns with a header, quoted as a spreadsheet quotes",
       {"--from-list", "-"},
       "old name,new name\r\nAlien (1979).avi,\"Alien, \"\"the film\"\".avi\"\r\n",
       0,
       "rename\tAlien (1979).avi\tAlien, \"the film\".avi\n",
       "1 path: 1 to rename",
       ""},
      {"separated by tabs, with a byte order mark",
       {"--from-list", "-"},
       "\xEF\xBB\xBFHeat (1995).mkv\tHeat.mkv\nnotes.txt\tnotes.txt\n",
       0,
       "rename\tHeat (1995).mkv\tHeat.mkv\nunchanged\tnotes.txt\tnotes.txt\tsame name\n",
       "",
       ""},
      {"the exported plan: only its renames are taken",
       {"--from-list", "-"},
       "folder,old name,new name,status,reason\n.,notes.txt,memo.txt,conflict,x\n"
       ".,Heat (1995).mkv,Heat.mkv,rename,\n",
       0,
       "unchanged\tnotes.txt\tnotes.txt\tsame name\nrename\tHeat (1995).mkv\tHeat.mkv\n",
       "",
       ""},
      {"a line that names no file",
       {"--from-list", "-"},
       "gone.avi,x.avi\n",
       3,
       "conflict\tgone.avi\tgone.avi\tline 1: the file does not exist",
       "",
       ""},
      {"a new name with a slash",
       {"--from-list", "-"},
       "notes.txt,a/b.txt\n",
       3,
       "\tline 1: the new name holds a \"/\"",
       "",
       ""},
      {"two lines with one new name",
       {"--from-list", "-"},
       "notes.txt,x.txt\n\nHeat (1995).mkv,x.txt\n",
       3,
       "\tline 3: \"notes.txt\" gets the same new name\n",
       "",
       ""},
      {"a line in another encoding",
       {"--from-list", "-"},
       "notes.txt,caf\xe9.txt\n",
       3,
       "\tline 1: the line is not UTF-8 text",
       "",
       ""},
      {"a line without a new name",
       {"--from-list", "-"},
       "notes.txt\n",
       3,
       "\tline 1: the line gives no new name",
       "",
       ""},
      {"a line in conflict left out",
       {"--from-list", "-", "--skip-conflicts"},
       "notes.txt,a/b.txt\nHeat (1995).mkv,Heat.mkv\n",
       5,
       "unchanged\tnotes.txt\tnotes.txt\tleft out: line 1: the new name holds a \"/\"\n"
       "rename\tHeat (1995).mkv\tHeat.mkv\n",
       "left out 1 file in conflict",
       ""},
  };
  const auto before = Snapshot(folder_.Path());
  // These are plans without --apply, so the rows can share the folder and a list that is accepted
  // changes nothing either.
  for (const OutputRow& row : rows) CheckOutput(row, Run(row.Arguments, row.Stdin));
  // The first line would be a valid rename, but the second names a missing file. The refusal
  // covers the whole list, so notes.txt keeps its name as well.
  const auto refused = Run({"--apply", "--from-list", "-"}, "notes.txt,x.txt\ngone.avi,y.avi\n");
  EXPECT_EQ(refused.Status, 3) << refused.Err;
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

// The exported plan (--csv) goes back in as a list: applied with a journal, undone with it.
TEST_F(RenameProcess, ExportedPlanComesBackThroughFromListWithJournalAndUndo) {
  // A comma and quotes in the name force the export to quote the field, and the import has to undo
  // exactly that.
  RenameTest::WriteFile(folder_.File("a,\"b\".avi"), "quoted");
  const auto exported =
      Run({"--csv", "-e", "\\.avi$", "-r", ".mkv", "Alien (1979).avi", "a,\"b\".avi", "notes.txt"});
  EXPECT_EQ(exported.Status, 0) << exported.Err;
  // The exported folder is the resolved path. If the temporary folder is reached through a
  // symbolic link, its path as given would not match. With nullptr realpath allocates the result,
  // which has to be freed once it is copied.
  char* resolved = realpath(folder_.Path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string real = resolved;
  free(resolved);
  // A rename ends in a comma because its reason is empty; the number of columns stays at five.
  // Only the names with a comma or quotes are put in quotes.
  EXPECT_EQ(exported.Out, "folder,old name,new name,status,reason\n" + real +
                              ",Alien (1979).avi,Alien (1979).mkv,rename,\n" + real +
                              ",\"a,\"\"b\"\".avi\",\"a,\"\"b\"\".mkv\",rename,\n" + real +
                              ",notes.txt,notes.txt,unchanged,no match\n");
  // The list is saved in the folder before the snapshot is taken, so it belongs to both sides of
  // the last comparison.
  RenameTest::WriteFile(folder_.File("plan.csv"), exported.Out);
  const auto before = Snapshot(folder_.Path());
  const auto applied = Run({"--apply", "--from-list", "plan.csv"});
  EXPECT_EQ(applied.Status, 0) << applied.Err;
  // The list has three rows, but the unchanged one asks for no rename, so two files are counted.
  EXPECT_NE(applied.Err.find("renamed 2 files; journal: "), std::string::npos) << applied.Err;
  const auto after = Snapshot(folder_.Path());
  EXPECT_EQ(after.at("Alien (1979).mkv"), before.at("Alien (1979).avi"));
  EXPECT_EQ(after.at("a,\"b\".mkv"), before.at("a,\"b\".avi"));
  EXPECT_EQ(Run({"--undo"}).Status, 0);
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

// A folder given where its files were meant gets a hint, once, with the commands that take its
// files; a folder that is renamed, a file, or paths from standard input get none.
TEST_F(RenameProcess, FolderGivenForItsFilesGetsAHintOnce) {
  // Two folders are made so that the first row can give both and show that the hint is printed for
  // the first alone.
  ASSERT_EQ(mkdir(folder_.File("Show").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder_.File("Other").c_str(), 0755), 0);
  const std::string hint =
      "hint: \"Show\" is a folder: a folder given is renamed itself, not its files; for the "
      "files in it give Show/*, or the whole tree: find Show -type f -print0 | "
      "kelmo-regex-rename -0 ...\n";
  const OutputRow rows[] = {
      {"a folder that nothing renames",
       {"-e", "x", "-r", "y", "Show", "Other"},
       "",
       0,
       "unchanged\tShow\tShow\tno match\n",
       "in conflict\n" + hint,
       "\"Other\" is a folder"},
      {"the current folder",
       {"-e", "x", "-r", "y", "."},
       "",
       3,
       "",
       "hint: \".\" is a folder: a folder given is renamed itself, not its files; for the files "
       "in it give *, or the whole tree: find . -type f -print0 | kelmo-regex-rename -0 ...\n",
       ""},
      {"a folder that is renamed", {"-e", "Show", "-r", "Series", "Show"}, "", 0, "", "", "hint"},
      {"a file", {"-e", "x", "-r", "y", "notes.txt"}, "", 0, "", "", "hint"},
      {"paths from standard input", {"-e", "x", "-r", "y"}, "Show\n", 0, "", "", "hint"},
  };
  // No row has --apply, so "Show" keeps its name after the row that plans to rename it and is
  // still there for the last one.
  for (const OutputRow& row : rows) CheckOutput(row, Run(row.Arguments, row.Stdin));
}

// A plain --undo when every run is undone already says so, rather than that there is no journal.
TEST_F(RenameProcess, UndoWhenEveryRunIsUndoneSaysSo) {
  // The journal of this run stays in the state folder after its undo. That separates this case
  // from an empty state folder, where the message is "no journal to undo".
  ASSERT_EQ(Run({"--apply", "-e", kExpression, "-r", kTemplate, "Heat (1995).mkv"}).Status, 0);
  ASSERT_EQ(Run({"--undo"}).Status, 0);
  const auto again = Run({"--undo"});
  EXPECT_EQ(again.Status, 2);
  // The message holds neither a time nor a process number, so it can be compared whole.
  EXPECT_EQ(again.Err, "kelmo-regex-rename: every run in \"" + state_.Path() +
                           "/kelmo-regex-tester\" is undone already; nothing to undo\n");
}
