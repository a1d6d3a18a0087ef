#pragma once

// The Names window's rename runs: "Apply" carries the newest plan out with a journal, "Undo"
// takes a run of the history back from its journal, and "Companion files follow" is asked of
// the plan. A run (Apply or Undo) is a thread that the runner owns. Closing a window while it
// runs asks whether to wait for its end or to stop it after the file under way (MayClose); a
// closing signal stops it there without asking (StopRenaming). A stopped run's journal holds
// every rename taken, so Undo takes it back.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Renamer/RenameApply.h"
#include "app/NamesModel.h"
#include "app/NamesWorker.h"

class TRenameRunner : public QObject {
  Q_OBJECT

 public:
  // Runs rename the files of Model's rows and give the rows their new names; Window is the
  // controls' parent and the dialogs' owner.
  TRenameRunner(QWidget& Window, TNamesModel& Model);
  ~TRenameRunner() override;

  QPushButton* ApplyBtn = nullptr;  // "Apply": renames the files (Replace mode)
  QPushButton* UndoBtn = nullptr;   // "Undo": takes a run back, the newest not undone first
  // "Companion files follow": a renamed video's subtitles, .nfo and posters get its new stem.
  QCheckBox* CompanionsCheck = nullptr;

  // The row of "Apply" and "Undo" at its right and "Companion files follow" at its left, made in
  // that order (their tab order).
  QHBoxLayout* MakeRow();

  // Asks once and carries Plan out when it can be applied; else tells why not. The plan is used
  // up (Plan is left empty) once the run starts. Evaluating and Loading: the list is not ready.
  void Apply(std::shared_ptr<const TNamesPlan>& Plan, bool Evaluating, bool Loading);
  // Offers the runs of the history and takes the chosen one back.
  void Undo(bool Loading);

  bool Running() const { return renaming_; }
  // Whether the run under way was asked to stop; may be asked on any thread.
  bool StopAsked() const { return stop_asked_; }
  // Whether a window waits for the run's end to close.
  bool ClosingAfterRun() const { return close_after_run_ != nullptr; }
  // Stops the run under way after the file being renamed and waits for it, without asking or
  // telling anything (a closing signal): the journal holds every rename that was taken.
  void StopRenaming();
  // Whether Closing (the Names window or the tester window) may close now. While a run is under
  // way it asks (AskWhileRenaming): waiting or stopping closes Closing when the run has ended.
  bool MayClose(QWidget* Closing);
  // The journal of the last run (empty before any).
  const std::string& LastJournal() const { return last_journal_; }
  // The rows are gone: the last run's files are no longer looked for.
  void ForgetLastRun() { last_run_.reset(); }
  // What the last run that went through tells on the status line ("Renamed 3 files; Undo gives
  // them their old names back. "), until the list is evaluated for other inputs (ForgetReport).
  const QString& Report() const { return report_; }
  void ForgetReport() { report_.clear(); }
  // Apply in Replace mode with files, and neither while a run or a load is under way.
  void EnableButtons(bool Replace, bool Files, bool Loading);

  // --- Replaceable for tests ----------------------------------------------------------------
  // The journal for a new run (Rename::NewJournalPath).
  static std::function<Rename::JournalPlace()> NewJournalPath;
  // What to do when a window is closed while a run is under way.
  enum class TWhileRenaming { Wait, Stop, KeepOpen };
  static std::function<TWhileRenaming(QWidget* Parent, const QString& Text)> AskWhileRenaming;
  // The rename system call of Apply and Undo (empty: Rename::SystemRenameNoReplace).
  static Rename::RenameCall RenameCall;
  // The runs that Undo offers, newest first (Rename::History of the journal folder).
  static std::function<std::vector<Rename::HistoryEntry>()> RunHistory;
  // Asks which run to undo: the index into Runs, or -1 when cancelled. Default is the run
  // offered first (NewestNotUndone). The dialog lists every run, those that cannot be undone
  // (undone already, or whose journal cannot be used) greyed, and the files of the run chosen
  // (RunFiles).
  static std::function<int(QWidget* Parent, const std::vector<Rename::HistoryEntry>& Runs,
                           int Default)>
      ChooseRun;

 signals:
  // A run started or ended, or was asked to stop: what the status line and buttons show changes.
  void RunChanged();
  // Whether a run is under way changed (to Running).
  void RunningChanged(bool Running);
  // The run ended and the rows have the names the files have now: the list is evaluated again.
  void RunEnded();
  // "Companion files follow" was checked or cleared: the plan is made again.
  void CompanionsToggled();

 private:
  struct TRun;  // one Apply or Undo on the runner's thread
  // Whether Plan can be applied; tells why not.
  bool MayApply(const std::shared_ptr<const TNamesPlan>& Plan, bool Evaluating);
  // Starts Work (Apply or Undo) on the runner's thread.
  void StartRun(bool Undoing, std::function<void(TRun& Run)> Work);
  void UndoJournal(const std::string& Journal);
  void RenameFinished();
  // What a run that ended tells the user; empty for nothing.
  QString EndText(TRun& Run);
  // Gives the rows of the last run's files the names they have now.
  void RelocateLastRun();
  // Gives the rows of files that an undo gave their old names back those names. Moves holds,
  // for each (real folder, name the run gave), the old name.
  void RelocateUndone(const std::map<std::pair<std::string, std::string>, std::string>& Moves);

  QWidget& window_;
  TNamesModel& model_;
  std::shared_ptr<TRun> rename_run_;
  std::thread rename_thread_;
  bool renaming_ = false;
  std::atomic<bool> stop_asked_{false};
  bool quiet_finish_ = false;                   // the run's end is told nobody (a closing signal)
  QPointer<QWidget> close_after_run_;           // closed when the run has ended
  std::shared_ptr<const TNamesPlan> last_run_;  // the plan of the last run, applied
  std::string last_journal_;
  QString report_;
};

// The run that Undo offers first: the newest that is not undone, as a plain undo of the command
// line takes it (Rename::NewestRunToUndo). A run whose journal cannot be used is offered too,
// greyed with why, so that Undo never goes past it to an older run without a word.
// Runs.size() when there is none.
std::size_t NewestNotUndone(const std::vector<Rename::HistoryEntry>& Runs);

// The files of a run as the Undo dialog lists them, read from its journal: each as
// "old name -> new name" (with an arrow), at most Most of them, then how many more there are;
// or why the journal cannot be read.
QStringList RunFiles(const Rename::HistoryEntry& Run, std::size_t Most = 1000);

// The dialog that Undo shows (TRenameRunner::ChooseRun): the runs, Default chosen, and the files
// of the run chosen; the index chosen, or -1 when cancelled.
int ChooseRunDialog(QWidget* Parent, const std::vector<Rename::HistoryEntry>& Runs, int Default);
