/*
 * Turns a list of renames into a plan. ReadListFile loads the text and has it parsed; PlanFromList
 * passes the old paths to BuildPlan with a callback that answers each path with its line's new
 * name, and TellLine then puts line numbers into the reasons. Lines and plan entries are matched
 * by index, so their order must stay the same.
 */
#include "tools/rename/FromList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "tools/commandline/Errors.h"

namespace Rename {

namespace {

constexpr const char kLeftOut[] = "left out: ";

// The reason of the entry of a line that is in conflict or left out, with the line's number; a
// line's own problem goes before what the plan found.
void TellLine(const ListedRename& Line, PlanEntry& Entry) {
  if (Entry.State == PlanEntry::Rename || (Entry.State == PlanEntry::Unchanged && !Entry.LeftOut)) {
    return;
  }
  std::string why = Entry.Reason;
  if (Entry.LeftOut && why.compare(0, std::strlen(kLeftOut), kLeftOut) == 0) {
    why.erase(0, std::strlen(kLeftOut));
  }
  if (!Line.Problem.empty()) why = Line.Problem;
  Entry.Reason =
      (Entry.LeftOut ? kLeftOut : "") + ("line " + std::to_string(Line.Line)) + ": " + why;
}

}  // namespace

std::vector<ListedRename> ReadListFile(const std::string& Name) {
  const bool standardInput = Name == "-";
  // Stays empty for "-", so it never takes ownership of standard input.
  Platform::FileDescriptor file;
  if (!standardInput) file = Platform::FileDescriptor(open(Name.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = standardInput ? STDIN_FILENO : file.Get();
  std::string text;
  if (fd < 0 || !Platform::ReadAll(fd, text)) {
    throw CommandLine::IoError(
        "cannot read the list " +
        (standardInput ? std::string("from standard input") : "\"" + Name + "\"") + ": " +
        Platform::SystemReason(errno));
  }
  return ReadRenameList(text);
}

Plan PlanFromList(const std::vector<ListedRename>& Renames, PlanOptions Options) {
  std::vector<std::string> paths;
  paths.reserve(Renames.size());
  for (const ListedRename& rename : Renames) paths.push_back(rename.OldPath);
  Options.RewriteEach = [&Renames](std::size_t Path, const std::string& /*OldName*/) {
    const ListedRename& line = Renames[Path];
    NameRewrite rewrite;
    rewrite.NewName = line.NewName;
    if (!line.Problem.empty()) {
      rewrite.Result = NameRewrite::Refused;
      rewrite.Reason = line.Problem;
    } else {
      rewrite.Result = NameRewrite::Renamed;  // the old name again is "same name"
    }
    return rewrite;
  };
  Plan plan = BuildPlan(std::move(paths), Rewriter(), Options);
  // Entries past the last line are companions and keep their reasons: with 3 lines and 5 entries,
  // only entries 0 to 2 are visited.
  for (std::size_t i = 0; i < Renames.size() && i < plan.Entries.size(); ++i) {
    TellLine(Renames[i], plan.Entries[i]);
  }
  return plan;
}

}  // namespace Rename
