// Companion files in the plan: which files follow a renamed video and under which names, the
// conflicts they bring, and how the plan shows them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RenameTestSupport.h"
#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"
#include "TableRewriter.h"
#include "tools/commandline/Charset.h"
#include "tools/rename/PlanOutput.h"

namespace {

using Rename::PlanEntry;
using RenameTest::TableRewriter;
using RenameTest::TempFolder;

// One line an entry, in plan order: "STATE OLD>NEW", and " follows VIDEO" for a companion.
std::vector<std::string> PlanLines(const Rename::Plan& ThePlan) {
  // The index of a line equals the index of its entry, which the left-out test below relies on
  // when it pairs lines with Entries.
  std::vector<std::string> lines;
  for (const PlanEntry& entry : ThePlan.Entries) {
    // A state other than Rename and Unchanged prints as "conflict", so a new state would pass for
    // a conflict here. No state word holds a space inside it: the left-out test cuts a line at its
    // first space to swap the word.
    const char* state = entry.State == PlanEntry::Rename      ? "rename "
                        : entry.State == PlanEntry::Unchanged ? "unchanged "
                                                              : "conflict ";
    std::string line = state + entry.OldName() + ">" + entry.NewName;
    // Follows holds an index into Entries. What is tested is whether it is set, not its value, so
    // a companion of entry 0 still gets its " follows". An index past the end makes at() throw,
    // which fails the test instead of reading outside the vector.
    if (entry.Follows) line += " follows " + ThePlan.Entries.at(*entry.Follows).OldName();
    lines.push_back(line);
  }
  return lines;
}

// Companion files: which files follow a renamed video, under which names, and the conflicts
// they bring. A plan without conflicts is applied and undone: every file is where the plan
// says, then back where it was.
TEST(RenamePlanCompanions, CompanionsFollowTheirVideoKeepingTheirTails) {
  // One row is one folder, one plan and, without conflicts, one apply and undo. The rows are
  // filled by position, so the two flags with defaults stand last; a row that sets OnExfat must
  // write Companions before it.
  struct Row {
    const char* Name;
    // A name ending in "/" is a folder; "NAME->TARGET" is a symbolic link to TARGET.
    std::vector<std::string> Files;
    // Relative to the row's folder and passed to BuildPlan in this order. The plan keeps that
    // order, and companions that were not given come after: with "Film.srt", "Film.mkv" given, the
    // companion's line is first.
    std::vector<std::string> Paths;
    // Old name to new name, both without a folder: "d/Film.mkv" is looked up as "Film.mkv". A name
    // that is absent is one the expression does not match, while a name mapped to itself is
    // matched and kept. The difference decides between following the video and a conflict.
    std::map<std::string, std::string> Table;
    std::vector<std::string> Plan;  // PlanLines
    const char* ReasonPart;         // in a conflict's reason; "" when there is none
    bool Companions = true;
    bool OnExfat = false;  // in a folder on exFAT, which does not tell names apart by case
  } rows[] = {
      {"every companion tail is kept, other files stay",
       {"Film.mkv", "Film.en.srt", "Film.srt", "Film.ass", "Film.ssa", "Film.sub", "Film.idx",
        "Film.vtt", "Film.nfo", "Film.jpg", "Film.jpeg", "Film.poster.png", "Film-poster.jpg",
        "Film.txt", "Filmy.srt", "Film", "Other.srt", "Film.srt.bak"},
       {"Film.mkv"},
       {{"Film.mkv", "Movie.mkv"}},
       {"rename Film.mkv>Movie.mkv", "rename Film.ass>Movie.ass follows Film.mkv",
        "rename Film.en.srt>Movie.en.srt follows Film.mkv",
        "rename Film.idx>Movie.idx follows Film.mkv",
        "rename Film.jpeg>Movie.jpeg follows Film.mkv",
        "rename Film.jpg>Movie.jpg follows Film.mkv", "rename Film.nfo>Movie.nfo follows Film.mkv",
        "rename Film.poster.png>Movie.poster.png follows Film.mkv",
        "rename Film.srt>Movie.srt follows Film.mkv", "rename Film.ssa>Movie.ssa follows Film.mkv",
        "rename Film.sub>Movie.sub follows Film.mkv", "rename Film.vtt>Movie.vtt follows Film.mkv"},
       ""},
      {"without the option nothing follows",
       {"Film.mkv", "Film.srt"},
       {"Film.mkv"},
       {{"Film.mkv", "Movie.mkv"}},
       {"rename Film.mkv>Movie.mkv"},
       "",
       false},
      {"extensions in any case, stems byte for byte",
       {"Film.MKV", "Film.EN.SRT", "film.srt"},
       {"Film.MKV"},
       {{"Film.MKV", "Movie.MKV"}},
       {"rename Film.MKV>Movie.MKV", "rename Film.EN.SRT>Movie.EN.SRT follows Film.MKV"},
       ""},
      {"every video extension leads",
       {"a.avi", "a.srt", "b.mp4", "b.srt", "c.webm", "c.srt", "d.ts", "d.srt"},
       {"a.avi", "b.mp4", "c.webm", "d.ts"},
       {{"a.avi", "w.avi"}, {"b.mp4", "x.mp4"}, {"c.webm", "y.webm"}, {"d.ts", "z.ts"}},
       {"rename a.avi>w.avi", "rename b.mp4>x.mp4", "rename c.webm>y.webm", "rename d.ts>z.ts",
        "rename a.srt>w.srt follows a.avi", "rename b.srt>x.srt follows b.mp4",
        "rename c.srt>y.srt follows c.webm", "rename d.srt>z.srt follows d.ts"},
       ""},
      {"a file that is no video leads nothing",
       {"notes.txt", "notes.srt"},
       {"notes.txt"},
       {{"notes.txt", "memo.txt"}},
       {"rename notes.txt>memo.txt"},
       ""},
      {"a video whose stem stays leads nothing",
       {"Film.avi", "Film.srt"},
       {"Film.avi"},
       {{"Film.avi", "Film.mkv"}},
       {"rename Film.avi>Film.mkv"},
       ""},
      {"a new name without an extension is the new stem",
       {"Film.mkv", "Film.srt"},
       {"Film.mkv"},
       {{"Film.mkv", "Movie"}},
       {"rename Film.mkv>Movie", "rename Film.srt>Movie.srt follows Film.mkv"},
       ""},
      {"a folder with a companion's name does not follow",
       {"Film.mkv", "Film.srt/"},
       {"Film.mkv"},
       {{"Film.mkv", "Movie.mkv"}},
       {"rename Film.mkv>Movie.mkv"},
       ""},
      {"a companion that is a symbolic link to a file does not follow",
       {"Film.mkv", "notes.txt", "Film.srt->notes.txt", "Film.nfo"},
       {"Film.mkv"},
       {{"Film.mkv", "Movie.mkv"}},
       {"rename Film.mkv>Movie.mkv", "rename Film.nfo>Movie.nfo follows Film.mkv"},
       ""},
      {"the longer stem leads",
       {"Show.mkv", "Show.Part2.mkv", "Show.Part2.srt", "Show.srt"},
       {"Show.mkv", "Show.Part2.mkv"},
       {{"Show.mkv", "A.mkv"}, {"Show.Part2.mkv", "B.mkv"}},
       {"rename Show.mkv>A.mkv", "rename Show.Part2.mkv>B.mkv",
        "rename Show.Part2.srt>B.srt follows Show.Part2.mkv",
        "rename Show.srt>A.srt follows Show.mkv"},
       ""},
      {"given and renamed alike by the expression: renamed once",
       {"Film.mkv", "Film.srt"},
       {"Film.mkv", "Film.srt"},
       {{"Film.mkv", "Movie.mkv"}, {"Film.srt", "Movie.srt"}},
       {"rename Film.mkv>Movie.mkv", "rename Film.srt>Movie.srt follows Film.mkv"},
       ""},
      {"given and not matched: follows",
       {"Film.mkv", "Film.srt"},
       {"Film.srt", "Film.mkv"},
       {{"Film.mkv", "Movie.mkv"}},
       {"rename Film.srt>Movie.srt follows Film.mkv", "rename Film.mkv>Movie.mkv"},
       ""},
      {"given under another path to its folder: renamed once",
       {"Film.mkv", "Film.srt"},
       {"Film.mkv", "./Film.srt"},
       {{"Film.mkv", "Movie.mkv"}},
       {"rename Film.mkv>Movie.mkv", "rename Film.srt>Movie.srt follows Film.mkv"},
       ""},
      {"given and renamed otherwise by the expression: a conflict",
       {"Film.mkv", "Film.srt"},
       {"Film.mkv", "Film.srt"},
       {{"Film.mkv", "Movie.mkv"}, {"Film.srt", "Other.srt"}},
       {"rename Film.mkv>Movie.mkv", "conflict Film.srt>Other.srt follows Film.mkv"},
       "the expression gives it \"Other.srt\", but as a companion of"},
      {"given and kept by a matching expression: a conflict",
       {"Film.mkv", "Film.srt"},
       {"Film.mkv", "Film.srt"},
       {{"Film.mkv", "Movie.mkv"}, {"Film.srt", "Film.srt"}},
       {"rename Film.mkv>Movie.mkv", "conflict Film.srt>Film.srt follows Film.mkv"},
       "it gets \"Movie.srt\""},
      {"the companion's new name exists already",
       {"Film.mkv", "Film.srt", "Movie.srt"},
       {"Film.mkv"},
       {{"Film.mkv", "Movie.mkv"}},
       {"rename Film.mkv>Movie.mkv", "conflict Film.srt>Movie.srt follows Film.mkv"},
       "the new name exists already"},
      {"companions of two videos get one name",
       {"A.mkv", "A.srt", "B.avi", "B.srt"},
       {"A.mkv", "B.avi"},
       {{"A.mkv", "X.mkv"}, {"B.avi", "X.avi"}},
       {"rename A.mkv>X.mkv", "rename B.avi>X.avi", "conflict A.srt>X.srt follows A.mkv",
        "conflict B.srt>X.srt follows B.avi"},
       "gets the same new name"},
      {"two videos of one stem give different names",
       {"Film.mkv", "Film.avi", "Film.srt"},
       {"Film.mkv", "Film.avi"},
       {{"Film.mkv", "A.mkv"}, {"Film.avi", "B.avi"}},
       {"rename Film.mkv>A.mkv", "rename Film.avi>B.avi",
        "conflict Film.srt>A.srt follows Film.mkv"},
       "it follows both"},
      {"two videos of one stem agree",
       {"Film.mkv", "Film.avi", "Film.srt"},
       {"Film.mkv", "Film.avi"},
       {{"Film.mkv", "A.mkv"}, {"Film.avi", "A.avi"}},
       {"rename Film.mkv>A.mkv", "rename Film.avi>A.avi", "rename Film.srt>A.srt follows Film.mkv"},
       ""},
      {"a video in conflict holds its companions",
       {"Film.mkv", "Film.srt", "Movie.mkv"},
       {"Film.mkv"},
       {{"Film.mkv", "Movie.mkv"}},
       {"conflict Film.mkv>Movie.mkv", "conflict Film.srt>Movie.srt follows Film.mkv"},
       "the video it follows"},
      {"two videos swap names, their companions too",
       {"A.mkv", "A.srt", "B.mkv", "B.srt"},
       {"A.mkv", "B.mkv"},
       {{"A.mkv", "B.mkv"}, {"B.mkv", "A.mkv"}},
       {"rename A.mkv>B.mkv", "rename B.mkv>A.mkv", "rename A.srt>B.srt follows A.mkv",
        "rename B.srt>A.srt follows B.mkv"},
       ""},
      {"the longest stem among every video of the folder leads, renamed or not",
       {"Movie.mkv", "Movie.2.mkv", "Movie.2.en.srt", "Movie.en.srt"},
       {"Movie.mkv"},
       {{"Movie.mkv", "Film.mkv"}},
       {"rename Movie.mkv>Film.mkv", "rename Movie.en.srt>Film.en.srt follows Movie.mkv"},
       ""},
      {"two videos of one stem agree, their folder written as d and as dot-slash d",
       {"d/", "d/Film.mkv", "d/Film.avi", "d/Film.srt"},
       {"d/Film.mkv", "./d/Film.avi"},
       {{"Film.mkv", "A.mkv"}, {"Film.avi", "A.avi"}},
       {"rename Film.mkv>A.mkv", "rename Film.avi>A.avi", "rename Film.srt>A.srt follows Film.mkv"},
       ""},
      {"on a case-blind folder, given and renamed alike: renamed once",
       {"Film.mkv", "Film.srt"},
       {"Film.mkv", "Film.srt"},
       {{"Film.mkv", "Movie.mkv"}, {"Film.srt", "Movie.srt"}},
       {"rename Film.mkv>Movie.mkv", "rename Film.srt>Movie.srt follows Film.mkv"},
       "",
       true,
       true},
      {"on a case-blind folder, a video and a companion given in another case",
       {"Film.mkv", "Film.srt", "Film.en.srt"},
       {"film.MKV", "FILM.srt"},
       {{"Film.mkv", "Movie.mkv"}},
       {"rename Film.mkv>Movie.mkv", "rename Film.srt>Movie.srt follows Film.mkv",
        "rename Film.en.srt>Movie.en.srt follows Film.mkv"},
       "",
       true,
       true},
  };
  // Journals go in a folder of their own, since one inside the row's folder would show up in its
  // snapshots. All rows share it, and a journal is named after its row, so row names must differ
  // and hold no "/".
  TempFolder state;
  std::unique_ptr<RenameTest::ExfatMount> exfat;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Mounted when the first row needs it and kept for the later ones, so a run over the other
    // rows alone needs no mount.
    if (row.OnExfat && !exfat) exfat = std::make_unique<RenameTest::ExfatMount>();
    // Only this row is passed over. GTEST_SKIP would leave the test function and drop the rows
    // after it.
    if (row.OnExfat && !exfat->Skip().empty()) {
      std::cout << "[ SKIPPED  ] " << row.Name << ": " << exfat->Skip() << "\n";
      continue;
    }
    TempFolder temporary;
    RenameTest::FolderIn folder(row.OnExfat ? exfat->Path() : temporary.Path());
    // Entries are made in the order listed, so a folder must stand before the files in it, as "d/"
    // does before "d/Film.mkv".
    for (const std::string& file : row.Files) {
      const std::size_t arrow = file.find("->");
      if (file.back() == '/') {
        ASSERT_EQ(mkdir(folder.File(file).c_str(), 0755), 0);
      } else if (arrow != std::string::npos) {
        // In "Film.srt->notes.txt" the arrow is at 8: the link is named by the first 8 characters
        // and its target starts at 10. The target is passed on as written, so it is relative to
        // the folder that holds the link.
        ASSERT_EQ(
            symlink(file.substr(arrow + 2).c_str(), folder.File(file.substr(0, arrow)).c_str()), 0);
      } else {
        // Each file holds its own first name, so after a swap the content still tells which file
        // is which.
        RenameTest::WriteFile(folder.File(file), file);
      }
    }
    std::vector<std::string> paths;
    // A "./" in a row's path is kept, so the plan has to find out itself that two spellings mean
    // one folder.
    for (const std::string& path : row.Paths) paths.push_back(folder.File(path));
    Rename::PlanOptions options;
    options.Companions = row.Companions;
    // Taken before planning and used three times: planning must leave the folder like this, the
    // state expected after the apply is derived from it, and undo must bring it back.
    const auto before = RenameTest::Snapshot(folder.Path());
    const Rename::Plan plan = Rename::BuildPlan(paths, TableRewriter(row.Table), options);
    EXPECT_EQ(PlanLines(plan), row.Plan);
    EXPECT_EQ(RenameTest::Snapshot(folder.Path()), before);
    // A path given in another case than the folder lists it is planned under the listed name.
    for (std::size_t i = 0; i < plan.Entries.size(); ++i) {
      const PlanEntry& entry = plan.Entries[i];
      // Entries below paths.size() match the given paths one for one. Those from there on were
      // added by the plan, and only a companion is added, so Follows is dereferenced without a
      // test.
      if (i < paths.size()) {
        // GivenAs is empty when the path was planned as it was written. For "film.MKV" on exFAT,
        // it keeps that spelling while Path ends in "Film.mkv".
        EXPECT_EQ(entry.GivenAs.empty() ? entry.Path : entry.GivenAs, paths[i]);
      } else {  // a companion beside its video
        // The added companion takes the folder as its video's path spells it. The cut at
        // rfind('/') + 1 keeps the slash, so a video at "d/Film.mkv" gives "d/" and then
        // "Film.srt".
        const std::string& video = plan.Entries[*entry.Follows].Path;
        EXPECT_EQ(entry.Path, video.substr(0, video.rfind('/') + 1) + entry.OldName());
      }
    }
    // Reasons of all conflicts are joined, because a row names only a part of one of them and not
    // which entry has it.
    std::string reasons;
    for (const PlanEntry& entry : plan.Entries) {
      if (entry.State == PlanEntry::Conflict) reasons += entry.Reason + "\n";
    }
    // A row that expects a conflict is finished here: its plan was compared above and is not
    // applied.
    if (*row.ReasonPart != '\0') {
      EXPECT_NE(reasons.find(row.ReasonPart), std::string::npos) << reasons;
      continue;
    }
    EXPECT_EQ(plan.Conflicts, 0u) << reasons;
    // The expectation above has already failed the test; this keeps a plan with conflicts from
    // being applied and lets the remaining rows run.
    if (plan.Conflicts != 0) continue;
    // Apply: each file under its planned name; undo: every name as it was.
    const std::string journal = state.File(std::string(row.Name) + ".journal");
    const Rename::ApplyResult result = Rename::Apply(plan, journal, {});
    EXPECT_TRUE(result.Completed) << result.Failure;
    // Without a completed run the comparisons below would only add failures that follow from this
    // one.
    if (!result.Completed) continue;
    // The path of an entry's file inside the row's folder ("./d/a" is "d/a"), under Name.
    const auto inFolder = [&folder](const PlanEntry& Entry, const std::string& Name) {
      std::string folderPath;
      std::string name;
      // Cutting off the row's folder and its slash leaves, say, "./d/Film.avi", which splits into
      // "./d" and "Film.avi". The loop then makes "d" of "./d". Only the folder is used; the name
      // comes from the argument, so old and new names share this code.
      Rename::SplitPath(Entry.Path.substr(folder.Path().size() + 1), folderPath, name);
      while (folderPath.rfind("./", 0) == 0) folderPath.erase(0, 2);
      // A file directly in the row's folder has the folder ".", and the snapshot lists it by its
      // bare name.
      return folderPath == "." ? Name : folderPath + "/" + Name;
    };
    std::map<std::string, RenameTest::Seen> expected = before;
    // All old names are erased before any new one is added. In a single pass over the swap of
    // A.mkv and B.mkv, the first entry would put A's file at B.mkv and the second would erase it
    // again as its own old name.
    for (const PlanEntry& entry : plan.Entries) {
      if (entry.State == PlanEntry::Rename) expected.erase(inFolder(entry, entry.OldName()));
    }
    for (const PlanEntry& entry : plan.Entries) {
      if (entry.State == PlanEntry::Rename) {
        // Read from before, not from expected, where the old names are gone by now. The value
        // carries the inode as well as the content, so a copy under the new name would not pass.
        expected[inFolder(entry, entry.NewName)] = before.at(inFolder(entry, entry.OldName()));
      }
    }
    EXPECT_EQ(RenameTest::Snapshot(folder.Path()), expected);
    // Undo gets the journal alone, so what it restores must have been recorded there by Apply.
    const Rename::UndoReport undo = Rename::Undo(journal);
    // The message is evaluated only when the expectation fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
    // Files are counted, not steps: the swap of two videos and their companions needs extra steps
    // through temporary names, yet must report 4.
    EXPECT_EQ(undo.Restored, plan.Renames);
    EXPECT_EQ(RenameTest::Snapshot(folder.Path()), before);
  }
}

