#include "app/Unit1.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QTextCursor>
#include <QValidator>
#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"
#include "Tester/Evaluation.h"
#include "Tester/ExpressionFile.h"
#include "app/NamesWindow.h"

namespace {

const QColor MatchColour(0, 128, 0);
const QColor NoMatchColour(0, 0, 255);
const QColor FailureColour(255, 0, 0);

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

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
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

  // Components in creation order; each gets its text before any event is wired, so building the
  // window evaluates nothing.
  ExpLbl = MakeLabel(this, "ExpLbl", "RegEx:", 8, 79, 35, 13);
  TntLabel2 = MakeLabel(this, "TntLabel2", "Test string:", 8, 33, 55, 13);
  TntLabel3 = MakeLabel(this, "TntLabel3", "Result:", 8, 172, 34, 13);
  TntLabel1 = MakeLabel(this, "TntLabel1", "Replace with:", 502, 33, 65, 13);

  SourceEdit = new TAnsiEdit(this);
  SourceEdit->setObjectName(QStringLiteral("SourceEdit"));
  SourceEdit->setGeometry(8, 52, 488, 21);
  SourceEdit->SetText(Platform::Utf8ToAnsi(DefaultTestString));

  ExpMemo = new TAnsiMemo(this);
  SetUpMemo(ExpMemo, "ExpMemo", 8, 98, 615, 68);
  ExpMemo->SetText(DefaultExpression);

  ResMemo = new TAnsiMemo(this);
  SetUpMemo(ResMemo, "ResMemo", 8, 191, 615, 111);

  TntButton1 = MakeButton(this, "TntButton1", "Save as", 548, 8);
  SaveBtn = MakeButton(this, "SaveBtn", "Save", 467, 8);
  TntButton2 = MakeButton(this, "TntButton2", "Copy", 386, 8);

  ReplaceEdit = new QLineEdit(this);
  ReplaceEdit->setObjectName(QStringLiteral("ReplaceEdit"));
  ReplaceEdit->setGeometry(502, 52, 121, 21);
  ReplaceEdit->setMaxLength(std::numeric_limits<int>::max());
  ReplaceEdit->setValidator(new TUpToNulValidator(ReplaceEdit));

  ModeBtn = MakeButton(this, "ModeBtn", "Find", 305, 8);

  SaveDialog = new QFileDialog(this);
  SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setDefaultSuffix(QStringLiteral("txt"));
  SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  SaveDialog->setSizeGripEnabled(true);

  NameField(TntLabel2, SourceEdit, "Test string");
  NameField(ExpLbl, ExpMemo, "RegEx");
  NameField(TntLabel3, ResMemo, "Result");
  NameField(TntLabel1, ReplaceEdit, "Replace with");

  setTabOrder(SourceEdit, ExpMemo);
  setTabOrder(ExpMemo, ResMemo);
  setTabOrder(ResMemo, TntButton1);
  setTabOrder(TntButton1, SaveBtn);
  setTabOrder(SaveBtn, TntButton2);
  setTabOrder(TntButton2, ReplaceEdit);
  setTabOrder(ReplaceEdit, ModeBtn);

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

  // The engine threads only post a call; the painting happens here, on the GUI thread.
  worker_ = std::make_unique<TEvaluationWorker>([this] {
    QMetaObject::invokeMethod(
        this, [this] { ShowNewestResult(); }, Qt::QueuedConnection);
  });
  busy_timer_.setSingleShot(true);
  busy_timer_.setInterval(BusyDelayMs);
  connect(&busy_timer_, &QTimer::timeout, this, [this] { ShowBusy(); });

  // The Names window's button, shortcut and drop target: nothing described changes.
  AttachNamesWindow(*this);

  RunGuarded([this] { FormCreate(this); });
  // The window opens showing the outcome of the loaded expression, unless its search is long.
  if (Evaluating()) ShowResult(worker_->WaitResult(std::chrono::milliseconds(CreationWaitMs)));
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

void TForm1::SetStatusColour(const QColor& Colour) {
  QPalette palette = ExpLbl->palette();
  palette.setColor(QPalette::WindowText, Colour);
  ExpLbl->setPalette(palette);
  // The colour in words, for screen readers and for users who cannot tell the colours apart.
  const char* description = Colour == MatchColour     ? "matched"
                            : Colour == NoMatchColour ? "no match"
                                                      : "failed";
  ExpLbl->setAccessibleDescription(QString::fromLatin1(description));
}

// --- Live evaluation ----------------------------------------------------------------------------

void TForm1::Button1Click(QObject* /*Sender*/) {
  TEvaluationInput input;
  input.Expression = ExpMemo->Text();
  input.Subject = SourceEdit->Text();
  input.Mode = FindMode ? Tester::Mode::Find : Tester::Mode::Replace;
  if (!FindMode)
    input.Template = std::string(Tester::UpToFirstNul(Ansi::FromQString(ReplaceEdit->text())));
  newest_generation_ = worker_->Submit(std::move(input));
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
  try {
    ShowOutcome(Result->Outcome);
  } catch (...) {
    // Showing the outcome failed (a text the result memo cannot hold): the colour alone.
    SetStatusColour(FailureColour);
  }
}

void TForm1::ShowBusy() {
  if (!Evaluating() || busy_cursor_) return;
  busy_cursor_ = true;
  QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

void TForm1::ShowOutcome(const Tester::Outcome& Outcome) {
  if (Outcome.Result == Tester::Verdict::Failed) {
    // The outcome is the colour alone; the message is not shown.
    SetStatusColour(FailureColour);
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

void TForm1::ModeBtnClick(QObject* Sender) {
  FindMode = !FindMode;
  ModeBtn->setText(FindMode ? QStringLiteral("Find") : QStringLiteral("Replace"));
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
  if (!expression_file_lost_) SaveBtnClick(Sender);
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
