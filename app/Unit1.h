#pragma once

// The tester window and the one regular-expression object it uses.
//
// TesterRegEx exists from before main() runs until after the window has been destroyed. The
// window evaluates the expression against the test string on every change of the three inputs
// (Button1Click) and shows the outcome in the colour of "RegEx:" and in the result memo; the
// expression is kept in lastexp.txt beside the program.

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "app/AnsiControls.h"

class TDuzeZavId;
namespace Tester {
struct Outcome;
}

// The one regular-expression object, owned by this module.
extern TDuzeZavId* TesterRegEx;

// The application title: the window's caption and the caption of every error message box.
inline const char* const ApplicationTitle = "Kelmo RegEx Tester";

class TForm1 : public QWidget {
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

  // Handlers. Button1Click lets no failure out; failures of the others reach the error message
  // box when they run from an event, and propagate when called directly.
  void Button1Click(QObject* Sender);
  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void SaveBtnClick(QObject* Sender);
  void TntButton1Click(QObject* Sender);
  void TntButton2Click(QObject* Sender);
  void ModeBtnClick(QObject* Sender);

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

  // The real implementations of the three above.
  static void DefaultShowErrorBox(const QString& Caption, const QString& Text);
  static QString DefaultExecuteSaveDialog(QFileDialog& Dialog);
  static QString DefaultProgramFolder();

 private:
  // Runs a handler from an event: a failure that leaves it goes to the error message box.
  template <typename Handler>
  void RunGuarded(Handler&& Work);
  void ShowFailure(const std::string& Message);
  void SetStatusColour(const QColor& Colour);
  // Paints an evaluation's outcome: the colour of "RegEx:" and the result memo's text.
  void ShowOutcome(const Tester::Outcome& Outcome);

  QString last_save_name_;  // the name last chosen in the save dialog
};
