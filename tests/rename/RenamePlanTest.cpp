// The plan: splitting paths, names that are no names, every conflict, the order of the steps,
// and the lost-character check of the default rewriter (companions: RenameCompanionsTest.cpp).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"
#include "RenameTestSupport.h"
#include "Renamer/RenameApply.h"
#include "Renamer/RenamePlan.h"
#include "TableRewriter.h"
#include "tools/commandline/Charset.h"
#include "tools/rename/RenameCli.h"

namespace {

using Rename::NameRewrite;
using Rename::PlanEntry;
using RenameTest::TableRewriter;
using RenameTest::TempFolder;

// Slashes at the end are dropped before the split, so "dir//" is the name "dir" in ".". A path
// without a folder gets ".", and "/" alone leaves the name empty. Dots are not resolved: "a/.."
// gives the name "..", which BuildPlan then refuses as naming no file.
TEST(RenameSplitPath, LastComponentIsTheNameTheRestTheFolder) {
  struct Row {
    const char* Path;
    const char* Folder;
    const char* Name;
  } rows[] = {
      {"a.avi", ".", "a.avi"},
      {"dir/a.avi", "dir", "a.avi"},
      {"/a.avi", "/", "a.avi"},
      {"/x/y/z", "/x/y", "z"},
      {"dir/sub/", "dir", "sub"},
      {"dir//", ".", "dir"},
      {"/", "/", ""},
      {"./a", ".", "a"},
      {"a/..", "a", ".."},
  };
  for (const Row& row : rows) {
    std::string folder;
    std::string name;
    // Both results come back through the last two arguments; the strings are new for each row, so
    // nothing is carried over from the row before.
    Rename::SplitPath(row.Path, folder, name);
    EXPECT_EQ(folder, row.Folder) << row.Path;
    EXPECT_EQ(name, row.Name) << row.Path;
  }
}

// An empty reason means that the name is valid. The second argument is the longest length allowed,
// and the limit itself still passes: 255 bytes are accepted, 256 are refused. Only "." and ".."
// are refused for their dots; "..." and ".hidden" are ordinary names.
TEST(RenameInvalidName, EmptyDotsSlashZeroByteAndTooLongAreRefused) {
  struct Row {
    // A std::string with an explicit length, because a plain C string would end at the zero byte
    // and "a\0b" would be tested as "a".
    std::string Name;
    bool Valid;
  } rows[] = {
      {"", false},
      {".", false},
      {"..", false},
      {"...", true},
      {".hidden", true},
      {"a/b", false},
      {std::string("a\0b", 3), false},
      {std::string(255, 'x'), true},
      {std::string(256, 'x'), false},
      {"\xd0\x96 with blanks and \t tab", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Rename::InvalidNameReason(row.Name, 255).empty(), row.Valid) << row.Name.size();
  }
}

// One conflict (or none) per row: the files in the folder, the paths given, the rewriting, and
// what the plan says about the first path.
TEST(RenamePlanConflicts, EachConflictIsFoundAndNamed) {
  struct Row {
    const char* Name;
    std::vector<std::string> Files;
    std::vector<std::string> Paths;  // relative to the folder; "@" stands for the folder itself
    // Old name to new name. A name that is not in the table counts as no match; the values "!lost"
    // and "!fail" make the rewriter report lost characters and a failed expression in place of a
    // new name.
    std::map<std::string, std::string> Table;
    PlanEntry::Status First;
    // An empty part is found in every string, so the rows that plan a rename check the status
    // only.
    const char* ReasonPart;  // in the first path's reason
  } rows[] = {
      {"plain rename", {"a"}, {"a"}, {{"a", "b"}}, PlanEntry::Rename, ""},
      {"no match", {"a"}, {"a"}, {}, PlanEntry::Unchanged, "no match"},
      {"same name", {"a"}, {"a"}, {{"a", "a"}}, PlanEntry::Unchanged, "same name"},
      {"two get one name",
       {"a", "b"},
       {"a", "b"},
       {{"a", "c"}, {"b", "c"}},
       PlanEntry::Conflict,
       "gets the same new name"},
      {"target exists", {"a", "b"}, {"a"}, {{"a", "b"}}, PlanEntry::Conflict, "exists already"},
      {"target exists, given but unchanged",
       {"a", "b"},
       {"a", "b"},
       {{"a", "b"}},
       PlanEntry::Conflict,
       "exists already"},
      {"target renamed away: chain",
       {"a", "b"},
       {"a", "b"},
       {{"a", "b"}, {"b", "c"}},
       PlanEntry::Rename,
       ""},
      {"target renamed away: cycle",
       {"a", "b"},
       {"a", "b"},
       {{"a", "b"}, {"b", "a"}},
       PlanEntry::Rename,
       ""},
      {"target is a conflict itself",
       {"a", "b", "c"},
       {"a", "b", "c"},
       {{"a", "b"}, {"b", "x"}, {"c", "x"}},
       PlanEntry::Conflict,
       "cannot be renamed"},
      {"empty name", {"a"}, {"a"}, {{"a", ""}}, PlanEntry::Conflict, "empty"},
      {"dot", {"a"}, {"a"}, {{"a", "."}}, PlanEntry::Conflict, "\".\""},
      {"dot dot", {"a"}, {"a"}, {{"a", ".."}}, PlanEntry::Conflict, "\"..\""},
      {"slash", {"a"}, {"a"}, {{"a", "b/c"}}, PlanEntry::Conflict, "\"/\""},
      {"zero byte",
       {"a"},
       {"a"},
       {{"a", std::string("b\0c", 3)}},
       PlanEntry::Conflict,
       "zero byte"},
      {"too long", {"a"}, {"a"}, {{"a", std::string(300, 'n')}}, PlanEntry::Conflict, "bytes long"},
      {"lost characters", {"a"}, {"a"}, {{"a", "!lost"}}, PlanEntry::Conflict, "code page"},
      {"expression failed", {"a"}, {"a"}, {{"a", "!fail"}}, PlanEntry::Conflict, "failed"},
      {"missing", {}, {"a"}, {{"a", "b"}}, PlanEntry::Conflict, "does not exist"},
      {"given twice", {"a"}, {"a", "./a"}, {{"a", "b"}}, PlanEntry::Conflict, "given twice"},
      {"the root", {}, {"/"}, {}, PlanEntry::Conflict, "names no file"},
      {"dot dot path", {}, {".."}, {}, PlanEntry::Conflict, "names no file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TempFolder folder;
    // Each file holds its own name as its content, so a file can still be told from the others
    // wherever its name goes.
    for (const std::string& file : row.Files) RenameTest::WriteFile(folder.File(file), file);
    std::vector<std::string> paths;
    for (const std::string& path : row.Paths) {
      // A path that begins with "/" is passed as it stands, which is how the root itself gets into
      // the plan; the others are put under the temporary folder.
      paths.push_back(path[0] == '/' ? path : folder.File(path));
    }
    const auto before = RenameTest::Snapshot(folder.Path());
    const Rename::Plan plan = Rename::BuildPlan(paths, TableRewriter(row.Table));
    ASSERT_EQ(plan.Entries.size(), paths.size());
    // Only the first path is judged here. In the row where a, b and c are given, b and c both want
    // "x" and are conflicts themselves, so a, which wants "b", is refused because b will not move
    // away.
    EXPECT_EQ(plan.Entries[0].State, row.First) << plan.Entries[0].Reason;
    EXPECT_NE(plan.Entries[0].Reason.find(row.ReasonPart), std::string::npos)
        << plan.Entries[0].Reason;
    // One conflict anywhere withholds the steps of the whole plan, also those of entries that
    // could be renamed. Without conflicts there are steps as soon as one entry is a rename.
    EXPECT_EQ(plan.Steps.empty(), plan.Conflicts != 0 || plan.Renames == 0);
    // Building a plan only looks: the folder must be the same afterwards, whether the plan holds
    // renames or conflicts.
    EXPECT_EQ(RenameTest::Snapshot(folder.Path()), before);
  }
}

// A folder that is given many paths has its listing read once, in place of a lookup for each new
// name: a name that the folder holds is still found taken, in whatever form it is there.
TEST(RenamePlanConflicts, InAFolderOfManyPathsTakenNamesAreStillFound) {
  // The checks look at "a" alone. The rows pair each kind of taken name with a free one: "B" is
  // free beside a file "b", since names are compared with their case, and "many-007" is free only
  // if that file is itself renamed.
  const struct {
    const char* Name;
    std::vector<std::string> Files;  // besides "a" and the many
    const char* Link;                // a symbolic link to nowhere of that name; "" for none
    std::map<std::string, std::string> Table;
    PlanEntry::Status First;  // of "a"
    const char* ReasonPart;
  } rows[] = {
      {"a free name", {}, "", {{"a", "c"}}, PlanEntry::Rename, ""},
      {"a taken name", {"b"}, "", {{"a", "b"}}, PlanEntry::Conflict, "exists already"},
      {"a link to nowhere", {}, "b", {{"a", "b"}}, PlanEntry::Conflict, "exists already"},
      {"a name that differs in case", {"b"}, "", {{"a", "B"}}, PlanEntry::Rename, ""},
      {"one of the many, renamed away",
       {},
       "",
       {{"a", "many-007"}, {"many-007", "z"}},
       PlanEntry::Rename,
       ""},
      {"one of the many, staying", {}, "", {{"a", "many-007"}}, PlanEntry::Conflict, "exists"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TempFolder folder;
    // "a" goes in first, so that it is Entries[0] in the checks below.
    std::vector<std::string> paths{folder.File("a")};
    RenameTest::WriteFile(folder.File("a"), "a");
    // With "a" this makes 301 paths in one folder. The names run from "many-000" to "many-299"
    // and, except in the row that renames "many-007", they are not in the table and stay as they
    // are.
    for (int i = 0; i < 300; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "many-%03d", i);
      RenameTest::WriteFile(folder.File(name), name);
      paths.push_back(folder.File(name));
    }
    // These files are on the disk but not among the paths, so the plan can learn of them only by
    // looking into the folder.
    for (const std::string& file : row.Files) RenameTest::WriteFile(folder.File(file), file);
    if (*row.Link != '\0') {
      // The link's target does not exist, so a lookup that follows links would call the name free.
      // The link itself still holds the name, and a rename onto it would replace it.
      ASSERT_EQ(symlink("nowhere", folder.File(row.Link).c_str()), 0);
    }
    const Rename::Plan plan = Rename::BuildPlan(paths, TableRewriter(row.Table));
    ASSERT_EQ(plan.Entries.size(), paths.size());
    EXPECT_EQ(plan.Entries[0].State, row.First) << plan.Entries[0].Reason;
    EXPECT_NE(plan.Entries[0].Reason.find(row.ReasonPart), std::string::npos)
        << plan.Entries[0].Reason;
  }
}

// Drives made for another system, played by the plan's file-system probe on a temporary folder:
// a new name that the drive cannot hold is a conflict that names the character and the file
// system; one that it can hold is renamed. The type is as /proc/self/mountinfo gives it.
TEST(RenamePlanConflicts, NameTheDriveCannotHoldIsAConflictNamingCharacterAndFileSystem) {
  // Four bytes in UTF-8. The length rows depend on this: 127 of them and an "x" are 127 * 2 + 1 =
  // 255 UTF-16 units in 127 * 4 + 1 = 509 bytes, and 128 of them are 256 units, one too many.
  const std::string emoji = "\xf0\x9f\x98\x80";  // U+1F600: two UTF-16 units
  std::string emoji127;
  std::string emoji128;
  for (int i = 0; i < 127; ++i) emoji127 += emoji;
  emoji128 = emoji127 + emoji;
  // Each character is one UTF-16 unit and three bytes, so the name fits a limit of 255 units
  // although it is far over 255 bytes. A check that counted bytes would refuse it.
  std::string cjk255;  // 255 characters, 765 bytes
  for (int i = 0; i < 255; ++i) cjk255 += "\xe6\x97\xa5";
  // The same name can end differently by type and options: "name." is refused on exFAT, but
  // accepted with keep_last_dots and through FUSE. A trailing space is dropped by FAT, refused on
  // SMB and kept by exFAT. For "fuseblk" without a subtype the system behind it is unknown, so the
  // colon is let through.
  const struct {
    const char* Name;
    const char* Type;
    const char* Options;
    std::string NewName;
    const char* Reason;  // the whole reason; empty: renamed
  } rows[] = {
      {"a colon on exFAT, the film title", "exfat", "rw", "Zulu: Part (1964).mkv",
       "the new name holds \":\", which exFAT cannot hold"},
      {"a colon through FUSE exFAT", "fuseblk.exfat", "rw", "a:b",
       "the new name holds \":\", which exFAT cannot hold"},
      {"a double quote on FAT", "vfat", "rw", "say \"hi\"",
       "the new name holds \"\"\", which FAT cannot hold"},
      {"an asterisk on FAT", "msdos", "rw", "a*b",
       "the new name holds \"*\", which FAT cannot hold"},
      {"a less-than sign on NTFS", "ntfs3", "rw", "a<b",
       "the new name holds \"<\", which NTFS cannot hold"},
      {"a greater-than sign through ntfs-3g", "fuseblk.ntfs-3g", "rw", "a>b",
       "the new name holds \">\", which NTFS cannot hold"},
      {"a question mark on an SMB share", "cifs", "rw", "why?",
       "the new name holds \"?\", which SMB cannot hold"},
      {"a backslash on exFAT", "exfat", "rw", "a\\b",
       "the new name holds \"\\\", which exFAT cannot hold"},
      {"a bar on exFAT", "exfat", "rw", "a|b", "the new name holds \"|\", which exFAT cannot hold"},
      {"a tab on exFAT", "exfat", "rw", "a\tb",
       "the new name holds the control character U+0009, which exFAT cannot hold"},
      {"a line break on FAT", "vfat", "rw", "a\nb",
       "the new name holds the control character U+000A, which FAT cannot hold"},
      {"a trailing dot on FAT", "vfat", "rw", "name.",
       "the new name ends in \".\", which FAT drops"},
      {"a trailing space on FAT", "vfat", "rw", "name ",
       "the new name ends in \" \", which FAT drops"},
      {"a trailing dot on exFAT", "exfat", "rw", "name.",
       "the new name ends in \".\", which exFAT drops"},
      {"a trailing dot on exFAT that keeps it", "exfat", "rw,keep_last_dots", "name.", ""},
      {"a trailing space on exFAT", "exfat", "rw", "name ", ""},
      {"a trailing dot through FUSE exFAT", "fuseblk.exfat", "rw", "name.", ""},
      {"a trailing dot on NTFS", "ntfs3", "rw", "name.",
       "the new name ends in \".\", which NTFS cannot hold"},
      {"a trailing space on an SMB share", "smb3", "rw", "name ",
       "the new name ends in \" \", which SMB cannot hold"},
      {"a leading space and inner dots on FAT", "vfat", "rw", " a.b.c", ""},
      {"255 UTF-16 units, 509 bytes, on exFAT", "exfat", "rw", emoji127 + "x", ""},
      {"256 UTF-16 units on exFAT", "exfat", "rw", emoji128,
       "the new name is 256 UTF-16 units long; exFAT allows 255"},
      {"255 characters in 765 bytes on FAT", "vfat", "rw", cjk255, ""},
      {"a colon on a Linux file system", "ext4", "rw", "a:b", ""},
      {"a colon through FUSE without a subtype", "fuseblk", "rw", "a:b", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TempFolder folder;
    RenameTest::WriteFile(folder.File("a"), "a");
    const auto before = RenameTest::Snapshot(folder.Path());
    // The rules are worked out from the type and the options alone; no such drive has to be
    // mounted.
    const Rename::DriveRules rules = Rename::DriveRulesOfType(row.Type, row.Options);
    // The probe ignores its argument and gives the row's rules for whatever folder it is asked
    // about. It holds rules by reference, which is enough because rules outlives the call.
    const Rename::Plan plan = Rename::BuildPlan(
        {folder.File("a")}, TableRewriter({{"a", row.NewName}}), [&rules](int) { return rules; });
    ASSERT_EQ(plan.Entries.size(), 1u);
    // A row with a reason expects a conflict, a row without one a rename. The next check then
    // compares the whole text, so a planned rename must have an empty reason.
    EXPECT_EQ(plan.Entries[0].State, *row.Reason ? PlanEntry::Conflict : PlanEntry::Rename);
    EXPECT_EQ(plan.Entries[0].Reason, row.Reason);
    EXPECT_EQ(RenameTest::Snapshot(folder.Path()), before);
  }
}

// The attribute stops root as well, which the permission bits do not. On the folder it forbids any
// change to its entries; on the file it forbids renaming that file, though the folder could be
// written. Both must show up as a conflict in the plan.
TEST(RenamePlanConflicts, ImmutableFolderOrFileCannotBeRenamedEvenByRoot) {
  for (const bool onFolder : {true, false}) {
    SCOPED_TRACE(onFolder ? "immutable folder" : "immutable file");
    TempFolder folder;
    RenameTest::WriteFile(folder.File("a"), "a");
    const std::string target = onFolder ? folder.Path() : folder.File("a");
    const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // The flags are read first and the immutable bit is added to them, so that the other
    // attributes stay as they were. If reading fails, nothing is set.
    const bool settable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                          (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!settable) {
      close(fd);
      // The skip returns from the test, so the descriptor is closed first. Setting the attribute
      // takes a privilege that ordinary users lack, and not every file system supports it.
      GTEST_SKIP() << "the file system or the user cannot set the immutable attribute";
    }
    const Rename::Plan plan = Rename::BuildPlan({folder.File("a")}, TableRewriter({{"a", "b"}}));
    // Cleared before the first assertion: a failed ASSERT returns at once, and a file or folder
    // left immutable could not be deleted, even by root.
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    ASSERT_EQ(plan.Entries.size(), 1u);
    EXPECT_EQ(plan.Entries[0].State, PlanEntry::Conflict);
    EXPECT_NE(plan.Entries[0].Reason.find("cannot be renamed"), std::string::npos)
        << plan.Entries[0].Reason;
  }
}

TEST(RenamePlanConflicts, FolderWithoutWritePermissionCannotBeRenamedFrom) {
  TempFolder folder;
  RenameTest::WriteFile(folder.File("a"), "a");
  // A rename writes the folder and not the file, so the folder's mode decides. 0555 still lets
  // everyone list and search it, so that writing is the one thing refused to the child.
  ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
  // Root may write every folder; the check is made as an ordinary user, in a child that gives
  // up root.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group
    // any more. Exit status 2 keeps this failure apart from a plan that did not refuse.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    const Rename::Plan plan = Rename::BuildPlan({folder.File("a")}, TableRewriter({{"a", "b"}}));
    const bool refused =
        plan.Entries.size() == 1 && plan.Entries[0].State == PlanEntry::Conflict &&
        plan.Entries[0].Reason.find("no permission to write the folder") != std::string::npos;
    // The child reports through its exit status, because assertions made in it would not reach the
    // parent. _exit runs no destructors or exit handlers, so the child does not clean up the
    // folder that the parent still uses.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  // The child must be done before the mode is restored, or its plan could find the folder
  // writable.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Restored before the checks below, which may return early; without write permission an ordinary
  // user could not empty the folder.
  chmod(folder.Path().c_str(), 0700);
  // The exit status has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: could not give up root";
}

// To the system "link/" means the folder behind the link. The plan drops the slash when it splits
// the path, so the old name is "link" and the rename moves the link, while "d" stays where it is.
TEST(RenamePlanSteps, LinkToAFolderGivenWithASlashIsTheLinkThatIsRenamed) {
  TempFolder folder;
  // The journal goes into a folder of its own, so that it does not appear in the snapshots of the
  // folder under test.
  TempFolder state;
  ASSERT_EQ(mkdir(folder.File("d").c_str(), 0755), 0);
  ASSERT_EQ(symlink("d", folder.File("link").c_str()), 0);
  const auto before = RenameTest::Snapshot(folder.Path());
  const Rename::Plan plan =
      Rename::BuildPlan({folder.File("link/")}, TableRewriter({{"link", "moved"}}));
  ASSERT_EQ(plan.Conflicts, 0u) << plan.Entries[0].Reason;
  const Rename::ApplyResult result = Rename::Apply(plan, state.File("j.journal"), {});
  EXPECT_TRUE(result.Completed) << result.Failure;
  const auto after = RenameTest::Snapshot(folder.Path());
  // What was "link" is now "moved", unchanged in itself. A missing name makes at() throw, which
  // fails the test too.
  EXPECT_EQ(after.at("moved"), before.at("link"));
  EXPECT_EQ(after.at("d"), before.at("d"));
}

TEST(RenamePlanSteps, ChainsEndFirstCyclesThroughATemporaryNameDeepFoldersFirst) {
  TempFolder folder;
  // The paths are given with "d" before "d/in", so the order of the input alone would rename the
  // folder first and leave the path "d/in" pointing nowhere.
  for (const char* name : {"a", "b", "c", "x", "y", "z"}) {
    RenameTest::WriteFile(folder.File(name), name);
  }
  ASSERT_EQ(mkdir(folder.File("d").c_str(), 0755), 0);
  RenameTest::WriteFile(folder.File("d/in"), "in");
  // a -> b -> c -> n (a chain), x -> y -> z -> x (a cycle), d/in -> out and d -> e.
  const Rename::Plan plan =
      Rename::BuildPlan({folder.File("d"), folder.File("a"), folder.File("b"), folder.File("c"),
                         folder.File("x"), folder.File("y"), folder.File("z"), folder.File("d/in")},
                        TableRewriter({{"a", "b"},
                                       {"b", "c"},
                                       {"c", "n"},
                                       {"x", "y"},
                                       {"y", "z"},
                                       {"z", "x"},
                                       {"d", "e"},
                                       {"in", "out"}}));
  ASSERT_EQ(plan.Conflicts, 0u);
  std::vector<std::string> steps;
  for (const Rename::Step& step : plan.Steps) {
    // The full temporary name differs from run to run, so each one is cut down to "T" by its
    // prefix. rfind with position 0 asks whether the string begins with the prefix.
    const bool temporary = step.To.rfind(".kelmo-rename-", 0) == 0;
    const bool fromTemporary = step.From.rfind(".kelmo-rename-", 0) == 0;
    steps.push_back((fromTemporary ? "T" : step.From) + ">" + (temporary ? "T" : step.To));
  }
  // d/in first (the deeper folder), then in the order given: d, the chain from its end, the
  // cycle.
  const std::vector<std::string> expected{"in>out", "d>e", "c>n", "b>c", "a>b",
                                          "x>T",    "z>x", "y>z", "T>y"};
  // Every target is free when its step comes. In the chain, c leaves for n, then b can take c and
  // a can take b. In the cycle nobody can start, so x steps aside to T; then z takes x, y takes z,
  // and T ends as y.
  EXPECT_EQ(steps, expected);
}

// A path that reaches its folder through a symbolic link: the plan knows the real folder and
// shows it beside the path in all three forms; a path without a link shows none.
TEST(RenamePlanRealFolder, PathThroughALinkShowsTheRealFolderInEveryForm) {
  TempFolder folder;
  ASSERT_EQ(mkdir(folder.File("real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.File("real/sub").c_str(), 0755), 0);
  RenameTest::WriteFile(folder.File("real/a"), "a");
  RenameTest::WriteFile(folder.File("real/sub/a"), "sub/a");
  ASSERT_EQ(symlink("real", folder.File("rel").c_str()), 0);
  ASSERT_EQ(symlink(folder.File("real").c_str(), folder.File("abs").c_str()), 0);
  ASSERT_EQ(symlink("rel", folder.File("twice").c_str()), 0);
  // A relative target is resolved from the folder that holds the link: from "real", "../real/sub"
  // goes up to the temporary folder and down again to "real/sub".
  ASSERT_EQ(symlink("../real/sub", folder.File("real/up").c_str()), 0);
  // The plan reports resolved folders, so the expected text has to be resolved as well. realpath
  // allocates the string when given a null buffer, and the caller frees it.
  char* realRoot = realpath(folder.Path().c_str(), nullptr);
  ASSERT_NE(realRoot, nullptr);
  const std::string real = std::string(realRoot) + "/real";
  std::free(realRoot);
  struct Row {
    const char* Path;     // relative to the folder
    std::string Through;  // the real folder shown, empty when none is
  } rows[] = {
      {"real/a", ""},
      {"real/sub/a", ""},
      {"rel/a", real},               // a relative link
      {"abs/a", real},               // an absolute link
      {"twice/a", real},             // a link to a link
      {"rel/sub/a", real + "/sub"},  // a link in the middle of the path
      {"real/up/a", real + "/sub"},  // a link with ".." in it
      {"rel/../real/a", real},       // ".." after a link goes where the link went
  };
  CommandLine::LocaleCharset charset("UTF-8");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Path);
    const std::string path = folder.File(row.Path);
    const Rename::Plan plan = Rename::BuildPlan({path}, TableRewriter({{"a", "b"}}));
    ASSERT_EQ(plan.Entries.size(), 1u);
    const PlanEntry& entry = plan.Entries[0];
    ASSERT_EQ(entry.State, PlanEntry::Rename) << entry.Reason;
    // The flag tells whether a link was crossed on the way to the folder. Folder is compared only
    // in that case, since only then do the outputs show it.
    EXPECT_EQ(entry.ThroughLink, !row.Through.empty());
    if (!row.Through.empty()) {
      EXPECT_EQ(entry.Folder, row.Through);
    }
    const std::string shown = row.Through.empty() ? "" : " (in " + row.Through + ")";
    EXPECT_EQ(Rename::FormatPlan(plan, Rename::OutputFormat::Human, charset),
              "rename     " + path + shown + " -> b\n");
    // The real folder is the fifth column. A rename has no reason, so the two tabs leave the
    // fourth column empty and keep the folder in the same place as in a conflict line.
    EXPECT_EQ(Rename::FormatPlan(plan, Rename::OutputFormat::Tsv, charset),
              "rename\t" + path + "\tb" + (row.Through.empty() ? "" : "\t\t" + row.Through) + "\n");
    // In JSON the folder stands between the path and the status, and the key is left out
    // altogether when no link was crossed.
    EXPECT_EQ(Rename::FormatPlan(plan, Rename::OutputFormat::Json, charset),
              "{\"path\":\"" + path + "\"" +
                  (row.Through.empty() ? "" : ",\"folder\":\"" + row.Through + "\"") +
                  ",\"status\":\"rename\",\"new\":\"b\"}\n");
  }
  // A conflict through a link carries the folder after its reason.
  RenameTest::WriteFile(folder.File("real/b"), "b");
  // "b" is created only after the loop, because the rows before it need that name free in "real".
  // The folder looked into is the one behind the link, so the name is found taken there.
  const Rename::Plan plan = Rename::BuildPlan({folder.File("rel/a")}, TableRewriter({{"a", "b"}}));
  EXPECT_EQ(
      Rename::FormatPlan(plan, Rename::OutputFormat::Tsv, charset),
      "conflict\t" + folder.File("rel/a") + "\tb\tthe new name exists already\t" + real + "\n");
}

// Root's plan refuses a folder that another user could have chosen: through a link that user
// owns, or through a link in a folder that others can write. The links are made as another
// user would leave them (owned by uid 65534).
TEST(RenamePlanRealFolder, RootRefusesAFolderReachedThroughALinkOthersChoose) {
  // Making the links needs root too, since only root may give a link to another user.
  if (geteuid() != 0) GTEST_SKIP() << "only root's plan refuses links that others own";
  struct Row {
    const char* Name;
    // The sticky bit decides for root's own link: under 01777 others cannot remove or replace it,
    // so the rename is planned; under 0777 or 0775 they could put another link in its place, and
    // it is refused. Write permission for the group is enough for that.
    mode_t HolderMode;  // the folder that holds the link
    uid_t LinkOwner;
    const char* ReasonPart;  // empty: the rename is planned
  } rows[] = {
      {"another user's link", 0755, 65534, "which user 65534 owns"},
      {"another user's link in a sticky folder", 01777, 65534, "which user 65534 owns"},
      {"root's link in a folder others write", 0777, 0, "in a folder that others can write"},
      {"root's link in a folder the group writes", 0775, 0, "in a folder that others can write"},
      {"root's link in a sticky shared folder", 01777, 0, ""},
      {"root's link in root's folder", 0755, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.File("target").c_str(), 0755), 0);
    RenameTest::WriteFile(folder.File("target/a"), "a");
    ASSERT_EQ(mkdir(folder.File("shared").c_str(), 0755), 0);
    ASSERT_EQ(symlink(folder.File("target").c_str(), folder.File("shared/link").c_str()), 0);
    // lchown changes the link itself; chown would follow it and change the owner of "target".
    ASSERT_EQ(lchown(folder.File("shared/link").c_str(), row.LinkOwner, row.LinkOwner), 0);
    // Set with chmod because the mode given to mkdir is cut by the umask: with a umask of 022,
    // 0777 would become 0755 and the row would test a private folder.
    ASSERT_EQ(chmod(folder.File("shared").c_str(), row.HolderMode), 0);
    const auto before = RenameTest::Snapshot(folder.Path());
    const Rename::Plan plan =
        Rename::BuildPlan({folder.File("shared/link/a")}, TableRewriter({{"a", "b"}}));
    ASSERT_EQ(plan.Entries.size(), 1u);
    const PlanEntry& entry = plan.Entries[0];
    if (*row.ReasonPart == '\0') {
      EXPECT_EQ(entry.State, PlanEntry::Rename) << entry.Reason;
    } else {
      EXPECT_EQ(entry.State, PlanEntry::Conflict);
      EXPECT_NE(entry.Reason.find(row.ReasonPart), std::string::npos) << entry.Reason;
      // The reason quotes the name of the link at fault, which tells the user which part of the
      // path to look at.
      EXPECT_NE(entry.Reason.find("\"link\""), std::string::npos) << entry.Reason;
    }
    // The flag is set for a refused entry as well as for a planned one.
    EXPECT_TRUE(entry.ThroughLink);
    EXPECT_EQ(RenameTest::Snapshot(folder.Path()), before);
  }
}

// A cycle's first temporary name is already another entry's new name: the cycle takes the next
// one, and the run completes.
TEST(RenamePlanSteps, CycleTemporaryNameIsNeverAnotherEntrysNewName) {
  TempFolder folder;
  TempFolder state;
  for (const char* name : {"c", "x", "y"}) RenameTest::WriteFile(folder.File(name), name);
  // The name that the first cycle of this process would try: the process id, then the number 1.
  // The test depends on this form; if the naming changes, the name must change here too, or
  // nothing collides any more.
  const std::string taken = ".kelmo-rename-" + std::to_string(getpid()) + "-1.tmp";
  const Rename::Plan plan =
      Rename::BuildPlan({folder.File("c"), folder.File("x"), folder.File("y")},
                        TableRewriter({{"c", taken}, {"x", "y"}, {"y", "x"}}));
  ASSERT_EQ(plan.Conflicts, 0u);
  std::vector<std::string> temporaries;
  for (const Rename::Step& step : plan.Steps) {
    // x is the first member of the cycle in the order given, so its step is the one that goes to
    // the temporary name. The later step from the temporary name to "y" does not begin at "x" and
    // is not collected.
    if (step.From == "x") temporaries.push_back(step.To);
  }
  ASSERT_EQ(temporaries.size(), 1u);
  EXPECT_NE(temporaries[0], taken);
  EXPECT_EQ(temporaries[0].rfind(".kelmo-rename-", 0), 0u) << temporaries[0];
  const Rename::ApplyResult result = Rename::Apply(plan, state.File("run.journal"), {});
  EXPECT_TRUE(result.Completed);
  // Each file was written with its own name in it, so the contents prove the moves: c sits under
  // the contested name, and x and y have changed places.
  EXPECT_EQ(RenameTest::ReadFile(folder.File(taken)), "c");
  EXPECT_EQ(RenameTest::ReadFile(folder.File("x")), "y");
  EXPECT_EQ(RenameTest::ReadFile(folder.File("y")), "x");
}

// The ANSI code page is a setting outside the test, so the fixture puts 1251 in place for each
// test and restores the earlier one afterwards; otherwise tests that run later would see 1251.
class RenameLostCharacters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the assertion, because TearDown runs even when SetUp fails and must have the
    // right value to restore.
    saved_ = Platform::AnsiCodePage();
    ASSERT_TRUE(Platform::SetAnsiCodePage(1251));
  }
  void TearDown() override { Platform::SetAnsiCodePage(saved_); }

 private:
  int saved_ = 1252;
};

// The old name and the template are checked too, not just the result: an old name with a character
// outside 1251 counts as lost although the new name is a plain "x.txt". A "?" proves nothing by
// itself, since "a?.txt" really holds one, and "é" turns into "e" without leaving any "?".
TEST_F(RenameLostCharacters, RoundTripFindsCharactersTheCodePageOrTheLocaleCannotHold) {
  struct Row {
    const char* Charset;
    const char* OldName;
    const char* Template;
    // The new name in bytes of the code page, not in the locale's charset: C6 is "Ж" in 1251. It
    // can fit the code page and still be lost, as in the ISO-8859-1 row.
    const char* NewAnsi;
    bool Lost;
  } rows[] = {
      {"UTF-8", "plain.txt", "x", "x.txt", false},
      {"UTF-8", "\xd0\x96\xd1\x83\xd0\xba.txt", "x", "x.txt", false},  // Жук: in 1251
      {"UTF-8", "\xe6\x97\xa5.txt", "x", "x.txt", true},               // 日: not in 1251
      {"UTF-8", "caf\xc3\xa9.txt", "x", "x.txt", true},                // é: best fit "e"
      {"UTF-8", "a.txt", "\xe6\x97\xa5", "?.txt", true},               // the template
      {"UTF-8", "a.txt", "\xd0\x96", "\xc6.txt", false},               // Ж in the template
      {"UTF-8", "a?.txt", "?", "??.txt", false},                       // a real "?"
      {"ISO-8859-1", "a.txt", "b", "\xc6.txt", true},  // Ж: not in the locale's charset
  };
  for (const Row& row : rows) {
    CommandLine::LocaleCharset charset(row.Charset);
    const std::string reason =
        Rename::LostCharactersReason(charset, row.OldName, row.Template, row.NewAnsi);
    EXPECT_EQ(!reason.empty(), row.Lost) << row.OldName << " / " << row.Template << ": " << reason;
  }
}

TEST_F(RenameLostCharacters, RegexRewriterIsTheReplaceModeOnTheName) {
  CommandLine::LocaleCharset charset("UTF-8");
  TDuzeZavId re(nullptr);
  re.SetRegEx("^(.+?) \\((\\d{4})\\)");
  re.SetReplacement("$2 - $1");
  // The replacement text is given twice, in re and as the template, and the two must be the same.
  const Rename::Rewriter rewrite = Rename::MakeRegexRewriter(re, charset, "$2 - $1");
  struct Row {
    const char* OldName;
    NameRewrite::Kind Result;
    const char* NewName;
  } rows[] = {
      {"Alien (1979).avi", NameRewrite::Renamed, "1979 - Alien.avi"},
      {"\xd0\x96\xd1\x83\xd0\xba (2001).mkv", NameRewrite::Renamed,
       "2001 - \xd0\x96\xd1\x83\xd0\xba.mkv"},
      {"notes.txt", NameRewrite::Unchanged, ""},
      {"\xe6\x97\xa5 (2001).mkv", NameRewrite::LostCharacters, "2001 - ?.mkv"},
  };
  // Only the matched part is replaced: in "Alien (1979).avi" the match is "Alien (1979)", which
  // becomes "1979 - Alien", and ".avi" stays behind it.
  for (const Row& row : rows) {
    const NameRewrite result = rewrite(row.OldName);
    EXPECT_EQ(result.Result, row.Result) << row.OldName;
    // An unchanged name makes no promise about NewName. With lost characters the damaged name is
    // still given, here "2001 - ?.mkv", so that it can be shown beside the reason.
    if (row.Result != NameRewrite::Unchanged) {
      EXPECT_EQ(result.NewName, row.NewName);
    }
  }
}

TEST(RenameGivenUpSearch, NameWhoseSearchTheEngineGivesUpOnFails) {
  CommandLine::LocaleCharset charset("UTF-8");
  TDuzeZavId re(nullptr);
  // The nested repetition can divide the words in a huge number of ways, and all are tried in vain
  // because no "x" follows the "!". In the first name the search gives up at once. In the second,
  // "^x" matches first and the search after it gives up; the name must fail as a whole and not
  // come out half rewritten.
  re.SetRegEx("^x|(\\w+\\.?)*!x");
  re.SetReplacement("y");
  const Rename::Rewriter rewrite = Rename::MakeRegexRewriter(re, charset, "y");
  for (const char* name : {"The.Lord.Of.The.Rings.The.Two.Towers.Extended!",
                           "xThe.Lord.Of.The.Rings.The.Two.Towers.Extended!"}) {
    const NameRewrite result = rewrite(name);
    EXPECT_EQ(result.Result, NameRewrite::Failed) << name;
    EXPECT_EQ(result.Reason, "the search took more steps than the engine allows (match limit)");
  }
}

}  // namespace

