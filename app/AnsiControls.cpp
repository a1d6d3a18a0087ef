#include "app/AnsiControls.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <limits>
#include <memory>

#include "Platform/CodePage.h"
#include "Platform/Exceptions.h"
#include "Tester/Evaluation.h"

namespace Ansi {

QString ToQString(std::string_view Text) {
  const std::u16string unicode = Platform::AnsiToUnicode(Text);
  return QString(reinterpret_cast<const QChar*>(unicode.data()),
                 static_cast<qsizetype>(unicode.size()));
}

std::string FromQString(const QString& Text) {
  return Platform::UnicodeToAnsi(std::u16string_view(
      reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::size_t>(Text.size())));
}

QString RoundTrip(const QString& Text) {
  return ToQString(FromQString(Text));
}

QString ReduceInput(const QString& Text) {
  const qsizetype nul = Text.indexOf(QChar(0));
  return RoundTrip(nul >= 0 ? Text.left(nul) : Text);
}

std::unique_ptr<QKeyEvent> ReducedKey(const QKeyEvent& Event) {
  const QString reduced = ReduceInput(Event.text());
  if (reduced == Event.text()) return nullptr;
  return std::make_unique<QKeyEvent>(Event.type(), Event.key(), Event.modifiers(),
                                     Event.nativeScanCode(), Event.nativeVirtualKey(),
                                     Event.nativeModifiers(), reduced, Event.isAutoRepeat(),
                                     static_cast<quint16>(Event.count()), Event.device());
}

std::unique_ptr<QInputMethodEvent> ReducedInputMethod(const QInputMethodEvent& Event) {
  const QString reduced = ReduceInput(Event.commitString());
  if (reduced == Event.commitString()) return nullptr;
  auto copy = std::make_unique<QInputMethodEvent>(Event.preeditString(), Event.attributes());
  copy->setCommitString(reduced, Event.replacementStart(), Event.replacementLength());
  return copy;
}

}  // namespace Ansi

namespace {

// The length of the common start and of the common end of two texts, not overlapping.
std::pair<qsizetype, qsizetype> CommonEnds(const QString& A, const QString& B) {
  const qsizetype shorter = std::min(A.size(), B.size());
  qsizetype head = 0;
  while (head < shorter && A[head] == B[head]) ++head;
  qsizetype tail = 0;
  while (tail < shorter - head && A[A.size() - 1 - tail] == B[B.size() - 1 - tail]) ++tail;
  return {head, tail};
}

// Every line break a memo can be given (Enter, the line separator that Shift+Enter inserts, a
// pasted Unicode break) made LF, which the memo keeps as a line of its own: CR LF in its text.
void UnifyLineBreaks(QString& Text) {
  for (QChar lineBreak :
       {QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator), QChar(0x85)})
    Text.replace(lineBreak, QLatin1Char('\n'));
}

}  // namespace

// --- TAnsiValidator ------------------------------------------------------------------------

QValidator::State TAnsiValidator::validate(QString& Input, int& Pos) const {
  const qsizetype nul = Input.indexOf(QChar(0));
  if (nul >= 0) Input.truncate(nul);
  const QString reduced = Ansi::RoundTrip(Input);
  if (reduced != Input) {
    // Conversion is character by character, so the text before the cursor maps onto the start
    // of the reduced text.
    const int before = static_cast<int>(std::min<qsizetype>(Pos, Input.size()));
    Pos = static_cast<int>(Ansi::RoundTrip(Input.left(before)).size());
    Input = reduced;
  }
  Pos = std::min(Pos, static_cast<int>(Input.size()));
  return Acceptable;
}

// --- TAnsiEdit -----------------------------------------------------------------------------

TAnsiEdit::TAnsiEdit(QWidget* Parent) : TCodePageInput<QLineEdit>(Parent) {
  setMaxLength(std::numeric_limits<int>::max());
  setValidator(&validator_);
  connect(this, &QLineEdit::textChanged, this, &TAnsiEdit::Refresh);
}

TAnsiEdit::~TAnsiEdit() {
  HoldCaret(false);
}

void TAnsiEdit::SetText(std::string_view Value) {
  setText(Ansi::ToQString(Tester::UpToFirstNul(Value)));
}

void TAnsiEdit::SetMarks(const QList<QTextLayout::FormatRange>& Marks) {
  if (Marks.isEmpty() && marks_.isEmpty()) return;
  marks_ = Marks;
  if (composing_) return;
  // The line edit takes formats for its text only from an input method: an event that commits
  // nothing and composes nothing changes nothing but the formats. Its positions count from the
  // caret.
  const int caret = cursorPosition();
  QList<QInputMethodEvent::Attribute> attributes;
  attributes.reserve(marks_.size());
  for (const QTextLayout::FormatRange& mark : marks_)
    attributes.append(
        {QInputMethodEvent::TextFormat, mark.start - caret, mark.length, mark.format});
  QInputMethodEvent event(QString(), attributes);
  QLineEdit::inputMethodEvent(&event);
}

void TAnsiEdit::inputMethodEvent(QInputMethodEvent* Event) {
  TCodePageInput<QLineEdit>::inputMethodEvent(Event);
  composing_ = !Event->preeditString().isEmpty();
}

