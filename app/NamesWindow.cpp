#include "app/NamesWindow.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "Platform/AnsiConversion.h"
#include "app/AnsiControls.h"
#include "app/NamesDelegate.h"
#include "app/Unit1.h"
#include "app/WindowPlacement.h"

namespace {

std::string ToBytes(const QString& Path) {
  return QFile::encodeName(Path).toStdString();
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption) {
  auto* button = new QPushButton(QString::fromLatin1(Caption), Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setAccessibleName(QString(QString::fromLatin1(Caption)).remove(QStringLiteral("...")));
  button->setAutoDefault(true);  // Enter on the focused button clicks it
  return button;
}

// The local paths of dropped URLs; empty when anything dropped is not a local file.
std::vector<std::string> DroppedPaths(const QMimeData* Data) {
  std::vector<std::string> paths;
  if (Data == nullptr || !Data->hasUrls()) return paths;
  for (const QUrl& url : Data->urls()) {
    if (!url.isLocalFile()) return {};
    paths.push_back(ToBytes(url.toLocalFile()));
  }
  return paths;
}

// Where a file of a plan entry is now: at its new name or its old one (same device and inode).
std::optional<std::string> CurrentPath(const Rename::PlanEntry& Entry) {
  std::string folder, name;
  Rename::SplitPath(Entry.Path, folder, name);
  for (const std::string& candidate : {Entry.NewName, Entry.OldName()}) {
    struct stat info {};
    if (lstat((Entry.Folder + "/" + candidate).c_str(), &info) == 0 &&
        Rename::FileId{info.st_dev, info.st_ino} == Entry.File)
      return Entry.Path.find('/') == std::string::npos ? candidate
             : folder == "/"                           ? folder + candidate
                                                       : folder + "/" + candidate;
  }
  return std::nullopt;
}

// One run of the history as the Undo list shows it: when, how it ended, its files and folder, as
// kelmo-regex-rename --history lists them.
QString RunText(const Rename::HistoryEntry& Run) {
  const QString when = QString::fromUtf8(Run.When.data(), qsizetype(Run.When.size()));
  if (!Run.Problem.empty())
    return when + QStringLiteral("   cannot be used: ") +
           QString::fromUtf8(Run.Problem.data(), qsizetype(Run.Problem.size()));
  const QString state = Run.Status == Rename::HistoryEntry::Undone     ? QStringLiteral("undone")
                        : Run.Status == Rename::HistoryEntry::Complete ? QStringLiteral("complete")
                                                                       : QStringLiteral("stopped");
  return when + QStringLiteral("   ") + state + QStringLiteral("   ") +
         (Run.Files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(Run.Files)) +
         QStringLiteral("   ") + QString::fromUtf8(Run.Folder.data(), qsizetype(Run.Folder.size()));
}

// The "Preset:" box: the presets are read again each time its list opens, so that one saved
// meanwhile (by the tester's "Save as preset...", or by hand) is offered.
class TPresetBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> AboutToOpen;

  void showPopup() override {
    if (AboutToOpen) AboutToOpen();
    QComboBox::showPopup();
  }
};

}  // namespace

std::size_t NewestNotUndone(const std::vector<Rename::HistoryEntry>& Runs) {
  for (std::size_t i = 0; i < Runs.size(); ++i)
    if (Runs[i].Problem.empty() && Runs[i].Status != Rename::HistoryEntry::Undone) return i;
  return Runs.size();
}

// --- Seams --------------------------------------------------------------------------------------

std::function<bool(QWidget*, const QString&)> TNamesWindow::Confirm = [](QWidget* Parent,
                                                                         const QString& Text) {
  return QMessageBox::question(Parent, QGuiApplication::applicationDisplayName(), Text,
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
};
std::function<void(QWidget*, const QString&)> TNamesWindow::Notify = [](QWidget* Parent,
                                                                        const QString& Text) {
  // Modal to the Names window only: the tester window stays usable.
  auto* box = new QMessageBox(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                              Text, QMessageBox::Ok, Parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->open();
};
std::function<QString(QWidget*)> TNamesWindow::ChooseFolder = [](QWidget* Parent) {
  return QFileDialog::getExistingDirectory(Parent, QStringLiteral("Add the names of a folder"));
};
std::function<QStringList(QWidget*)> TNamesWindow::ChooseFiles = [](QWidget* Parent) {
  return QFileDialog::getOpenFileNames(Parent, QStringLiteral("Add files"));
};
std::function<QString(QWidget*)> TNamesWindow::ChooseFolderTree = [](QWidget* Parent) {
  return QFileDialog::getExistingDirectory(
      Parent, QStringLiteral("Add the names of a folder and its subfolders"));
};
std::function<std::string()> TNamesWindow::NewJournalPath = [] { return Rename::NewJournalPath(); };
std::function<TNamesWindow::TWhileRenaming(QWidget*, const QString&)>
    TNamesWindow::AskWhileRenaming = [](QWidget* Parent, const QString& Text) {
      QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), Text,
                      QMessageBox::NoButton, Parent);
      QPushButton* wait = box.addButton(QStringLiteral("Wait"), QMessageBox::AcceptRole);
      QPushButton* stop = box.addButton(QStringLiteral("Stop"), QMessageBox::DestructiveRole);
      box.addButton(QMessageBox::Cancel);
      box.setDefaultButton(wait);
      box.exec();
      return box.clickedButton() == wait   ? TWhileRenaming::Wait
             : box.clickedButton() == stop ? TWhileRenaming::Stop
                                           : TWhileRenaming::KeepOpen;
    };
