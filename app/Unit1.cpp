#include "app/Unit1.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>
#include <QValidator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/AnsiConversion.h"
#include "Platform/CodePage.h"
#include "Platform/StateFolder.h"
#include "Tester/Evaluation.h"
#include "Tester/ExpressionFile.h"
#include "app/NamesDialogs.h"

namespace {

// The name that starts the program's messages on standard error.
const char* ProgramName() {
  return "kelmo-regex-tester";
}

const QColor MatchColour(0, 128, 0);
const QColor NoMatchColour(0, 0, 255);
const QColor FailureColour(255, 0, 0);

// Every match in the test string, one shade and the next taking turns so that matches side by
// side stay apart; the replaced parts of the result in the first shade.
const QColor MatchShades[2] = {QColor(255, 236, 140), QColor(255, 208, 90)};
// The first match's groups that the find report shows, one tint a row of the report (title,
// origtitle, year, eptitle, season, episode), in the test string and behind the line's caption.
const QColor GroupTints[6] = {QColor(166, 212, 255), QColor(206, 186, 255), QColor(160, 230, 160),
                              QColor(255, 184, 210), QColor(140, 226, 226), QColor(232, 196, 150)};
// The test string marks the matches this many characters either side of the caret at most: the
// edit shows far fewer, and a format range costs the layout of the whole line.
constexpr int MarkReach = 4000;
// The test string's tool tip lists this many matches at most.
constexpr std::size_t ListedMatches = 20;
// The limits of a search tried again, as a multiple of the defaults.
constexpr unsigned RetryLimitFactor = 10;

const char* const TahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
const char* const DefaultTestString = "Test - \xD0\xA2\xD0\xB5\xD1\x81\xD1\x82 2008";  // UTF-8
const char* const DefaultExpression = "[a-zA-Z\\d]+\\b\r\n";

void LoadTahoma() {
  static const bool loaded = [] {
    if (QFile::exists(QString::fromLatin1(TahomaFile)))
      QFontDatabase::addApplicationFont(QString::fromLatin1(TahomaFile));
    return true;
  }();
  (void)loaded;
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const char* Caption, int Left, int Top,
                  int Width, int Height) {
  auto* label = new QLabel(Parent);
  label->setObjectName(QString::fromLatin1(Name));
  label->setTextFormat(Qt::PlainText);
  label->setText(QString::fromLatin1(Caption));
  label->setGeometry(Left, Top, Width, Height);
  label->adjustSize();  // labels fit their captions
  return label;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, int Left, int Top) {
  auto* button = new QPushButton(QString::fromLatin1(Caption), Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setGeometry(Left, Top, 75, 15);
  button->setAutoDefault(true);  // Enter on the focused button clicks it, as Space does
  return button;
}

// Keeps a line edit's text up to its first NUL character, as the 8-bit controls do.
class TUpToNulValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& Input, int& Pos) const override {
    const qsizetype nul = Input.indexOf(QChar(0));
    if (nul >= 0) {
      Input.truncate(nul);
      Pos = std::min(Pos, static_cast<int>(nul));
    }
    return Acceptable;
  }
};

// Ties a caption to its field for screen readers; nothing visible changes.
void NameField(QLabel* Caption, QWidget* Field, const char* Name) {
  Caption->setBuddy(Field);
  Field->setAccessibleName(QString::fromLatin1(Name));
}

// A path as the file system takes it.
std::string FileName(const QString& Path) {
  return QFile::encodeName(Path).toStdString();
}

void SetUpMemo(TAnsiMemo* Memo, const char* Name, int Left, int Top, int Width, int Height) {
  Memo->setObjectName(QString::fromLatin1(Name));
  Memo->setGeometry(Left, Top, Width, Height);
  Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setTabChangesFocus(true);
}

}  // namespace

std::function<void(const QString&, const QString&)> TForm1::ShowErrorBox =
    TForm1::DefaultShowErrorBox;
std::function<QString(QFileDialog&)> TForm1::ExecuteSaveDialog = TForm1::DefaultExecuteSaveDialog;
std::function<QString()> TForm1::ProgramFolder = TForm1::DefaultProgramFolder;
std::function<QString(QWidget*)> TForm1::AskPresetName = TForm1::DefaultAskPresetName;

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setupWindow();
  // Components in creation order; each gets its text before any event is wired, so building the
  // window evaluates nothing.
  setupLabels();
  setupTextFields();
  setupFileButtons();
  setupModeControls();
  setupSaveDialog();
  setupOutcomeDetails();
  setupAccessibility();
  setupTabOrder();
  setupEvents();
  setupEngine();

  RunGuarded([this] { FormCreate(this); });
  // The window opens showing the outcome of the loaded expression, unless its search is long.
  if (Evaluating()) ShowResult(worker_->WaitResult(std::chrono::milliseconds(CreationWaitMs)));
}

