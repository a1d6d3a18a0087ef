/*
 * Carries out a rename plan or takes an earlier run back on a worker thread, and reports the end
 * on the GUI thread. Apply and Undo check the request, then StartRun hands the work to a thread
 * that shares one TRun with the runner. The worker posts its end to the GUI thread, where
 * RenameFinished joins it, corrects the paths of the model's rows, emits RunEnded and tells the
 * outcome. renaming_ keeps a second run from starting before the first is joined. Dialogs, history
 * and journal places go through replaceable static functions.
 */
#include "app/RenameRunner.h"

#include <sys/stat.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

#include "Renamer/Journal.h"
#include "Renamer/RenameUndo.h"
#include "app/ApplicationTitle.h"
#include "app/NamesDialogs.h"

namespace {

// Where a file of a plan entry is now: at its new name or its old one (same device and inode).
std::optional<std::string> CurrentPath(const Rename::PlanEntry& Entry) {
  std::string folder, name;
  Rename::SplitPath(Entry.Path, folder, name);
  // The new name is tried first, then the old one, so the same search works after a full run, a
  // stopped one or an undo. lstat looks at a symbolic link itself, and comparing device and inode
  // keeps a different file that has taken one of the names from being mistaken for this one.
  for (const std::string& candidate : {Entry.NewName, Entry.OldName()}) {
    struct stat info {};
    // The disk is asked through Entry.Folder, but the result keeps the spelling of Entry.Path: for
    // "films/a.mkv" renamed to b.mkv it is "films/b.mkv", and for a bare "a.mkv" it is "b.mkv".
    // The "/" case avoids a doubled slash.
    if (lstat((Entry.Folder + "/" + candidate).c_str(), &info) == 0 &&
        Rename::FileId{info.st_dev, info.st_ino} == Entry.File)
      return Entry.Path.find('/') == std::string::npos ? candidate
             : folder == "/"                           ? folder + candidate
                                                       : folder + "/" + candidate;
  }
  // Found under neither name: the caller then leaves the row's path as it is.
  return std::nullopt;
}

// One run of the history as the Undo list shows it: when, how it ended, its files and folder, as
// kelmo-regex-rename --history lists them.
QString RunText(const Rename::HistoryEntry& Run) {
  const QString when = QString::fromUtf8(Run.When.data(), qsizetype(Run.When.size()));
  // A run with a problem shows its time and the reason only; its status, file count and folder are
  // not used.
  if (!Run.Problem.empty())
    return when + QStringLiteral("   cannot be used: ") +
           QString::fromUtf8(Run.Problem.data(), qsizetype(Run.Problem.size()));
  // Whatever is neither undone nor complete counts as stopped, and Undoable still lets such a run
  // be taken back.
  const QString state = Run.Status == Rename::HistoryEntry::Undone     ? QStringLiteral("undone")
                        : Run.Status == Rename::HistoryEntry::Complete ? QStringLiteral("complete")
                                                                       : QStringLiteral("stopped");
  return when + QStringLiteral("   ") + state + QStringLiteral("   ") +
         (Run.Files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(Run.Files)) +
         QStringLiteral("   ") + QString::fromUtf8(Run.Folder.data(), qsizetype(Run.Folder.size()));
}

QString FromBytes(const std::string& Text) {
  // For display only: bytes that are not valid UTF-8 become replacement characters, so the result
  // must not be turned back into a path. Paths stay std::string throughout.
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Whether Undo may take Run back: not undone yet, and its journal can be used.
bool Undoable(const Rename::HistoryEntry& Run) {
  return Run.Problem.empty() && Run.Status != Rename::HistoryEntry::Undone;
}

// The list of the files of the run chosen in the Undo dialog, under the list of runs.
QListWidget* AddFilesList(QDialog& Dialog, QVBoxLayout& Layout, QListWidget& Runs,
                          const std::vector<Rename::HistoryEntry>& History) {
  auto* label =
      new QLabel(QStringLiteral("&Files of the run (old name \u2192 new name):"), &Dialog);
  auto* files = new QListWidget(&Dialog);
  files->setObjectName(QStringLiteral("RunFilesList"));
  files->setAccessibleName(QStringLiteral("Files of the run"));
  label->setBuddy(files);
  Layout.addWidget(label);
  Layout.addWidget(files, 1);
  // History is captured by reference, so it must outlive the list; ChooseRunDialog ensures this by
  // running its dialog to the end before it returns. Row is -1 when no run is current, which just
  // empties the list.
  QObject::connect(&Runs, &QListWidget::currentRowChanged, files, [files, &History](int Row) {
    files->clear();
    if (Row >= 0 && static_cast<std::size_t>(Row) < History.size())
      files->addItems(RunFiles(History[static_cast<std::size_t>(Row)]));
  });
  return files;
}

}  // namespace

// Relies on Runs being ordered newest first. With the states undone, complete, complete it gives
// 1; when every run is undone, or there is none, it gives Runs.size(), which the caller must not
// use as an index.
std::size_t NewestNotUndone(const std::vector<Rename::HistoryEntry>& Runs) {
  // A journal that cannot be used is not undone either: it is offered, greyed with why, as a
  // plain undo of the command line reports it, rather than passed over for an older run.
  for (std::size_t i = 0; i < Runs.size(); ++i)
    if (!Runs[i].Problem.empty() || Runs[i].Status != Rename::HistoryEntry::Undone) return i;
  return Runs.size();
}

// Reads the run's journal from the disk at each call and turns a failure into a single line of
// text, so that choosing a damaged run in the dialog never throws through a Qt signal.
QStringList RunFiles(const Rename::HistoryEntry& Run, std::size_t Most) {
  if (!Run.Problem.empty()) return {QStringLiteral("cannot be used: ") + FromBytes(Run.Problem)};
  std::vector<Rename::UndoMove> moves;
  try {
    moves = Rename::MovesOf(Rename::ReadJournal(Run.Journal).Steps);
  } catch (const std::exception& Failure) {
    return {QStringLiteral("cannot be read: ") + QString::fromUtf8(Failure.what())};
  }
  QStringList lines;
  for (std::size_t i = 0; i < moves.size() && i < Most; ++i)
    lines << VisibleName(FromBytes(moves[i].FirstName)) + QStringLiteral(" \u2192 ") +
                 VisibleName(FromBytes(moves[i].LastName));
  // With 5 moves and Most 3, three lines are followed by "and 2 more".
  if (moves.size() > Most) lines << QStringLiteral("and %1 more").arg(moves.size() - Most);
  return lines;
}

// Gives the index in Runs of the run to undo, or -1 when the dialog is cancelled. Each run gets
// exactly one row in the same order, which is what lets a row number serve as that index.
int ChooseRunDialog(QWidget* Parent, const std::vector<Rename::HistoryEntry>& Runs, int Default) {
  QDialog dialog(Parent);
  dialog.setWindowTitle(QStringLiteral("Undo a run - ") + QString::fromLatin1(ApplicationTitle));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QStringLiteral("&Runs, the newest first:"), &dialog);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("RunList"));
  list->setAccessibleName(QStringLiteral("Runs"));
  label->setBuddy(list);
  for (const Rename::HistoryEntry& run : Runs) {
    auto* item = new QListWidgetItem(RunText(run), list);
    // A run that cannot be undone stays in the list, greyed, so that the rows keep matching Runs
    // and the user sees why it is not offered.
    if (!Undoable(run)) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
  QPushButton* undo = buttons->addButton(QStringLiteral("Undo"), QDialogButtonBox::AcceptRole);
  layout->addWidget(label);
  layout->addWidget(list, 1);
  AddFilesList(dialog, *layout, *list, Runs);
  layout->addWidget(buttons);
  QObject::connect(list, &QListWidget::currentRowChanged, undo, [undo, &Runs](int Row) {
    undo->setEnabled(Row >= 0 && Undoable(Runs[static_cast<std::size_t>(Row)]));
  });
  // Must come after both currentRowChanged connections: this first choice is what fills the list
  // of files and sets the Undo button for the default run.
  list->setCurrentRow(Default);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Activating a row is a shortcut for Undo and obeys the same rule, read from the button's state.
  QObject::connect(list, &QListWidget::itemActivated, &dialog, [&dialog, undo] {
    if (undo->isEnabled()) dialog.accept();
  });
  dialog.resize(640, 480);
  return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
}