// A companion that is gone between the plan and the apply is a failed step with its reason, as
// any file is; the run stops there and undo puts back what was renamed, and names the file that
// is gone.
TEST(RenamePlanCompanions, CompanionThatVanishedBeforeTheApplyIsAFailedStep) {
  TempFolder folder;
  TempFolder state;
  for (const char* name : {"Film.mkv", "Film.en.srt", "Film.nfo"}) {
    RenameTest::WriteFile(folder.File(name), name);
  }
  const auto before = RenameTest::Snapshot(folder.Path());
  Rename::PlanOptions options;
  options.Companions = true;
  const Rename::Plan plan = Rename::BuildPlan({folder.File("Film.mkv")},
                                              TableRewriter({{"Film.mkv", "Movie.mkv"}}), options);
  // The video and both companions. Asserted, because without a planned step for Film.nfo its
  // removal below would show nothing.
  ASSERT_EQ(plan.Renames, 3u);
  ASSERT_EQ(plan.Conflicts, 0u);
  // Removed after planning, so the plan still holds a step for it and Apply has to notice.
  ASSERT_EQ(unlink(folder.File("Film.nfo").c_str()), 0);
  const std::string journal = state.File("run.journal");
  const Rename::ApplyResult result = Rename::Apply(plan, journal, {});
  EXPECT_FALSE(result.Completed);
  // The search starts at the file's name because the folder before it differs from run to run.
  EXPECT_NE(result.Failure.find("Film.nfo\" is no longer the file that was planned"),
            std::string::npos)
      << result.Failure;
  // The step of the vanished file is in the journal: undo says that file is not there.
  const Rename::UndoReport undo = Rename::Undo(journal);
  // The two other files must cause no problem of their own. Asserted, since the first element is
  // read next.
  ASSERT_EQ(undo.Problems.size(), 1u);
  EXPECT_NE(undo.Problems[0].find("Film.nfo\" not restored"), std::string::npos)
      << undo.Problems[0];
  auto expected = before;
  expected.erase("Film.nfo");
  EXPECT_EQ(RenameTest::Snapshot(folder.Path()), expected);
}