// Caption, size, background and font.
void TForm1::setupWindow() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(ApplicationTitle));
  resize(635, 307);

  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);

  LoadTahoma();
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  font.setWeight(QFont::Normal);
  setFont(font);
}

void TForm1::setupLabels() {
  ExpLbl = MakeLabel(this, "ExpLbl", "RegEx:", 8, 79, 35, 13);
  TntLabel2 = MakeLabel(this, "TntLabel2", "Test string:", 8, 33, 55, 13);
  TntLabel3 = MakeLabel(this, "TntLabel3", "Result:", 8, 172, 34, 13);
  TntLabel1 = MakeLabel(this, "TntLabel1", "Replace with:", 502, 33, 65, 13);
}

// The test string, the expression and the result.
void TForm1::setupTextFields() {
  SourceEdit = new TAnsiEdit(this);
  SourceEdit->setObjectName(QStringLiteral("SourceEdit"));
  SourceEdit->setGeometry(8, 52, 488, 21);
  SourceEdit->SetText(Platform::Utf8ToAnsi(DefaultTestString));

  ExpMemo = new TAnsiMemo(this);
  SetUpMemo(ExpMemo, "ExpMemo", 8, 98, 615, 68);
  ExpMemo->SetText(DefaultExpression);

  ResMemo = new TAnsiMemo(this);
  SetUpMemo(ResMemo, "ResMemo", 8, 191, 615, 111);
  // A test string of a megabyte is one line: shown in rows, only those in view are laid out.
  ResMemo->SetLongLinesInRows(true);
}

// "Save as", "Save" and "Copy".
void TForm1::setupFileButtons() {
  TntButton1 = MakeButton(this, "TntButton1", "Save as", 548, 8);
  SaveBtn = MakeButton(this, "SaveBtn", "Save", 467, 8);
  TntButton2 = MakeButton(this, "TntButton2", "Copy", 386, 8);
}

// The replacement template and the mode button.
void TForm1::setupModeControls() {
  ReplaceEdit = new QLineEdit(this);
  ReplaceEdit->setObjectName(QStringLiteral("ReplaceEdit"));
  ReplaceEdit->setGeometry(502, 52, 121, 21);
  ReplaceEdit->setMaxLength(std::numeric_limits<int>::max());
  ReplaceEdit->setValidator(new TUpToNulValidator(ReplaceEdit));

  ModeBtn = MakeButton(this, "ModeBtn", "Find", 305, 8);
}

void TForm1::setupSaveDialog() {
  SaveDialog = new QFileDialog(this);
  SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setDefaultSuffix(QStringLiteral("txt"));
  SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  SaveDialog->setSizeGripEnabled(true);
}

// What the window adds to the described components to show an outcome's details: the count of
// matches, and the offer to search again with larger limits. Neither takes the keyboard focus,
// so the tab order stays as described.
void TForm1::setupOutcomeDetails() {
  // Right of "Test string:", ending where the test string ends.
  MatchCountLbl = new QLabel(this);
  MatchCountLbl->setObjectName(QStringLiteral("MatchCountLbl"));
  MatchCountLbl->setTextFormat(Qt::PlainText);
  MatchCountLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  MatchCountLbl->setGeometry(296, 33, 200, 13);

  RetryAction = new QAction(QStringLiteral("Search again with 10 times the limits"), this);
  RetryAction->setObjectName(QStringLiteral("RetryAction"));
  RetryAction->setEnabled(false);
  ExplainAction = new QAction(QStringLiteral("Explain..."), this);
  ExplainAction->setObjectName(QStringLiteral("ExplainAction"));
  ExplainAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  ExplainAction->setShortcutContext(Qt::WindowShortcut);
  ExplainAction->setToolTip(QStringLiteral("Every part of the expression in plain words (Ctrl+E)"));
  addAction(ExplainAction);  // its shortcut works anywhere in the window
  ExpLbl->setContextMenuPolicy(Qt::CustomContextMenu);
  ExpMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  ExpMemo->installEventFilter(this);
  SourceEdit->installEventFilter(this);
  ReplaceEdit->installEventFilter(this);
}

// Each caption named as its field's name for screen readers.
void TForm1::setupAccessibility() {
  NameField(TntLabel2, SourceEdit, "Test string");
  NameField(ExpLbl, ExpMemo, "RegEx");
  NameField(TntLabel3, ResMemo, "Result");
  NameField(TntLabel1, ReplaceEdit, "Replace with");
}

