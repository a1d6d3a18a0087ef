#pragma once

// The Names window's table: one row a name, over the outcomes of the list's evaluation
// (app/NamesWorker.h), and the filter on top of it.
//
// Find mode columns: the verdict (match / no match / failed: reason), the name, and one column for
// each of the find report's groups that the expression names. Replace mode columns: the old name,
// the new name, and the status (rename / unchanged / conflict: reason); for names that are files
// the status is the renamer's plan's own, once the plan has arrived.
//
// Outcomes arrive in chunks (ApplyChunk) as dataChanged over the chunk's rows. Until a row's new
// outcome arrives it keeps the one it had, so that typing does not make the table flicker. A new
// set of columns (another mode, other groups) empties the outcomes.
//
// Once names from a folder added with its subfolders are in the list, a last column, "Folder",
// shows each name's folder relative to the folder added (empty for that folder itself).

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tester/NameList.h"
#include "Tester/Presets.h"
#include "app/NamesWorker.h"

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

class TNamesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // A row's verdict, for the filter and the counts.
  enum class TRowVerdict { Pending, Match, NoMatch, Failed };
  enum class TRowStatus { None, Rename, Unchanged, Conflict };
  // Data roles beyond Qt's.
  enum Roles {
    // The byte spans of the name's matches (QList<QPoint>: start, end, from 0), Find mode.
    MatchSpansRole = Qt::UserRole + 1,
    // The replaced parts of the new name (QList<QPoint>: start, end, from 0, in characters of
    // the new name shown; empty parts left out), Replace mode.
    ReplacedSpansRole,
  };

  explicit TNamesModel(QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation,
                      int Role = Qt::DisplayRole) const override;

  // Appends names (one insertion, before the test rows). Their outcomes are pending until the
  // next evaluation.
  void AddNames(std::vector<TNameEntry> Entries);
  // The same for names made ready off the GUI thread: into an empty list, in a few moves.
  void AddNames(TNameBatch Batch);
  // The test rows of the current preset, after the names: each a pasted name (never a file)
  // marked as a test. Shown replaces the ones there were; Shown false (no preset) shows none and
  // leaves the tests out of the counts.
  void SetTests(std::vector<TNameEntry> Tests, bool Shown);
  // What each test row's check gave, in the order of the tests: an empty text for a pass, else
  // what was expected and what came.
  void SetTestResults(const std::vector<QString>& Failures);
  bool RowIsTest(std::size_t Row) const { return Row >= names_; }
  // The test's place among the preset's tests (Row must be a test row).
  std::size_t TestIndex(std::size_t Row) const { return Row - names_; }
  // Whether the test row was checked and failed.
  bool RowFailsTest(std::size_t Row) const;
  // The row's current result as a test of the preset (its name as the code page holds it, its
  // verdict, in Find mode the groups shown, in Replace mode the new name); empty while the row
  // has no outcome or its expression failed. Old is the test it replaces, whose other
  // expectations stay where this mode says nothing about them.
  std::optional<Presets::Test> RowAsTest(std::size_t Row, const Presets::Test* Old) const;
  void Clear();
  // Gives rows new paths (files renamed); their outcomes become pending.
  void Relocate(const std::vector<std::pair<std::size_t, std::string>>& NewPaths);

  // The columns for a mode and the groups that the expression names; true when they changed
  // (and every outcome was dropped).
  bool SetColumns(Tester::Mode Mode, std::vector<int> ReportRows);
  Tester::Mode Mode() const { return mode_; }
  // Whether the template came through the code page whole (Replace mode).
  void SetTemplateHeld(bool Held) { template_held_ = Held; }

  // The shared inputs of an evaluation of the whole list.
  std::shared_ptr<const std::vector<std::string>> AnsiNames() const { return ansi_; }
  std::shared_ptr<const std::vector<bool>> NamesHeld() const { return held_; }
  std::shared_ptr<const TNamePaths> Paths() const { return paths_; }

  void ApplyChunk(TNamesChunk&& Chunk);
  // Shows the plan's statuses; the model keeps the plan while it shows them.
  void ApplyPlan(std::shared_ptr<const TNamesPlan> Plan);

  TRowVerdict RowVerdict(std::size_t Row) const;
  TRowStatus RowStatus(std::size_t Row) const;
  QString RowStatusReason(std::size_t Row) const;
  bool RowIsFile(std::size_t Row) const { return paths_->IsFile(Row); }
  bool RowHeld(std::size_t Row) const { return (*held_)[Row]; }
  std::string RowPath(std::size_t Row) const { return paths_->Path(Row, *keys_); }
  // The column of the names: "Name" in Find mode, "Old name" in Replace mode.
  int NameColumn() const { return mode_ == Tester::Mode::Find ? 1 : 0; }
  // Whether row A's name comes before row B's in natural order; names equal in it go by their
  // bytes, then by their place in the list. Compares the names' keys, allocating nothing.
  bool NaturalLess(std::size_t A, std::size_t B) const { return keys_->Less(A, B); }
  // The names and their keys as they are now, for a thread that orders the rows.
  std::shared_ptr<const TNameKeys> NameKeys() const { return keys_; }
  // The "Folder" column, -1 while no name came from a folder added with its subfolders.
  int FolderColumn() const;
  // The row's folder relative to the folder added with its subfolders (empty otherwise).
  const std::string& RowFolder(std::size_t Row) const { return folders_[rows_[Row].Folder]; }
  // The name as shown: control characters as their visible pictures (a tab as U+2409).
  QString ShownName(std::size_t Row) const;
  QString ShownNewName(std::size_t Row) const;
  std::size_t FileCount() const;

  // The status line: "312 names: 297 match, 15 do not", and so on.
  QString Counts() const;

 private:
  static constexpr std::uint32_t None = TNameRow::None;
  using TRow = TNameRow;
  // A test row's check.
  struct TTestCheck {
    bool Checked = false;  // the check has come
    QString Failure;       // empty: the test passes
  };
  bool Evaluated(std::size_t Row) const { return rows_[Row].Block != None; }
  static constexpr std::uint32_t SlotMask = 0x3FFFFFFF;
  Tester::Verdict Result(std::size_t Row) const {
    return static_cast<Tester::Verdict>(rows_[Row].Slot >> 30);
  }
  TOutcomeBlock::TView View(std::size_t Row) const {
    return blocks_[rows_[Row].Block]->View(rows_[Row].Slot & SlotMask);
  }
  // Lets go of the row's outcome (the block goes with its last row).
  void Unlink(TRow& Row);
  void SetPlanEntries(std::size_t Count);
  QString TestText(std::size_t Row) const;
  QVariant FindData(std::size_t Index, int Column, int Role) const;
  QVariant ReplaceData(std::size_t Index, int Column, int Role) const;
  void DropOutcomes();
  // Announces new outcomes of rows First..Last: every column but the names', which did not
  // change, so that a view sorted by name is not sorted again for every chunk.
  void OutcomesChanged(std::size_t First, std::size_t Last);

  Tester::Mode mode_ = Tester::Mode::Find;
  std::vector<int> report_rows_;
  bool template_held_ = true;
  std::vector<TRow> rows_;
  std::vector<std::shared_ptr<const TOutcomeBlock>> blocks_;
  std::vector<std::size_t> block_rows_;  // how many rows each block still answers
  std::vector<std::uint32_t> free_blocks_;
  std::vector<TTestCheck> checks_;          // of the test rows, from names_ on
  std::shared_ptr<const TNamesPlan> plan_;  // the plan whose entries rows point to
  // Companion files that the plan renames with a video but that are not in the list: for the
  // video's row, how many follow it, and the plan entry of the first that is in conflict (which
  // makes the video's row a conflict, so that the refusal of Apply has a row to show it).
  struct TCompanions {
    std::size_t Follow = 0;
    std::optional<std::size_t> Conflict;
  };
  std::unordered_map<std::size_t, TCompanions> companions_;
  const TCompanions* CompanionsOf(std::size_t Row) const;  // null: none, or no plan for the row
  // Shared with the engine threads; replaced, never changed, once shared.
  std::shared_ptr<const std::vector<std::string>> ansi_;
  std::shared_ptr<const std::vector<bool>> held_;
  std::shared_ptr<const TNamePaths> paths_;
  // The rows' names and natural-order keys: no allocation a row. Changed in place while no
  // thread shares them, else copied first (KeysToChange).
  std::shared_ptr<TNameKeys> keys_;
  TNameKeys& KeysToChange();
  // The folders of rows relative to a folder added with its subfolders, each once; the first is
  // the empty one. Whether the "Folder" column is shown.
  std::vector<std::string> folders_{std::string()};
  bool tree_ = false;
  // Rows before names_ are names, the rest the preset's tests; tests_shown_ while a preset is on.
  std::size_t names_ = 0;
  bool tests_shown_ = false;
};

