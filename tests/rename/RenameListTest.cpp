// The plan as a list (Renamer/PlanList.h): the exported plan's writer, and the reader of both the
// exported plan and a list of renames written by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Renamer/PlanList.h"
#include "Renamer/RenamePlan.h"

namespace {

using Rename::ListedRename;
using Rename::PlanEntry;

// Each rename as "LINE|OLD PATH|NEW NAME|PROBLEM".
std::vector<std::string> Lines(const std::vector<ListedRename>& Renames) {
  std::vector<std::string> lines;
  for (const ListedRename& rename : Renames) {
    // A line that the reader accepts has an empty problem, so its string ends in a bar: "1|a|b|".
    // Text after the last bar means that the line was refused.
    lines.push_back(std::to_string(rename.Line) + "|" + rename.OldPath + "|" + rename.NewName +
                    "|" + rename.Problem);
  }
  return lines;
}

TEST(RenameList, ReadsListsAsASpreadsheetWritesThem) {
  const struct {
    const char* Name;
    std::string Text;
    std::vector<std::string> Renames;
  } rows[] = {
      {"commas, CR LF and an empty line", "a,b\r\n\r\nc,d", {"1|a|b|", "3|c|d|"}},
      {"tabs when the first line holds one", "a,1\tb,2\n", {"1|a,1|b,2|"}},
      {"quotes, a doubled quote and a line break inside",
       "\"a,\"\"1\"\"\",\"b\nc\"\nd,e\n",
       {"1|a,\"1\"|b\nc|", "3|d|e|"}},
      {"a header written by hand", "Old Path,New Name\na,b\n", {"2|a|b|"}},
      {"a byte order mark before the header", "\xEF\xBB\xBFold,new\na,b\n", {"2|a|b|"}},
      {"empty fields after the two are left alone", "a,b,,\n", {"1|a|b|"}},
      {"a third field",
       "a,b,c\n",
       {"1|a||the line has more than two fields: the old path and the new name"}},
      {"no new name",
       "a\n",
       {"1|a||the line gives no new name: a line gives the old path, then the new name"}},
      {"no old path", ",b\n", {"1||b|the line names no file"}},
      {"a quote never closed",
       "a,\"b\nc,d\n",
       {"1|a|b\nc,d\n|a quote that is not closed takes the rest of the list"}},
      {"not UTF-8",
       "a,caf\xe9\n",
       {"1|a|caf\xe9|the line is not UTF-8 text (a list is read as UTF-8)"}},
      {"the exported plan",
       "folder\told name\tnew name\tstatus\treason\n/v\ta\tb\trename\t\n/v\tc\tc\tunchanged\tno "
       "match\n/v\td\te\tconflict\tthe new name exists "
       "already\n/\tf\tg\trename\t\n.\th\ti\trename\t\n",
       {"2|/v/a|b|", "3|/v/c|c|", "4|/v/d|d|", "5|/f|g|", "6|h|i|"}},
      {"the exported plan without a status",
       "folder,old name,new name,status\n/v,a\n",
       {"2|/v/a||the exported plan has folder, old name, new name and status on every line"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // The whole vectors are compared, so a record too many fails the row as surely as a wrong
    // field.
    EXPECT_EQ(Lines(Rename::ReadRenameList(row.Text)), row.Renames);
  }
}

// What the writer writes, the reader reads back: the old path and the new name of each rename,
// whatever the names hold, separated by commas or by tabs.
TEST(RenameList, ExportedPlanReadsBackAsItsRenames) {
  // The folder read back is Folder, not the one in Path: "/videos" comes out and "x" does not.
  PlanEntry renamed;
  renamed.Path = "x/a, \"quoted\"\tname.avi";
  renamed.Folder = "/videos";
  renamed.NewName = "two\nlines.avi";
  renamed.State = PlanEntry::Rename;
  PlanEntry unchanged;
  unchanged.Path = "notes.txt";
  unchanged.NewName = "notes.txt";
  unchanged.Reason = "no match";
  // The renamed entry's old name holds both a comma and a tab, so it needs quoting under either
  // separator.
  for (const char separator : {',', '\t'}) {
    SCOPED_TRACE(std::string(1, separator));
    std::string text = Rename::PlanListHeader(separator);
    Rename::AppendPlanListLine(renamed, separator, text);
    Rename::AppendPlanListLine(unchanged, separator, text);
    EXPECT_EQ(Lines(Rename::ReadRenameList(text)),
              (std::vector<std::string>{"2|/videos/a, \"quoted\"\tname.avi|two\nlines.avi|",
                                        "4|notes.txt|notes.txt|"}));
  }
  std::string csv;
  Rename::AppendPlanListLine(unchanged, ',', csv);
  // Without Folder and State set, an entry is written with "." as its folder and "unchanged" as
  // its status.
  EXPECT_EQ(csv, ".,notes.txt,notes.txt,unchanged,no match\n");
}

}  // namespace