// --- Seams --------------------------------------------------------------------------------------

std::function<Rename::JournalPlace()> TRenameRunner::NewJournalPath = [] {
  return Rename::NewJournalPath();
};
std::function<TRenameRunner::TWhileRenaming(QWidget*, const QString&)>
    TRenameRunner::AskWhileRenaming = [](QWidget* Parent, const QString& Text) {
      QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), Text,
                      QMessageBox::NoButton, Parent);
      QPushButton* wait = box.addButton(QStringLiteral("Wait"), QMessageBox::AcceptRole);
      QPushButton* stop = box.addButton(QStringLiteral("Stop"), QMessageBox::DestructiveRole);
      box.addButton(QMessageBox::Cancel);
      box.setDefaultButton(wait);
      box.exec();
      // Closing the box by Escape counts as Cancel, so everything but an explicit Wait or Stop
      // keeps the window open and lets the run go on.
      return box.clickedButton() == wait   ? TWhileRenaming::Wait
             : box.clickedButton() == stop ? TWhileRenaming::Stop
                                           : TWhileRenaming::KeepOpen;
    };
Rename::RenameCall TRenameRunner::RenameCall;
std::function<std::vector<Rename::HistoryEntry>()> TRenameRunner::RunHistory = [] {
  return Rename::History(Rename::CheckedJournalFolder());
};
std::function<int(QWidget*, const std::vector<Rename::HistoryEntry>&, int)>
    TRenameRunner::ChooseRun = ChooseRunDialog;