Rename::RenameCall TNamesWindow::RenameCall;
std::function<std::vector<Rename::HistoryEntry>()> TNamesWindow::RunHistory = [] {
  return Rename::History(Rename::CheckedJournalFolder());
};
std::function<int(QWidget*, const std::vector<Rename::HistoryEntry>&, int)>
    TNamesWindow::ChooseRun =
        [](QWidget* Parent, const std::vector<Rename::HistoryEntry>& Runs, int Default) {
          QDialog dialog(Parent);
          dialog.setWindowTitle(QStringLiteral("Undo a run - ") +
                                QString::fromLatin1(ApplicationTitle));
          auto* layout = new QVBoxLayout(&dialog);
          auto* label = new QLabel(QStringLiteral("&Runs, the newest first:"), &dialog);
          auto* list = new QListWidget(&dialog);
          list->setObjectName(QStringLiteral("RunList"));
          list->setAccessibleName(QStringLiteral("Runs"));
          label->setBuddy(list);
          for (const Rename::HistoryEntry& run : Runs) {
            auto* item = new QListWidgetItem(RunText(run), list);
            if (!run.Problem.empty()) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
          }
          list->setCurrentRow(Default);
          auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
          buttons->addButton(QStringLiteral("Undo"), QDialogButtonBox::AcceptRole);
          QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
          QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
          QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
          layout->addWidget(label);
          layout->addWidget(list);
          layout->addWidget(buttons);
          dialog.resize(640, 300);
          return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
        };
std::chrono::microseconds TNamesWindow::TakeBudget{6000};
std::chrono::milliseconds TNamesWindow::TakeInterval{16};

// --- A rename run on a thread of its own ---------------------------------------------------------

struct TNamesWindow::TRenameRun {
  std::mutex Mutex;
  std::function<void()> Finished;  // posts to the GUI thread; cleared when the window goes
  std::atomic<std::size_t> Steps{0};
  std::atomic<bool> Stop{false};  // stop after the file under way
  bool Undoing = false;
  // Undo: for each (folder, name the run gave a file), the file's old name.
  std::map<std::pair<std::string, std::string>, std::string> Moves;
  Rename::ApplyResult Applied;
  Rename::UndoReport Undone;
  std::string Failure;  // the journal could not be read or written
};

// --- The window ----------------------------------------------------------------------------------

TNamesWindow::TNamesWindow(TForm1& Tester, QWidget* Parent)
    : QWidget(Parent, Qt::Window), tester_(Tester) {
  setObjectName(QStringLiteral("NamesWindow"));
  setWindowTitle(QStringLiteral("Names - ") + QString::fromLatin1(ApplicationTitle));
  setAcceptDrops(true);
  // Closing the tester window still ends the program, as it did before this window existed.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(720, 400);

  model_ = new TNamesModel(this);
  filter_ = new TNamesFilter(this);
  filter_->setSourceModel(model_);

  auto* layout = new QVBoxLayout(this);
  SetupSources();
  SetupTreeSources();
  SetupTable();
  SetupStatus();
  SetupRename();

  // Arrived outcomes are taken at most once a frame: the table is painted again for each take,
  // and a take for every chunk would keep the GUI thread busy beside the engine threads.
  take_timer_.setSingleShot(true);
  connect(&take_timer_, &QTimer::timeout, this, [this] { TakeWork(); });
  worker_ = std::make_unique<TNamesWorker>(
      [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
              const auto since = std::chrono::steady_clock::now() - last_take_;
              if (since >= TakeInterval)
                TakeWork();
              else if (!take_timer_.isActive())
                take_timer_.start(
                    std::chrono::duration_cast<std::chrono::milliseconds>(TakeInterval - since) +
                    std::chrono::milliseconds(1));
            },
            Qt::QueuedConnection);
      },
      Tester::ListChunking{256, std::chrono::milliseconds(40)});
  checker_ = std::make_unique<TPresetChecker>([this] {
    QMetaObject::invokeMethod(
        this, [this] { TakeCheck(); }, Qt::QueuedConnection);
  });
  progress_timer_.setInterval(100);
  connect(&progress_timer_, &QTimer::timeout, this, [this] { UpdateStatus(); });
  (void)layout;
  Follow();
}

TNamesWindow::~TNamesWindow() {
  // Shown until the end of the session (the tester window was closed): its place is kept now.
  if (isVisible()) SavePlace();
  // A run still under way stops after the file it is renaming, so that the process never ends
  // in the middle of a step; its journal holds every rename taken.
  if (rename_run_) {
    std::lock_guard<std::mutex> lock(rename_run_->Mutex);
    rename_run_->Finished = nullptr;
    rename_run_->Stop = true;
  }
  if (rename_thread_.joinable()) rename_thread_.join();
}

void TNamesWindow::SetupSources() {
  auto* row = new QHBoxLayout;
  AddFolderBtn = MakeButton(this, "AddFolderBtn", "Add folder...");
  AddFilesBtn = MakeButton(this, "AddFilesBtn", "Add files...");
  PasteBtn = MakeButton(this, "PasteBtn", "Paste names");
  PasteBtn->setToolTip(
      QStringLiteral("Adds the clipboard's text, one name a line, for testing: "
                     "pasted names are never renamed"));
  ClearBtn = MakeButton(this, "ClearBtn", "Clear");
  auto* showLbl = new QLabel(QStringLiteral("&Show:"), this);
  FilterBox = new QComboBox(this);
  FilterBox->setObjectName(QStringLiteral("FilterBox"));
  FilterBox->setAccessibleName(QStringLiteral("Show"));
  FilterBox->addItems({QStringLiteral("All names"), QStringLiteral("Only matching"),
                       QStringLiteral("Only not matching"), QStringLiteral("Only conflicts"),
                       QStringLiteral("Only failing tests")});
  showLbl->setBuddy(FilterBox);
  for (QWidget* widget : {static_cast<QWidget*>(AddFolderBtn), static_cast<QWidget*>(AddFilesBtn),
                          static_cast<QWidget*>(PasteBtn), static_cast<QWidget*>(ClearBtn)})
    row->addWidget(widget);
  row->addStretch(1);
  row->addWidget(showLbl);
  row->addWidget(FilterBox);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);

  connect(AddFolderBtn, &QPushButton::clicked, this, [this] { AddFolderBtnClick(); });
  connect(AddFilesBtn, &QPushButton::clicked, this, [this] { AddFilesBtnClick(); });
  connect(PasteBtn, &QPushButton::clicked, this, [this] { PasteBtnClick(); });
  connect(ClearBtn, &QPushButton::clicked, this, [this] { ClearNames(); });
  connect(FilterBox, &QComboBox::currentIndexChanged, this,
          [this](int Index) { filter_->SetShow(static_cast<TNamesFilter::TShow>(Index)); });
}

