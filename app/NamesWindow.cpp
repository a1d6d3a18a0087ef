#include "app/NamesWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QMimeData>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "app/ApplicationTitle.h"
#include "app/NamesDelegate.h"
#include "app/NamesState.h"
#include "app/WindowPlacement.h"

namespace {

// Calls Do after each resize of the object it watches.
class TOnResize : public QObject {
 public:
  TOnResize(QObject* Parent, std::function<void()> Do) : QObject(Parent), do_(std::move(Do)) {}

 protected:
  bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
    if (Event->type() == QEvent::Resize) do_();
    return false;
  }

 private:
  std::function<void()> do_;
};

}  // namespace

std::chrono::microseconds TNamesWindow::TakeBudget{6000};
std::chrono::milliseconds TNamesWindow::TakeInterval{16};

// --- The window ----------------------------------------------------------------------------------

TNamesWindow::TNamesWindow(TTesterInputsSource Inputs, std::shared_ptr<TPresetLibrary> Library,
                           TTesterInputsSink Load, QWidget* Parent)
    : QWidget(Parent, Qt::Window), inputs_(std::move(Inputs)) {
  setObjectName(QStringLiteral("NamesWindow"));
  setWindowTitle(QStringLiteral("Names - ") + QString::fromLatin1(ApplicationTitle));
  setAcceptDrops(true);
  // Closing the tester window still ends the program, as it did before this window existed.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(720, 400);

  model_ = new TNamesModel(this);
  filter_ = new TNamesFilter(this);
  filter_->setSourceModel(model_);
  sources_ = new TNamesSources(*this, *model_);
  presets_ = new TPresetPanel(*this, *model_, inputs_, std::move(Library), std::move(Load));
  runner_ = new TRenameRunner(*this, *model_);

  new QVBoxLayout(this);
  PlacePanels();
  SetupKeys();
  WirePanels();
  SetupFeed();
  RestoreState();
  Follow();
}

TNamesWindow::~TNamesWindow() {
  // Shown until the end of the session (the tester window was closed): its place is kept now.
  if (isVisible()) {
    SavePlace();
    SaveState();
  }
  // A run still under way stops after the file it is renaming (the runner's end), before the
  // rows and the feed go.
  delete runner_;
}

// The panels' controls and the window's own, made in their tab order: the sources' buttons and
// "Show:", the subfolders row, the table, the status line, then Apply, Undo, "Companion files
// follow" and "Preset:"; SetupKeys puts the two options before the two actions.
void TNamesWindow::PlacePanels() {
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  QHBoxLayout* buttons = sources_->MakeButtonRow();
  SetupFilter(buttons);
  layout->addLayout(buttons);
  layout->addLayout(sources_->MakeTreeRow());
  SetupTable();
  SetupStatus();
  QHBoxLayout* rename = runner_->MakeRow();
  presets_->Place(rename);
  layout->addLayout(rename);

  AddFolderBtn = sources_->AddFolderBtn;
  AddFilesBtn = sources_->AddFilesBtn;
  AddTreeBtn = sources_->AddTreeBtn;
  HiddenBox = sources_->HiddenBox;
  PasteBtn = sources_->PasteBtn;
  ClearBtn = sources_->ClearBtn;
  CancelBtn = sources_->CancelBtn;
  ApplyBtn = runner_->ApplyBtn;
  UndoBtn = runner_->UndoBtn;
  CompanionsCheck = runner_->CompanionsCheck;
  PresetBox = presets_->PresetBox;
  UpdateButtons();
}

