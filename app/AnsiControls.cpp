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
  // The edit lays its whole text out again for new formats: a megabyte takes a good part of a
  // second, which marks that stay as they are need not cost.
  if (marks_shown_ && Marks == marks_) return;
  marks_ = Marks;
  marks_shown_ = false;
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
  marks_shown_ = true;
}

void TAnsiEdit::inputMethodEvent(QInputMethodEvent* Event) {
  TCodePageInput<QLineEdit>::inputMethodEvent(Event);
  composing_ = !Event->preeditString().isEmpty();
  if (composing_) marks_shown_ = false;  // the input method's formats replace the marks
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

// Each CR LF and lone CR made an LF, as the document makes each of them one block break, so that
// a character's place in the text is its place in the document.
QString DocumentLines(QString Text) {
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Text;
}

// Where the first line break of Text is, -1 when it has none.
qsizetype FirstBreak(QStringView Text) {
  for (qsizetype i = 0; i < Text.size(); ++i)
    if (Text[i] == QLatin1Char('\n') || Text[i] == QChar(QChar::ParagraphSeparator)) return i;
  return -1;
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
    std::vector<int> cuts;
    const QString rows = RowsOf(Ansi::ToQString(shown), cuts);
    row_ends_.clear();
    setPlainText(rows);
    // Inside an edit block a cursor that moves does not lay out its block to learn its place.
    QTextCursor marking(document());
    marking.beginEditBlock();
    for (const int cut : cuts) {
      QTextCursor end(document());
      end.setPosition(cut);
      end.setPosition(cut + 1, QTextCursor::KeepAnchor);
      // Typing at the start of the next row leaves the row's end where it is.
      end.setKeepPositionOnInsert(true);
      row_ends_.push_back(end);
    }
    marking.endEditBlock();
    row_ends_known_ = false;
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
  row_ends_known_ = false;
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
  std::string now = LinesText();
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

QString TAnsiMemo::RowsOf(const QString& Shown, std::vector<int>& Cuts) const {
  Cuts.clear();
  if (!rows_ || Shown.size() <= RowLength) return Shown;
  const QString lines = DocumentLines(Shown);
  QString rows;
  rows.reserve(lines.size() + lines.size() / RowLength + 1);
  qsizetype row = 0;  // where the current row starts in lines
  while (row < lines.size()) {
    const QStringView ahead = QStringView(lines).mid(row, RowLength + 1);
    const qsizetype lineBreak = FirstBreak(ahead);
    if (lineBreak >= 0 || ahead.size() <= RowLength) {  // the line ends in this row
      const qsizetype end = lineBreak >= 0 ? row + lineBreak + 1 : lines.size();
      rows += QStringView(lines).mid(row, end - row);
      row = end;
      continue;
    }
    const qsizetype blank = ahead.left(RowLength).lastIndexOf(QLatin1Char(' '));
    const qsizetype length = blank > 0 ? blank + 1 : RowLength;
    rows += QStringView(lines).mid(row, length);
    Cuts.push_back(static_cast<int>(rows.size()));
    rows += QLatin1Char('\n');
    row += length;
  }
  return Cuts.empty() ? Shown : rows;
}

const std::vector<int>& TAnsiMemo::RowEnds() const {
  if (row_ends_known_) return row_end_positions_;
  row_end_positions_.clear();
  for (const QTextCursor& end : row_ends_)
    if (end.selectionEnd() - end.selectionStart() == 1 &&
        document()->characterAt(end.selectionStart()) == QChar(QChar::ParagraphSeparator))
      row_end_positions_.push_back(end.selectionStart());
  std::sort(row_end_positions_.begin(), row_end_positions_.end());
  row_end_positions_.erase(std::unique(row_end_positions_.begin(), row_end_positions_.end()),
                           row_end_positions_.end());
  row_ends_known_ = true;
  return row_end_positions_;
}

std::string TAnsiMemo::LinesText() const {
  QString raw = document()->toRawText();
  const std::vector<int>& ends = RowEnds();
  if (!ends.empty()) {
    QString lines;
    lines.reserve(raw.size());
    qsizetype from = 0;
    for (const int end : ends) {
      lines += QStringView(raw).mid(from, end - from);
      from = end + 1;
    }
    lines += QStringView(raw).mid(from);
    raw = std::move(lines);
  }
  raw.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
  return Ansi::FromQString(raw);
}

int TAnsiMemo::DocumentPosition(int Position) const {
  // Row end i stands where character ends[i] - i of the lines starts the next row.
  const std::vector<int>& ends = RowEnds();
  std::size_t low = 0, high = ends.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (ends[middle] - static_cast<int>(middle) <= Position)
      low = middle + 1;
    else
      high = middle;
  }
  return Position + static_cast<int>(low);
}

int TAnsiMemo::LinePosition(int DocumentPosition) const {
  const std::vector<int>& ends = RowEnds();
  return DocumentPosition -
         static_cast<int>(std::lower_bound(ends.begin(), ends.end(), DocumentPosition) -
                          ends.begin());
}

QTextBlock TAnsiMemo::FirstRowOfLine(int Line) const {
  const std::vector<int>& ends = RowEnds();
  // The line's first block comes after every row end before it.
  int before = 0;
  for (;;) {
    const QTextBlock block = document()->findBlockByNumber(Line + before);
    if (!block.isValid()) return block;
    const int now = static_cast<int>(std::lower_bound(ends.begin(), ends.end(), block.position()) -
                                     ends.begin());
    if (now == before) return block;
    before = now;
  }
}

QMimeData* TAnsiMemo::createMimeDataFromSelection() const {
  const QTextCursor selection = textCursor();
  const int from = selection.selectionStart();
  const std::vector<int>& ends = RowEnds();
  const auto first = std::lower_bound(ends.begin(), ends.end(), from);
  const auto last = std::lower_bound(first, ends.end(), selection.selectionEnd());
  if (first == last) return QPlainTextEdit::createMimeDataFromSelection();
  // Qt's plain text of a selection has one character for each of the document's; the row ends
  // among them go.
  const std::unique_ptr<QMimeData> whole(QPlainTextEdit::createMimeDataFromSelection());
  const QString text = whole->text();
  QString lines;
  qsizetype at = 0;
  for (auto end = first; end != last; ++end) {
    lines += QStringView(text).mid(at, *end - from - at);
    at = *end - from + 1;
  }
  lines += QStringView(text).mid(at);
  auto* data = new QMimeData;
  data->setText(lines);
  return data;
}

void TAnsiMemo::keyPressEvent(QKeyEvent* Event) {
  // Backspace and Delete take the character on the other side of a row's end, as they would in
  // the line.
  QTextCursor caret = textCursor();
  const std::vector<int>& ends = RowEnds();
  if (!ends.empty() && !caret.hasSelection()) {
    const int at = caret.position();
    const bool back = Event->key() == Qt::Key_Backspace &&
                      !(Event->modifiers() & ~Qt::ShiftModifier) &&
                      std::binary_search(ends.begin(), ends.end(), at - 1);
    const bool forward =
        Event->matches(QKeySequence::Delete) && std::binary_search(ends.begin(), ends.end(), at);
    if (back || forward) {
      caret.setPosition(back ? at - 1 : at + 1);
      setTextCursor(caret);
    }
  }
  TCodePageInput<QPlainTextEdit>::keyPressEvent(Event);
}
