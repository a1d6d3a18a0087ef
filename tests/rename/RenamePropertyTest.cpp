// Property test of plan, apply and undo: random sets of names in a temporary folder tree, renamed
// by random expressions and templates from a table, through the tester's Replace mode.
//
// After apply, the same files (inodes, contents) are there, each under its planned name; a plan
// with conflicts is never applied and changes nothing. After undo, every name is byte for byte
// what it was; a second undo changes nothing. Some cases hold films, a video with companion files
// beside it: the plan is made with companions, and every companion of a video renamed to another
// stem is renamed with it, to the new stem and its own tail.
//
// Seeded: KELMO_RENAME_SEED=<n> repeats a run; each failure names its case.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"
#include "RenameTestSupport.h"
#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"
#include "TableRewriter.h"
#include "tools/commandline/Charset.h"
#include "tools/rename/RenameCli.h"

namespace {

using RenameTest::Snapshot;
using RenameTest::TempFolder;

struct Rewrite {
  const char* Expression;
  const char* Template;
};

// What each row brings: cycles, chains, collisions, non-ASCII names in and out of the code page
// (1251), and names that are no names.
const Rewrite kRewrites[] = {
    {"^(\\w+)_(\\w+)$", "$2_$1"},  // a_b <-> b_a: cycles of two, and collisions with existing
    {"^(.)(.+)$", "$2$1"},         // rotation: ab <-> ba, abc -> bca -> cab -> abc
    {"^f", "ff"},                  // f -> ff -> fff: chains
    {"\\d", ""},                   // a1, a2 -> a: collisions
    {"1", "2"},                    // x1 -> x2: onto existing names or into chains
    {"x", "\xd0\x96"},             // x -> Ж: in the code page
    {"a", "\xc3\xa9"},             // a -> é: not in 1251 (lost characters)
    {"b", "\xe6\x97\xa5"},         // b -> 日: not in 1251
    {"_", "/"},                    // a slash in the new name
    {".+", ""},                    // an empty new name
    {"^.*$", ".."},                // ".."
    {"zzz", "q"},                  // matches nothing
    {"^(.)", "\\U1"},              // case: a -> A
};

// Pieces of names; "Ж" is in code page 1251, "日" and "é" are not.
const char* const kPieces[] = {"a",       "b", "f", "x", "1", "2", "_", "\xd0\x96", "\xe6\x97\xa5",
                               "\xc3\xa9"};

// For a folder that does not tell case apart: names mostly without ASCII letters, Cyrillic in
// both cases ("Ж", "ж", "Я", "я", all in 1251), and rewrites that change their case alone or
// make them collide but for case.
const Rewrite kCaseRewrites[] = {
    {"\xd0\xb6", "\xd0\x96"},  // ж -> Ж: case-only renames without ASCII letters
    {"\xd0\xaf", "\xd1\x8f"},  // Я -> я
    {"\\d", ""},               // Ж1, ж2 -> Ж, ж: one name but for case
    {"^(.)(.+)$", "$2$1"},     // rotation
    {"_", ""},                 // ж_ж -> жж
    {"^(.)", "\\U1"},          // case: ж -> Ж, a -> A
    {"zzz", "q"},              // matches nothing
};
const char* const kCasePieces[] = {"\xd0\x96", "\xd0\xb6", "\xd0\xaf", "\xd1\x8f",
                                   "1",        "2",        "_",        "a"};

// What a run draws its names and rewrites from, and whether it gives paths in another case.
struct NameSource {
  const char* const* Pieces;
  std::size_t PieceCount;
  const Rewrite* Rewrites;
  std::size_t RewriteCount;
  // Some paths are given with the case of their name flipped, and no two names are one name
  // but for case (the folder could not hold both).
  bool OtherCase;
};
const NameSource kAnyNames{kPieces, std::size(kPieces), kRewrites, std::size(kRewrites), false};
const NameSource kCaseNames{kCasePieces, std::size(kCasePieces), kCaseRewrites,
                            std::size(kCaseRewrites), true};

std::string RandomName(std::mt19937& Random, const NameSource& Source = kAnyNames) {
  std::uniform_int_distribution<int> length(1, 4);
  std::uniform_int_distribution<std::size_t> piece(0, Source.PieceCount - 1);
  std::string name;
  for (int n = length(Random); n > 0; --n) name += Source.Pieces[piece(Random)];
  return name;
}

// The name with the case of its ASCII letters and of "Ж" and "Я" flipped.
std::string FlipCase(const std::string& Name) {
  static const std::pair<std::string, std::string> kPairs[] = {{"\xd0\x96", "\xd0\xb6"},
                                                               {"\xd0\xaf", "\xd1\x8f"}};
  std::string flipped;
  for (std::size_t at = 0; at < Name.size();) {
    bool paired = false;
    for (const auto& [upper, lower] : kPairs) {
      for (const auto& [from, to] : {std::pair(upper, lower), std::pair(lower, upper)}) {
        if (paired || Name.compare(at, from.size(), from) != 0) continue;
        flipped += to;
        at += from.size();
        paired = true;
      }
    }
    if (paired) continue;
    const char c = Name[at++];
    flipped += std::isalpha(static_cast<unsigned char>(c)) != 0 ? static_cast<char>(c ^ 0x20) : c;
  }
  return flipped;
}

// Names into Names unless, when the names must differ but for case, one that folds alike is
// there.
void AddName(std::set<std::string>& Names, const std::string& Name, const NameSource& Source) {
  if (Source.OtherCase) {
    for (const std::string& name : Names) {
      if (Rename::FoldCase(name) == Rename::FoldCase(Name)) return;
    }
  }
  Names.insert(Name);
}

class RenameProperty : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_code_page_ = Platform::AnsiCodePage();
    ASSERT_TRUE(Platform::SetAnsiCodePage(1251));
  }
  void TearDown() override { Platform::SetAnsiCodePage(saved_code_page_); }

 private:
  int saved_code_page_ = 1252;
};