// Under "Add folder...": the same with every subfolder, and whether hidden entries count. A row
// of their own, so that the window keeps its width.
void TNamesWindow::SetupTreeSources() {
  auto* row = new QHBoxLayout;
  AddTreeBtn = MakeButton(this, "AddTreeBtn", "Add folder with subfolders...");
  AddTreeBtn->setToolTip(
      QStringLiteral("Adds the files of a folder and of every folder inside it; each file keeps "
                     "its folder, shown in the Folder column"));
  HiddenBox = new QCheckBox(QStringLiteral("Include &hidden names"), this);
  HiddenBox->setObjectName(QStringLiteral("HiddenBox"));
  HiddenBox->setAccessibleName(QStringLiteral("Include hidden names"));
  HiddenBox->setToolTip(
      QStringLiteral("Folders added from now on also give the names that begin with a dot, and "
                     "their hidden folders are walked into"));
  row->addWidget(AddTreeBtn);
  row->addWidget(HiddenBox);
  row->addStretch(1);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  connect(AddTreeBtn, &QPushButton::clicked, this, [this] { AddTreeBtnClick(); });
}

void TNamesWindow::SetupTable() {
  Table = new QTableView(this);
  Table->setObjectName(QStringLiteral("NamesTable"));
  Table->setAccessibleName(QStringLiteral("Names"));
  Table->setModel(filter_);
  Table->setItemDelegate(new TNamesDelegate(Table));
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setTabKeyNavigation(false);  // Tab leaves the table for the next control
  Table->setWordWrap(false);
  Table->setTextElideMode(Qt::ElideMiddle);  // the end of a name holds its episode and extension
  Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
  Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  Table->horizontalHeader()->setDefaultSectionSize(160);
  Table->horizontalHeader()->setStretchLastSection(true);
  // Columns as wide as the contents of the rows in view and a few more: measuring a thousand
  // rows' texts again for every take of outcomes would hold the GUI thread for tens of
  // milliseconds. (0, the rows in view alone, means every row while the window is hidden.)
  Table->horizontalHeader()->setResizeContentsPrecision(32);
  FitColumns();
  // Names in natural order, until a click on a column header sorts by that column.
  Table->setSortingEnabled(true);
  Table->sortByColumn(model_->NameColumn(), Qt::AscendingOrder);
  static_cast<QVBoxLayout*>(layout())->addWidget(Table, 1);
  Table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Table, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    const QModelIndex index = filter_->mapToSource(Table->indexAt(At));
    if (!index.isValid()) return;
    QMenu* menu = MakeRowMenu(static_cast<std::size_t>(index.row()));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(Table->viewport()->mapToGlobal(At));
  });
}

void TNamesWindow::SetupStatus() {
  auto* row = new QHBoxLayout;
  StatusLbl = new QLabel(this);
  StatusLbl->setObjectName(QStringLiteral("StatusLbl"));
  // The text is the label's accessible name, which screen readers read; the description says
  // what it is.
  StatusLbl->setAccessibleDescription(QStringLiteral("Status"));
  StatusLbl->setTextFormat(Qt::PlainText);
  StatusLbl->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setAccessibleName(QStringLiteral("Progress"));
  Progress->setMaximumWidth(180);
  Progress->hide();
  CancelBtn = MakeButton(this, "CancelBtn", "Cancel");
  CancelBtn->setToolTip(QStringLiteral("Stops loading names; none of them is added"));
  CancelBtn->hide();
  row->addWidget(StatusLbl, 1);
  row->addWidget(Progress);
  row->addWidget(CancelBtn);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  connect(CancelBtn, &QPushButton::clicked, this, [this] {
    if (loader_) loader_->Cancel();
  });
}

void TNamesWindow::SetupRename() {
  auto* row = new QHBoxLayout;
  ApplyBtn = MakeButton(this, "ApplyBtn", "Apply");
  ApplyBtn->setToolTip(QStringLiteral("Renames the files to their new names"));
  UndoBtn = MakeButton(this, "UndoBtn", "Undo");
  UndoBtn->setToolTip(
      QStringLiteral("Gives the files of a run their old names back: the newest run not undone "
                     "yet, or another one of the history"));
  row->addStretch(1);
  row->addWidget(ApplyBtn);
  row->addWidget(UndoBtn);
  // Made after the buttons, so that it follows them in the tab order; placed at the row's left.
  CompanionsCheck = new QCheckBox(QStringLiteral("Companion files follow"), this);
  CompanionsCheck->setObjectName(QStringLiteral("CompanionsCheck"));
  CompanionsCheck->setToolTip(
      QStringLiteral("A renamed video takes along the subtitles, .nfo and posters beside it "
                     "that share its name: each gets the video's new name and keeps its own "
                     "ending (Film.en.srt follows Film.mkv)"));
  row->insertWidget(0, CompanionsCheck);
  SetupPresets(row);
  connect(CompanionsCheck, &QCheckBox::toggled, this, [this] { Submit(); });
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  connect(ApplyBtn, &QPushButton::clicked, this, [this] { ApplyBtnClick(); });
  connect(UndoBtn, &QPushButton::clicked, this, [this] { UndoBtnClick(); });
  UpdateButtons();
}

// --- Following the tester --------------------------------------------------------------------

void TNamesWindow::Follow() {
  Submit();
}

void TNamesWindow::Submit() {
  const Tester::Mode mode = tester_.FindMode ? Tester::Mode::Find : Tester::Mode::Replace;
  const bool byName = filter_->sortColumn() == model_->NameColumn();
  if (model_->SetColumns(mode, Tester::ReportRowsOf(tester_.ExpMemo->Text()))) {
    if (byName || filter_->sortColumn() >= model_->columnCount())
      Table->sortByColumn(model_->NameColumn(), filter_->sortOrder());  // the names moved column
    FitColumns();
  }
  CheckTests();
  TNamesInput input;
  input.Names = model_->AnsiNames();
  input.NamesHeld = model_->NamesHeld();
  input.Paths = model_->Paths();
  input.Keys = model_->NameKeys();
  input.List.Expression = tester_.ExpMemo->Text();
  input.List.EvaluationMode = mode;
  if (mode == Tester::Mode::Replace) {
    const QString templateText = tester_.ReplaceEdit->text();
    input.List.Template = std::string(Tester::UpToFirstNul(Ansi::FromQString(templateText)));
    input.TemplateHeld = Platform::AnsiHolds(templateText.toStdU16String());
  }
  model_->SetTemplateHeld(input.TemplateHeld);
  input.Companions = CompanionsCheck != nullptr && CompanionsCheck->isChecked();
  run_total_ = input.Names->size();
  run_evaluated_ = 0;
  plan_expected_ = mode == Tester::Mode::Replace && model_->FileCount() != 0;
  plan_.reset();
  if (run_total_ == 0) {
    worker_->Abandon();
    ++generation_;
  } else {
    generation_ = worker_->Submit(std::move(input));
  }
  UpdateStatus();
  UpdateButtons();
}

