#pragma once

// The Names window: what the tester's expression does to every name of a list.
//
// It follows the tester window's expression, template and mode live: each change evaluates the
// whole list again on engine threads (app/NamesWorker.h) with the shared evaluation, the newest
// input wins, and rows fill in chunk by chunk while a progress bar counts. Names come from
// folders (their entries, not recursive), from files, both also dropped onto either window, and
// from pasted text (one name a line; for testing only, never renamed).
//
// In Replace mode, names that are files can be renamed: the renamer's plan gives every conflict
// (the same code as kelmo-regex-rename), Apply is refused while any stands, asks once, and carries
// the plan out with a journal; Undo takes the last run back from that journal.
//
// The window never reads or writes the tester's expression file.

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Renamer/RenameApply.h"
#include "app/NamesLoader.h"
#include "app/NamesModel.h"
#include "app/NamesWorker.h"

class TForm1;

class TNamesWindow : public QWidget {
 public:
  // Follows Tester's inputs; Tester must outlive the window.
  explicit TNamesWindow(TForm1& Tester, QWidget* Parent = nullptr);
  ~TNamesWindow() override;

  QPushButton* AddFolderBtn = nullptr;  // "Add folder..."
  QPushButton* AddFilesBtn = nullptr;   // "Add files..."
  QPushButton* PasteBtn = nullptr;      // "Paste names"
  QPushButton* ClearBtn = nullptr;      // "Clear"
  QComboBox* FilterBox = nullptr;       // all / only matching / only not matching / conflicts
  QTableView* Table = nullptr;
  QLabel* StatusLbl = nullptr;  // the counts, or what is going on
  QProgressBar* Progress = nullptr;
  QPushButton* CancelBtn = nullptr;  // stops loading a folder
  QPushButton* ApplyBtn = nullptr;   // "Apply": renames the files (Replace mode)
  QPushButton* UndoBtn = nullptr;    // "Undo": takes the last run back

  TNamesModel& Model() { return *model_; }
  TNamesFilter& Filter() { return *filter_; }

  // Reads the tester's expression, template and mode and evaluates the list again.
  void Follow();
  // Adds the names of paths (a folder's entries, or a file itself) in the background.
  void AddPaths(std::vector<std::string> Paths);
  // Adds one name a line (testing only), in the background.
  void AddPastedText(const QString& Text);
  void ClearNames();

  void AddFolderBtnClick();
  void AddFilesBtnClick();
  void PasteBtnClick();
  void ApplyBtnClick();
  void UndoBtnClick();

  // Whether the list's evaluation (and in Replace mode its plan) has not finished yet.
  bool Evaluating() const;
  bool Loading() const { return loader_ != nullptr; }
  // Whether a rename run or an undo is under way.
  bool Renaming() const { return renaming_; }
  // Whether the newest plan is here, has no conflict, and was not applied yet.
  bool CanApply() const;
  // Names whose search has started so far (TNamesWorker::NamesSearched).
  std::uint64_t NamesSearched() const { return worker_->NamesSearched(); }
  // The journal of the last run (empty before any).
  const std::string& LastJournal() const { return last_journal_; }

  // --- Replaceable for tests ----------------------------------------------------------------
  // Asks to go ahead (Yes/No); true for yes.
  static std::function<bool(QWidget* Parent, const QString& Text)> Confirm;
  // Tells the user something that went wrong or what a run did (one OK button).
  static std::function<void(QWidget* Parent, const QString& Text)> Notify;
  // Asks for a folder or files; empty when cancelled.
  static std::function<QString(QWidget* Parent)> ChooseFolder;
  static std::function<QStringList(QWidget* Parent)> ChooseFiles;
  // The journal for a new run (Rename::NewJournalPath).
  static std::function<std::string()> NewJournalPath;

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  void SetupSources();
  void SetupTable();
  void SetupStatus();
  void SetupRename();
  void FitColumns();
  void Submit();
  void StartLoading(std::vector<std::string> Paths, std::string Pasted);
  void TakeWork();
  void LoaderFinished();
  void RenameFinished();
  void UpdateStatus();
  void UpdateButtons();
  // Gives the rows of the last run's files the names they have now.
  void RelocateLastRun();

  TForm1& tester_;
  TNamesModel* model_ = nullptr;
  TNamesFilter* filter_ = nullptr;
  std::unique_ptr<TNamesWorker> worker_;
  std::unique_ptr<TNamesLoader> loader_;
  QTimer progress_timer_;  // shows how far a load has got

  std::uint64_t generation_ = 0;    // the newest evaluation asked for
  std::size_t run_total_ = 0;       // names in it
  std::size_t run_evaluated_ = 0;   // of those, the ones whose outcome is shown
  bool plan_expected_ = false;      // Replace mode with files: a plan will follow the outcomes
  std::optional<TNamesPlan> plan_;  // the newest run's plan
  bool take_posted_ = false;

  // Renaming runs on a thread of its own; its outcome comes back here.
  struct TRenameRun;
  std::shared_ptr<TRenameRun> rename_run_;
  bool renaming_ = false;
  std::optional<TNamesPlan> last_run_;  // the plan of the last run, applied
  std::string last_journal_;
};

// Gives the tester window its ways into the Names window: a small "Names..." button left of the
// mode button that takes no tab stop, the shortcut Ctrl+N, and files or folders dropped onto it.
void AttachNamesWindow(TForm1& Form);

// The Names window of Form, opened (created when it does not exist yet) and shown.
TNamesWindow* OpenNamesWindow(TForm1& Form);