// --- A rename run on a thread of its own ---------------------------------------------------------

struct TRenameRunner::TRun {
  // Guards Finished, which the destructor clears while the worker may be about to call it. The
  // results below are written by the worker without this lock, so the GUI thread may read them
  // only after joining the thread; Steps and Stop are atomic because both threads use them during
  // the run.
  std::mutex Mutex;
  std::function<void()> Finished;  // posts to the GUI thread; cleared when the runner goes
  std::atomic<std::size_t> Steps{0};
  std::atomic<bool> Stop{false};  // stop after the file under way
  bool Undoing = false;
  // Undo: for each (folder, name the run gave a file), the file's old name.
  std::map<std::pair<std::string, std::string>, std::string> Moves;
  Rename::ApplyResult Applied;
  Rename::UndoReport Undone;
  std::string Failure;  // the journal could not be read or written
};

// --- The runner ----------------------------------------------------------------------------------

TRenameRunner::TRenameRunner(QWidget& Window, TNamesModel& Model)
    : QObject(&Window), window_(Window), model_(Model) {}

// Blocks until the worker has ended, as destroying a std::thread that is still joinable would
// terminate the process.
TRenameRunner::~TRenameRunner() {
  // A run still under way stops after the file it is renaming, so that the process never ends
  // in the middle of a step; its journal holds every rename taken.
  if (rename_run_) {
    // The lock must be released before the join below: the worker takes the same mutex at its end,
    // and holding it here would leave each waiting for the other. Once Finished is cleared, the
    // worker posts nothing more to this object.
    std::lock_guard<std::mutex> lock(rename_run_->Mutex);
    rename_run_->Finished = nullptr;
    rename_run_->Stop = true;
  }
  if (rename_thread_.joinable()) rename_thread_.join();
}

// Creates the buttons and the check box that EnableButtons uses, so it has to be called before
// that. The controls belong to the window, while the row is returned without a parent for the
// caller to put in a layout.
QHBoxLayout* TRenameRunner::MakeRow() {
  auto* row = new QHBoxLayout;
  ApplyBtn = MakeButton(&window_, "ApplyBtn", "Apply");
  ApplyBtn->setToolTip(QStringLiteral("Renames the files to their new names"));
  UndoBtn = MakeButton(&window_, "UndoBtn", "Undo");
  UndoBtn->setToolTip(
      QStringLiteral("Gives the files of a run their old names back: the newest run not undone "
                     "yet, or another one of the history"));
  row->addStretch(1);
  row->addWidget(ApplyBtn);
  row->addWidget(UndoBtn);
  // Made after the buttons, so that it follows them in the tab order; placed at the row's left.
  CompanionsCheck = new QCheckBox(QStringLiteral("Companion files follow"), &window_);
  CompanionsCheck->setObjectName(QStringLiteral("CompanionsCheck"));
  CompanionsCheck->setToolTip(
      QStringLiteral("A renamed video takes along the subtitles, .nfo and posters beside it "
                     "that share its name: each gets the video's new name and keeps its own "
                     "ending (Film.en.srt follows Film.mkv)"));
  row->insertWidget(0, CompanionsCheck);
  connect(CompanionsCheck, &QCheckBox::toggled, this, [this] { emit CompanionsToggled(); });
  return row;
}

