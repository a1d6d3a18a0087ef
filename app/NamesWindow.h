#pragma once

// The Names window: what the tester's expression does to every name of a list.
//
// It follows the tester window's expression, template and mode live: each change evaluates the
// whole list again on engine threads (app/NamesWorker.h) with the shared evaluation, the newest
// input wins, and rows fill in chunk by chunk while a progress bar counts. Names come from
// folders (their entries, not recursive), from files, both also dropped onto either window, and
// from pasted text (one name a line; for testing only, never renamed). "Add folder with
// subfolders..." takes a whole tree: its files, each with its folder in a "Folder" column; only
// the last component of each path is rewritten, so each file stays in its folder and conflicts
// are those of its folder. Names that begin with a dot are left out of folders unless "Include
// hidden names" is checked.
//
// In Replace mode, names that are files can be renamed: the renamer's plan gives every conflict
// (the same code as kelmo-regex-rename), Apply is refused while any stands, asks once, and carries
// the plan out with a journal; Undo shows the runs that kelmo-regex-rename --history lists and
// takes the chosen one back from its journal, as --undo JOURNAL does.
//
// A run (Apply or Undo) is a thread that the window's rename runner owns. Closing the window or the
// tester window while it runs asks whether to wait for its end or to stop it after the file under
// way; a closing signal (StopRenaming) stops it there without asking. A stopped run's journal holds
// every rename taken, so Undo takes it back.
//
// "Preset:" picks one of the presets (Tester/Presets.h), of the library that the tester window's
// "Presets" menu reads too (app/PresetLibrary.h), and loads it into the tester; a preset chosen
// in the tester is chosen here too, "NAME, changed" once the tester's inputs differ from it.
// Its tests are shown as rows beside the
// names, marked as tests and checked through the presets' own check against the tester's inputs
// each time they change, on an engine thread, the newest inputs' check winning; like pasted names
// they are never files and never renamed. A row's context menu keeps its current result as its
// test's expectation ("Keep as test"), saved as the user's preset of that name.
//
// The window opens where it was left in an earlier session (its size and place are kept in the
// user's state folder), when a screen still shows that place; else beside the tester window,
// made smaller where the screen has no room for its full size (app/WindowPlacement.h).
// Its preset, "Companion files follow" and its dialogs' folder come back as well
// (app/NamesState.h).
//
// From the keyboard: Tab goes from the sources through the table to the options, then Apply and
// Undo; Ctrl+O, Ctrl+R and Ctrl+Z click "Add folder...", Apply and Undo (their tool tips say so);
// Shift+F10 or the Menu key opens the current row's menu.
//
// The window never reads or writes the tester's expression file, and knows the tester only by
// its inputs (app/TesterInputs.h): the bridge that opens it from the tester is app/NamesOpener.h.
//
// The window places its panels and holds the table, the status line and the evaluation feed:
// the sources of names (app/NamesSources.h), the preset panel (app/PresetPanel.h) and the rename
// runner (app/RenameRunner.h) each make their controls in it and tell it through signals what
// the list needs.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/NamesDialogs.h"
#include "app/NamesFilter.h"
#include "app/NamesModel.h"
// The bridge from the tester window (OpenNamesWindow and the like), for the window's callers.
#include "app/NamesOpener.h"
#include "app/NamesSources.h"
#include "app/NamesWorker.h"
#include "app/PlanExport.h"
#include "app/PresetLibrary.h"
#include "app/PresetPanel.h"
#include "app/RenameRunner.h"
#include "app/StoppedTips.h"
#include "app/TesterInputs.h"

class TNamesWindow : public QWidget {
 public:
  // Follows the tester's inputs as Inputs gives them (Follow is called when they change), and
  // offers the presets of Library; a preset chosen is loaded into the tester through Load.
  TNamesWindow(TTesterInputsSource Inputs, std::shared_ptr<TPresetLibrary> Library,
               TTesterInputsSink Load = {}, QWidget* Parent = nullptr);
  ~TNamesWindow() override;