// Shows all rows, or only the matching, the not matching, the conflicting ones or the failing
// tests, sorted as the view asks. Sorting changes only what is shown: the model's rows, and with
// them the plan and the journal, keep the order in which the names were added.
//
// Names go in natural order (TNamesModel::NaturalLess); other columns by their texts in natural
// order, and rows with equal texts by name. A list of up to OrderAtOnce rows is ordered at once.
// A longer one is ordered on a thread of its own, so that the GUI thread is never held for long:
// the texts of another column are gathered in short slices between events, the sorting is done
// away from the GUI thread, and until the new order arrives the table shows the one it had (rows
// added meanwhile last). Outcomes that arrive change a long list's order once they stop coming
// for a moment (OrderDelay), not with every chunk.
class TNamesFilter : public QAbstractProxyModel {
  Q_OBJECT

 public:
  enum class TShow { All, Matching, NotMatching, Conflicts, FailingTests };
  explicit TNamesFilter(QObject* Parent = nullptr);
  ~TNamesFilter() override;
  // Source must be a TNamesModel.
  void setSourceModel(QAbstractItemModel* Source) override;
  void SetShow(TShow Show);
  TShow Show() const { return show_; }
  void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;
  int sortColumn() const { return column_; }
  Qt::SortOrder sortOrder() const { return order_; }
  // Whether a new order is being made for the table (a long list, ordered away from the GUI
  // thread).
  bool Ordering() const { return pending_ || expose_next_ < expose_end_; }