// Call it again whenever one of its inputs or renaming_ changes. The buttons are not the only
// guard: Apply and Undo test renaming_ and Loading themselves.
void TRenameRunner::EnableButtons(bool Replace, bool Files, bool Loading) {
  ApplyBtn->setEnabled(Replace && !renaming_ && Files);
  UndoBtn->setEnabled(!renaming_ && !Loading);
}

// --- Apply and Undo ------------------------------------------------------------------------------

bool TRenameRunner::MayApply(const std::shared_ptr<const TNamesPlan>& Plan, bool Evaluating) {
  if (model_.Mode() != Tester::Mode::Replace) {
    TNamesDialogs::Tell(&window_, QStringLiteral("Apply renames files in Replace mode only."));
    return false;
  }
  // Tested before the plan, so that a list still being evaluated is told as such and not as having
  // nothing to apply.
  if (Evaluating) {
    TNamesDialogs::Tell(&window_, QStringLiteral("The new names are not all known yet; Apply "
                                                 "when the list has been evaluated."));
    return false;
  }
  if (!Plan) {
    TNamesDialogs::Tell(&window_, QStringLiteral("There is nothing to apply."));
    return false;
  }
  // One conflict refuses the whole plan; the names without conflict are not renamed on their own.
  if (Plan->Plan.Conflicts != 0) {
    TNamesDialogs::Tell(&window_, QStringLiteral("Apply is refused: %1 names are in conflict. "
                                                 "Show only conflicts to see why.")
                                      .arg(Plan->Plan.Conflicts));
    return false;
  }
  if (Plan->Plan.Renames == 0) {
    TNamesDialogs::Tell(&window_,
                        QStringLiteral("No file gets a new name: there is nothing to apply."));
    return false;
  }
  const std::size_t count = Plan->Plan.Renames;
  const auto& confirm = TNamesDialogs::Confirm;
  // Without a Confirm function the answer is yes, so a caller that clears it gets renames without
  // a question.
  return !confirm || confirm(&window_, count == 1 ? QStringLiteral("Rename 1 file?")
                                                  : QStringLiteral("Rename %1 files?").arg(count));
}

void TRenameRunner::Apply(std::shared_ptr<const TNamesPlan>& Plan, bool Evaluating, bool Loading) {
  if (renaming_ || Loading || !MayApply(Plan, Evaluating)) return;
  Rename::JournalPlace journal;
  try {
    // The journal's place is found before the plan is taken, so that a failure here leaves the
    // caller's plan intact for another try.
    journal = NewJournalPath();
  } catch (const std::exception& Failure) {
    TNamesDialogs::Tell(&window_, QString::fromUtf8(Failure.what()));
    return;
  }
  // The plan is used up: it is never applied a second time.
  std::shared_ptr<const TNamesPlan> plan = std::move(Plan);
  // Kept after the run for its rows and counts: RelocateLastRun, MayClose and EndText read it.
  // Plan, the caller's own pointer, is null from here on, so another Apply finds nothing to apply
  // until a new plan is made.
  last_run_ = plan;
  last_journal_ = journal.Path;

  // The worker gets its own copies of the journal's place and of RenameCall, taken on the GUI
  // thread, so later changes to the static function do not reach a run under way.
  StartRun(false, [plan = std::move(plan), journal, call = RenameCall](TRun& Run) {
    Rename::ApplyHooks hooks;
    hooks.Rename = call;
    hooks.AtStep = [&Run](std::size_t Step, bool Before) {
      // Stored only after a step is done, so the progress that MayClose shows leaves out the step
      // under way.
      if (!Before) Run.Steps = Step;
    };
    hooks.Stop = [&Run] { return Run.Stop.load(); };
    // An exception that left the thread's function would terminate the process; its text is kept
    // instead, and EndText shows it.
    try {
      Run.Applied = Rename::Apply(plan->Plan, journal, hooks);
    } catch (const std::exception& Failure) {
      Run.Failure = Failure.what();
    }
  });
}