// The names get the room: the old and new names share what the verdict, the status and the
// groups leave, and those are as wide as their contents.
void TNamesWindow::FitColumns() {
  QHeaderView* header = Table->horizontalHeader();
  header->setStretchLastSection(false);
  for (int column = 0; column < model_->columnCount(); ++column) {
    const bool name =
        column == model_->NameColumn() || (model_->Mode() == Tester::Mode::Replace && column == 1);
    header->setSectionResizeMode(column,
                                 name ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  }
}

bool TNamesWindow::Evaluating() const {
  return run_evaluated_ < run_total_ || (plan_expected_ && !plan_) || status_due_;
}

void TNamesWindow::TakeWork() {
  last_take_ = std::chrono::steady_clock::now();
  // One chunk at a time, until the budget is spent: showing a chunk costs more than taking it.
  const auto deadline = std::chrono::steady_clock::now() + TakeBudget;
  // With many names, showing the plan and counting the rows are events of their own.
  const bool many = static_cast<std::size_t>(model_->rowCount()) > TNamesFilter::ManyRows;
  bool busy = false;
  do {
    std::vector<TNamesChunk> chunks = worker_->TakeChunks(std::chrono::microseconds(0));
    if (chunks.empty()) break;
    for (TNamesChunk& chunk : chunks) {
      if (chunk.Generation != generation_) continue;
      run_evaluated_ += chunk.Outcomes ? chunk.Outcomes->Size() : 0;
      model_->ApplyChunk(std::move(chunk));
      busy = many;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  // The plan only once every outcome of its run is shown: an outcome shown after it would put
  // its own verdict in the place of the plan's, which Apply uses.
  std::optional<TNamesPlan> plan;
  const bool planDue = run_evaluated_ >= run_total_ && plan_expected_ && !plan_;
  if (run_evaluated_ >= run_total_ && !busy) plan = worker_->TakePlan();
  if (plan && plan->Generation == generation_) {
    plan_ = std::make_shared<const TNamesPlan>(std::move(*plan));
    model_->ApplyPlan(plan_);
    busy = many;
  }
  // More has arrived than the budget allowed, or the plan may wait: after the events that wait.
  if (worker_->HasChunks() || (planDue && busy && !plan_))
    QMetaObject::invokeMethod(
        this, [this] { TakeWork(); }, Qt::QueuedConnection);
  if (busy && !Evaluating()) {
    // Until the counts are shown the run has not ended for anyone who asks.
    status_due_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          status_due_ = false;
          UpdateStatus();
          UpdateButtons();
        },
        Qt::QueuedConnection);
    return;
  }
  UpdateStatus();
  UpdateButtons();
}

void TNamesWindow::UpdateStatus() {
  if (loader_) {
    Progress->setRange(0, 0);
    Progress->show();
    CancelBtn->show();
    StatusLbl->setText(QStringLiteral("Loading names: %1 so far").arg(loader_->Loaded()));
    return;
  }
  CancelBtn->hide();
  if (renaming_) {
    const bool stopping = StopAsked();
    StatusLbl->setText(stopping ? QStringLiteral("Stopping after the file under way...")
                                : QStringLiteral("Renaming..."));
    if (close_after_run_)
      StatusLbl->setText(StatusLbl->text() +
                         QStringLiteral(" The window closes when the run has ended."));
    return;
  }
  if (Evaluating()) {
    Progress->setRange(0, static_cast<int>(run_total_));
    Progress->setValue(static_cast<int>(run_evaluated_));
    Progress->show();
    StatusLbl->setText(
        run_evaluated_ < run_total_
            ? QStringLiteral("Evaluating: %1 of %2 names").arg(run_evaluated_).arg(run_total_)
            : QStringLiteral("Looking for conflicts among %1 names").arg(run_total_));
    return;
  }
  Progress->hide();
  StatusLbl->setText(model_->Counts());
}

bool TNamesWindow::CanApply() const {
  return !renaming_ && !loader_ && !Evaluating() && plan_ && plan_->Plan.Conflicts == 0 &&
         plan_->Plan.Renames != 0;
}

void TNamesWindow::UpdateButtons() {
  const bool replace = model_->Mode() == Tester::Mode::Replace;
  ApplyBtn->setEnabled(replace && !renaming_ && model_->FileCount() != 0);
  UndoBtn->setEnabled(!renaming_ && !loader_);
  for (QPushButton* button : {AddFolderBtn, AddFilesBtn, PasteBtn, ClearBtn})
    button->setEnabled(!renaming_ && !loader_);
  if (AddTreeBtn != nullptr) AddTreeBtn->setEnabled(!renaming_ && !loader_);
}

// --- Sources ---------------------------------------------------------------------------------

void TNamesWindow::AddPaths(std::vector<std::string> Paths) {
  if (Paths.empty()) return;
  StartLoading(std::move(Paths), std::string(), LoadOptions(false));
}

void TNamesWindow::AddFolderTrees(std::vector<std::string> Folders) {
  if (Folders.empty()) return;
  StartLoading(std::move(Folders), std::string(), LoadOptions(true));
}

TNamesLoader::TOptions TNamesWindow::LoadOptions(bool Subfolders) const {
  TNamesLoader::TOptions options;
  options.Subfolders = Subfolders;
  options.Hidden = HiddenBox != nullptr && HiddenBox->isChecked();
  return options;
}

void TNamesWindow::StartLoading(std::vector<std::string> Paths, std::string Pasted,
                                TNamesLoader::TOptions Options) {
  if (loader_ || renaming_) return;
  loader_ = std::make_unique<TNamesLoader>(std::move(Paths), std::move(Pasted), Options, [this] {
    QMetaObject::invokeMethod(
        this, [this] { LoaderFinished(); }, Qt::QueuedConnection);
  });
  progress_timer_.start();
  UpdateStatus();
  UpdateButtons();
}

void TNamesWindow::LoaderFinished() {
  if (!loader_ || !loader_->Finished()) return;
  TNamesLoader::TResult result = loader_->Take();
  loader_.reset();
  progress_timer_.stop();
  if (result.Names.Size() != 0) {
    model_->AddNames(std::move(result.Names));
    Submit();
  }
  UpdateStatus();
  UpdateButtons();
  if (result.Cancelled)
    StatusLbl->setText(QStringLiteral("Loading was cancelled; no name was added. ") +
                       model_->Counts());
  if (!result.Problems.empty()) {
    QString text;
    for (const std::string& problem : result.Problems)
      text += QString::fromUtf8(problem.data(), static_cast<qsizetype>(problem.size())) +
              QLatin1Char('\n');
    if (Notify) Notify(this, text.trimmed());
  }
}

void TNamesWindow::AddPastedText(const QString& Text) {
  if (Text.isEmpty()) return;
  StartLoading({}, Text.toUtf8().toStdString());
}

void TNamesWindow::ClearNames() {
  if (renaming_) return;
  model_->Clear();
  last_run_.reset();
  ShowTestRows();
  Submit();
}

// --- Presets -----------------------------------------------------------------------------------

// Beside "Companion files follow", made after the other controls: last in the tab order.
void TNamesWindow::SetupPresets(QHBoxLayout* Row) {
  auto* label = new QLabel(QStringLiteral("&Preset:"), this);
  auto* box = new TPresetBox(this);
  box->AboutToOpen = [this] { RefreshPresets(); };
  PresetBox = box;
  PresetBox->setObjectName(QStringLiteral("PresetBox"));
  PresetBox->setAccessibleName(QStringLiteral("Preset"));
  PresetBox->setToolTip(
      QStringLiteral("The preset's tests are shown as rows beside the names and checked against "
                     "the expression as it changes; they are never renamed"));
  label->setBuddy(PresetBox);
  RefreshPresets();
  Row->insertWidget(1, label);
  Row->insertWidget(2, PresetBox);
  connect(PresetBox, &QComboBox::currentIndexChanged, this,
          [this](int Index) { ChoosePreset(Index); });
}

void TNamesWindow::RefreshPresets() {
  library_ = Presets::Load(Presets::ShippedFolders(ToBytes(TForm1::ProgramFolder())));
  // The items change under the choice, which stays: no choice is made here.
  const QSignalBlocker blocker(PresetBox);
  PresetBox->clear();
  PresetBox->addItem(QStringLiteral("(none)"));
  int chosen = 0;
  for (const Presets::Preset& preset : library_.Presets) {
    PresetBox->addItem(QFile::decodeName(QByteArray::fromStdString(preset.Name)));
    PresetBox->setItemData(PresetBox->count() - 1, Ansi::ToQString(preset.Description),
                           Qt::ToolTipRole);
    if (preset_ && preset.Name == preset_->Name) chosen = PresetBox->count() - 1;
  }
  // A damaged preset is listed by its file's name, greyed, and says what is wrong where, as the
  // tester's "Presets" menu does; it cannot be chosen.
  auto* items = qobject_cast<QStandardItemModel*>(PresetBox->model());
  for (const Presets::Error& problem : library_.Problems) {
    QString name =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(problem.Path()))).fileName();
    if (name.endsWith(QLatin1String(Presets::FileSuffix)))
      name.chop(static_cast<qsizetype>(std::char_traits<char>::length(Presets::FileSuffix)));
    PresetBox->addItem(name);
    PresetBox->setItemData(PresetBox->count() - 1, QString::fromLocal8Bit(problem.what()),
                           Qt::ToolTipRole);
    if (items != nullptr) items->item(PresetBox->count() - 1)->setEnabled(false);
  }
  PresetBox->setCurrentIndex(chosen);
  if (preset_ && chosen == 0) {
    // The chosen preset is gone (or damaged now): its rows go with it.
    preset_.reset();
    ShowTestRows();
    Submit();
  }
}

