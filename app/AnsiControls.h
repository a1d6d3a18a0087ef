#pragma once

// Edit controls whose text is 8-bit text in the system's ANSI code page (Platform/CodePage.h).
//
// Qt's controls hold Unicode. These keep their Unicode content reduced to what the code page can
// hold: whatever the user types, pastes or drops is mapped through the code page at once, so a
// character the code page lacks shows as "?" and what the control shows is exactly what Text()
// returns. Changed() is emitted once per change of that 8-bit text and never when it stays the
// same (setting an equal text emits nothing).

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QValidator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ansi {

// Code page text <-> QString.
QString ToQString(std::string_view Text);
std::string FromQString(const QString& Text);

// The text as the code page gives it back: each character that the code page lacks becomes its
// look-alike or "?".
QString RoundTrip(const QString& Text);

// Typed or pasted text as a control takes it: up to its first NUL, reduced to the code page.
QString ReduceInput(const QString& Text);

}  // namespace Ansi

// Typing reaches the controls through key and input-method events, pasting and dropping through
// mime data (memos) or the validator (line edits). The controls reduce the text of those before
// Qt inserts it, so that an edit and its undo stay one step; whatever still gets in otherwise is
// reduced right after the change.

namespace Ansi {

// A copy of a key event with its text reduced to the code page; null when it needs no change.
std::unique_ptr<QKeyEvent> ReducedKey(const QKeyEvent& Event);
// A copy of an input-method event with its committed text reduced; null when it needs no change.
std::unique_ptr<QInputMethodEvent> ReducedInputMethod(const QInputMethodEvent& Event);

// Hands Handle the reduced copy of Original when there is one (and gives Original its verdict),
// Original itself otherwise.
template <typename Event, typename Handler>
void PassReduced(Event* Original, std::unique_ptr<Event> Reduced, Handler&& Handle) {
  if (!Reduced) {
    Handle(Original);
    return;
  }
  Handle(Reduced.get());
  Original->setAccepted(Reduced->isAccepted());
}

}  // namespace Ansi

// A Qt text control (QLineEdit, QPlainTextEdit) whose typed and composed text is reduced to the
// code page before the control takes it.
template <typename Control>
class TCodePageInput : public Control {
 public:
  using Control::Control;

 protected:
  void keyPressEvent(QKeyEvent* Event) override {
    Ansi::PassReduced(Event, Ansi::ReducedKey(*Event),
                      [this](QKeyEvent* Key) { Control::keyPressEvent(Key); });
  }
  void inputMethodEvent(QInputMethodEvent* Event) override {
    Ansi::PassReduced(Event, Ansi::ReducedInputMethod(*Event),
                      [this](QInputMethodEvent* Input) { Control::inputMethodEvent(Input); });
  }
};

// Reduces whatever a line edit is given to the code page, keeping the cursor where it was
// relative to the text around it. Text after a NUL character is dropped.
class TAnsiValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& Input, int& Pos) const override;
};

// A single-line edit holding code page text.
class TAnsiEdit : public TCodePageInput<QLineEdit> {
  Q_OBJECT

 public:
  explicit TAnsiEdit(QWidget* Parent = nullptr);
  ~TAnsiEdit() override;

  // From this many characters on, the caret does not blink while the edit has the focus: every
  // blink repaints the line, and laying out a line this long costs more than the blink is worth.
  // The caret stays shown.
  static constexpr int SteadyCaretLength = 64 * 1024;

  // The text in code page bytes.
  const std::string& Text() const { return text_; }
  // Shows Value up to its first zero byte; emits Changed() when that differs from Text().
  void SetText(std::string_view Value);

  // Draws stretches of the text with formats of their own (character positions, absolute),
  // replacing the earlier ones. The text, the caret, the selection, the undo history and the
  // change events stay as they are. While an input method is composing, its own formats are
  // left alone and the marks are not drawn.
  void SetMarks(const QList<QTextLayout::FormatRange>& Marks);
  const QList<QTextLayout::FormatRange>& Marks() const { return marks_; }

 signals:
  void Changed();

 protected:
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void Refresh();
  // Stops the caret's blinking (application-wide flash time 0, which only the focused caret
  // uses) while Steady is true, and gives back the flash time held before when it turns false.
  void HoldCaret(bool Steady);

  TAnsiValidator validator_;
  std::string text_;
  QList<QTextLayout::FormatRange> marks_;
  bool composing_ = false;    // an input method shows text that is not committed yet
  bool marks_shown_ = false;  // the edit draws marks_
  int heldFlashTime_ = -1;    // the flash time given back when the caret may blink again
};

// A multi-line memo holding code page text. Its whole text is its lines joined by CR LF; an
// empty last line shows as a trailing CR LF.
class TAnsiMemo : public TCodePageInput<QPlainTextEdit> {
  Q_OBJECT

 public:
  explicit TAnsiMemo(QWidget* Parent = nullptr);

  // The whole text in code page bytes, lines joined by CR LF.
  const std::string& Text() const { return text_; }
  // Replaces the whole text with Value up to its first zero byte; each CR LF, lone CR and lone
  // LF starts a new line. Emits Changed() when the text differs from before. Raises
  // Platform::Exception "Text exceeds memo capacity" when Value is longer than
  // Tester::MemoCapacity, changing nothing.
  void SetText(std::string_view Value);
  void Clear() { SetText({}); }

  // Qt lays out a block of the document whole, and a line of a million characters takes most of
  // a second to lay out. With Rows on, SetText holds each line longer than RowLength characters
  // as rows of at most that many, each a block of its own (cut after the row's last blank, if it
  // has one), so that only the rows in view are laid out. The text, the selection and what a
  // copy or a drag takes are those of the lines: a row's end is no line break. Each row starts
  // at the memo's left edge.
  static constexpr int RowLength = 4096;
  void SetLongLinesInRows(bool Rows) { rows_ = Rows; }
  // Where a character of the lines (a line break counted as one) is in the document, and back.
  int DocumentPosition(int Position) const;
  int LinePosition(int DocumentPosition) const;
  // The block where line Line (from 0) starts, invalid past the last line.
  QTextBlock FirstRowOfLine(int Line) const;

 signals:
  void Changed();

 protected:
  void insertFromMimeData(const QMimeData* Source) override;
  QMimeData* createMimeDataFromSelection() const override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void NoteChange(int Position, int Removed, int Added);
  void AfterChange();
  void ReduceToCodePage(int From, int To);
  // The document's text for Shown, its long lines cut into rows (with Rows on).
  QString RowsOf(const QString& Shown, std::vector<int>& Cuts) const;
  // The document positions of the block breaks that end a row, ascending.
  const std::vector<int>& RowEnds() const;
  // The document's whole text, blocks joined by CR LF where they end a line.
  std::string LinesText() const;

  bool rows_ = false;
  // Each selects one block break that ends a row (the edits move them along with the text); one
  // that no longer selects a single block break is a row end no more.
  std::vector<QTextCursor> row_ends_;
  mutable std::vector<int> row_end_positions_;
  mutable bool row_ends_known_ = true;
  std::string text_;
  bool busy_ = false;    // inside SetText or a reduction: the edits are ours
  int dirty_from_ = -1;  // the range that user edits touched since the last AfterChange
  int dirty_to_ = -1;
};
