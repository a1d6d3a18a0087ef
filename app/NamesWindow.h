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
// A run (Apply or Undo) is a thread that the window owns. Closing the window or the tester window
// while it runs asks whether to wait for its end or to stop it after the file under way; a
// closing signal (StopRenaming) stops it there without asking. A stopped run's journal holds
// every rename taken, so Undo takes it back.
//
// "Preset:" picks one of the presets (Tester/Presets.h): its tests are shown as rows beside the
// names, marked as tests and checked through the presets' own check against the tester's inputs
// each time they change, on an engine thread, the newest inputs' check winning; like pasted names
// they are never files and never renamed. A row's context menu keeps its current result as its
// test's expectation ("Keep as test"), saved as the user's preset of that name.
//
// The window opens where it was left in an earlier session (its size and place are kept in the
// user's state folder), when a screen still shows that place; else beside the tester window.
//
// The window never reads or writes the tester's expression file.

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Renamer/RenameApply.h"
#include "app/NamesLoader.h"
#include "app/NamesModel.h"
#include "app/NamesWorker.h"
#include "app/PresetChecker.h"

class TForm1;

class TNamesWindow : public QWidget {
 public:
  // Follows Tester's inputs; Tester must outlive the window.
  explicit TNamesWindow(TForm1& Tester, QWidget* Parent = nullptr);
  ~TNamesWindow() override;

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

  TNamesModel& Model() { return *model_; }
  TNamesFilter& Filter() { return *filter_; }

  // Reads the tester's expression, template and mode and evaluates the list again.
  void Follow();
  // Adds the names of paths (a folder's entries, or a file itself) in the background.
  void AddPaths(std::vector<std::string> Paths);
  // Adds one name a line (testing only), in the background.
  void AddPastedText(const QString& Text);
  // Adds the names of folders with their subfolders, in the background.
  void AddFolderTrees(std::vector<std::string> Folders);
  void ClearNames();
  // The context menu of the model's row Row: "Keep as test".
  QMenu* MakeRowMenu(std::size_t Row);
  // Keeps the row's current result as the expectation of its test in the current preset (a new
  // test when the preset has none of its name) and saves the preset as the user's.
  void KeepAsTest(std::size_t Row);
  // Reads the presets again into "Preset:" (done as the window opens, as the box's list opens,
  // and after "Keep as test"): the chosen one stays chosen, and is dropped when it is gone. A
  // damaged preset is listed greyed, its path, line and reason as its tool tip.
  void RefreshPresets();
  // The current preset; empty for "(none)".
  const std::optional<Presets::Preset>& CurrentPreset() const { return preset_; }

  void AddFolderBtnClick();
  void AddFilesBtnClick();
  void AddTreeBtnClick();
  void PasteBtnClick();
  void ApplyBtnClick();
  void UndoBtnClick();

  // Whether the list's evaluation (and in Replace mode its plan) has not finished yet, or its
  // counts are not shown yet.
  bool Evaluating() const;
  bool Loading() const { return loader_ != nullptr; }
  // Whether the preset's tests are being checked against the newest inputs.
  bool CheckingTests() const { return checking_; }
  // Checks of the tests that have ended, stale ones included (TPresetChecker::ChecksEnded).
  std::uint64_t ChecksEnded() const { return checker_->ChecksEnded(); }
  // Whether the table's order (a sort, a filter) is still being made for what it shows.
  bool Sorting() const { return filter_->Ordering(); }
  // Whether a rename run or an undo is under way.
  bool Renaming() const { return renaming_; }
  // Whether the run under way was asked to stop; may be asked on any thread.
  bool StopAsked() const { return stop_asked_; }
  // Stops the run under way after the file being renamed and waits for it, without asking or
  // telling anything (a closing signal): the journal holds every rename that was taken.
  void StopRenaming();
  // Whether Closing (this window or the tester window) may close now. While a run is under way
  // it asks (AskWhileRenaming): waiting or stopping closes Closing when the run has ended.
  bool MayClose(QWidget* Closing);
  // Whether the newest plan is here, has no conflict, and was not applied yet.
  bool CanApply() const;
  // Names whose search has started so far (TNamesWorker::NamesSearched).
  std::uint64_t NamesSearched() const { return worker_->NamesSearched(); }
  // The journal of the last run (empty before any).
  const std::string& LastJournal() const { return last_journal_; }

  // The file in the user's state folder that keeps the window's size and place between
  // sessions (app/WindowPlacement.h); written when the window is hidden or, still shown, ends.
  static constexpr char PlaceFile[] = "names-window.txt";
  void SavePlace() const;