void TNamesWindow::ChoosePreset(int Index) {
  if (Index <= 0 || static_cast<std::size_t>(Index) > library_.Presets.size())
    preset_.reset();
  else
    preset_ = library_.Presets[static_cast<std::size_t>(Index - 1)];
  ShowTestRows();
  Submit();
}

void TNamesWindow::ShowTestRows() {
  std::vector<TNameEntry> tests;
  if (preset_)
    for (const Presets::Test& test : preset_->Tests)
      tests.push_back(MakeNameEntry(Ansi::ToQString(test.Name).toUtf8().toStdString(), {}));
  model_->SetTests(std::move(tests), preset_.has_value());
}

void TNamesWindow::CheckTests() {
  if (!preset_) {
    checking_ = false;
    check_generation_ = 0;  // a check still under way is of no use any more
    return;
  }
  // The preset's tests through the same check as everywhere, with the tester's inputs, on an
  // engine thread: a search that takes long never holds the window up.
  Presets::Preset current = *preset_;
  current.Expression = tester_.ExpMemo->Text();
  current.Template =
      std::string(Tester::UpToFirstNul(Ansi::FromQString(tester_.ReplaceEdit->text())));
  current.EvaluationMode = tester_.FindMode ? Tester::Mode::Find : Tester::Mode::Replace;
  checking_ = true;
  check_generation_ = checker_->Submit(std::move(current));
}

void TNamesWindow::TakeCheck() {
  std::optional<TPresetCheckResult> result = checker_->TakeResult();
  // Only the newest check's result is shown: an older one never takes its place.
  if (!result || !checking_ || result->Generation != check_generation_) return;
  checking_ = false;
  std::vector<QString> failures;
  if (!result->Failure.empty()) {
    failures.assign(preset_ ? preset_->Tests.size() : 0,
                    QString::fromLocal8Bit(result->Failure.c_str()));
  } else {
    for (const Presets::TestResult& test : result->Results) {
      QString text;
      for (const Presets::Difference& difference : test.Differences) {
        if (!text.isEmpty()) text += QStringLiteral("; ");
        if (difference.What != "verdict") text += Ansi::ToQString(difference.What) + ": ";
        text += QStringLiteral("expected ") + Ansi::ToQString(difference.Expected) +
                QStringLiteral(", got ") + Ansi::ToQString(difference.Got);
      }
      failures.push_back(text);
    }
  }
  model_->SetTestResults(failures);
  UpdateStatus();
}