  // The panels' controls, as the window shows them.
  QPushButton* AddFolderBtn = nullptr;  // "Add folder..."
  QPushButton* AddFilesBtn = nullptr;   // "Add files..."
  QPushButton* AddTreeBtn = nullptr;    // "Add folder with subfolders..."
  QCheckBox* HiddenBox = nullptr;       // "Include hidden names": entries that begin with a dot
  QPushButton* PasteBtn = nullptr;      // "Paste names"
  QPushButton* ClearBtn = nullptr;      // "Clear"
  QComboBox* FilterBox = nullptr;       // all / only matching / only not matching / conflicts
  QTableView* Table = nullptr;
  QLabel* StatusLbl = nullptr;  // the counts, or what is going on
  QProgressBar* Progress = nullptr;
  QPushButton* CancelBtn = nullptr;  // stops loading a folder
  QPushButton* ApplyBtn = nullptr;   // "Apply": renames the files (Replace mode)
  QPushButton* UndoBtn = nullptr;    // "Undo": takes a run back, the newest not undone first
  // "Companion files follow": a renamed video's subtitles, .nfo and posters get its new stem.
  QCheckBox* CompanionsCheck = nullptr;
  // "Preset:": the preset whose tests are shown as rows beside the names ("(none)" first).
  QComboBox* PresetBox = nullptr;
  // "Explain...": the tester's Explain window (OpenExplain), also Ctrl+E; no tab stop of its own.
  QPushButton* ExplainBtn = nullptr;
  // What "Explain..." does: set by the bridge that opens this window from the tester.
  std::function<void()> OpenExplain;

  TNamesModel& Model() { return *model_; }
  // The table's tool tips with where the expression stopped in a name.
  TStoppedTips& StoppedTips() { return *stopped_tips_; }
  TNamesFilter& Filter() { return *filter_; }

  // Reads the tester's expression, template, mode and preset and evaluates the list again;
  // "Preset:" chooses the tester's preset.
  void Follow();
  // Adds the names of paths (a folder's entries, or a file itself) in the background.
  void AddPaths(std::vector<std::string> Paths) { sources_->AddPaths(std::move(Paths)); }
  // Adds one name a line (testing only), in the background.
  void AddPastedText(const QString& Text) { sources_->AddPastedText(Text); }
  // Adds the names of folders with their subfolders, in the background.
  void AddFolderTrees(std::vector<std::string> Folders) {
    sources_->AddFolderTrees(std::move(Folders));
  }
  void ClearNames();
  // The context menu of the model's row Row: "Keep as test", then "Copy plan" and "Export
  // plan..." (app/PlanExport.h), which need the newest plan.
  QMenu* MakeRowMenu(std::size_t Row);
  // Keeps the row's current result as the expectation of its test in the current preset (a new
  // test when the preset has none of its name) and saves the preset as the user's.
  void KeepAsTest(std::size_t Row) { presets_->KeepAsTest(Row); }
  // Reads the presets again (done as the window opens, as the box's list opens, after "Keep as
  // test", and when a preset folder changes), off the GUI thread; "Preset:" follows when they are
  // read: the chosen one stays chosen, and is dropped when it is gone. A damaged preset is listed
  // greyed, its path, line and reason as its tool tip.
  void RefreshPresets() { presets_->Refresh(); }
  // The library that "Preset:" offers, shared with the tester window.
  TPresetLibrary& PresetLibrary() const { return presets_->Library(); }
  // The current preset; empty for "(none)".
  const std::optional<Presets::Preset>& CurrentPreset() const { return presets_->Current(); }
  // The context menu of "Preset:": "Load into the tester", "Put back the shipped preset".
  QMenu* MakePresetMenu() { return presets_->MakeBoxMenu(); }

  void AddFolderBtnClick() { sources_->AddFolderBtnClick(); }
  void AddFilesBtnClick() { sources_->AddFilesBtnClick(); }
  void AddTreeBtnClick() { sources_->AddTreeBtnClick(); }
  void PasteBtnClick() { sources_->PasteBtnClick(); }
  // Carries out the checked rows' renames (TNamesPlan::ForApply when rows are left out for a
  // conflict).
  void ApplyBtnClick();
  void UndoBtnClick() { runner_->Undo(Loading()); }

  // Whether the list's evaluation (and in Replace mode its plan) has not finished yet, or its
  // counts are not shown yet.
  bool Evaluating() const;
  bool Loading() const { return sources_->Loading(); }
  // Whether the preset's tests are being checked against the newest inputs.
  bool CheckingTests() const { return presets_->Checking(); }
  // Checks of the tests that have ended, stale ones included (TPresetChecker::ChecksEnded).
  std::uint64_t ChecksEnded() const { return presets_->ChecksEnded(); }
  // Whether the table's order (a sort, a filter) is still being made for what it shows.
  bool Sorting() const { return filter_->Ordering(); }
  // Whether a rename run or an undo is under way.
  bool Renaming() const { return runner_->Running(); }
  // Whether the run under way was asked to stop; may be asked on any thread.
  bool StopAsked() const { return runner_->StopAsked(); }
  // Stops the run under way after the file being renamed and waits for it, without asking or
  // telling anything (a closing signal): the journal holds every rename that was taken.
  void StopRenaming() { runner_->StopRenaming(); }
  // Whether Closing (this window or the tester window) may close now. While a run is under way
  // it asks (AskWhileRenaming): waiting or stopping closes Closing when the run has ended.
  bool MayClose(QWidget* Closing) { return runner_->MayClose(Closing); }
  // Whether the newest plan is here, has no conflict, and was not applied yet.
  bool CanApply() const;
  // Names whose search has started so far (TNamesWorker::NamesSearched).
  std::uint64_t NamesSearched() const { return worker_->NamesSearched(); }
  // The journal of the last run (empty before any).
  const std::string& LastJournal() const { return runner_->LastJournal(); }