void TRenameRunner::Undo(bool Loading) {
  if (renaming_ || Loading) return;
  std::vector<Rename::HistoryEntry> runs;
  try {
    if (RunHistory) runs = RunHistory();
  } catch (const std::exception& Failure) {
    TNamesDialogs::Tell(&window_, QString::fromUtf8(Failure.what()));
    return;
  }
  if (runs.empty()) {
    TNamesDialogs::Tell(&window_, QStringLiteral("There is no run to undo."));
    return;
  }
  const std::size_t first = NewestNotUndone(runs);
  // The newest run not undone is preselected, or the first row when all are undone. Without a
  // ChooseRun function nothing is chosen.
  const int chosen =
      ChooseRun ? ChooseRun(&window_, runs, first < runs.size() ? int(first) : 0) : -1;
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= runs.size()) return;
  const Rename::HistoryEntry& run = runs[static_cast<std::size_t>(chosen)];
  // The dialog greys such runs, but ChooseRun can be replaced and may return any index, so the
  // index, the problem and the status are checked again here.
  if (!run.Problem.empty()) {
    TNamesDialogs::Tell(&window_, FromBytes(run.Problem));
    return;
  }
  if (run.Status == Rename::HistoryEntry::Undone) {
    TNamesDialogs::Tell(&window_,
                        QStringLiteral("This run is undone already: its files have their old "
                                       "names."));
    return;
  }
  UndoJournal(run.Journal);
}

void TRenameRunner::UndoJournal(const std::string& Journal) {
  // Journal is captured by copy: the caller's string belongs to a history list that is gone when
  // Undo returns, while the worker is still reading.
  StartRun(true, [Journal, call = RenameCall](TRun& Run) {
    // Once the run is asked to stop, no file is moved any more: each one left is reported, and
    // the journal is not marked undone, so that Undo takes the rest back later.
    Rename::UndoHooks hooks;
    hooks.Rename = call;
    hooks.Stop = [&Run] { return Run.Stop.load(); };
    try {
      Run.Undone = Rename::Undo(Journal, hooks);
    } catch (const std::exception& Failure) {
      Run.Failure = Failure.what();
      // Moves stays empty after a failure, and RelocateUndone then changes no row.
      return;
    }
    // Each file's last name in the run and its first, for the rows that show the files.
    for (const Rename::UndoMove& move : Run.Undone.Moves) {
      // For a file that a run in /films renamed from a.mkv to b.mkv, the key is (/films, b.mkv)
      // and the value a.mkv. Moves that were not restored may be among them, so RelocateUndone
      // checks the disk before it trusts one.
      Run.Moves[{move.Folder, move.LastName}] = move.FirstName;
    }
  });
}

// Requires that no earlier thread is still joinable, as assigning over one would terminate the
// process. Apply and Undo ensure it by testing renaming_, which RenameFinished resets only after
// the join.
void TRenameRunner::StartRun(bool Undoing, std::function<void(TRun& Run)> Work) {
  auto run = std::make_shared<TRun>();
  run->Undoing = Undoing;
  run->Finished = [this, id = run.get()] {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
          // The queued call can arrive after StopRenaming has already finished this run; comparing
          // the run keeps it from ending nothing, or a newer run, by mistake.
          if (rename_run_.get() == id) RenameFinished();
        },
        Qt::QueuedConnection);
  };
  rename_run_ = run;
  // The state is set and announced before the thread starts, so listeners know of the run before
  // any file moves.
  renaming_ = true;
  stop_asked_ = false;
  emit RunningChanged(true);
  emit RunChanged();
  rename_thread_ = std::thread([run, work = std::move(Work)] {
    work(*run);
    // Finished is called with the mutex held, so the destructor cannot clear it halfway. That
    // cannot block, since it only posts an event. The thread's own shared pointer keeps the TRun
    // alive even when the runner has let go of it.
    std::lock_guard<std::mutex> lock(run->Mutex);
    if (run->Finished) run->Finished();
  });
}

