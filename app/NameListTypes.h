#pragma once

// The data of the Names window's list, shared by its table (app/NamesModel.h), the threads that
// evaluate it (app/NamesWorker.h) and the one that loads names (app/NamesLoader.h): the names and
// their natural-order keys, where their files are, the entries and batches of names to add, and
// the outcomes and the plan that an evaluation of the list gives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Renamer/RenamePlan.h"
#include "Tester/Evaluation.h"

// The rows' names with their natural-order keys, one after another in one string: each row's
// key, then its name. Shared with the threads that order the table; never changed while shared.
struct TNameKeys {
  struct TSpan {
    std::size_t Start;
    std::uint32_t KeyLength;
    std::uint32_t NameLength;
  };
  std::string Bytes;
  std::vector<TSpan> Spans;

  std::size_t Size() const { return Spans.size(); }
  std::string_view Key(std::size_t Row) const {
    return std::string_view(Bytes).substr(Spans[Row].Start, Spans[Row].KeyLength);
  }
  std::string_view Name(std::size_t Row) const {
    return std::string_view(Bytes).substr(Spans[Row].Start + Spans[Row].KeyLength,
                                          Spans[Row].NameLength);
  }
  // Appends a row: Key empty makes the key of Name here.
  void Append(std::string_view Name, std::string_view Key);
  // Keeps rows [0, Rows) alone. A renamed row's key lies after the rows that came before its
  // rename: where one of the rows kept lies after a row dropped, the rows kept are laid out again.
  void KeepFirst(std::size_t Rows);
  // Whether row A's name comes before row B's in natural order; names equal in it go by their
  // bytes, then by their place in the list.
  bool Less(std::size_t A, std::size_t B) const;
};

// Where the rows' files are: each row's folder as its path gave it (up to the name, its '/'
// included), each folder once. A row's path is its folder's, then its name; a pasted name has
// none. Shared with the engine threads; never changed while shared.
struct TNamePaths {
  static constexpr std::uint32_t NoFolder = 0xFFFFFFFF;
  std::vector<std::string> Folders;
  std::vector<std::uint32_t> FolderOf;  // of each row; NoFolder for a pasted name
  // Paths that do not end with their row's name, whole.
  std::unordered_map<std::size_t, std::string> Odd;
  std::size_t Files = 0;

  bool IsFile(std::size_t Row) const { return FolderOf[Row] != NoFolder; }
  std::string Path(std::size_t Row, const TNameKeys& Keys) const;
  // Appends a row: a file at Path named Name, or a pasted name (Path empty). Index, when given,
  // finds folders already there.
  void Append(const std::string& Path, std::string_view Name,
              std::unordered_map<std::string, std::uint32_t>* Index = nullptr);
  // A copy holding rows [0, First), then those of Added, then rows [First, End).
  TNamePaths Joined(std::size_t First, const TNamePaths& Added, std::size_t End) const;
};

// A name to add to the list.
struct TNameEntry {
  std::string Name;  // UTF-8 bytes: a file's last path component, or a pasted line
  std::string Path;  // the file's path as the file system holds it; empty for a pasted name
  std::string Ansi;  // Name as the code page holds it (Tester::NameToAnsi)
  bool Held = true;  // the code page holds every character of Name

  // Name's natural-order key (AppendNaturalKey), made where the entry is made: off the GUI thread.
  std::string SortKey;
  // Found in a folder added with its subfolders: the folder relative to the one added (empty
  // for the folder itself), shown in the "Folder" column.
  bool InTree = false;
  std::string Folder;
};

// Makes the entry of a file (Path) or of a pasted name (Name, empty Path).
TNameEntry MakeNameEntry(std::string Name, std::string Path);

// A row of the Names window's table as the model keeps it, 16 bytes: its outcome is in a block of
// outcomes, its status in the plan.
struct TNameRow {
  static constexpr std::uint32_t None = 0xFFFFFFFF;
  std::uint32_t Block = None;  // the block of its outcome; None while none has arrived
  // Its place in the block, and in the top two bits its verdict (Tester::Verdict): the table's
  // counts and filters read the rows alone.
  std::uint32_t Slot = 0;
  // The row's status in the plan (TNamesModel::TRowStatus) in the top two bits, its entry in the
  // plan's entries in the others; None without.
  std::uint32_t PlanEntry = None;
  std::uint32_t Folder = 0;  // its folder relative to the folder added with its subfolders
};