// The options before the actions in the tab order, the shortcuts of the buttons used most (said
// in their tool tips), and the row menu from the keyboard: Shift+F10 or the Menu key opens it for
// the current row, where a right click opens it under the mouse.
void TNamesWindow::SetupKeys() {
  // The runner makes Apply and Undo before its option and the preset panel, so they move after.
  setTabOrder(PresetBox, ApplyBtn);
  setTabOrder(ApplyBtn, UndoBtn);
  const auto give = [](QPushButton* Button, const QKeySequence& Keys) {
    Button->setShortcut(Keys);
    Button->setToolTip(Button->toolTip() + QStringLiteral(" (") +
                       Keys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
  };
  give(AddFolderBtn, QKeySequence(Qt::CTRL | Qt::Key_O));
  give(ApplyBtn, QKeySequence(Qt::CTRL | Qt::Key_R));
  give(UndoBtn, QKeySequence(Qt::CTRL | Qt::Key_Z));
  for (const QKeySequence& keys :
       {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(keys, Table, nullptr, nullptr, Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      const QModelIndex current = Table->currentIndex();
      ShowRowMenu(current, Table->viewport()->mapToGlobal(Table->visualRect(current).center()));
    });
  }
}

void TNamesWindow::ShowRowMenu(const QModelIndex& Index, const QPoint& At) {
  const QModelIndex index = filter_->mapToSource(Index);
  if (!index.isValid()) return;
  QMenu* menu = MakeRowMenu(static_cast<std::size_t>(index.row()));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(At);
}

void TNamesWindow::WirePanels() {
  const auto changed = [this] {
    UpdateStatus();
    UpdateButtons();
  };
  connect(sources_, &TNamesSources::NamesAdded, this, [this] { Submit(); });
  connect(sources_, &TNamesSources::LoadChanged, this, changed);
  connect(sources_, &TNamesSources::LoadCancelled, this, [this] {
    StatusLbl->setText(QStringLiteral("Loading was cancelled; no name was added. ") +
                       model_->Counts());
  });
  connect(sources_, &TNamesSources::ClearAsked, this, [this] { ClearNames(); });
  connect(presets_, &TPresetPanel::TestsChanged, this, [this] { Submit(); });
  connect(presets_, &TPresetPanel::TestsChecked, this, [this] { UpdateStatus(); });
  connect(runner_, &TRenameRunner::RunningChanged, sources_, &TNamesSources::SetRenaming);
  connect(runner_, &TRenameRunner::RunChanged, this, changed);
  connect(runner_, &TRenameRunner::RunEnded, this, [this] { Submit(); });
  connect(runner_, &TRenameRunner::CompanionsToggled, this, [this] { Submit(); });
  connect(model_, &TNamesModel::CheckToggled, this, [this] { Submit(); });
  // Apply takes the window's newest plan.
  connect(ApplyBtn, &QPushButton::clicked, this, [this] { ApplyBtnClick(); });
  connect(UndoBtn, &QPushButton::clicked, this, [this] { UndoBtnClick(); });
}

void TNamesWindow::SetupFilter(QHBoxLayout* Row) {
  auto* showLbl = new QLabel(QStringLiteral("&Show:"), this);
  FilterBox = new QComboBox(this);
  FilterBox->setObjectName(QStringLiteral("FilterBox"));
  FilterBox->setAccessibleName(QStringLiteral("Show"));
  FilterBox->addItems({QStringLiteral("All names"), QStringLiteral("Only matching"),
                       QStringLiteral("Only not matching"), QStringLiteral("Only conflicts"),
                       QStringLiteral("Only failing tests")});
  showLbl->setBuddy(FilterBox);
  Row->addStretch(1);
  Row->addWidget(showLbl);
  Row->addWidget(FilterBox);
  connect(FilterBox, &QComboBox::currentIndexChanged, this,
          [this](int Index) { filter_->SetShow(static_cast<TNamesFilter::TShow>(Index)); });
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
  // The columns beside the names follow the table's width (a quarter of it at most).
  Table->viewport()->installEventFilter(new TOnResize(Table, [this] { FitSideColumns(); }));
  // Names in natural order, until a click on a column header sorts by that column.
  Table->setSortingEnabled(true);
  Table->sortByColumn(model_->NameColumn(), Qt::AscendingOrder);
  static_cast<QVBoxLayout*>(layout())->addWidget(Table, 1);
  Table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Table, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    ShowRowMenu(Table->indexAt(At), Table->viewport()->mapToGlobal(At));
  });
  // Where the expression stopped: in the verdict of a name it does not match (Find mode), and in
  // every cell of a test that fails.
  stopped_tips_ = new TStoppedTips(Table, [this](const QModelIndex& Index) {
    std::optional<TStoppedTips::TSubject> subject;
    const QModelIndex source = filter_->mapToSource(Index);
    if (!source.isValid()) return subject;
    const auto row = static_cast<std::size_t>(source.row());
    const bool noMatch = model_->Mode() == Tester::Mode::Find && source.column() == 0 &&
                         !model_->RowIsTest(row) &&
                         model_->RowVerdict(row) == TNamesModel::TRowVerdict::NoMatch;
    if (noMatch || model_->RowFailsTest(row))
      subject = TStoppedTips::TSubject{inputs_().Expression, (*model_->AnsiNames())[row]};
    return subject;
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
  // A long count takes a second line rather than making the window wider than the screen.
  StatusLbl->setWordWrap(true);
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setAccessibleName(QStringLiteral("Progress"));
  Progress->setMaximumWidth(180);
  Progress->hide();
  row->addWidget(StatusLbl, 1);
  row->addWidget(Progress);
  row->addWidget(sources_->MakeCancelButton());
  // The tab order stays as it was: Ctrl+E is its keyboard way.
  ExplainBtn = new QPushButton(QStringLiteral("Explain..."), this);
  ExplainBtn->setObjectName(QStringLiteral("ExplainBtn"));
  ExplainBtn->setFocusPolicy(Qt::NoFocus);
  ExplainBtn->setToolTip(QStringLiteral("Every part of the expression in plain words (Ctrl+E)"));
  connect(ExplainBtn, &QPushButton::clicked, this, [this] {
    if (OpenExplain) OpenExplain();
  });
  auto* explainKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
  connect(explainKey, &QShortcut::activated, ExplainBtn, &QPushButton::click);
  row->addWidget(ExplainBtn);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

// --- The evaluation feed -------------------------------------------------------------------------

void TNamesWindow::SetupFeed() {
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
}

void TNamesWindow::Follow() {
  presets_->FollowTester();
  Submit();
}

void TNamesWindow::SetColumns(Tester::Mode Mode, std::vector<int> ReportRows) {
  const bool byName = filter_->sortColumn() == model_->NameColumn();
  if (model_->SetColumns(Mode, std::move(ReportRows))) {
    if (byName || filter_->sortColumn() >= model_->columnCount())
      Table->sortByColumn(model_->NameColumn(), filter_->sortOrder());  // the names moved column
    FitColumns();
  }
}

void TNamesWindow::Submit() {
  runner_->ForgetReport();
  TTesterInputs inputs = inputs_();
  const Tester::Mode mode = inputs.EvaluationMode;
  // The whole preset gives the names, its first rule being what the tester holds now: in Find
  // mode only a preset of several rules, whose other rules the tester does not show.
  std::shared_ptr<Presets::Preset> preset;
  if (const std::optional<Presets::Preset>& chosen = presets_->Current();
      chosen && (mode == Tester::Mode::Replace || !chosen->MoreRules.empty())) {
    preset = std::make_shared<Presets::Preset>(*chosen);
    preset->Expression = inputs.Expression;
    preset->Template = inputs.Template;
    preset->EvaluationMode = mode;
  }
  SetColumns(mode, preset ? TNamesWorker::ReportRowsOfRules(*preset)
                          : Tester::ReportRowsOf(inputs.Expression));
  presets_->CheckTests();
  TNamesInput input;
  input.Names = model_->AnsiNames();
  input.NamesHeld = model_->NamesHeld();
  input.Paths = model_->Paths();
  input.Keys = model_->NameKeys();
  input.List.Expression = std::move(inputs.Expression);
  input.List.EvaluationMode = mode;
  if (mode == Tester::Mode::Replace) {
    input.List.Template = std::move(inputs.Template);
    input.TemplateHeld = inputs.TemplateHeld;
  }
  model_->SetTemplateHeld(input.TemplateHeld);
  input.Companions = CompanionsCheck != nullptr && CompanionsCheck->isChecked();
  if (preset) {
    input.Preset = std::move(preset);
    input.Library = std::make_shared<const Presets::Library>(presets_->Library().Current());
  }
  if (mode == Tester::Mode::Replace) {
    input.LeftOut = model_->LeftOutRows();
    input.KeptIn = model_->KeptInRows();
  }
  run_total_ = input.Names->size();
  run_evaluated_ = 0;
  fitted_ = false;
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
// groups leave. Those are as wide as their contents, but never wider than a quarter of the table
// each: a long reason of a conflict or a deep folder would leave the names no room at all. Their
// whole text is in their tool tips.
void TNamesWindow::FitColumns() {
  QHeaderView* header = Table->horizontalHeader();
  header->setStretchLastSection(false);
  for (int column = 0; column < model_->columnCount(); ++column)
    header->setSectionResizeMode(
        column, NameColumn(column) ? QHeaderView::Stretch : QHeaderView::Interactive);
  FitSideColumns();
}

bool TNamesWindow::NameColumn(int Column) const {
  return Column == model_->NameColumn() || (model_->Mode() == Tester::Mode::Replace && Column == 1);
}

// The columns beside the names as wide as the rows in view need, up to a quarter of the table.
void TNamesWindow::FitSideColumns() {
  QHeaderView* header = Table->horizontalHeader();
  const int most = std::max(header->minimumSectionSize(), Table->viewport()->width() / 4);
  const int first = std::max(0, Table->rowAt(0));
  int last = Table->rowAt(Table->viewport()->height() - 1);
  if (last < 0) last = Table->model()->rowCount() - 1;
  for (int column = 0; column < model_->columnCount(); ++column) {
    if (NameColumn(column)) continue;
    int cells = 0;
    for (int row = first; row <= last; ++row)
      cells = std::max(cells, Table->sizeHintForIndex(Table->model()->index(row, column)).width());
    // The grid's line is part of a cell's width, as the view reckons it; the header's caption
    // stays whole, with the margins and the sort mark that the style gives it.
    const QString caption = Table->model()->headerData(column, Qt::Horizontal).toString();
    const int captionWidth = header->fontMetrics().horizontalAdvance(caption) +
                             2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin) +
                             header->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
    const int width = std::max(
        {header->sectionSizeHint(column), captionWidth, cells + (Table->showGrid() ? 1 : 0)});
    header->resizeSection(column, std::min(most, width));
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
  // The texts beside the names have come: their columns as wide as those in view need.
  if (run_evaluated_ >= run_total_ && (plan || !plan_expected_) && !fitted_) {
    fitted_ = true;
    FitSideColumns();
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
  if (sources_->Loading()) {
    Progress->setRange(0, 0);
    Progress->show();
    CancelBtn->show();
    StatusLbl->setText(QStringLiteral("Loading names: %1 so far").arg(sources_->Loaded()));
    return;
  }
  CancelBtn->hide();
  if (runner_->Running()) {
    const bool stopping = StopAsked();
    StatusLbl->setText(stopping ? QStringLiteral("Stopping after the file under way...")
                                : QStringLiteral("Renaming..."));
    if (runner_->ClosingAfterRun())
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
  StatusLbl->setText(runner_->Report() + model_->Counts());
}

QMenu* TNamesWindow::MakeRowMenu(std::size_t Row) {
  QMenu* menu = presets_->MakeRowMenu(Row, Renaming());
  // The plan shown, while it is the newest one's (not while the list is evaluated again).
  std::shared_ptr<const Rename::Plan> plan;
  if (plan_ && !Evaluating()) plan = std::shared_ptr<const Rename::Plan>(plan_, &plan_->Plan);
  PlanExport::AddActions(*menu, *this, std::move(plan));
  return menu;
}

bool TNamesWindow::CanApply() const {
  return !Renaming() && !Loading() && !Evaluating() && plan_ && ToApply()->Plan.Conflicts == 0 &&
         ToApply()->Plan.Renames != 0;
}

std::shared_ptr<const TNamesPlan> TNamesWindow::ToApply() const {
  return plan_ && plan_->ForApply ? plan_->ForApply : plan_;
}

void TNamesWindow::ApplyBtnClick() {
  std::shared_ptr<const TNamesPlan> plan = ToApply();
  runner_->Apply(plan, Evaluating(), Loading());
  if (!plan) plan_.reset();  // used up by the run
}

void TNamesWindow::UpdateButtons() {
  const bool replace = model_->Mode() == Tester::Mode::Replace;
  runner_->EnableButtons(replace, model_->FileCount() != 0, Loading());
  // The checked rows' renames, once the plan is here: "Apply (12 files)".
  const std::size_t renames = plan_ && !Evaluating() ? ToApply()->Plan.Renames : 0;
  // A new caption drops the button's shortcut (Qt puts the caption's mnemonic in its place):
  // it is given back.
  const QKeySequence keys = ApplyBtn->shortcut();
  ApplyBtn->setText(renames == 0   ? QStringLiteral("Apply")
                    : renames == 1 ? QStringLiteral("Apply (1 file)")
                                   : QStringLiteral("Apply (%1 files)").arg(renames));
  ApplyBtn->setShortcut(keys);
  sources_->EnableButtons(!Renaming() && !Loading());
}

void TNamesWindow::ClearNames() {
  if (Renaming()) return;
  model_->Clear();
  runner_->ForgetLastRun();
  presets_->ShowTestRows();
  Submit();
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

// --- Closing -------------------------------------------------------------------------------------

void TNamesWindow::SavePlace() const {
  const bool normal =
      (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
  SaveWindowPlace(PlaceFile, normal || normalGeometry().isEmpty() ? geometry() : normalGeometry());
}

// The state that an earlier session kept, when its file is there and whole.
void TNamesWindow::RestoreState() {
  const std::optional<TNamesState> state = ReadNamesState();
  if (!state) return;
  CompanionsCheck->setChecked(state->Companions);
  sources_->SetLastFolder(QFile::decodeName(QByteArray::fromStdString(state->Folder)));
  presets_->ChooseByName(state->Preset);
}

void TNamesWindow::SaveState() const {
  TNamesState state;
  state.Preset = presets_->ChosenName();
  state.Companions = CompanionsCheck->isChecked();
  state.Folder = QFile::encodeName(sources_->LastFolder()).toStdString();
  SaveNamesState(state);
}

void TNamesWindow::hideEvent(QHideEvent* Event) {
  if (!Event->spontaneous()) {
    SavePlace();
    SaveState();
  }
  QWidget::hideEvent(Event);
}

void TNamesWindow::closeEvent(QCloseEvent* Event) {
  if (!MayClose(this)) {
    Event->ignore();
    return;
  }
  QWidget::closeEvent(Event);
}