QMenu* TNamesWindow::MakeRowMenu(std::size_t Row) {
  auto* menu = new QMenu(this);
  QAction* keep = menu->addAction(QStringLiteral("Keep as test"));
  keep->setObjectName(QStringLiteral("KeepAsTestAction"));
  keep->setEnabled(preset_.has_value() && !renaming_);
  keep->setToolTip(QStringLiteral("Saves this row's result as what its test expects"));
  connect(keep, &QAction::triggered, this, [this, Row] { KeepAsTest(Row); });
  return menu;
}

void TNamesWindow::KeepAsTest(std::size_t Row) {
  if (!preset_ || Row >= static_cast<std::size_t>(model_->rowCount())) return;
  const std::string& name = (*model_->AnsiNames())[Row];
  Presets::Preset updated = *preset_;
  auto old = std::find_if(updated.Tests.begin(), updated.Tests.end(),
                          [&](const Presets::Test& Test) { return Test.Name == name; });
  const std::optional<Presets::Test> test =
      model_->RowAsTest(Row, old != updated.Tests.end() ? &*old : nullptr);
  if (!test) {
    if (Notify)
      Notify(this, QStringLiteral("This row has no result to keep yet: wait for its outcome, "
                                  "or mend the expression."));
    return;
  }
  if (old != updated.Tests.end())
    *old = *test;
  else
    updated.Tests.push_back(*test);
  // A new name is an expectation of Replace mode only: a preset that keeps one is read back in
  // that mode (a Find-mode preset with a new name to check would not load again).
  if (test->NewName) updated.EvaluationMode = Tester::Mode::Replace;
  try {
    // A shipped preset is kept as the user's own of the same name, which hides it.
    updated.Path = Presets::Save(updated);
    updated.From = Presets::Origin::User;
  } catch (const std::exception& Failure) {
    if (Notify) Notify(this, QString::fromLocal8Bit(Failure.what()));
    return;
  }
  preset_ = std::move(updated);
  // The box offers what is on the disk now, the preset just saved among it.
  RefreshPresets();
  ShowTestRows();
  Submit();
}

void TNamesWindow::AddFolderBtnClick() {
  const QString folder = ChooseFolder ? ChooseFolder(this) : QString();
  if (!folder.isEmpty()) AddPaths({ToBytes(folder)});
}

void TNamesWindow::AddTreeBtnClick() {
  const QString folder = ChooseFolderTree ? ChooseFolderTree(this) : QString();
  if (!folder.isEmpty()) AddFolderTrees({ToBytes(folder)});
}

void TNamesWindow::AddFilesBtnClick() {
  const QStringList files = ChooseFiles ? ChooseFiles(this) : QStringList();
  std::vector<std::string> paths;
  for (const QString& file : files) paths.push_back(ToBytes(file));
  AddPaths(std::move(paths));
}

void TNamesWindow::PasteBtnClick() {
  AddPastedText(QGuiApplication::clipboard()->text());
}

void TNamesWindow::dragEnterEvent(QDragEnterEvent* Event) {
  if (!DroppedPaths(Event->mimeData()).empty()) Event->acceptProposedAction();
}

void TNamesWindow::dropEvent(QDropEvent* Event) {
  std::vector<std::string> paths = DroppedPaths(Event->mimeData());
  if (paths.empty()) return;
  Event->acceptProposedAction();
  AddPaths(std::move(paths));
}

// --- Apply and Undo --------------------------------------------------------------------------

void TNamesWindow::ApplyBtnClick() {
  if (renaming_ || loader_) return;
  if (model_->Mode() != Tester::Mode::Replace) {
    if (Notify) Notify(this, QStringLiteral("Apply renames files in Replace mode only."));
    return;
  }
  if (Evaluating()) {
    if (Notify)
      Notify(this, QStringLiteral("The new names are not all known yet; Apply when the list "
                                  "has been evaluated."));
    return;
  }
  if (!plan_) {
    if (Notify) Notify(this, QStringLiteral("There is nothing to apply."));
    return;
  }
  if (plan_->Plan.Conflicts != 0) {
    if (Notify)
      Notify(this, QStringLiteral("Apply is refused: %1 names are in conflict. Show only "
                                  "conflicts to see why.")
                       .arg(plan_->Plan.Conflicts));
    return;
  }
  if (plan_->Plan.Renames == 0) {
    if (Notify) Notify(this, QStringLiteral("No file gets a new name: there is nothing to apply."));
    return;
  }
  const std::size_t count = plan_->Plan.Renames;
  if (Confirm && !Confirm(this, count == 1 ? QStringLiteral("Rename 1 file?")
                                           : QStringLiteral("Rename %1 files?").arg(count)))
    return;

  std::string journal;
  try {
    journal = NewJournalPath();
  } catch (const std::exception& Failure) {
    if (Notify) Notify(this, QString::fromUtf8(Failure.what()));
    return;
  }
  // The plan is used up: it is never applied a second time.
  std::shared_ptr<const TNamesPlan> plan = std::move(plan_);
  last_run_ = plan;
  last_journal_ = journal;

  StartRun(false, [plan = std::move(plan), journal, call = RenameCall](TRenameRun& Run) {
    Rename::ApplyHooks hooks;
    hooks.Rename = call;
    hooks.AtStep = [&Run](std::size_t Step, bool Before) {
      if (!Before) Run.Steps = Step;
    };
    hooks.Stop = [&Run] { return Run.Stop.load(); };
    try {
      Run.Applied = Rename::Apply(plan->Plan, journal, hooks);
    } catch (const std::exception& Failure) {
      Run.Failure = Failure.what();
    }
  });
}

