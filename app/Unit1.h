#pragma once

// The tester window.
//
// The window evaluates the expression against the test string on every change of the three
// inputs (Button1Click) and shows the outcome in the colour of "RegEx:" and in the result memo;
// the expression is kept in lastexp.txt beside the program. The evaluation (Tester::Evaluate)
// runs on an engine thread (app/EvaluationWorker.h), each with a TesterRegEx of its own, so the
// window keeps answering during a long search; only the outcome of the newest input is ever
// shown (ShowOutcome), exactly as an evaluation on the GUI thread would have left the label and
// the memo.

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tester/Presets.h"
#include "app/AnsiControls.h"
#include "app/ApplicationTitle.h"
#include "app/EvaluationWorker.h"
#include "app/PresetLibrary.h"
#include "app/TesterInputs.h"

class QMenu;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  TAnsiEdit* SourceEdit = nullptr;    // the test string
  TAnsiMemo* ExpMemo = nullptr;       // the regular expression
  TAnsiMemo* ResMemo = nullptr;       // the result
  QLabel* ExpLbl = nullptr;           // "RegEx:", coloured by the outcome
  QLabel* TntLabel2 = nullptr;        // "Test string:"
  QLabel* TntLabel3 = nullptr;        // "Result:"
  QPushButton* TntButton1 = nullptr;  // "Save as"
  QPushButton* SaveBtn = nullptr;     // "Save"
  QFileDialog* SaveDialog = nullptr;  // used by "Save as"
  QPushButton* TntButton2 = nullptr;  // "Copy"
  QLabel* TntLabel1 = nullptr;        // "Replace with:"
  QLineEdit* ReplaceEdit = nullptr;   // the replacement template (Unicode)
  QPushButton* ModeBtn = nullptr;     // "Find" or "Replace": the current mode
  bool FindMode = false;              // true: Find mode; false: Replace mode

  // Added to the described window, moving none of its components and taking no tab stop:
  QLabel* MatchCountLbl = nullptr;  // how many matches the test string holds ("3 matches")
  QAction* RetryAction = nullptr;   // the search that gave up, again with larger limits
  // "Explain...": the Explain window (Ctrl+E), in the expression's context menu; what it opens is
  // attached from outside (app/ExplainOpener.h).
  QAction* ExplainAction = nullptr;

  // Handlers. Button1Click lets no failure out; failures of the others reach the error message
  // box when they run from an event, and propagate when called directly.
  void Button1Click(QObject* Sender);
  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void SaveBtnClick(QObject* Sender);
  void TntButton1Click(QObject* Sender);
  void TntButton2Click(QObject* Sender);
  void ModeBtnClick(QObject* Sender);

  // The expression's context menu: the memo's edit actions, the search again with larger limits,
  // the presets by name (choosing one sets the expression, the template and the mode; a preset
  // file that cannot be read is shown, greyed, with its path and line) and "Save as preset...".
  std::unique_ptr<QMenu> ExpressionContextMenu();
  // The presets that the menu offers, shared with the Names window.
  std::shared_ptr<TPresetLibrary> PresetLibrary() const { return presets_; }
  // The preset's expression, template and mode in the window, the preset chosen (SetInputs).
  void ApplyPreset(const Presets::Preset& ThePreset);
  // Keeps the current expression, template and mode as the user's preset Name, and says where
  // (TNamesDialogs::Notify). A preset of that name keeps its description and tests (in Find mode
  // its tests check no new names); a shipped one is hidden by the user's own, after a question
  // (TNamesDialogs::Confirm) that says so. The saved preset is the chosen one from then on.
  void SaveAsPreset(const QString& Name);

  // The program ends on a signal (SIGTERM, SIGHUP, SIGINT): no one may be there to answer a
  // message box, so a failure from then on, above all a failed save of the expression at
  // shut-down, is told on standard error, and an expression that could not be saved where it
  // belongs is kept in the state folder where that can be (FormDestroy).
  void EndOnSignal() { ending_on_signal_ = true; }

  // The expression, template and mode as they are now, and the preset chosen.
  TTesterInputs Inputs() const;
  // Takes Inputs' expression, template, mode and preset as the window's, and evaluates them.
  void SetInputs(const TTesterInputs& Inputs);
  // Calls Do, for as long as Context lives, after each change of the expression, the template,
  // the mode or the chosen preset, made in the window or through SetInputs.
  void WhenInputsChange(QObject* Context, std::function<void()> Do);

  // The expression in parts and where it stopped, of the outcome shown (OutcomeShown tells when
  // it changes).
  const TExplanation& Explanation() const { return explained_; }
  // The tint of the find report's row Row (0 for title ... 5 for episode): its group's marks in
  // the test string and the caption of its line in the result memo.
  static QColor GroupTint(int Row);

  // Whether an evaluation has been asked for whose outcome is not shown yet.
  bool Evaluating() const { return shown_generation_ != newest_generation_; }
  // The stack sizes of the engine threads started so far.
  std::vector<std::size_t> EngineStackSizes() const { return worker_->EngineStackSizes(); }

  // How long an evaluation runs before the window shows that it is busy.
  static constexpr int BusyDelayMs = 250;
  // How long the window waits for the evaluation of a loaded expression before it opens.
  static constexpr int CreationWaitMs = 250;

  // The path the expression file is written to (ExpressionFile::LastExpressionPath).
  static QString ExpressionFilePath();
  // The text of the error message box for a failure's message: "." appended when the last byte
  // sorts after "."; an empty message stays empty.
  static std::string ErrorBoxText(std::string Message);

  // --- Replaceable for tests --------------------------------------------------------------
  // Shows the error message box (error icon, one OK button) and waits for it to be closed.
  static std::function<void(const QString& Caption, const QString& Text)> ShowErrorBox;
  // Runs the save dialog; the file name the user confirmed, empty when cancelled.
  static std::function<QString(QFileDialog& Dialog)> ExecuteSaveDialog;
  // The folder of the program's executable file.
  static std::function<QString()> ProgramFolder;
  // Asks for the name of the preset that "Save as preset..." keeps; empty when cancelled.
  static std::function<QString(QWidget* Parent)> AskPresetName;

  // The real implementations of the four above.
  static void DefaultShowErrorBox(const QString& Caption, const QString& Text);
  static QString DefaultExecuteSaveDialog(QFileDialog& Dialog);
  static QString DefaultProgramFolder();
  static QString DefaultAskPresetName(QWidget* Parent);

 private:
  // Sets the mode; those that follow the inputs are told when it changes.
  void SetMode(bool Find);

  // Building the window, in this order (the constructor).
  void setupWindow();
  void setupLabels();
  void setupTextFields();
  void setupFileButtons();
  void setupModeControls();
  void setupSaveDialog();
  void setupOutcomeDetails();
  void setupAccessibility();
  void setupTabOrder();
  void setupEvents();
  void setupEngine();

  // Runs a handler from an event: a failure that leaves it goes to the error message box.
  template <typename Handler>
  void RunGuarded(Handler&& Work);
  void ShowFailure(const std::string& Message);
  // The expression, which could not be saved where it belongs while the program ends on a
  // signal, written to the state folder's lastexp.txt; the outcome told on standard error.
  void KeepExpressionInStateFolder();
  // The label's colour; Reason (a failure's) becomes its tool tip and accessible description.
  void SetStatusColour(const QColor& Colour, const QString& Reason = QString());
  void ShowContextMenu(QWidget* Where, const QPoint& At);
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // One evaluation of the current inputs, its searches limited to LimitFactor times the
  // engine's defaults.
  void Evaluate(unsigned LimitFactor);
  // Paints the newest result when it has arrived.
  void ShowNewestResult();
  void ShowResult(std::optional<TEvaluationResult> Result);
  // Paints an evaluation's outcome as the engine thread gives it (TEvaluationWorker::Evaluate):
  // the colour of "RegEx:" and the result memo's text.
  void ShowOutcome(const Tester::Outcome& Outcome);
  // Marks where the outcome's matches are (test string, result memo, the count) or where the
  // expression stopped compiling. Marks change no control's text, selection or undo history.
  void ShowMarks(const Tester::Outcome& Outcome, THighlights Marks);
  void MarkCompileError(int At);
  void PaintTestStringMarks();
  void PaintResultMarks();
  void FollowCaret();
  void DropTestStringMarks();
  void ShowBusy();

  QString last_save_name_;             // the name last chosen in the save dialog
  bool expression_file_lost_ = false;  // loading lastexp.txt failed: shut-down leaves it alone
  bool ending_on_signal_ = false;      // EndOnSignal: failures go to standard error
  std::unique_ptr<TEvaluationWorker> worker_;
  std::shared_ptr<TPresetLibrary> presets_;  // the menu's presets
  // A copy of presets_'s library for the engine threads, made once after each reading, not at
  // every keystroke; empty until an evaluation with a preset of several rules asks for it.
  std::shared_ptr<const Presets::Library> shared_presets_;
  std::string chosen_preset_;            // the preset last loaded or saved (Inputs().Preset)
  std::uint64_t newest_generation_ = 0;  // the newest evaluation asked for
  std::uint64_t shown_generation_ = 0;   // the evaluation whose outcome the window shows
  QTimer busy_timer_;                    // shows the busy cursor when an evaluation takes long
  bool busy_cursor_ = false;             // the busy cursor is shown
  std::uint64_t retry_generation_ = 0;   // the newest evaluation with larger limits
  THighlights marks_;                    // of the outcome shown
  TExplanation explained_;               // of the outcome shown
  QString stopped_;  // where the expression stopped in the test string: a line of the label's tip
  int marked_from_ = 0;  // the test string's marks cover these characters
  int marked_to_ = 0;

 signals:
  // The mode or the chosen preset changed (the expression and the template tell their own).
  void ChoiceChanged();
  // An evaluation's outcome has been shown: Explanation() is its own.
  void OutcomeShown();
};
