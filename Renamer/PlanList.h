#pragma once

// The plan as a list, as a person keeps it in a spreadsheet: one writer and one reader of the
// exported plan, and the reader of a list of renames written by hand.
//
// The exported plan is text in UTF-8 (names as the file system holds them), a header line and
// one line a plan entry, with the fields separated by a tab (TSV) or a comma (CSV):
//
//   folder,old name,new name,status,reason
//   /home/you/Videos,Alien (1979).avi,1979 - Alien.avi,rename,
//   /home/you/Videos,notes.txt,notes.txt,unchanged,no match
//
// The folder is the entry's real folder (the folder of the path as given when it is not known),
// the status "rename", "unchanged" or "conflict", the reason empty for a rename. A field that
// holds the separator, a quote, CR or LF is put in quotes, with each quote inside doubled, as a
// spreadsheet writes it.
//
// A list of renames is what a person writes: two columns, the old path and the new name,
// separated by a tab or a comma, in the same quoting. ReadRenameList takes both.

#include <cstddef>
#include <string>
#include <vector>

#include "Renamer/RenamePlan.h"

namespace Rename {

// An entry's status as the plan's lists and records name it: "rename", "unchanged" or
// "conflict".
const char* StatusWord(PlanEntry::Status State);

// The header line of the exported plan, ended by LF.
std::string PlanListHeader(char Separator);

// One entry's line of the exported plan, ended by LF, appended to Out.
void AppendPlanListLine(const PlanEntry& Entry, char Separator, std::string& Out);

// One rename that a list asks for.
struct ListedRename {
  std::size_t Line = 0;  // where its line begins, from 1
  std::string OldPath;   // the old path (the exported plan's folder and old name, joined)
  std::string NewName;   // the new name; the old name where the exported plan does not rename
  // Why the line cannot be taken ("line 3 is not UTF-8 text ..."), without its line number;
  // empty when it can. A line with a problem is a conflict of the plan.
  std::string Problem;
};

// The renames that a list asks for, one a line, in their order. The fields are separated by
// tabs when the first line holds a tab, by commas otherwise; a UTF-8 byte order mark, empty
// lines and a header line are skipped. A first line with the exported plan's column names makes
// the list an exported plan: its lines whose status is not "rename" keep their names. Otherwise
// each line gives the old path and the new name (more fields, when empty, are left alone).
std::vector<ListedRename> ReadRenameList(const std::string& Text);

}  // namespace Rename