void TForm1::setupTabOrder() {
  setTabOrder(SourceEdit, ExpMemo);
  setTabOrder(ExpMemo, ResMemo);
  setTabOrder(ResMemo, TntButton1);
  setTabOrder(TntButton1, SaveBtn);
  setTabOrder(SaveBtn, TntButton2);
  setTabOrder(TntButton2, ReplaceEdit);
  setTabOrder(ReplaceEdit, ModeBtn);
}

// The three inputs evaluate; the buttons run their handlers, whose failures reach the error box.
void TForm1::setupEvents() {
  connect(SourceEdit, &TAnsiEdit::Changed, this, [this] { Button1Click(SourceEdit); });
  connect(ExpMemo, &TAnsiMemo::Changed, this, [this] { Button1Click(ExpMemo); });
  connect(ReplaceEdit, &QLineEdit::textChanged, this, [this] { Button1Click(ReplaceEdit); });
  connect(TntButton1, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { TntButton1Click(TntButton1); }); });
  connect(SaveBtn, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { SaveBtnClick(SaveBtn); }); });
  connect(TntButton2, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { TntButton2Click(TntButton2); }); });
  connect(ModeBtn, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { ModeBtnClick(ModeBtn); }); });

  // Marks follow the caret through a long test string; a changed text drops them until the
  // outcome for it arrives.
  connect(SourceEdit, &QLineEdit::cursorPositionChanged, this, [this] { FollowCaret(); });
  connect(SourceEdit, &TAnsiEdit::Changed, this, [this] { DropTestStringMarks(); });
  connect(ResMemo->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { PaintResultMarks(); });
  connect(RetryAction, &QAction::triggered, this, [this] { Evaluate(RetryLimitFactor); });
  connect(ExpLbl, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { ShowContextMenu(ExpLbl, At); });
  connect(ExpMemo, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { ShowContextMenu(ExpMemo, At); });
}

// The engine threads and the busy cursor.
void TForm1::setupEngine() {
  // The engine threads only post a call; the painting happens here, on the GUI thread.
  worker_ = std::make_unique<TEvaluationWorker>([this] {
    QMetaObject::invokeMethod(
        this, [this] { ShowNewestResult(); }, Qt::QueuedConnection);
  });
  busy_timer_.setSingleShot(true);
  busy_timer_.setInterval(BusyDelayMs);
  connect(&busy_timer_, &QTimer::timeout, this, [this] { ShowBusy(); });
  // The presets of the menu and of the Names window, read on a thread of their own.
  presets_ = std::make_shared<TPresetLibrary>(
      [] { return Presets::ShippedFolders(FileName(ProgramFolder())); });
  connect(presets_.get(), &TPresetLibrary::Loaded, this, [this] { shared_presets_.reset(); });
}

TForm1::~TForm1() {
  // Runs while every component still holds its text. A search still running is not waited for:
  // the worker drops its result.
  RunGuarded([this] { FormDestroy(this); });
  if (busy_cursor_) QGuiApplication::restoreOverrideCursor();
}

template <typename Handler>
void TForm1::RunGuarded(Handler&& Work) {
  try {
    Work();
  } catch (const std::exception& Failure) {
    ShowFailure(Failure.what());
  } catch (...) {
    ShowFailure("Unknown exception");
  }
}

void TForm1::ShowFailure(const std::string& Message) {
  if (ending_on_signal_) {
    std::fprintf(stderr, "%s: %s\n", ProgramName(), ErrorBoxText(Message).c_str());
    return;
  }
  if (ShowErrorBox)
    ShowErrorBox(QGuiApplication::applicationDisplayName(),
                 QString::fromStdString(ErrorBoxText(Message)));
}

std::string TForm1::ErrorBoxText(std::string Message) {
  if (!Message.empty() &&
      static_cast<unsigned char>(Message.back()) > static_cast<unsigned char>('.'))
    Message += '.';
  return Message;
}

void TForm1::SetStatusColour(const QColor& Colour, const QString& Reason) {
  QPalette palette = ExpLbl->palette();
  palette.setColor(QPalette::WindowText, Colour);
  ExpLbl->setPalette(palette);
  // The colour in words, for screen readers and for users who cannot tell the colours apart; a
  // failure gives its reason instead, which hovering over the label shows as well.
  const char* description = Colour == MatchColour     ? "matched"
                            : Colour == NoMatchColour ? "no match"
                                                      : "failed";
  ExpLbl->setAccessibleDescription(Reason.isEmpty() ? QString::fromLatin1(description) : Reason);
  QString tip = Reason;
  if (RetryAction->isEnabled())
    tip += QStringLiteral(
        "\nRight-click here or in the expression to search again with 10 times "
        "the limits.");
  // Where a test string that did not match stopped, a line of its own after the others.
  if (!stopped_.isEmpty()) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + stopped_;
  ExpLbl->setToolTip(tip);
}