// A companion is shown with the video it follows, in all three forms of the plan.
TEST(RenamePlanCompanions, CompanionShowsItsVideoInEveryForm) {
  TempFolder folder;
  for (const char* name : {"Film.mkv", "Film.en.srt"}) {
    RenameTest::WriteFile(folder.File(name), name);
  }
  Rename::PlanOptions options;
  options.Companions = true;
  // Both paths go into the expected texts unchanged, which holds as long as the temporary folder's
  // path has no character that one of the forms escapes.
  const std::string video = folder.File("Film.mkv");
  const std::string srt = folder.File("Film.en.srt");
  const Rename::Plan plan =
      Rename::BuildPlan({video}, TableRewriter({{"Film.mkv", "Movie.mkv"}}), options);
  // The charset is named here so that the expected texts do not hang on the locale the tests run
  // under.
  CommandLine::LocaleCharset charset("UTF-8");
  // The status is padded to 11 characters, and the video stands between the companion's old path
  // and the arrow.
  EXPECT_EQ(Rename::FormatPlan(plan, Rename::OutputFormat::Human, charset),
            "rename     " + video + " -> Movie.mkv\nrename     " + srt + " (follows " + video +
                ") -> Movie.en.srt\n");
  // The video is the sixth field, so the companion's line has empty fields four and five. The
  // video's own line ends after its third field, without trailing tabs.
  EXPECT_EQ(
      Rename::FormatPlan(plan, Rename::OutputFormat::Tsv, charset),
      "rename\t" + video + "\tMovie.mkv\nrename\t" + srt + "\tMovie.en.srt\t\t\t" + video + "\n");
  // One object a line. The key "follows" is left out for an entry that follows nothing, not
  // written as null.
  EXPECT_EQ(Rename::FormatPlan(plan, Rename::OutputFormat::Json, charset),
            "{\"path\":\"" + video + "\",\"status\":\"rename\",\"new\":\"Movie.mkv\"}\n" +
                "{\"path\":\"" + srt + "\",\"status\":\"rename\",\"new\":\"Movie.en.srt\"," +
                "\"follows\":\"" + video + "\"}\n");
}

}  // namespace

