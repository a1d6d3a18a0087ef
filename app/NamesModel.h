#pragma once

// The Names window's table: one row a name, over the outcomes of the list's evaluation
// (app/NamesWorker.h). The filter on top of it is in app/NamesFilter.h.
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

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tester/Presets.h"
#include "app/NameListTypes.h"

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
  // The old name of a file's row in Replace mode has a check box (Qt::CheckStateRole): checked,
  // the file is renamed by Apply; cleared, it keeps its name.
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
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
  // How many rows are names: the test rows come after them.
  std::size_t NameRows() const { return names_; }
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
  // Whether the row has a check box: a file's row (not a test's) in Replace mode.
  bool RowCheckable(std::size_t Row) const;
  // Whether the row's box is checked: as the plan that Apply carries out has it once the plan is
  // here (a row left out for a conflict is cleared), before that as the user left it.
  bool RowChecked(std::size_t Row) const;
  // Checks or clears the row's box (CheckToggled follows). Checking a row that was left out for
  // its conflict keeps it in the run; clearing a row leaves it out until it is checked again.
  void SetRowChecked(std::size_t Row, bool Checked);
  // The rows whose box the user cleared, and those the user checked after a conflict cleared
  // them (TNamesInput::LeftOut, KeptIn): a bit a row, kept while the list keeps its names.
  std::shared_ptr<const std::vector<bool>> LeftOutRows() const {
    return std::make_shared<const std::vector<bool>>(left_out_);
  }
  std::shared_ptr<const std::vector<bool>> KeptInRows() const {
    return std::make_shared<const std::vector<bool>>(kept_in_);
  }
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

 signals:
  // A row's check box was checked or cleared: the plan is made again.
  void CheckToggled();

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
  std::string_view Source(std::size_t Row) const {  // TOutcomeBlock::Source
    return blocks_[rows_[Row].Block]->Source(rows_[Row].Slot & SlotMask);
  }
  // Lets go of the row's outcome (the block goes with its last row).
  void Unlink(TRow& Row);
  void SetPlanEntries(std::size_t Count);
  QString TestText(std::size_t Row) const;
  QVariant FindData(std::size_t Index, int Column, int Role) const;
  QVariant ReplaceData(std::size_t Index, int Column, int Role) const;
  // The parts of row Index's new name that the template wrote, as characters of the name shown.
  QList<QPoint> ReplacedSpans(std::size_t Index) const;
  // The status column's text of a row of names in Replace mode.
  QString StatusText(std::size_t Index, TRowStatus Status) const;
  void DropOutcomes();
  // Announces new outcomes of rows First..Last: every column but the names', which did not
  // change, so that a view sorted by name is not sorted again for every chunk.
  void OutcomesChanged(std::size_t First, std::size_t Last);

  Tester::Mode mode_ = Tester::Mode::Find;
  std::vector<int> report_rows_;
  bool template_held_ = true;
  std::vector<TRow> rows_;
  std::vector<bool> left_out_, kept_in_;  // by row: the user's check boxes (LeftOutRows)
  // The plan's entry of a row, null before the plan.
  const Rename::PlanEntry* PlanEntryOf(std::size_t Row) const;
  std::vector<std::shared_ptr<const TOutcomeBlock>> blocks_;
  std::vector<std::size_t> block_rows_;  // how many rows each block still answers
  std::vector<std::uint32_t> free_blocks_;
  std::vector<TTestCheck> checks_;          // of the test rows, from names_ on
  std::shared_ptr<const TNamesPlan> plan_;  // the plan whose entries rows point to
  // Companion files that the plan renames with a video: for the video's row, the plan entries of
  // those that follow it (in the list or not), and the entry of the first that is not in the
  // list and is in conflict (which makes the video's row a conflict, so that the refusal of Apply
  // has a row to show it).
  struct TCompanions {
    std::vector<std::size_t> Follow;
    std::optional<std::size_t> Conflict;
  };
  std::unordered_map<std::size_t, TCompanions> companions_;
  const TCompanions* CompanionsOf(std::size_t Row) const;  // null: none, or no plan for the row
  // The plan's entries of companions to the videos they follow.
  void FindCompanions(const TNamesPlan& Plan, std::size_t& First, std::size_t& Last);
  // The status of a video row that companions follow: "rename; 2 companion files follow: ...".
  QString FollowText(const TCompanions& Companions) const;
  // The plan's entry of a companion row that follows its video and is renamed; null otherwise.
  const Rename::PlanEntry* FollowingEntry(std::size_t Row) const;
  // The name column of a test row: its font, tool tip and icon, that mark it as a test.
  QVariant TestNameData(std::size_t Row, int Role) const;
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
  bool adding_tests_ = false;  // the rows AddNames adds are the tests (SetTests)
};

// Control characters of a name as their visible pictures: a tab as U+2409, a line feed as U+240A.
QString VisibleName(const QString& Name);