// --- Stopping and closing ------------------------------------------------------------------------

void TRenameRunner::StopRenaming() {
  // Ends the run before returning: RenameFinished waits in its join for the file under way, so the
  // calling thread is held up that long. quiet_finish_ drops the closing message, and the event
  // the worker posts later finds no run and does nothing.
  if (!rename_run_) return;
  rename_run_->Stop = true;
  stop_asked_ = true;
  quiet_finish_ = true;
  RenameFinished();
  quiet_finish_ = false;
}

bool TRenameRunner::MayClose(QWidget* Closing) {
  if (!renaming_) return true;
  const bool undoing = rename_run_ && rename_run_->Undoing;
  const QString text =
      undoing ? QStringLiteral(
                    "Files are being given their old names back. Wait until all have them, or "
                    "stop after the file under way? The window closes when the undo has ended; "
                    "Undo again gives the rest their old names back.")
              : QStringLiteral(
                    "Files are being renamed: %1 of %2 so far. Wait until all are renamed, or "
                    "stop after the file under way? The window closes when the run has ended; "
                    "Undo gives the files renamed so far their old names back.")
                    .arg(rename_run_ ? rename_run_->Steps.load() : 0)
                    .arg(last_run_ ? last_run_->Plan.Steps.size() : 0);
  const TWhileRenaming answer =
      AskWhileRenaming ? AskWhileRenaming(&window_, text) : TWhileRenaming::Wait;
  if (answer == TWhileRenaming::KeepOpen) return false;
  // The question runs an event loop of its own, in which RenameFinished may have cleared
  // rename_run_; without this test the next line could go through a null pointer.
  if (!renaming_) return true;  // the run ended while the question was asked
  if (answer == TWhileRenaming::Stop) rename_run_->Stop = stop_asked_ = true;
  // The close is refused now and made up for later: RenameFinished closes this widget when the run
  // has ended, after Wait as well as after Stop.
  close_after_run_ = Closing;
  emit RunChanged();
  return false;
}

// --- The end of a run ----------------------------------------------------------------------------

void TRenameRunner::RenameFinished() {
  // Taking the run out of rename_run_ makes a second call return at once, whether it comes from
  // the worker's event or from StopRenaming.
  std::shared_ptr<TRun> run = std::move(rename_run_);
  if (!run) return;
  // The thread has done its work (or stops after the file under way) and ends.
  if (rename_thread_.joinable()) rename_thread_.join();
  renaming_ = false;
  emit RunningChanged(false);
  // The rows get their present paths, and the text is made, before RunEnded, so that whoever
  // evaluates the list again on that signal works with the names now on the disk.
  RelocateLastRun();
  if (run->Undoing) RelocateUndone(run->Moves);
  const QString text = EndText(*run);
  emit RunEnded();
  // Told once the list is being evaluated again, which forgets the report of an earlier run.
  if (!run->Undoing && run->Failure.empty() && run->Applied.Completed && last_run_) {
    const std::size_t files = last_run_->Plan.Renames;
    report_ = files == 1 ? QStringLiteral("Renamed 1 file; Undo gives it its old name back. ")
                         : QStringLiteral(
                               "Renamed %1 files; Undo gives them their old names "
                               "back. ")
                               .arg(files);
    emit RunChanged();
  }
  // A window closed while the run went on closes now; what the run did is in its journal.
  if (QPointer<QWidget> closing = std::exchange(close_after_run_, nullptr)) {
    closing->close();
    return;
  }
  // A completed Apply has an empty text and shows no box; its news is report_.
  if (!text.isEmpty() && !quiet_finish_) TNamesDialogs::Tell(&window_, text);
}