// Entries left out keep their names, and the plan is judged again without them: a name that a
// left-out file keeps is taken for the others. With LeaveOutConflicts every conflict is left out,
// and so is every entry that this puts in conflict, until no kept entry is in conflict.
TEST(RenamePlanLeaveOut, LeftOutFilesKeepTheirNamesAndTheRestIsJudgedAgain) {
  struct Row {
    const char* Name;
    std::vector<std::string> Files;  // the paths, too
    std::map<std::string, std::string> Table;
    // By position in the paths. The list may be shorter than the paths: {true} leaves out the
    // first, and the paths beyond its end are kept.
    std::vector<bool> LeaveOut;
    // When false, an entry that loses its target through a left-out file is reported as a
    // conflict: with a to b and b to c, leaving out b gives "co". When true, such an entry is left
    // out in its turn.
    bool LeaveOutConflicts;
    const char* Expected;  // each path: r (rename), u (unchanged), c (conflict), o (left out)
  } rows[] = {
      {"nothing left out", {"a", "b"}, {{"a", "x"}, {"b", "c"}}, {}, false, "rr"},
      {"a rename left out", {"a", "b"}, {{"a", "x"}, {"b", "c"}}, {true}, false, "or"},
      {"the end of a chain left out: the chain is refused",
       {"a", "b"},
       {{"a", "b"}, {"b", "c"}},
       {false, true},
       false,
       "co"},
      {"a member of a cycle left out", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, {true}, false, "oc"},
      {"one of two with one new name left out",
       {"a", "b"},
       {{"a", "c"}, {"b", "c"}},
       {true},
       false,
       "or"},
      {"one of a file given twice left out", {"a", "./a"}, {{"a", "x"}}, {true}, false, "oc"},
      {"conflicts left out", {"a", "b", "c"}, {{"a", "x"}, {"b", "c"}}, {}, true, "rou"},
      {"a chain whose end conflicts is left out whole",
       {"a", "b", "c", "d"},
       {{"a", "b"}, {"b", "c"}, {"c", "d"}},
       {},
       true,
       "ooou"},
      {"a chain whose end conflicts, named backwards",
       {"d", "c", "b", "a"},
       {{"d", "c"}, {"c", "b"}, {"b", "a"}, {"a", "!fail"}},
       {},
       true,
       "oooo"},
      {"without conflicts nothing is left out",
       {"a", "b"},
       {{"a", "b"}, {"b", "c"}},
       {},
       true,
       "rr"},
  };
  // In "ooou", d is not in the table and stays, so c cannot become d and is left out; then b
  // cannot become c, and a cannot become b. The backwards row spreads from the last path to the
  // first, so one pass in the order given would not be enough.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TempFolder folder;
    std::vector<std::string> paths;
    for (const std::string& file : row.Files) {
      RenameTest::WriteFile(folder.File(file), file);
      paths.push_back(folder.File(file));
    }
    Rename::PlanOptions options;
    options.LeaveOut = row.LeaveOut;
    options.LeaveOutConflicts = row.LeaveOutConflicts;
    const Rename::Plan plan = Rename::BuildPlan(paths, TableRewriter(row.Table), options);
    std::string states;
    std::size_t leftOut = 0;
    for (const PlanEntry& entry : plan.Entries) {
      if (entry.LeftOut) {
        ++leftOut;
        // A left-out entry has no status of its own: it is unchanged, with its old name as its new
        // name, and only LeftOut and the reason set it apart.
        EXPECT_EQ(entry.State, PlanEntry::Unchanged);
        EXPECT_EQ(entry.NewName, entry.OldName());
        EXPECT_EQ(entry.Reason.rfind("left out", 0), 0u) << entry.Reason;
      }
      states += entry.LeftOut                         ? 'o'
                : entry.State == PlanEntry::Rename    ? 'r'
                : entry.State == PlanEntry::Unchanged ? 'u'
                                                      : 'c';
    }
    EXPECT_EQ(states, row.Expected);
    EXPECT_EQ(plan.LeftOut, leftOut);
    // Left-out entries are counted within Unchanged, so adding LeftOut to this sum would count
    // them twice.
    EXPECT_EQ(plan.Renames + plan.Unchanged + plan.Conflicts, plan.Entries.size());
    // Once the conflicts are left out, the plan has steps again: "rou" runs the rename of a, which
    // the conflict of b would otherwise have held back.
    EXPECT_EQ(plan.Steps.empty(), plan.Conflicts != 0 || plan.Renames == 0);
  }
}