// Random cases, each in a folder of its own under Parent, with names and rewrites from Source.
void ApplyAndUndoRandomCases(const std::string& Parent, const int kCases,
                             const NameSource& Source = kAnyNames) {
  const char* seedText = std::getenv("KELMO_RENAME_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 12u;
  std::mt19937 random(seed);
  // The films draw from a generator of their own, so that the other cases stay as they were.
  std::mt19937 filmRandom(seed);
  CommandLine::LocaleCharset charset("UTF-8");
  TempFolder state;

  int applied = 0;
  int refused = 0;
  int withTemporaryNames = 0;
  int acrossFolders = 0;
  int followed = 0;
  int otherCase = 0;  // applied cases that gave a path in another case
  for (int number = 0; number < kCases; ++number) {
    const Rewrite& rewrite = Source.Rewrites[std::uniform_int_distribution<std::size_t>(
        0, Source.RewriteCount - 1)(random)];
    const bool linkFallback = random() % 4 == 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(number) + ": /" +
                 rewrite.Expression + "/ -> \"" + rewrite.Template + "\"" +
                 (linkFallback ? ", link and unlink" : ""));

    RenameTest::FolderIn folder(Parent);
    // Names in the folder and, sometimes, in a subfolder that may be renamed in the same run.
    std::set<std::string> names;
    for (int n = std::uniform_int_distribution<int>(2, 9)(random); n > 0; --n) {
      AddName(names, RandomName(random, Source), Source);
    }
    // Partners that close cycles: "p_q" with "q_p" (swap), "pq" with "qp" (rotation).
    if (random() % 2 == 0) {
      const char* const ascii[] = {"a", "b", "f", "x", "1", "ab", "fx"};
      std::uniform_int_distribution<std::size_t> word(0, std::size(ascii) - 1);
      const std::string p = ascii[word(random)];
      const std::string q = ascii[word(random)];
      AddName(names, p + "_" + q, Source);
      AddName(names, q + "_" + p, Source);
      AddName(names, p + q, Source);
      AddName(names, (p + q).substr(1) + (p + q).substr(0, 1), Source);
    }
    const bool nested = random() % 3 == 0;
    const std::string sub = "d_" + RandomName(random, Source);
    std::set<std::string> subNames;
    if (nested) {
      names.erase(sub);
      ASSERT_EQ(mkdir(folder.File(sub).c_str(), 0755), 0);
      for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n) {
        AddName(subNames, RandomName(random, Source), Source);
      }
      for (const std::string& name : subNames) {
        RenameTest::WriteFile(folder.File(sub + "/" + name), "in sub: " + name);
      }
    }
    // Films: a video with companions beside it, and a file that is none.
    std::set<std::string> videos;
    std::set<std::string> companions;
    if (filmRandom() % 2 == 0) {
      const char* const tails[] = {".srt", ".en.srt", ".nfo", ".poster.jpg", ".txt"};
      for (int n = std::uniform_int_distribution<int>(1, 2)(filmRandom); n > 0; --n) {
        const std::string stem = RandomName(filmRandom, Source);
        const std::size_t count = videos.size();
        AddName(videos, stem + ".mkv", Source);
        if (Source.OtherCase && videos.size() == count) continue;
        for (const char* tail : tails) {
          if (filmRandom() % 2 == 0) companions.insert(stem + tail);
        }
      }
    }
    for (const std::string& name : videos) RenameTest::WriteFile(folder.File(name), name);
    for (const std::string& name : companions) RenameTest::WriteFile(folder.File(name), name);
    for (const std::string& name : names) RenameTest::WriteFile(folder.File(name), name);

    std::vector<std::string> paths;
    for (const std::string& name : names) {
      if (random() % 5 != 0) paths.push_back(folder.File(name));  // some files stay out
    }
    if (nested) {
      for (const std::string& name : subNames) paths.push_back(folder.File(sub + "/" + name));
      if (random() % 2 == 0) paths.push_back(folder.File(sub));
    }
    std::shuffle(paths.begin(), paths.end(), random);
    // Some names given in another case than the folder lists them.
    bool flipped = false;
    for (std::string& path : paths) {
      if (!Source.OtherCase || random() % 3 != 0) continue;
      const std::size_t slash = path.rfind('/');
      const std::string name = FlipCase(path.substr(slash + 1));
      flipped = flipped || name != path.substr(slash + 1);
      path = path.substr(0, slash + 1) + name;
    }
    // The videos mostly given, their companions seldom, each at a place of its own.
    for (const std::string& name : videos) {
      if (filmRandom() % 5 != 0) {
        paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(filmRandom() % (paths.size() + 1)),
                     folder.File(name));
      }
    }
    for (const std::string& name : companions) {
      if (filmRandom() % 4 == 0) {
        paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(filmRandom() % (paths.size() + 1)),
                     folder.File(name));
      }
    }

    TDuzeZavId re(nullptr);
    std::string expression;
    std::string templateAnsi;
    charset.ToAnsi(rewrite.Expression, expression);
    charset.ToAnsi(rewrite.Template, templateAnsi);
    re.SetRegEx(expression);
    re.Compile();
    re.SetReplacement(templateAnsi);

    const auto before = Snapshot(folder.Path());
    Rename::PlanOptions options;
    options.Companions = true;
    const Rename::Plan plan =
        Rename::BuildPlan(paths, Rename::MakeRegexRewriter(re, charset, rewrite.Template), options);
    ASSERT_GE(plan.Entries.size(), paths.size());
    // A path given in another case is planned under the name the folder lists, and says so.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Rename::PlanEntry& entry = plan.Entries[i];
      EXPECT_EQ(entry.GivenAs.empty() ? entry.Path : entry.GivenAs, paths[i]);
      if (!entry.GivenAs.empty()) {
        EXPECT_NE(entry.Path, paths[i]);
      }
    }
    // Each entry after the paths' is a companion beside its video: the video's new stem and the
    // companion's own tail.
    const auto stem = [](const std::string& Name) { return Name.substr(0, Name.rfind('.')); };
    for (std::size_t i = paths.size(); i < plan.Entries.size(); ++i) {
      const Rename::PlanEntry& entry = plan.Entries[i];
      ASSERT_TRUE(entry.Follows.has_value()) << entry.Path;
      const Rename::PlanEntry& video = plan.Entries[*entry.Follows];
      EXPECT_EQ(entry.Path, folder.File(entry.OldName()));
      EXPECT_EQ(video.OldName().substr(video.OldName().size() - 4), ".mkv");
      const std::string oldStem = stem(video.OldName()) + ".";
      ASSERT_EQ(entry.OldName().rfind(oldStem, 0), 0u)
          << entry.OldName() << " follows " << video.OldName();
      EXPECT_EQ(entry.NewName, stem(video.NewName) + entry.OldName().substr(oldStem.size() - 1));
    }
    if (plan.Conflicts != 0) {
      ++refused;
      EXPECT_TRUE(plan.Steps.empty());
      for (const Rename::PlanEntry& entry : plan.Entries) {
        if (entry.State == Rename::PlanEntry::Conflict) {
          EXPECT_FALSE(entry.Reason.empty());
        }
      }
      EXPECT_EQ(Snapshot(folder.Path()), before) << "planning changed the folder";
      // Apply refuses it as well, before it makes a journal.
      const std::string journal = state.File("refused" + std::to_string(number) + ".journal");
      try {
        Rename::Apply(plan, journal, {});
        ADD_FAILURE() << "a plan with conflicts was applied";
      } catch (const Rename::PlanError& e) {
        EXPECT_EQ(std::string(e.what()), "the plan has " + std::to_string(plan.Conflicts) +
                                             " names in conflict; a plan with a conflict is "
                                             "never applied");
      }
      EXPECT_NE(access(journal.c_str(), F_OK), 0) << "a journal was made";
      EXPECT_EQ(Snapshot(folder.Path()), before) << "a plan with conflicts changed the folder";
      if (::testing::Test::HasFailure()) break;
      continue;
    }

    // No name with "?" in place of a character, and no name the file system cannot take.
    for (const Rename::PlanEntry& entry : plan.Entries) {
      if (entry.State != Rename::PlanEntry::Rename) continue;
      EXPECT_EQ(entry.NewName.find('?'), std::string::npos) << entry.Path;
      EXPECT_EQ(Rename::InvalidNameReason(entry.NewName, 255), "") << entry.Path;
    }

    Rename::ApplyHooks hooks;
    if (linkFallback) {
      hooks.Rename = [](int, const char*, const char*) {
        errno = EINVAL;
        return -1;
      };
    }
    std::set<std::string> stepFolders;
    for (const Rename::Step& step : plan.Steps) {
      stepFolders.insert(step.Folder);
      if (step.To.rfind(".kelmo-rename-", 0) == 0) {
        ++withTemporaryNames;
        break;
      }
    }
    if (stepFolders.size() > 1) ++acrossFolders;
    // No companion stays behind its renamed video; a file that is none is renamed only when
    // given.
    std::map<std::string, std::string> newNames;  // old name -> new name, in the folder
    for (const Rename::PlanEntry& entry : plan.Entries) {
      if (entry.State == Rename::PlanEntry::Rename && entry.Path == folder.File(entry.OldName())) {
        newNames[entry.OldName()] = entry.NewName;
      }
    }
    for (const std::string& companion : companions) {
      const std::string video = companion.substr(0, companion.find('.')) + ".mkv";
      const auto renamed = newNames.find(video);
      const std::string tail = companion.substr(companion.find('.'));
      if (tail == ".txt" || renamed == newNames.end() ||
          stem(renamed->second) == stem(renamed->first)) {
        continue;
      }
      EXPECT_EQ(newNames[companion], stem(renamed->second) + tail) << companion;
    }
    if (plan.Entries.size() > paths.size()) ++followed;
    const std::string journal = state.File("case" + std::to_string(number) + ".journal");
    const Rename::ApplyResult result = Rename::Apply(plan, journal, hooks);
    ASSERT_TRUE(result.Completed) << result.Failure << "\nbefore:\n"
                                  << RenameTest::Describe(before);
    ++applied;
    if (flipped) ++otherCase;

    // The expected tree: each renamed path under its new name (a renamed subfolder carries its
    // files along).
    std::map<std::string, std::string> moved;  // old relative path -> new relative path
    for (const Rename::PlanEntry& entry : plan.Entries) {
      if (entry.State != Rename::PlanEntry::Rename) continue;
      const std::string relative = entry.Path.substr(folder.Path().size() + 1);
      const std::size_t slash = relative.rfind('/');
      moved[relative] =
          (slash == std::string::npos ? "" : relative.substr(0, slash + 1)) + entry.NewName;
    }
    std::map<std::string, RenameTest::Seen> expected;
    for (const auto& [name, seen] : before) {
      std::string path = name;
      const std::size_t slash = path.find('/');
      if (slash != std::string::npos) {  // inside the subfolder: its file name first
        const auto file = moved.find(path);
        if (file != moved.end()) path = file->second;
        const auto dir = moved.find(path.substr(0, slash));
        if (dir != moved.end()) path = dir->second + path.substr(slash);
      } else if (moved.count(path) != 0) {
        path = moved[path];
      }
      expected[path] = seen;
    }
    const auto after = Snapshot(folder.Path());
    EXPECT_EQ(RenameTest::Inodes(after), RenameTest::Inodes(before)) << "files lost or added";
    EXPECT_EQ(after, expected) << "before:\n"
                               << RenameTest::Describe(before) << "after:\n"
                               << RenameTest::Describe(after);

    const Rename::UndoReport undo = Rename::Undo(journal);
    EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
    EXPECT_EQ(undo.Restored, plan.Renames);
    EXPECT_EQ(Snapshot(folder.Path()), before) << "undo did not restore the names";
    const Rename::UndoReport again = Rename::Undo(journal);
    EXPECT_TRUE(again.Problems.empty());
    EXPECT_EQ(again.Restored, 0u);
    EXPECT_EQ(Snapshot(folder.Path()), before) << "a second undo changed something";
    if (::testing::Test::HasFailure()) break;  // one case, fully reported, is enough
  }
  // The generator must reach both sides and the harder shapes, or the test proves little.
  EXPECT_GT(applied, kCases / 10);
  EXPECT_GT(refused, kCases / 10);
  EXPECT_GT(withTemporaryNames, 0);
  EXPECT_GT(acrossFolders, 0);
  EXPECT_GT(followed, 0);
  if (Source.OtherCase) {
    EXPECT_GT(otherCase, 0);
  }
  std::printf(
      "seed %u: %d cases applied and undone, %d refused with conflicts, %d through "
      "temporary names, %d across folders, %d with companions that followed, %d with paths in "
      "another case\n",
      seed, applied, refused, withTemporaryNames, acrossFolders, followed, otherCase);
}