  // The file in the user's state folder that keeps the window's size and place between
  // sessions (app/WindowPlacement.h); written when the window is hidden or, still shown, ends.
  static constexpr char PlaceFile[] = "names-window.txt";
  // The smallest size the window is given to open beside the tester rather than over it.
  static constexpr QSize LeastSize{480, 300};
  void SavePlace() const;
  // Keeps the preset, "Companion files follow" and the dialogs' folder in the state file beside
  // the place file (app/NamesState.h); written when the place is, read as the window opens.
  void SaveState() const;

  // --- Replaceable for tests ----------------------------------------------------------------
  // The panels' seams, by the names the window has always given them.
  static inline auto& Confirm = TNamesDialogs::Confirm;
  static inline auto& Notify = TNamesDialogs::Notify;
  static inline auto& ChooseFolder = TNamesSources::ChooseFolder;
  static inline auto& ChooseFiles = TNamesSources::ChooseFiles;
  static inline auto& ChooseFolderTree = TNamesSources::ChooseFolderTree;
  static inline auto& NewJournalPath = TRenameRunner::NewJournalPath;
  using TWhileRenaming = TRenameRunner::TWhileRenaming;
  static inline auto& AskWhileRenaming = TRenameRunner::AskWhileRenaming;
  static inline auto& RenameCall = TRenameRunner::RenameCall;
  static inline auto& RunHistory = TRenameRunner::RunHistory;
  static inline auto& ChooseRun = TRenameRunner::ChooseRun;
  static inline auto& ChooseExportFile = PlanExport::ChooseExportFile;
  // How long the GUI thread takes arrived outcomes before it lets other events in.
  static std::chrono::microseconds TakeBudget;
  // How long the GUI thread waits after a take before it takes newly arrived outcomes.
  static std::chrono::milliseconds TakeInterval;

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  void PlacePanels();
  void SetupKeys();
  void WirePanels();
  void RestoreState();
  // The row menu of the table's row at Index, popped up at At (global).
  void ShowRowMenu(const QModelIndex& Index, const QPoint& At);
  void SetupFilter(QHBoxLayout* Row);
  void SetupTable();
  void SetupStatus();
  void SetupFeed();
  void FitColumns();
  // Reads the tester's inputs and evaluates the list again.
  void Submit();
  // The first part of Submit: the columns of Mode and the find report's rows.
  void SetColumns(Tester::Mode Mode, std::vector<int> ReportRows);
  bool NameColumn(int Column) const;
  void FitSideColumns();
  void TakeWork();
  void UpdateStatus();
  void UpdateButtons();
  // The plan that Apply carries out (null before the plan).
  std::shared_ptr<const TNamesPlan> ToApply() const;

  TTesterInputsSource inputs_;
  TNamesModel* model_ = nullptr;
  TNamesFilter* filter_ = nullptr;
  TNamesSources* sources_ = nullptr;
  TPresetPanel* presets_ = nullptr;
  TRenameRunner* runner_ = nullptr;
  TStoppedTips* stopped_tips_ = nullptr;
  std::unique_ptr<TNamesWorker> worker_;

  std::uint64_t generation_ = 0;   // the newest evaluation asked for
  std::size_t run_total_ = 0;      // names in it
  std::size_t run_evaluated_ = 0;  // of those, the ones whose outcome is shown
  bool fitted_ = false;            // the columns beside the names fitted to its outcomes
  bool plan_expected_ = false;     // Replace mode with files: a plan will follow the outcomes
  bool status_due_ = false;        // the counts of a finished run wait for an event of their own
  std::shared_ptr<const TNamesPlan> plan_;  // the newest run's plan
  QTimer take_timer_;                       // the next take, a frame after the last one
  std::chrono::steady_clock::time_point last_take_;
};