// A left-out entry's reason tells the conflict that left it out; a left-out file's name is taken.
TEST(RenamePlanLeaveOut, LeftOutConflictTellsItsReasonAndItsNameStaysTaken) {
  TempFolder folder;
  // "x" exists but is not among the paths, so b cannot take that name. This is the conflict that
  // the rest follows from.
  for (const char* name : {"a", "b", "x"}) RenameTest::WriteFile(folder.File(name), name);
  Rename::PlanOptions options;
  options.LeaveOutConflicts = true;
  const Rename::Plan plan = Rename::BuildPlan({folder.File("a"), folder.File("b")},
                                              TableRewriter({{"a", "b"}, {"b", "x"}}), options);
  ASSERT_EQ(plan.Entries.size(), 2u);
  EXPECT_EQ(plan.Entries[1].Reason, "left out: the new name exists already");
  // a had a good target until b was left out; its reason names b by the path that was given, so
  // the chain of causes can be followed.
  EXPECT_EQ(plan.Entries[0].Reason, "left out: the new name is taken by \"" + folder.File("b") +
                                        "\", which cannot be renamed");
  EXPECT_EQ(plan.LeftOut, 2u);
  // Both entries count as unchanged, so the plan has no conflicts left, but nothing to rename
  // either.
  EXPECT_EQ(plan.Unchanged, 2u);
  EXPECT_EQ(plan.Conflicts, 0u);
}