TEST_F(RenameProperty, ApplyKeepsEveryFileAndUndoRestoresEveryNameByteForByte) {
  ApplyAndUndoRandomCases("/tmp", 400);
}

// The same on exFAT, which does not tell names apart by case and has no hard links: the
// rewrite to upper case makes case-only renames, which go through a temporary name.
TEST_F(RenameProperty, OnExfatTooWhichIsBlindToCase) {
  RenameTest::ExfatMount exfat;
  if (!exfat.Skip().empty()) GTEST_SKIP() << "no exFAT file system to test on: " << exfat.Skip();
  ApplyAndUndoRandomCases(exfat.Path(), 150);
}

// On exFAT, with names mostly without ASCII letters (whose case the file system folds all the
// same) and some paths given in another case than the folder lists them: each is planned
// under its listed name, and apply and undo agree with the plan.
TEST_F(RenameProperty, OnExfatWithPathsInAnotherCaseAndNamesWithoutAsciiLetters) {
  RenameTest::ExfatMount exfat;
  if (!exfat.Skip().empty()) GTEST_SKIP() << "no exFAT file system to test on: " << exfat.Skip();
  ApplyAndUndoRandomCases(exfat.Path(), 150, kCaseNames);
}

// On exFAT: a rename that changes only the case goes through a temporary name and leaves the
// new spelling byte for byte; names that are one name but for case are conflicts, and so is a
// name that exFAT cannot hold; undo brings back the old spelling, and a second undo changes
// nothing.
TEST(RenameCaseBlind, CaseTableOnExfat) {
  RenameTest::ExfatMount exfat;
  if (!exfat.Skip().empty()) GTEST_SKIP() << "no exFAT file system to test on: " << exfat.Skip();
  struct Row {
    const char* Name;
    std::vector<std::string> Files;
    std::vector<std::string> Paths;
    std::map<std::string, std::string> Table;
    const char* ReasonPart;       // empty: applied
    std::set<std::string> After;  // the listing after apply
    int MorePaths = 0;            // files given besides, which the table leaves unchanged
  } rows[] = {
      {"a case-only rename",
       {"the.matrix.mkv"},
       {"the.matrix.mkv"},
       {{"the.matrix.mkv", "The.Matrix.mkv"}},
       "",
       {"The.Matrix.mkv"}},
      {"every name in upper case",
       {"x.mkv", "y.mkv", "keep"},
       {"x.mkv", "y.mkv"},
       {{"x.mkv", "X.MKV"}, {"y.mkv", "Y.MKV"}},
       "",
       {"X.MKV", "Y.MKV", "keep"}},
      {"a swap through case", {"A", "B"}, {"A", "B"}, {{"A", "b"}, {"B", "a"}}, "", {"a", "b"}},
      {"into a name that is renamed away in another case",
       {"a", "B"},
       {"a", "B"},
       {{"a", "b"}, {"B", "c"}},
       "",
       {"b", "c"}},
      {"two new names that differ only in case",
       {"a.mkv", "b.mkv"},
       {"a.mkv", "b.mkv"},
       {{"a.mkv", "X.mkv"}, {"b.mkv", "x.mkv"}},
       "but for case",
       {}},
      {"a new name another file has in another case",
       {"a.mkv", "b.mkv"},
       {"a.mkv"},
       {{"a.mkv", "B.mkv"}},
       "exists already, in another case",
       {}},
      {"a colon in a film title, which exFAT cannot hold",
       {"Zulu.1964.mkv"},
       {"Zulu.1964.mkv"},
       {{"Zulu.1964.mkv", "Zulu: Part (1964).mkv"}},
       "the new name holds \":\", which exFAT cannot hold",
       {}},
      {"a trailing dot, which exFAT through FUSE keeps",
       {"name"},
       {"name"},
       {{"name", "name."}},
       "",
       {"name."}},
      {"a path given in another case: the name as the folder lists it",
       {"A.mkv", "b.mkv"},
       {"A.mkv", "B.mkv"},
       {{"A.mkv", "xA.mkv"}, {"b.mkv", "xb.mkv"}},
       "",
       {"xA.mkv", "xb.mkv"}},
      {"a case-only rename of a name without ASCII letters",
       {"\xd0\x96"
        "1"},
       {"\xd0\x96"
        "1"},
       {{"\xd0\x96"
         "1",
         "\xd0\xb6"
         "1"}},  // Ж1 -> ж1
       "",
       {"\xd0\xb6"
        "1"}},
      {"two new names without ASCII letters that differ only in case",
       {"\xd0\xb6_1", "\xd0\x96_2"},
       {"\xd0\xb6_1", "\xd0\x96_2"},
       {{"\xd0\xb6_1", "\xd0\xb6"}, {"\xd0\x96_2", "\xd0\x96"}},  // ж_1 -> ж, Ж_2 -> Ж
       "but for case",
       {}},
      {"a new name another file has in another case, among enough paths to read the listing",
       {"a.mkv", "b.mkv"},
       {"a.mkv"},
       {{"a.mkv", "B.mkv"}},
       "exists already, in another case",
       {},
       300},
  };
  TempFolder state;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    RenameTest::FolderIn folder(exfat.Path());
    for (const std::string& file : row.Files) RenameTest::WriteFile(folder.File(file), file);
    std::vector<std::string> paths;
    for (const std::string& path : row.Paths) paths.push_back(folder.File(path));
    for (int n = 0; n < row.MorePaths; ++n) {
      paths.push_back(folder.File("more" + std::to_string(n)));
      RenameTest::WriteFile(paths.back(), "more");
    }
    const Rename::Plan plan = Rename::BuildPlan(paths, RenameTest::TableRewriter(row.Table));
    const std::set<std::string> before = RenameTest::Listing(folder.Path());
    ASSERT_EQ(plan.Entries.size(), paths.size());
    EXPECT_TRUE(plan.Entries[0].CaseBlind);
    // Each entry names its file as the folder lists it, and says how it was given.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Rename::PlanEntry& entry = plan.Entries[i];
      EXPECT_EQ(before.count(entry.OldName()), 1u) << entry.Path;
      EXPECT_EQ(entry.Path == paths[i] ? paths[i] : entry.GivenAs, paths[i]) << entry.Path;
    }
    if (*row.ReasonPart != '\0') {
      EXPECT_EQ(plan.Entries[0].State, Rename::PlanEntry::Conflict);
      EXPECT_NE(plan.Entries[0].Reason.find(row.ReasonPart), std::string::npos)
          << plan.Entries[0].Reason;
      continue;
    }
    ASSERT_EQ(plan.Conflicts, 0u) << plan.Entries[0].Reason;
    const std::string journal = state.File(std::string(row.Name) + ".journal");
    const Rename::ApplyResult result = Rename::Apply(plan, journal, {});
    ASSERT_TRUE(result.Completed) << result.Failure;
    EXPECT_EQ(RenameTest::Listing(folder.Path()), row.After);
    const Rename::UndoReport undo = Rename::Undo(journal);
    EXPECT_TRUE(undo.Problems.empty()) << undo.Problems.front();
    EXPECT_EQ(RenameTest::Listing(folder.Path()), before);
    const Rename::UndoReport again = Rename::Undo(journal);
    EXPECT_TRUE(again.Problems.empty());
    EXPECT_EQ(again.Restored, 0u);
    EXPECT_EQ(RenameTest::Listing(folder.Path()), before);
  }
}