// Names ready to be added at once, as the model keeps them: made where the names were gathered,
// off the GUI thread, so that adding a million names costs the GUI thread a few moves.
struct TNameBatch {
  std::shared_ptr<TNameKeys> Keys = std::make_shared<TNameKeys>();
  std::vector<std::string> Ansi;
  std::vector<bool> Held;
  TNamePaths Paths;
  // The rows, each with its folder relative to the folder added (in FolderNames).
  std::vector<TNameRow> Rows;
  std::vector<std::string> FolderNames{std::string()};
  bool Tree = false;  // some names came from a folder added with its subfolders

  std::size_t Size() const { return Ansi.size(); }
  void Add(TNameEntry&& Entry);

 private:
  std::unordered_map<std::string, std::uint32_t> prefix_index_, folder_index_;
};

// The batch of Entries.
TNameBatch MakeNameBatch(std::vector<TNameEntry> Entries);

// The outcomes of a chunk of names as the Names window keeps them: of each only what the table
// shows (the verdict, the reason of a failure, the new name, the values of the report's groups,
// the spans of the matches and of their replacements), packed into one string on the engine
// thread. A Tester::Outcome holds several vectors and strings a name; this holds a few bytes.
class TOutcomeBlock {
 public:
  // One outcome, unpacked.
  struct TView {
    Tester::Verdict Result = Tester::Verdict::NoMatch;
    std::string_view Reason;     // Failed: why
    std::string_view Rewritten;  // Replace mode: the new name
    // Find mode, Matched: the value of each line of the report (ReportRows[i]'s line).
    std::vector<std::string_view> Values;
    std::vector<Tester::Span> Matches;
    std::vector<Tester::Span> Replacements;
  };

  // Appends Outcome; ReportRows are the report's rows of its lines (Tester::ReportRowsOf).
  // Source tells which rule of a preset gave the new name ("rule 2 (film), then dots-to-spaces");
  // a block keeps each of its few sources once, their place in the byte of the verdict.
  void Add(const Tester::Outcome& Outcome, const std::vector<int>& ReportRows,
           std::string_view Source = {});
  std::size_t Size() const { return results_.size(); }
  Tester::Verdict Result(std::size_t Index) const {
    return static_cast<Tester::Verdict>(results_[Index] & VerdictMask);
  }
  std::string_view Rewritten(std::size_t Index) const;
  // The Source given with the outcome; empty when none was.
  std::string_view Source(std::size_t Index) const;
  TView View(std::size_t Index) const;

 private:
  std::string bytes_;
  std::vector<std::uint32_t> starts_;  // where each outcome begins in bytes_
  std::vector<std::uint8_t> results_;
  std::vector<std::string> reasons_;              // each failure's reason once
  std::vector<std::string> sources_;              // each source once, at most MaxSources
  static constexpr std::uint8_t VerdictMask = 3;  // the verdict's bits; the source's above them
  static constexpr std::size_t MaxSources = 63;
};

// Outcomes of the names First, First + 1, ... of one run.
struct TNamesChunk {
  std::uint64_t Generation = 0;
  std::size_t First = 0;
  std::shared_ptr<const TOutcomeBlock> Outcomes;
};

// The renamer's plan for the names that are files; Rows[i] is the list index of Plan.Entries[i].
struct TNamesPlan {
  std::uint64_t Generation = 0;
  Rename::Plan Plan;
  std::vector<std::size_t> Rows;
  // Plan.Entries[i].State for each of Rows, made on the engine thread: the GUI thread reads these
  // bytes in a row rather than a million entries.
  std::vector<std::uint8_t> States;
  // When files in conflict are left out (their boxes start cleared): the plan made again
  // without them, the one that Apply carries out. Null when Plan is that one.
  std::shared_ptr<const TNamesPlan> ForApply;
};