void TForm1::ShowContextMenu(QWidget* Where, const QPoint& At) {
  std::unique_ptr<QMenu> menu;
  if (Where == ExpMemo) {
    menu = ExpressionContextMenu();
  } else {
    menu = std::make_unique<QMenu>(Where);
    menu->addAction(RetryAction);
  }
  menu->exec(Where->mapToGlobal(At));
}

// --- Presets ------------------------------------------------------------------------------------

std::unique_ptr<QMenu> TForm1::ExpressionContextMenu() {
  std::unique_ptr<QMenu> menu(ExpMemo->createStandardContextMenu());
  menu->addSeparator();
  menu->addAction(RetryAction);
  menu->addAction(ExplainAction);
  menu->addSeparator();
  QMenu* presets = menu->addMenu(QStringLiteral("Presets"));
  presets->setObjectName(QStringLiteral("PresetsMenu"));
  presets->setToolTipsVisible(true);
  // The presets as read last (the library follows the preset folders); a reading under way, such
  // as the first one, is waited for.
  presets_->WaitLoaded();
  const Presets::Library library = presets_->Current();
  for (const Presets::Preset& preset : library.Presets) {
    QAction* action = presets->addAction(QFile::decodeName(QByteArray::fromStdString(preset.Name)));
    action->setToolTip(Ansi::ToQString(preset.Description));
    connect(action, &QAction::triggered, this,
            [this, preset] { RunGuarded([&] { ApplyPreset(preset); }); });
  }
  for (const Presets::Error& problem : library.Problems)
    presets->addAction(QString::fromLocal8Bit(problem.what()))->setEnabled(false);
  if (presets->isEmpty()) presets->addAction(QStringLiteral("(no presets)"))->setEnabled(false);
  QAction* save = menu->addAction(QStringLiteral("Save as preset..."));
  connect(save, &QAction::triggered, this, [this] {
    RunGuarded([this] {
      const QString name = AskPresetName ? AskPresetName(this) : QString();
      if (!name.isEmpty()) SaveAsPreset(name);
    });
  });
  return menu;
}

void TForm1::ApplyPreset(const Presets::Preset& ThePreset) {
  TTesterInputs inputs;
  inputs.Expression = ThePreset.Expression;
  inputs.Template = ThePreset.Template;
  inputs.EvaluationMode = ThePreset.EvaluationMode;
  inputs.Preset = ThePreset.Name;
  SetInputs(inputs);
}

void TForm1::SaveAsPreset(const QString& Name) {
  Presets::Preset preset;
  // What the disk holds now: a preset of that name keeps its description and tests.
  presets_->LoadNow();
  const Presets::Library& library = presets_->Current();
  const std::string name = FileName(Name);
  if (const Presets::Preset* existing = library.Find(name)) preset = *existing;
  // The shipped preset stays as it is, hidden by the user's own from then on: only if the user
  // wants that.
  if (preset.From == Presets::Origin::Shipped &&
      !(TNamesDialogs::Confirm &&
        TNamesDialogs::Confirm(this, QStringLiteral("\"%1\" is a shipped preset: it is saved as "
                                                    "your own, which hides the shipped one until "
                                                    "it is put back. Save?")
                                         .arg(Name))))
    return;
  preset.Name = name;
  const TTesterInputs inputs = Inputs();
  preset.Expression = inputs.Expression;
  preset.Template = inputs.Template;
  preset.EvaluationMode = inputs.EvaluationMode;
  if (inputs.Find())
    for (Presets::Test& test : preset.Tests) test.NewName.reset();
  const std::string path = Presets::Save(preset);
  TNamesDialogs::Tell(this, QStringLiteral("Saved the preset \"%1\" (%2 tests) in %3")
                                .arg(Name)
                                .arg(preset.Tests.size())
                                .arg(QFile::decodeName(QByteArray::fromStdString(path))));
  presets_->Refresh();
  chosen_preset_ = name;
  emit ChoiceChanged();
}