// A file system that is blind to case and finds a name under another spelling (kernel vfat
// and exfat, ext4 with casefold, SMB shares), played on the test's own folder: a lookup finds
// any name that folds to the one asked for, and the rename stores the spelling the row says.
// After each step the folder must list the new name byte for byte; a file found only under
// another spelling stops the run at that step.
TEST(RenameCaseBlind, StepThatLeavesAnotherSpellingStopsTheRun) {
  struct Row {
    const char* Name;
    std::string File;
    std::string NewName;
    std::function<std::string(const std::string& From, const std::string& To)> Stores;
    bool Completed;
    std::set<std::string> After;  // the listing after apply (of the row's file)
    // Files "o0", "o1", ... given after the row's file and renamed to "p0", "p1", ..., stored as
    // asked; the steps that are taken but the failed one.
    int Others = 0;
    std::size_t StepsDone = 0;
  } rows[] = {
      {"stored as asked",
       "a.mkv",
       "Film.mkv",
       [](const std::string&, const std::string& To) { return To; },
       true,
       {"Film.mkv"}},
      {"stored in upper case, as a short name",
       "a.mkv",
       "Film.mkv",
       [](const std::string&, const std::string& To) {
         std::string upper = To;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       },
       false,
       {"FILM.MKV"}},
      {"a case-only rename left in the old spelling",
       "film.mkv",
       "Film.mkv",
       [](const std::string& From, const std::string&) { return From; },
       false,
       {"film.mkv"}},
      // The listing of a folder of 41 names is read again after 3 steps (a sixteenth of them):
      // steps 2 and 3 are taken before step 1 is found out.
      {"stored in upper case, in a folder whose listing is read every third step",
       "a.mkv",
       "Film.mkv",
       [](const std::string&, const std::string&) { return std::string("FILM.MKV"); },
       false,
       {"FILM.MKV"},
       40,
       2},
  };
  TempFolder state;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TempFolder folder;
    RenameTest::WriteFile(folder.File(row.File), row.File);
    std::vector<std::string> paths{folder.File(row.File)};
    std::map<std::string, std::string> table{{row.File, row.NewName}};
    for (int n = 0; n < row.Others; ++n) {
      paths.push_back(folder.File("o" + std::to_string(n)));
      RenameTest::WriteFile(paths.back(), paths.back());
      table["o" + std::to_string(n)] = "p" + std::to_string(n);
    }
    const auto before = Snapshot(folder.Path());
    Rename::Plan plan = Rename::BuildPlan(paths, RenameTest::TableRewriter(table));
    ASSERT_EQ(plan.Conflicts, 0u) << plan.Entries[0].Reason;
    ASSERT_EQ(plan.Steps.size(), paths.size());
    for (Rename::Step& step : plan.Steps) step.CaseBlind = true;
    Rename::ApplyHooks hooks;
    hooks.Rename = [&row](int Dir, const char* From, const char* To) {
      const std::string stored = To == row.NewName ? row.Stores(From, To) : std::string(To);
      return stored == From ? 0 : Rename::SystemRenameNoReplace(Dir, From, stored.c_str());
    };
    const std::string path = folder.Path();
    hooks.Finds = [path](int Dir, const std::string& Name, const Rename::FileId& File) {
      for (const std::string& listed : RenameTest::Listing(path)) {
        struct stat info {};
        if (Rename::FoldCase(listed) == Rename::FoldCase(Name) &&
            fstatat(Dir, listed.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            Rename::FileId{info.st_dev, info.st_ino} == File) {
          return true;
        }
      }
      return false;
    };
    const Rename::ApplyResult result =
        Rename::Apply(plan, state.File(std::string(row.Name) + ".journal"), hooks);
    EXPECT_EQ(result.Completed, row.Completed) << result.Failure;
    EXPECT_EQ(result.StepsDone, row.Completed ? paths.size() : row.StepsDone);
    if (!row.Completed) {
      EXPECT_EQ(result.Failure.rfind("step 1, ", 0), 0u) << result.Failure;
      EXPECT_NE(result.Failure.find("the file system keeps another spelling"), std::string::npos)
          << result.Failure;
      EXPECT_EQ(result.FailedStepName, *row.After.begin());
      EXPECT_EQ(result.FailedStep.value_or(result.StepsDone), 0u);
    }
    std::set<std::string> after = RenameTest::Listing(folder.Path());
    for (std::size_t n = 0; n < static_cast<std::size_t>(row.Others); ++n) {
      // The steps taken (the failed one first) renamed the other files before the rest.
      const bool renamed = row.Completed || n + 1 <= row.StepsDone;
      EXPECT_EQ(after.erase((renamed ? "p" : "o") + std::to_string(n)), 1u) << n;
    }
    EXPECT_EQ(after, row.After);
    EXPECT_EQ(RenameTest::Inodes(Snapshot(folder.Path())), RenameTest::Inodes(before));
  }
}

}  // namespace