  // Lists of at most this many rows are ordered at once, on the GUI thread.
  static std::size_t OrderAtOnce;
  // How long a long list waits after the last outcome that came before it is ordered again.
  static int OrderDelay;

  QModelIndex mapToSource(const QModelIndex& ProxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& SourceIndex) const override;
  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation,
                      int Role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override;

  // Changes of more rows than this are told the view as a whole.
  static constexpr std::size_t ManyRows = 4096;

  struct TOrderState;  // shared with the ordering thread
  struct TGather;      // what one order is made of

 private:
  const TNamesModel& Model() const { return *static_cast<const TNamesModel*>(sourceModel()); }
  bool Accepts(std::size_t Row) const;
  // Makes the order again: at once for a short list, else gathered and sorted in the background.
  void Reorder();
  // Gathers what the order needs from the model, for a while; then hands it to a thread.
  void GatherSome();
  // Shows Order (source rows, in the order shown), keeping the view's current row and selection.
  // Place, when given, is where each source row is shown (-1: not shown), made with Order.
  void ShowOrder(std::vector<int> Order, std::vector<int> Place = {});
  void OrderArrived(std::uint64_t Generation, std::vector<int> Order, std::vector<int> Place);
  void SourceReset();
  void SourceRowsInserted(int First, int Last);
  void SourceRowsRemoved(int First, int Last);
  void SourceDataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight);
  // Shows the next slice of rows added (a view takes a million new rows in one go for a tenth
  // of a second); Rest: all that are left, at once.
  void ExposeSome(bool Rest = false);

  TShow show_ = TShow::All;
  int column_ = -1;
  Qt::SortOrder order_ = Qt::AscendingOrder;
  std::vector<int> shown_;  // the source row of each row shown
  std::vector<int> place_;  // the row shown of each source row; -1 where it is not shown
  bool pending_ = false;    // a new order is being made
  std::uint64_t generation_ = 0;
  int expose_next_ = 0, expose_end_ = 0;  // source rows added and not shown yet
  std::unique_ptr<TGather> gather_;       // what is being gathered for the next order
  QTimer* delay_ = nullptr;               // orders a long list again after outcomes have arrived
  std::shared_ptr<TOrderState> state_;
};

// Control characters of a name as their visible pictures: a tab as U+2409, a line feed as U+240A.
QString VisibleName(const QString& Name);