QString TForm1::DefaultAskPresetName(QWidget* Parent) {
  return QInputDialog::getText(Parent, QStringLiteral("Save as preset"),
                               QStringLiteral("Name of the preset:"));
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  // The line edits take Ctrl+E for the end of the line (the desktop's key bindings): the window's
  // Explain shortcut comes first there, as in the rest of the window.
  if (Event->type() == QEvent::ShortcutOverride &&
      (Watched == SourceEdit || Watched == ReplaceEdit))
    if (const auto* key = static_cast<QKeyEvent*>(Event);
        QKeySequence(key->keyCombination()) == ExplainAction->shortcut())
      return true;
  // Focusing the expression from the keyboard shows why the label is red, as hovering does.
  // After the focus has moved: a tool tip hides itself while the focus changes.
  if (Watched == ExpMemo && Event->type() == QEvent::FocusIn &&
      static_cast<QFocusEvent*>(Event)->reason() != Qt::MouseFocusReason &&
      !ExpLbl->toolTip().isEmpty())
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (ExpMemo->hasFocus() && !ExpLbl->toolTip().isEmpty())
            QToolTip::showText(ExpLbl->mapToGlobal(QPoint(0, ExpLbl->height())), ExpLbl->toolTip(),
                               ExpLbl);
        },
        Qt::QueuedConnection);
  return QWidget::eventFilter(Watched, Event);
}

// --- Live evaluation ----------------------------------------------------------------------------

TTesterInputs TForm1::Inputs() const {
  TTesterInputs inputs;
  inputs.Expression = ExpMemo->Text();
  const QString templateText = ReplaceEdit->text();
  inputs.Template = std::string(Tester::UpToFirstNul(Ansi::FromQString(templateText)));
  inputs.TemplateHeld = Platform::AnsiHolds(templateText.toStdU16String());
  inputs.EvaluationMode = FindMode ? Tester::Mode::Find : Tester::Mode::Replace;
  inputs.Preset = chosen_preset_;
  return inputs;
}

void TForm1::SetInputs(const TTesterInputs& Inputs) {
  // The preset first: those that follow see it with each of the changes below.
  if (Inputs.Preset != chosen_preset_) {
    chosen_preset_ = Inputs.Preset;
    emit ChoiceChanged();
  }
  if (Inputs.Expression != ExpMemo->Text()) ExpMemo->SetText(Inputs.Expression);
  // Compared in the code page, as the template is given: a template the tester holds already is
  // left as it is, also where the code page cannot hold all of its characters.
  if (Inputs.Template != this->Inputs().Template) {
    ReplaceEdit->setText(Ansi::ToQString(Inputs.Template));
  }
  SetMode(Inputs.Find());
  Button1Click(this);
}

void TForm1::SetMode(bool Find) {
  if (Find == FindMode) return;
  FindMode = Find;
  ModeBtn->setText(FindMode ? QStringLiteral("Find") : QStringLiteral("Replace"));
  // A mode set by a preset, not by the button, is told too.
  emit ChoiceChanged();
}

void TForm1::WhenInputsChange(QObject* Context, std::function<void()> Do) {
  // After the window's own changes: the mode has switched when Do runs.
  QObject::connect(ExpMemo, &TAnsiMemo::Changed, Context, Do);
  QObject::connect(ReplaceEdit, &QLineEdit::textChanged, Context, Do);
  QObject::connect(this, &TForm1::ChoiceChanged, Context, std::move(Do));
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  Evaluate(1);
}

void TForm1::Evaluate(unsigned LimitFactor) {
  TEvaluationInput input;
  input.LimitFactor = LimitFactor;
  TTesterInputs inputs = Inputs();
  input.Expression = std::move(inputs.Expression);
  input.Subject = SourceEdit->Text();
  input.Mode = inputs.EvaluationMode;
  if (!inputs.Find()) input.Template = std::move(inputs.Template);
  // A preset of several rules: the result tells which of them matches the test string.
  if (const Presets::Preset* chosen = presets_->Current().Find(inputs.Preset);
      chosen && !chosen->MoreRules.empty()) {
    auto preset = std::make_shared<Presets::Preset>(*chosen);
    preset->Expression = input.Expression;
    preset->Template = inputs.Find() ? inputs.Template : input.Template;
    preset->EvaluationMode = inputs.EvaluationMode;
    input.Preset = std::move(preset);
    if (!shared_presets_)
      shared_presets_ = std::make_shared<const Presets::Library>(presets_->Current());
    input.Library = shared_presets_;
  }
  newest_generation_ = worker_->Submit(std::move(input));
  if (LimitFactor != 1) retry_generation_ = newest_generation_;
  if (!busy_timer_.isActive() && !busy_cursor_) busy_timer_.start();
}

void TForm1::ShowNewestResult() {
  ShowResult(worker_->TakeResult());
}