// A companion of a left-out video is left out with it, whether the video is left out by the
// caller or for its conflict; a companion in conflict is left out alone, and its video goes on.
TEST(RenamePlanCompanions, CompanionOfALeftOutVideoIsLeftOutWithIt) {
  struct Row {
    const char* Name;
    std::vector<std::string> Files;
    // One flag for each given path, here only Film.mkv; an empty list leaves out nothing at the
    // caller's wish. The companion is found by the plan and has no flag of its own.
    std::vector<bool> LeaveOut;
    std::vector<std::string> Plan;  // PlanLines, "left out" for a left-out entry
  } rows[] = {
      {"the video left out",
       {"Film.mkv", "Film.en.srt"},
       {true},
       {"left out Film.mkv>Film.mkv", "left out Film.en.srt>Film.en.srt follows Film.mkv"}},
      {"the video in conflict",
       {"Film.mkv", "Film.en.srt", "Movie.mkv"},
       {},
       {"left out Film.mkv>Film.mkv", "left out Film.en.srt>Film.en.srt follows Film.mkv"}},
      {"the companion in conflict",
       {"Film.mkv", "Film.en.srt", "Movie.en.srt"},
       {},
       {"rename Film.mkv>Movie.mkv", "left out Film.en.srt>Film.en.srt follows Film.mkv"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // A new folder for each row: Movie.mkv of the second row would otherwise bring the video of
    // the third into conflict.
    TempFolder folder;
    for (const std::string& file : row.Files) RenameTest::WriteFile(folder.File(file), file);
    Rename::PlanOptions options;
    options.Companions = true;
    options.LeaveOut = row.LeaveOut;
    // Set in every row, so an entry whose new name exists is left out instead of being reported as
    // a conflict. In the first row no new name is taken, and the flag from the caller does the
    // work.
    options.LeaveOutConflicts = true;
    const Rename::Plan plan = Rename::BuildPlan(
        {folder.File("Film.mkv")}, TableRewriter({{"Film.mkv", "Movie.mkv"}}), options);
    std::vector<std::string> lines = PlanLines(plan);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // PlanLines does not know LeftOut, so its state word, up to the first space, is replaced
      // here. A left-out entry has its old name as its new one, hence "Film.mkv>Film.mkv".
      if (plan.Entries[i].LeftOut) lines[i] = "left out " + lines[i].substr(lines[i].find(' ') + 1);
    }
    EXPECT_EQ(lines, row.Plan);
    // Holds for the second and third row too, where a new name is taken: a conflict that is left
    // out is not counted.
    EXPECT_EQ(plan.Conflicts, 0u);
  }
}