void TNamesWindow::UndoBtnClick() {
  if (renaming_ || loader_) return;
  std::vector<Rename::HistoryEntry> runs;
  try {
    if (RunHistory) runs = RunHistory();
  } catch (const std::exception& Failure) {
    if (Notify) Notify(this, QString::fromUtf8(Failure.what()));
    return;
  }
  if (runs.empty()) {
    if (Notify) Notify(this, QStringLiteral("There is no run to undo."));
    return;
  }
  const std::size_t first = NewestNotUndone(runs);
  const int chosen = ChooseRun ? ChooseRun(this, runs, first < runs.size() ? int(first) : 0) : -1;
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= runs.size()) return;
  const Rename::HistoryEntry& run = runs[static_cast<std::size_t>(chosen)];
  if (!run.Problem.empty()) {
    if (Notify) Notify(this, QString::fromUtf8(run.Problem.data(), qsizetype(run.Problem.size())));
    return;
  }
  UndoJournal(run.Journal);
}

void TNamesWindow::UndoJournal(const std::string& Journal) {
  StartRun(true, [Journal, call = RenameCall](TRenameRun& Run) {
    // Once the run is asked to stop, no file is moved any more: each one left is reported, and
    // the journal is not marked undone, so that Undo takes the rest back later.
    Rename::UndoHooks hooks;
    hooks.Rename = call;
    hooks.Stop = [&Run] { return Run.Stop.load(); };
    try {
      Run.Undone = Rename::Undo(Journal, hooks);
    } catch (const std::exception& Failure) {
      Run.Failure = Failure.what();
      return;
    }
    // Each file's last name in the run and its first, for the rows that show the files.
    for (const Rename::UndoMove& move : Run.Undone.Moves) {
      Run.Moves[{move.Folder, move.LastName}] = move.FirstName;
    }
  });
}

void TNamesWindow::StartRun(bool Undoing, std::function<void(TRenameRun& Run)> Work) {
  auto run = std::make_shared<TRenameRun>();
  run->Undoing = Undoing;
  run->Finished = [this, id = run.get()] {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
          if (rename_run_.get() == id) RenameFinished();
        },
        Qt::QueuedConnection);
  };
  rename_run_ = run;
  renaming_ = true;
  stop_asked_ = false;
  UpdateStatus();
  UpdateButtons();
  rename_thread_ = std::thread([run, work = std::move(Work)] {
    work(*run);
    std::lock_guard<std::mutex> lock(run->Mutex);
    if (run->Finished) run->Finished();
  });
}

void TNamesWindow::StopRenaming() {
  if (!rename_run_) return;
  rename_run_->Stop = true;
  stop_asked_ = true;
  quiet_finish_ = true;
  RenameFinished();
  quiet_finish_ = false;
}

bool TNamesWindow::MayClose(QWidget* Closing) {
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
      AskWhileRenaming ? AskWhileRenaming(this, text) : TWhileRenaming::Wait;
  if (answer == TWhileRenaming::KeepOpen) return false;
  if (!renaming_) return true;  // the run ended while the question was asked
  if (answer == TWhileRenaming::Stop) rename_run_->Stop = stop_asked_ = true;
  close_after_run_ = Closing;
  UpdateStatus();
  return false;
}