void TForm1::ShowResult(std::optional<TEvaluationResult> Result) {
  // A result that a newer input has overtaken on its way here is dropped as well.
  if (!Result || Result->Generation != newest_generation_) return;
  shown_generation_ = Result->Generation;
  busy_timer_.stop();
  if (busy_cursor_) {
    busy_cursor_ = false;
    QGuiApplication::restoreOverrideCursor();
  }
  const bool retried = Result->Generation == retry_generation_;
  Tester::Outcome& outcome = Result->Outcome;
  if (retried && outcome.SearchGaveUp) outcome.Reason += " (also with 10 times the limits)";
  ExpMemo->setExtraSelections({});  // the mark of an earlier compile error
  explained_ = std::move(Result->Explained);
  stopped_ = explained_.Stopped.Found ? QString::fromStdString(explained_.Stopped.Text) : QString();
  try {
    ShowOutcome(outcome);
  } catch (...) {
    // Showing the outcome failed (a text the result memo cannot hold): the colour alone.
    outcome = Tester::Outcome();
    outcome.Result = Tester::Verdict::Failed;
    outcome.Reason = ResultTooLargeReason;
    stopped_.clear();
    SetStatusColour(FailureColour, QString::fromLatin1(ResultTooLargeReason));
  }
  ShowMarks(outcome, std::move(Result->Highlights));
  // Which rule of a preset of several rules matches, as the tool tip's last line.
  if (!Result->Rule.empty() && outcome.Result != Tester::Verdict::Failed) {
    const QString rule = Ansi::ToQString(Result->Rule);
    const QString tip = ExpLbl->toolTip();
    ExpLbl->setToolTip(tip.isEmpty() ? rule : tip + QLatin1Char('\n') + rule);
    ExpLbl->setAccessibleDescription(ExpLbl->accessibleDescription() + QStringLiteral("; ") + rule);
  }
  emit OutcomeShown();
}

QColor TForm1::GroupTint(int Row) {
  return Row >= 0 && Row < Tester::ReportRowCount ? GroupTints[Row] : QColor();
}