// Names that a list gives path by path (RewriteEach): two paths with one old name in two folders
// get different new names; a refused path is a conflict for the list's own reason.
TEST(RenamePlanLeaveOut, NewNamesPathByPathFromAList) {
  TempFolder folder;
  ASSERT_EQ(mkdir(folder.File("one").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.File("two").c_str(), 0755), 0);
  RenameTest::WriteFile(folder.File("one/a"), "1");
  RenameTest::WriteFile(folder.File("two/a"), "2");
  RenameTest::WriteFile(folder.File("two/b"), "3");
  Rename::PlanOptions options;
  // The first argument is the position in the list of paths, which is what lets one old name get
  // different new names.
  options.RewriteEach = [](std::size_t Path, const std::string& OldName) {
    NameRewrite rewrite;
    rewrite.Result = Path == 2 ? NameRewrite::Refused : NameRewrite::Renamed;
    rewrite.NewName = OldName + std::to_string(Path);
    // Set for every path, though only the refused one must show it. The conflict then carries this
    // text as it is, with nothing added.
    rewrite.Reason = "line 3: refused";
    return rewrite;
  };
  // The rewriter by name is left empty, as RewriteEach supplies the result for each path.
  const Rename::Plan plan = Rename::BuildPlan(
      {folder.File("one/a"), folder.File("two/a"), folder.File("two/b")}, {}, options);
  ASSERT_EQ(plan.Entries.size(), 3u);
  // "a" at position 0 becomes "a0" and "a" at position 1 becomes "a1"; a result remembered by old
  // name alone would give both the same.
  EXPECT_EQ(plan.Entries[0].NewName, "a0");
  EXPECT_EQ(plan.Entries[1].NewName, "a1");
  EXPECT_EQ(plan.Entries[2].State, PlanEntry::Conflict);
  EXPECT_EQ(plan.Entries[2].Reason, "line 3: refused");
}