void TAnsiEdit::focusInEvent(QFocusEvent* Event) {
  HoldCaret(text().size() >= SteadyCaretLength);
  TCodePageInput<QLineEdit>::focusInEvent(Event);
}

void TAnsiEdit::focusOutEvent(QFocusEvent* Event) {
  TCodePageInput<QLineEdit>::focusOutEvent(Event);
  HoldCaret(false);
}

void TAnsiEdit::HoldCaret(bool Steady) {
  QStyleHints* hints = QGuiApplication::styleHints();
  if (Steady == (heldFlashTime_ >= 0)) return;
  if (Steady) {
    heldFlashTime_ = hints->cursorFlashTime();
    // The line edit restarts its blink timer when the flash time changes; at 0 it starts none
    // and leaves the caret shown.
    hints->setCursorFlashTime(0);
  } else {
    hints->setCursorFlashTime(heldFlashTime_);
    heldFlashTime_ = -1;
  }
}

void TAnsiEdit::Refresh() {
  if (hasFocus()) HoldCaret(text().size() >= SteadyCaretLength);
  std::string now = Ansi::FromQString(text());
  if (now == text_) return;
  text_ = std::move(now);
  emit Changed();
}

// --- TAnsiMemo -----------------------------------------------------------------------------

namespace {

// The document's whole text, blocks joined by CR LF, in code page bytes.
std::string DocumentText(const QTextDocument& Document) {
  QString raw = Document.toRawText();
  raw.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
  return Ansi::FromQString(raw);
}

}  // namespace

TAnsiMemo::TAnsiMemo(QWidget* Parent) : TCodePageInput<QPlainTextEdit>(Parent) {
  connect(document(), &QTextDocument::contentsChange, this, &TAnsiMemo::NoteChange);
  connect(document(), &QTextDocument::contentsChanged, this, &TAnsiMemo::AfterChange);
}

void TAnsiMemo::SetText(std::string_view Value) {
  if (Value.size() > Tester::MemoCapacity) throw Platform::Exception("Text exceeds memo capacity");
  const std::string_view shown = Tester::UpToFirstNul(Value);
  if (shown == text_) return;
  {
    // The document may report the clearing and the insertion separately; evaluate only the end.
    busy_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{busy_};
    // The document turns each CR LF, lone CR and lone LF into a block break of its own.
    setPlainText(Ansi::ToQString(shown));
  }
  dirty_from_ = dirty_to_ = -1;
  AfterChange();
}

void TAnsiMemo::insertFromMimeData(const QMimeData* Source) {
  if (Source == nullptr || !Source->hasText()) {
    QPlainTextEdit::insertFromMimeData(Source);
    return;
  }
  // Plain text only: what a memo holds is the code page's text, never formatting.
  QString text = Source->text();
  UnifyLineBreaks(text);
  QMimeData reduced;
  reduced.setText(Ansi::ReduceInput(text));
  QPlainTextEdit::insertFromMimeData(&reduced);
}

void TAnsiMemo::NoteChange(int Position, int /*Removed*/, int Added) {
  if (busy_) return;
  const int end = Position + Added;
  dirty_from_ = dirty_from_ < 0 ? Position : std::min(dirty_from_, Position);
  dirty_to_ = std::max(dirty_to_, end);
}

void TAnsiMemo::AfterChange() {
  if (busy_) return;
  if (dirty_from_ >= 0) {
    const int from = dirty_from_;
    const int to = dirty_to_;
    dirty_from_ = dirty_to_ = -1;
    busy_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{busy_};
    ReduceToCodePage(from, to);
  }
  std::string now = DocumentText(*document());
  if (now == text_) return;
  text_ = std::move(now);
  emit Changed();
}

void TAnsiMemo::ReduceToCodePage(int From, int To) {
  // The last position of a document is its final block end, which holds no character.
  const int last = document()->characterCount() - 1;
  From = std::clamp(From, 0, last);
  To = std::clamp(To, From, last);
  if (From == To) return;

  QTextCursor cursor(document());
  cursor.setPosition(From);
  cursor.setPosition(To, QTextCursor::KeepAnchor);
  const QString inserted = cursor.selectedText();  // block breaks as U+2029

  QString reduced = inserted;
  UnifyLineBreaks(reduced);
  // Pasted text ends at a zero character, as a C string would.
  const qsizetype nul = reduced.indexOf(QChar(0));
  if (nul >= 0) reduced.truncate(nul);
  reduced = Ansi::RoundTrip(reduced);
  reduced.replace(QLatin1Char('\n'), QChar(QChar::ParagraphSeparator));
  if (reduced == inserted) return;

  // Replace only the part that differs, so that the caret keeps its place around it; the
  // reduction joins the user's edit in one undo step.
  const auto [head, tail] = CommonEnds(inserted, reduced);
  cursor.setPosition(From + static_cast<int>(head));
  cursor.setPosition(To - static_cast<int>(tail), QTextCursor::KeepAnchor);
  cursor.joinPreviousEditBlock();
  cursor.insertText(reduced.mid(head, reduced.size() - head - tail));
  cursor.endEditBlock();
}