void TForm1::ShowBusy() {
  if (!Evaluating() || busy_cursor_) return;
  busy_cursor_ = true;
  QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

void TForm1::ShowOutcome(const Tester::Outcome& Outcome) {
  // Only a given-up search is worth another try with larger limits.
  RetryAction->setEnabled(Outcome.Result == Tester::Verdict::Failed && Outcome.SearchGaveUp);
  if (Outcome.Result == Tester::Verdict::Failed) {
    // The result memo keeps what it showed; the label says why it is red.
    SetStatusColour(FailureColour, Ansi::ToQString(Outcome.Reason));
    return;
  }
  const bool matched = Outcome.Result == Tester::Verdict::Matched;
  if (FindMode) {
    if (matched) {
      std::string report;
      for (const std::string& line : Outcome.ReportLines) report += line + "\r\n";
      ResMemo->SetText(report);
      SetStatusColour(MatchColour);
    } else {
      SetStatusColour(NoMatchColour);
      ResMemo->Clear();
    }
    return;
  }
  // The engine thread has made the rewritten text's line breaks CR LF already.
  SetStatusColour(matched ? MatchColour : NoMatchColour);
  if (Outcome.Rewritten != ResMemo->Text()) ResMemo->SetText(Outcome.Rewritten);
}

// --- Marks: where the matches are, and where the expression stopped compiling ------------------

namespace {

QTextCharFormat Background(const QColor& Colour) {
  QTextCharFormat format;
  format.setBackground(Colour);
  return format;
}

// "3 matches: 2-3, 5-6, 8-11": where the matches are, in characters counted from 1.
QString MatchList(const std::vector<TCharSpan>& Matches, bool Complete) {
  const std::size_t count = Matches.size();
  QString text = Complete ? QString() : QStringLiteral("at least ");
  text += count == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(count);
  QStringList places;
  for (std::size_t i = 0; i < std::min(count, ListedMatches); ++i) {
    const TCharSpan& match = Matches[i];
    places << (match.End - match.Start <= 1
                   ? QString::number(match.Start + 1)
                   : QStringLiteral("%1-%2").arg(match.Start + 1).arg(match.End));
  }
  if (count > ListedMatches) places << QStringLiteral("...");
  return text + QStringLiteral(": ") + places.join(QStringLiteral(", "));
}

// The extra selection that marks Span of Memo's document with Format; Span clipped to it.
QTextEdit::ExtraSelection Mark(QPlainTextEdit& Memo, TCharSpan Span,
                               const QTextCharFormat& Format) {
  const int last = Memo.document()->characterCount() - 1;
  QTextEdit::ExtraSelection selection;
  selection.cursor = QTextCursor(Memo.document());
  selection.cursor.setPosition(std::clamp(Span.Start, 0, last));
  selection.cursor.setPosition(std::clamp(Span.End, 0, last), QTextCursor::KeepAnchor);
  selection.format = Format;
  return selection;
}

}  // namespace

void TForm1::ShowMarks(const Tester::Outcome& Outcome, THighlights Marks) {
  const bool failed = Outcome.Result == Tester::Verdict::Failed;
  // A failure keeps the result memo's text, and its marks with it; the test string's marks and
  // the count belong to the outcome that failed, and go.
  if (!failed || Marks.CompileErrorAt >= 0) marks_ = std::move(Marks);
  if (failed) {
    const int errorAt = marks_.CompileErrorAt;
    marks_.Matches.clear();
    marks_.Groups.clear();
    MarkCompileError(errorAt);
    MatchCountLbl->clear();
    SourceEdit->setToolTip(QString());
    SourceEdit->setAccessibleDescription(QString());
  } else {
    const QString count = Outcome.Matches.empty()
                              ? QStringLiteral("no match")
                              : MatchList(marks_.Matches, Outcome.MatchesComplete);
    MatchCountLbl->setText(count.section(QLatin1Char(':'), 0, 0));
    SourceEdit->setToolTip(Outcome.Matches.empty() ? QString() : count);
    SourceEdit->setAccessibleDescription(count);
  }
  PaintTestStringMarks();
  if (!failed) PaintResultMarks();
}

void TForm1::MarkCompileError(int At) {
  if (At < 0) return;
  // The character at the offset and the one after it; at the end of the expression (or at a
  // line break), the character before.
  const QTextDocument& document = *ExpMemo->document();
  const int last = document.characterCount() - 1;
  int start = std::min(At, last);
  if (start > 0 && (start == last || document.characterAt(start) == QChar::ParagraphSeparator))
    --start;
  QTextCharFormat wavy;
  wavy.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  wavy.setUnderlineColor(FailureColour);
  ExpMemo->setExtraSelections({Mark(*ExpMemo, {start, start + 2}, wavy)});
}

void TForm1::PaintTestStringMarks() {
  QList<QTextLayout::FormatRange> ranges;
  const int caret = SourceEdit->cursorPosition();
  marked_from_ = std::max(0, caret - MarkReach);
  marked_to_ = caret + MarkReach;
  const auto reached = [this](const TCharSpan& Span) {
    return Span.End > marked_from_ && Span.Start < marked_to_ && Span.End > Span.Start;
  };
  // The matches are in order: the first one in reach is found by halving.
  const auto first =
      std::lower_bound(marks_.Matches.begin(), marks_.Matches.end(), marked_from_,
                       [](const TCharSpan& Span, int From) { return Span.End <= From; });
  for (auto match = first; match != marks_.Matches.end() && match->Start < marked_to_; ++match) {
    if (!reached(*match)) continue;
    const QColor& shade = MatchShades[(match - marks_.Matches.begin()) % 2];
    ranges.append({match->Start, match->End - match->Start, Background(shade)});
  }
  // Groups after matches: the later range's background wins where they overlap.
  for (const TGroupMark& group : marks_.Groups)
    if (reached(group.Where))
      ranges.append({group.Where.Start, group.Where.End - group.Where.Start,
                     Background(GroupTints[group.Row])});
  SourceEdit->SetMarks(ranges);
}

void TForm1::FollowCaret() {
  // Within reach, the marks painted cover what the edit shows.
  const int caret = SourceEdit->cursorPosition();
  if (marks_.Matches.empty()) return;
  if (caret - marked_from_ >= MarkReach / 2 && marked_to_ - caret >= MarkReach / 2) return;
  if (marked_from_ == 0 && marks_.Matches.back().End <= marked_to_) return;
  PaintTestStringMarks();
}

void TForm1::DropTestStringMarks() {
  if (marks_.Matches.empty() && marks_.Groups.empty()) return;
  marks_.Matches.clear();
  marks_.Groups.clear();
  // After the edit has done with the change that it is reporting.
  QMetaObject::invokeMethod(
      this, [this] { PaintTestStringMarks(); }, Qt::QueuedConnection);
}

void TForm1::PaintResultMarks() {
  QList<QTextEdit::ExtraSelection> selections;
  if (FindMode) {
    // The caption of each report line that shows a group, in the group's tint.
    for (const TGroupMark& group : marks_.Groups) {
      const QTextBlock line = ResMemo->FirstRowOfLine(group.Line);
      if (!line.isValid()) continue;
      const int caption = static_cast<int>(line.text().indexOf(QLatin1Char(':')));
      if (caption > 0)
        selections.append(Mark(*ResMemo, {line.position(), line.position() + caption},
                               Background(GroupTints[group.Row])));
    }
  } else {
    // The replaced parts that the memo shows, and a screen's worth around them.
    const int top = ResMemo->LinePosition(ResMemo->cursorForPosition(QPoint(0, 0)).position());
    const int bottom = ResMemo->LinePosition(
        ResMemo->cursorForPosition(QPoint(ResMemo->width(), ResMemo->height())).position());
    const int from = std::max(0, top - MarkReach);
    const int to = bottom + MarkReach;
    const auto first =
        std::lower_bound(marks_.Replacements.begin(), marks_.Replacements.end(), from,
                         [](const TCharSpan& Span, int From) { return Span.End <= From; });
    for (auto part = first; part != marks_.Replacements.end() && part->Start < to; ++part)
      if (part->End > part->Start)
        selections.append(
            Mark(*ResMemo,
                 {ResMemo->DocumentPosition(part->Start), ResMemo->DocumentPosition(part->End)},
                 Background(MatchShades[0])));
  }
  ResMemo->setExtraSelections(selections);
}

void TForm1::ModeBtnClick(QObject* Sender) {
  SetMode(!FindMode);
  Button1Click(Sender);
}

// --- Expression file and clipboard ------------------------------------------------------------

QString TForm1::DefaultProgramFolder() {
  const std::string folder = ExpressionFile::ProgramFolder();
  if (folder.empty()) return QCoreApplication::applicationDirPath();
  return QFile::decodeName(QByteArray::fromStdString(folder));
}

QString TForm1::ExpressionFilePath() {
  return QFile::decodeName(
      QByteArray::fromStdString(ExpressionFile::LastExpressionPath(FileName(ProgramFolder()))));
}

void TForm1::FormCreate(QObject* /*Sender*/) {
  FindMode = true;
  const std::string path =
      ExpressionFile::LastExpressionPath(FileName(ProgramFolder()), ExpressionFile::Use::Reading);
  if (!ExpressionFile::FileExists(path)) return;
  try {
    const std::string text = ExpressionFile::Read(path);
    // An equal text changes nothing and so evaluates nothing.
    if (text != ExpMemo->Text()) ExpMemo->SetText(text);
  } catch (...) {
    // The memo shows the default, not the file: saving that at shut-down would destroy the
    // user's file.
    expression_file_lost_ = true;
    throw;
  }
}

void TForm1::FormDestroy(QObject* Sender) {
  if (expression_file_lost_) return;
  if (!ending_on_signal_) return SaveBtnClick(Sender);
  try {
    SaveBtnClick(Sender);
  } catch (const std::exception& Failure) {
    ShowFailure(Failure.what());
    KeepExpressionInStateFolder();
  }
}

void TForm1::KeepExpressionInStateFolder() {
  const std::string folder = Platform::ProgramStateFolder();
  const std::string path = folder + "/lastexp.txt";
  try {
    if (folder.empty()) throw std::runtime_error("there is no home folder for the state folder");
    Platform::MakeProgramStateFolder();
    ExpressionFile::Write(path, ExpMemo->Text());
    std::fprintf(stderr, "%s: the expression was kept in \"%s\"\n", ProgramName(), path.c_str());
  } catch (const std::exception& Failure) {
    std::fprintf(stderr, "%s: the expression could not be kept in the state folder either: %s\n",
                 ProgramName(), Failure.what());
  }
}

void TForm1::SaveBtnClick(QObject* /*Sender*/) {
  ExpressionFile::Write(FileName(ExpressionFilePath()), ExpMemo->Text());
  expression_file_lost_ = false;  // the file holds this run's text now
}

void TForm1::TntButton1Click(QObject* /*Sender*/) {
  if (!last_save_name_.isEmpty()) SaveDialog->selectFile(last_save_name_);
  const QString name = ExecuteSaveDialog ? ExecuteSaveDialog(*SaveDialog) : QString();
  if (name.isEmpty()) return;  // cancelled
  last_save_name_ = name;
  ExpressionFile::Write(FileName(name), ExpMemo->Text(), ExpressionFile::Target::ChosenFile);
}

void TForm1::TntButton2Click(QObject* /*Sender*/) {
  ExpMemo->selectAll();
  QGuiApplication::clipboard()->setText(Ansi::ToQString(ExpMemo->Text()));
  QTextCursor cursor = ExpMemo->textCursor();
  cursor.movePosition(QTextCursor::Start);
  ExpMemo->setTextCursor(cursor);
  ExpMemo->ensureCursorVisible();
}

// --- Seams' real implementations ----------------------------------------------------------------

void TForm1::DefaultShowErrorBox(const QString& Caption, const QString& Text) {
  QMessageBox box(QMessageBox::Critical, Caption, Text, QMessageBox::Ok);
  box.exec();
}

QString TForm1::DefaultExecuteSaveDialog(QFileDialog& Dialog) {
  if (Dialog.exec() != QDialog::Accepted) return QString();
  return Dialog.selectedFiles().value(0);
}