void TNamesWindow::SavePlace() const {
  const bool normal =
      (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
  SaveWindowPlace(PlaceFile, normal || normalGeometry().isEmpty() ? geometry() : normalGeometry());
}

void TNamesWindow::hideEvent(QHideEvent* Event) {
  if (!Event->spontaneous()) SavePlace();
  QWidget::hideEvent(Event);
}

void TNamesWindow::closeEvent(QCloseEvent* Event) {
  if (!MayClose(this)) {
    Event->ignore();
    return;
  }
  QWidget::closeEvent(Event);
}

void TNamesWindow::RenameFinished() {
  std::shared_ptr<TRenameRun> run = std::move(rename_run_);
  if (!run) return;
  // The thread has done its work (or stops after the file under way) and ends.
  if (rename_thread_.joinable()) rename_thread_.join();
  renaming_ = false;
  RelocateLastRun();
  if (run->Undoing) RelocateUndone(run->Moves);
  QString text;
  {
    std::lock_guard<std::mutex> lock(run->Mutex);
    if (!run->Failure.empty()) {
      text = QString::fromUtf8(run->Failure.data(), static_cast<qsizetype>(run->Failure.size()));
    } else if (run->Undoing) {
      text = QStringLiteral("Undo gave %1 files their old names back").arg(run->Undone.Restored);
      if (run->Undone.AlreadyInPlace != 0)
        text += QStringLiteral("; %1 had them already").arg(run->Undone.AlreadyInPlace);
      text += QLatin1Char('.');
      for (const std::string& problem : run->Undone.Problems)
        text += QLatin1Char('\n') +
                QString::fromUtf8(problem.data(), static_cast<qsizetype>(problem.size()));
      if (run->Undone.Problems.empty()) last_journal_.clear();
    } else if (!run->Applied.Completed) {
      text = QStringLiteral(
                 "The run stopped after %1 of %2 renames: %3\nThe files renamed "
                 "before it stopped keep their new names; Undo gives them their old "
                 "names back.")
                 .arg(run->Applied.StepsDone)
                 .arg(last_run_ ? last_run_->Plan.Steps.size() : 0)
                 .arg(QString::fromUtf8(run->Applied.Failure.data(),
                                        static_cast<qsizetype>(run->Applied.Failure.size())));
    }
  }
  Submit();
  // A window closed while the run went on closes now; what the run did is in its journal.
  if (QPointer<QWidget> closing = std::exchange(close_after_run_, nullptr)) {
    closing->close();
    return;
  }
  if (!text.isEmpty() && Notify && !quiet_finish_) Notify(this, text);
}

void TNamesWindow::RelocateLastRun() {
  if (!last_run_) return;
  std::vector<std::pair<std::size_t, std::string>> moved;
  for (std::size_t i = 0; i < last_run_->Rows.size(); ++i) {
    const Rename::PlanEntry& entry = last_run_->Plan.Entries[i];
    if (entry.State != Rename::PlanEntry::Rename) continue;
    const std::size_t row = last_run_->Rows[i];
    if (row >= static_cast<std::size_t>(model_->rowCount())) continue;
    const std::optional<std::string> now = CurrentPath(entry);
    if (now && *now != model_->RowPath(row)) moved.emplace_back(row, *now);
  }
  model_->Relocate(moved);
}

void TNamesWindow::RelocateUndone(
    const std::map<std::pair<std::string, std::string>, std::string>& Moves) {
  if (Moves.empty()) return;
  std::map<std::string, std::string> realFolders;  // a row's folder as given -> its real path
  std::vector<std::pair<std::size_t, std::string>> moved;
  for (std::size_t row = 0; row < static_cast<std::size_t>(model_->rowCount()); ++row) {
    const std::string& path = model_->RowPath(row);
    if (path.empty()) continue;
    std::string folder, name;
    Rename::SplitPath(path, folder, name);
    auto real = realFolders.find(folder);
    if (real == realFolders.end()) {
      char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
      real = realFolders.emplace(folder, resolved != nullptr ? resolved : "").first;
      std::free(resolved);
    }
    const auto move = Moves.find({real->second, name});
    if (move == Moves.end()) continue;
    struct stat info {};
    const std::string old = real->second + (real->second == "/" ? "" : "/") + move->second;
    if (::lstat(path.c_str(), &info) == 0 || ::lstat(old.c_str(), &info) != 0) continue;
    const std::size_t slash = path.rfind('/');
    moved.emplace_back(
        row, slash == std::string::npos ? move->second : path.substr(0, slash + 1) + move->second);
  }
  model_->Relocate(moved);
}

// --- The tester window's ways in ---------------------------------------------------------------

namespace {

const char* const NamesButtonName = "NamesBtn";

// Keeps the Names window of one tester window, and takes files dropped onto the tester window.
class TNamesOpener : public QObject {
 public:
  explicit TNamesOpener(TForm1& Form) : QObject(&Form), form_(Form) {
    setObjectName(QStringLiteral("NamesOpener"));
  }
  ~TNamesOpener() override { window_.reset(); }

  TNamesWindow* Open() {
    if (!window_) {
      window_ = std::make_unique<TNamesWindow>(form_);
      // Where it was left in an earlier session, on a screen that is still there; else beside
      // the tester window where the screen has room, so that it covers none of it. Closed, the
      // window is only hidden: it comes back with the size and place it had.
      QList<QRect> rooms;
      for (const QScreen* screen : QGuiApplication::screens()) rooms << screen->availableGeometry();
      const std::optional<QRect> saved = ReadWindowPlace(TNamesWindow::PlaceFile);
      // The Names window's frame is not there before it is shown: the tester window's is alike.
      const QRect testerFrame = form_.frameGeometry(), testerInside = form_.geometry();
      const QMargins frame(
          testerInside.left() - testerFrame.left(), testerInside.top() - testerFrame.top(),
          testerFrame.right() - testerInside.right(), testerFrame.bottom() - testerInside.bottom());
      if (const std::optional<QRect> back =
              saved ? PlaceBack(*saved, rooms, frame) : std::nullopt) {
        window_->setGeometry(*back);
      } else {
        const QRect tester = form_.frameGeometry();
        QPoint place(tester.right() + 9, tester.top());
        if (const QScreen* screen = form_.screen())
          place = PlaceBeside(tester, window_->frameGeometry().size(), screen->availableGeometry());
        window_->move(place);
      }
    } else {
      // Presets saved or mended since the window was last open are offered.
      window_->RefreshPresets();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_.get();
  }
  TNamesWindow* Window() const { return window_.get(); }

 protected:
  // Files and folders dropped anywhere on the tester window open the Names window with them;
  // every other drop goes where it went before.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(Event);
        if (DroppedPaths(drag->mimeData()).empty()) break;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Close:
        // The tester window waits for a rename run, or stops it, before it closes.
        if (Watched == &form_ && window_ && !window_->MayClose(&form_)) {
          Event->ignore();
          return true;
        }
        break;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(Event);
        std::vector<std::string> paths = DroppedPaths(drop->mimeData());
        if (paths.empty()) break;
        drop->acceptProposedAction();
        Open()->AddPaths(std::move(paths));
        return true;
      }
      default:
        break;
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  TForm1& form_;
  std::unique_ptr<TNamesWindow> window_;
};

TNamesOpener* OpenerOf(TForm1& Form) {
  return Form.findChild<TNamesOpener*>(QStringLiteral("NamesOpener"), Qt::FindDirectChildrenOnly);
}

}  // namespace

void AttachNamesWindow(TForm1& Form) {
  auto* opener = new TNamesOpener(Form);

  // In the empty space left of the mode button, in the row of buttons and of their size; no tab
  // stop, so that the window's tab order stays as it is: Ctrl+N is its keyboard way.
  auto* button = new QPushButton(QStringLiteral("Names..."), &Form);
  button->setObjectName(QString::fromLatin1(NamesButtonName));
  button->setGeometry(224, 8, 75, 15);
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(QStringLiteral("What the expression does to many names (Ctrl+N)"));
  button->setAccessibleName(QStringLiteral("Names"));
  QObject::connect(button, &QPushButton::clicked, opener, [opener] { opener->Open(); });
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), &Form);
  QObject::connect(shortcut, &QShortcut::activated, opener, [opener] { opener->Open(); });

  // The Names window follows the three inputs that change what it shows.
  const auto follow = [opener] {
    if (TNamesWindow* window = opener->Window()) window->Follow();
  };
  QObject::connect(Form.ExpMemo, &TAnsiMemo::Changed, opener, follow);
  QObject::connect(Form.ReplaceEdit, &QLineEdit::textChanged, opener, follow);
  QObject::connect(Form.ModeBtn, &QPushButton::clicked, opener, follow);

  Form.setAcceptDrops(true);
  Form.installEventFilter(opener);
  for (QWidget* child : Form.findChildren<QWidget*>()) child->installEventFilter(opener);
}

TNamesWindow* OpenNamesWindow(TForm1& Form) {
  TNamesOpener* opener = OpenerOf(Form);
  if (opener == nullptr) {
    AttachNamesWindow(Form);
    opener = OpenerOf(Form);
  }
  return opener->Open();
}

void StopRenamingOf(TForm1& Form) {
  if (TNamesOpener* opener = OpenerOf(Form))
    if (TNamesWindow* window = opener->Window()) window->StopRenaming();
}

void CloseForSignal(TForm1& Form) {
  StopRenamingOf(Form);
  Form.close();
  QCoreApplication::quit();
}