// Called after the join, when the results no longer change. A failure hides everything else, and
// an empty string means there is nothing to tell.
QString TRenameRunner::EndText(TRun& Run) {
  std::lock_guard<std::mutex> lock(Run.Mutex);
  if (!Run.Failure.empty()) return FromBytes(Run.Failure);
  if (Run.Undoing) {
    // With 2 restored and 1 already in place: "Undo gave 2 files their old names back; 1 had them
    // already." Each problem follows on a line of its own.
    QString text =
        QStringLiteral("Undo gave %1 files their old names back").arg(Run.Undone.Restored);
    if (Run.Undone.AlreadyInPlace != 0)
      text += QStringLiteral("; %1 had them already").arg(Run.Undone.AlreadyInPlace);
    text += QLatin1Char('.');
    for (const std::string& problem : Run.Undone.Problems)
      text += QLatin1Char('\n') + FromBytes(problem);
    if (Run.Undone.Problems.empty()) last_journal_.clear();
    return text;
  }
  if (Run.Applied.Completed) return QString();
  // The failure's text is filled in last on purpose: a "%1" inside a file name in it would
  // otherwise be replaced by a later arg.
  return QStringLiteral(
             "The run stopped after %1 of %2 renames: %3\nThe files renamed "
             "before it stopped keep their new names; Undo gives them their old "
             "names back.")
      .arg(Run.Applied.StepsDone)
      .arg(last_run_ ? last_run_->Plan.Steps.size() : 0)
      .arg(FromBytes(Run.Applied.Failure));
}

// Runs after an undo too, since CurrentPath finds a file under either name. Rows[i] is the model
// row of Plan.Entries[i], so the two lists must stay parallel.
void TRenameRunner::RelocateLastRun() {
  if (!last_run_) return;
  std::vector<std::pair<std::size_t, std::string>> moved;
  for (std::size_t i = 0; i < last_run_->Rows.size(); ++i) {
    const Rename::PlanEntry& entry = last_run_->Plan.Entries[i];
    if (entry.State != Rename::PlanEntry::Rename) continue;
    const std::size_t row = last_run_->Rows[i];
    // The model may have fewer rows now than when the plan was made.
    if (row >= static_cast<std::size_t>(model_.rowCount())) continue;
    const std::optional<std::string> now = CurrentPath(entry);
    if (now && *now != model_.RowPath(row)) moved.emplace_back(row, *now);
  }
  model_.Relocate(moved);
}

void TRenameRunner::RelocateUndone(
    const std::map<std::pair<std::string, std::string>, std::string>& Moves) {
  if (Moves.empty()) return;
  // Moves is looked up by real folder, while rows keep the folder as the user gave it, perhaps
  // relative or through a link. Each folder is resolved once, however many rows share it.
  std::map<std::string, std::string> realFolders;  // a row's folder as given -> its real path
  std::vector<std::pair<std::size_t, std::string>> moved;
  for (std::size_t row = 0; row < static_cast<std::size_t>(model_.rowCount()); ++row) {
    const std::string& path = model_.RowPath(row);
    if (path.empty()) continue;
    std::string folder, name;
    Rename::SplitPath(path, folder, name);
    auto real = realFolders.find(folder);
    if (real == realFolders.end()) {
      char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
      // A folder that cannot be resolved is remembered as an empty string, so it is not tried
      // again for each row. realpath allocates its result, which is freed once copied; freeing
      // null does nothing.
      real = realFolders.emplace(folder, resolved != nullptr ? resolved : "").first;
      std::free(resolved);
    }
    const auto move = Moves.find({real->second, name});
    if (move == Moves.end()) continue;
    struct stat info {};
    const std::string old = real->second + (real->second == "/" ? "" : "/") + move->second;
    // The row moves only if its shown path is gone and the old name exists, so a file that the
    // undo could not restore keeps its row's path.
    if (::lstat(path.c_str(), &info) == 0 || ::lstat(old.c_str(), &info) != 0) continue;
    const std::size_t slash = path.rfind('/');
    // Only the last part changes: "films/b.mkv" becomes "films/a.mkv", with the folder spelled as
    // before, and a path without a slash becomes the bare old name.
    moved.emplace_back(
        row, slash == std::string::npos ? move->second : path.substr(0, slash + 1) + move->second);
  }
  model_.Relocate(moved);
}