  // --- Replaceable for tests ----------------------------------------------------------------
  // Asks to go ahead (Yes/No); true for yes.
  static std::function<bool(QWidget* Parent, const QString& Text)> Confirm;
  // Tells the user something that went wrong or what a run did (one OK button).
  static std::function<void(QWidget* Parent, const QString& Text)> Notify;
  // Asks for a folder or files; empty when cancelled.
  static std::function<QString(QWidget* Parent)> ChooseFolder;
  static std::function<QStringList(QWidget* Parent)> ChooseFiles;
  static std::function<QString(QWidget* Parent)> ChooseFolderTree;
  // The journal for a new run (Rename::NewJournalPath).
  static std::function<std::string()> NewJournalPath;
  // What to do when a window is closed while a run is under way.
  enum class TWhileRenaming { Wait, Stop, KeepOpen };
  static std::function<TWhileRenaming(QWidget* Parent, const QString& Text)> AskWhileRenaming;
  // The rename system call of Apply and Undo (empty: Rename::SystemRenameNoReplace).
  static Rename::RenameCall RenameCall;
  // The runs that Undo offers, newest first (Rename::History of the journal folder).
  static std::function<std::vector<Rename::HistoryEntry>()> RunHistory;
  // Asks which run to undo: the index into Runs, or -1 when cancelled. Default is the run
  // offered first (NewestNotUndone).
  static std::function<int(QWidget* Parent, const std::vector<Rename::HistoryEntry>& Runs,
                           int Default)>
      ChooseRun;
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
  struct TRenameRun;  // one Apply or Undo on the window's rename thread
  void SetupSources();
  void SetupTable();
  void SetupStatus();
  void SetupRename();
  void FitColumns();
  void Submit();
  void StartLoading(std::vector<std::string> Paths, std::string Pasted,
                    TNamesLoader::TOptions Options = {});
  void SetupTreeSources();
  // How folders are read: with or without their hidden entries.
  TNamesLoader::TOptions LoadOptions(bool Subfolders) const;
  void TakeWork();
  void LoaderFinished();
  void RenameFinished();
  // Starts Work (Apply or Undo) on the window's rename thread.
  void StartRun(bool Undoing, std::function<void(TRenameRun& Run)> Work);
  void UndoJournal(const std::string& Journal);
  void UpdateStatus();
  void UpdateButtons();
  void SetupPresets(QHBoxLayout* Row);
  void ChoosePreset(int Index);
  // Shows the current preset's tests as rows (none without a preset).
  void ShowTestRows();
  // Checks the preset's tests against the tester's expression, template and mode, on an engine
  // thread (TPresetChecker); TakeCheck shows the newest check's result when it arrives.
  void CheckTests();
  void TakeCheck();
  // Gives the rows of the last run's files the names they have now.
  void RelocateLastRun();
  // Gives the rows of files that an undo gave their old names back those names. Moves holds,
  // for each (real folder, name the run gave), the old name.
  void RelocateUndone(const std::map<std::pair<std::string, std::string>, std::string>& Moves);

  TForm1& tester_;
  TNamesModel* model_ = nullptr;
  TNamesFilter* filter_ = nullptr;
  std::unique_ptr<TNamesWorker> worker_;
  std::unique_ptr<TNamesLoader> loader_;
  QTimer progress_timer_;  // shows how far a load has got

  std::uint64_t generation_ = 0;   // the newest evaluation asked for
  std::size_t run_total_ = 0;      // names in it
  std::size_t run_evaluated_ = 0;  // of those, the ones whose outcome is shown
  bool plan_expected_ = false;     // Replace mode with files: a plan will follow the outcomes
  bool status_due_ = false;        // the counts of a finished run wait for an event of their own
  std::shared_ptr<const TNamesPlan> plan_;  // the newest run's plan
  bool take_posted_ = false;
  QTimer take_timer_;  // the next take, a frame after the last one
  std::chrono::steady_clock::time_point last_take_;

  // Renaming runs on a thread of its own; its outcome comes back here.
  std::shared_ptr<TRenameRun> rename_run_;
  std::thread rename_thread_;
  bool renaming_ = false;
  std::atomic<bool> stop_asked_{false};
  bool quiet_finish_ = false;                   // the run's end is told nobody (a closing signal)
  QPointer<QWidget> close_after_run_;           // closed when the run has ended
  std::shared_ptr<const TNamesPlan> last_run_;  // the plan of the last run, applied
  std::string last_journal_;

  std::unique_ptr<TPresetChecker> checker_;
  std::uint64_t check_generation_ = 0;  // the newest check asked for
  bool checking_ = false;               // its result has not arrived yet

  Presets::Library library_;               // the presets that PresetBox offers
  std::optional<Presets::Preset> preset_;  // the one chosen
};

// Gives the tester window its ways into the Names window: a small "Names..." button left of the
// mode button that takes no tab stop, the shortcut Ctrl+N, and files or folders dropped onto it.
void AttachNamesWindow(TForm1& Form);

// The Names window of Form, opened (created when it does not exist yet) and shown.
TNamesWindow* OpenNamesWindow(TForm1& Form);

// The run that Undo offers first: the newest that is not undone and whose journal can be read;
// Runs.size() when there is none.
std::size_t NewestNotUndone(const std::vector<Rename::HistoryEntry>& Runs);

// Stops a rename run of Form's Names window after the file under way (StopRenaming), when there
// is one: a log-out does this before the windows are closed.
void StopRenamingOf(TForm1& Form);

// What a closing signal does: stops a rename run of Form's Names window after the file under way,
// closes Form without asking, and ends the application's event loop.
void CloseForSignal(TForm1& Form);
