/*
 * Shows an expression as a two-column tree of parts and keeps that tree and the tester's memo
 * pointing at the same place. When the tester signals an outcome, the window copies its
 * explanation into the model, expands the tree, shows where matching stopped and makes the part
 * under the caret current. The model keeps no node objects: an index carries the part's number,
 * which looks up the part and its span. Selection travels both ways between tree and memo, and one
 * shared flag stops either direction from setting off the other. Spans and indexes belong to the
 * explanation last set, so the model must be filled before anything is looked up.
 */
#include "app/ExplainWindow.h"

#include <QFont>
#include <QHeaderView>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AnsiControls.h"
#include "app/Unit1.h"

namespace {

// A part's text in the tree is cut to this many characters, with "..." in the middle.
constexpr int ShownText = 60;
const QColor ErrorColour(255, 0, 0);

}  // namespace

// --- The model ---------------------------------------------------------------------------------

void TExplainModel::SetExplanation(const TExplanation& Explained) {
  // The copy, rows_ and tints_ change together inside the reset, because views must drop indexes
  // whose ids number the parts of the previous explanation.
  beginResetModel();
  explained_ = Explained;
  // No part lists the root as a child, so its row stays at the 0 assigned here. If the root's
  // children are parts 1 and 4, rows_[1] becomes 0 and rows_[4] becomes 1.
  rows_.assign(explained_.Parts ? explained_.Parts->Parts.size() : 0, 0);
  tints_.clear();
  if (explained_.Parts) {
    for (const Explain::Part& part : explained_.Parts->Parts)
      for (std::size_t row = 0; row < part.Children.size(); ++row)
        rows_[static_cast<std::size_t>(part.Children[row])] = static_cast<int>(row);
    tints_ = Tester::ReportRowsOf(explained_.MemoText);
  }
  endResetModel();
}

// A negative or too large Part gives an invalid index, so callers can pass on the -1 of PartOf or
// PartAt without testing it first.
QModelIndex TExplainModel::IndexOf(int Part) const {
  if (!explained_.Parts || Part < 0 || static_cast<std::size_t>(Part) >= rows_.size()) return {};
  return createIndex(rows_[static_cast<std::size_t>(Part)], 0, static_cast<quintptr>(Part));
}

int TExplainModel::PartOf(const QModelIndex& Index) {
  return Index.isValid() ? static_cast<int>(Index.internalId()) : -1;
}

// Without a parent only row 0 exists, and it is part 0. Below that, the id comes from the parent's
// Children, so both columns of a row carry the same part number.
QModelIndex TExplainModel::index(int Row, int Column, const QModelIndex& Parent) const {
  if (!explained_.Parts || Row < 0 || Column < 0 || Column >= 2) return {};
  if (!Parent.isValid()) return Row == 0 ? createIndex(0, Column, quintptr(0)) : QModelIndex();
  const Explain::Part& parent = explained_.Parts->Parts[static_cast<std::size_t>(PartOf(Parent))];
  if (static_cast<std::size_t>(Row) >= parent.Children.size()) return {};
  return createIndex(Row, Column, static_cast<quintptr>(parent.Children[Row]));
}

QModelIndex TExplainModel::parent(const QModelIndex& Child) const {
  if (!Child.isValid() || !explained_.Parts) return {};
  // The parent index is in column 0 whichever column Child is in, matching rowCount, which gives
  // children to column 0 only.
  return IndexOf(explained_.Parts->Parts[static_cast<std::size_t>(PartOf(Child))].Parent);
}

int TExplainModel::rowCount(const QModelIndex& Parent) const {
  if (!explained_.Parts) return 0;
  if (!Parent.isValid()) return 1;
  if (Parent.column() != 0) return 0;
  return static_cast<int>(
      explained_.Parts->Parts[static_cast<std::size_t>(PartOf(Parent))].Children.size());
}

int TExplainModel::columnCount(const QModelIndex& /*Parent*/) const {
  return 2;
}

QVariant TExplainModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  return Section == 0 ? QStringLiteral("Part") : QStringLiteral("Meaning");
}

// The part's text in the expression, on one line, its middle cut out when it is long.
QString TExplainModel::TextOf(int Part) const {
  const Explain::Part& part = explained_.Parts->Parts[static_cast<std::size_t>(Part)];
  const std::string& memo = explained_.MemoText;
  // Part offsets do not count the Leading characters of the memo text, so these are added back.
  // Limiting both ends to the text's size keeps substr from throwing on a start past the end.
  const std::size_t start = std::min(part.Start + explained_.Leading, memo.size());
  const std::size_t end = std::min(part.End + explained_.Leading, memo.size());
  const std::size_t cut = static_cast<std::size_t>(ShownText);
  QString text;
  // A text of 60 is shown whole; one of 61 becomes its first 30, the dots and its last 30.
  if (end - start <= cut)
    text = Ansi::ToQString(std::string_view(memo).substr(start, end - start));
  else
    text = Ansi::ToQString(std::string_view(memo).substr(start, cut / 2)) + QStringLiteral("...") +
           Ansi::ToQString(std::string_view(memo).substr(end - cut / 2, cut / 2));
  // The pair goes first, so that a CR LF line break becomes one space and not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

// A capturing group's number and name before its description; PCRE's message for an error.
QString TExplainModel::MeaningOf(int Part) const {
  const Explain::Part& part = explained_.Parts->Parts[static_cast<std::size_t>(Part)];
  QString meaning = Ansi::ToQString(part.Description);
  if (meaning.isEmpty()) meaning = QString::fromLatin1(Explain::KindName(part.Kind));
  if (part.Kind == Explain::PartKind::CapturingGroup) {
    QString group = QStringLiteral("group %1").arg(part.Group);
    if (!part.Name.empty()) group += QStringLiteral(" \"%1\"").arg(Ansi::ToQString(part.Name));
    meaning = group + QStringLiteral(": ") + meaning;
  } else if (part.Kind == Explain::PartKind::Error) {
    // The message belongs to the whole parse, not to the part, and replaces any description the
    // part has.
    meaning = QStringLiteral("error: ") + Ansi::ToQString(explained_.Parts->Error.Message);
  }
  return meaning;
}

// The tester's tint of a named group that its find report shows; nothing for any other part.
QVariant TExplainModel::TintOf(int Part) const {
  const Explain::Part& part = explained_.Parts->Parts[static_cast<std::size_t>(Part)];
  if (part.Kind != Explain::PartKind::CapturingGroup || part.Name.empty()) return {};
  // A row of the find report gives both the group's name and its tint, so the name is matched to
  // find the row. Returning nothing leaves the view's own background.
  for (const int row : tints_)
    if (Tester::ReportRowGroup(row) == part.Name) return TForm1::GroupTint(row);
  return {};
}

QString TExplainModel::Spoken(int Part) const {
  const Explain::Part& part = explained_.Parts->Parts[static_cast<std::size_t>(Part)];
  return QString::fromLatin1(Explain::KindName(part.Kind)) + QStringLiteral(" ") + TextOf(Part) +
         QStringLiteral(": ") + MeaningOf(Part);
}

QVariant TExplainModel::data(const QModelIndex& Index, int Role) const {
  const int part = PartOf(Index);
  if (part < 0 || !explained_.Parts) return {};
  const Explain::Stop& stopped = explained_.Stopped;
  // FailedPart counts only when a stop was found.
  const bool failedHere = stopped.Found && stopped.FailedPart == part;
  switch (Role) {
    case Qt::DisplayRole:
      return Index.column() == 0 ? TextOf(part) : MeaningOf(part);
    case Qt::ToolTipRole:
      return MeaningOf(part);
    case Qt::AccessibleTextRole:
      return Spoken(part);
    case Qt::BackgroundRole:
      return TintOf(part);
    case Qt::ForegroundRole:
      if (explained_.Parts->Parts[static_cast<std::size_t>(part)].Kind ==
              Explain::PartKind::Error ||
          failedHere)
        return ErrorColour;
      return {};
    case Qt::FontRole:
      // Red is shared with compile errors; the bold font sets apart the part where matching
      // failed.
      if (failedHere) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    default:
      return {};
  }
}

int TExplainModel::PartAt(int Position) const {
  if (!explained_.Parts) return -1;
  const std::vector<Explain::Part>& parts = explained_.Parts->Parts;
  // The character after the caret; at the very end, the last one.
  const TCharSpan whole = SpanOf(0);
  // With a whole span of 0 to 10, a caret at 10 is looked up as 9. An empty expression has no last
  // character, so Position stays as it is.
  if (Position >= whole.End && whole.End > whole.Start) Position = whole.End - 1;
  int at = 0;
  // Down from the root, one level a turn: the children are in order and do not overlap.
  for (;;) {
    const std::vector<int>& children = parts[static_cast<std::size_t>(at)].Children;
    // Finds the first child that starts after Position, so the one before it is the only
    // candidate. With children at 0-3, 3-8 and 8-10, Position 5 finds the third and steps back to
    // 3-8, which holds it.
    const auto after =
        std::upper_bound(children.begin(), children.end(), Position,
                         [this](int Caret, int Child) { return Caret < SpanOf(Child).Start; });
    if (after == children.begin()) return at;
    const TCharSpan span = SpanOf(*(after - 1));
    // End is exclusive. A position past the candidate lies between children or after the last one,
    // and belongs to the parent itself.
    if (Position >= span.End) return at;
    at = *(after - 1);
  }
}

// --- The window --------------------------------------------------------------------------------

TExplainWindow::TExplainWindow(TForm1& Form, QWidget* Parent)
    : QWidget(Parent, Qt::Window), form_(Form) {
  setObjectName(QStringLiteral("ExplainWindow"));
  setWindowTitle(QStringLiteral("Explain - ") + Form.windowTitle());
  resize(480, 420);
  auto* layout = new QVBoxLayout(this);
  model_ = new TExplainModel(this);
  PartsTree = new QTreeView(this);
  PartsTree->setObjectName(QStringLiteral("PartsTree"));
  PartsTree->setAccessibleName(QStringLiteral("Parts of the expression"));
  // The model must be set before selectionModel is connected below, since setModel gives the view
  // a new selection model.
  PartsTree->setModel(model_);
  PartsTree->setUniformRowHeights(true);
  PartsTree->header()->setStretchLastSection(true);
  PartsTree->setColumnWidth(0, 160);
  layout->addWidget(PartsTree, 1);
  StoppedLbl = new QLabel(this);
  StoppedLbl->setObjectName(QStringLiteral("StoppedLbl"));
  StoppedLbl->setTextFormat(Qt::PlainText);
  StoppedLbl->setWordWrap(true);
  StoppedLbl->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  StoppedLbl->setAccessibleName(QStringLiteral("Where it stopped"));
  layout->addWidget(StoppedLbl);

  // Clicking the part that is already current does not change the current index, so clicks need
  // their own connection to select its text again.
  connect(PartsTree, &QTreeView::clicked, this,
          [this](const QModelIndex& Index) { SelectInMemo(Index); });
  // The keys that move through the tree move the memo's selection with it.
  connect(PartsTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Index) { SelectInMemo(Index); });
  connect(Form.ExpMemo, &QPlainTextEdit::cursorPositionChanged, this, [this] { FollowCaret(); });
  connect(&Form, &TForm1::OutcomeShown, this, [this] { Follow(); });
  Follow();
}

void TExplainWindow::Follow() {
  // Resetting the model loses the tree's expansion and current part, which the steps below set up
  // again.
  model_->SetExplanation(form_.Explanation());
  const TExplanation& explained = model_->Explanation();
  if (!explained.Parts) return;
  if (explained.Parts->Parts.size() <= ExpandAllParts)
    PartsTree->expandAll();
  else
    PartsTree->expandToDepth(2);
  ShowStopped();
  // The part under the memo's caret is the current one.
  FollowCaret();
  // A compile error is brought into view.
  if (explained.Parts->Failed) {
    // Runs after ShowStopped and FollowCaret because they scroll too, and the last scroll decides
    // what is in view. The unsigned counter is tested before it is lowered: with 3 parts the loop
    // visits 2, 1 and 0.
    for (std::size_t part = explained.Parts->Parts.size(); part-- > 0;)
      if (explained.Parts->Parts[part].Kind == Explain::PartKind::Error) {
        PartsTree->scrollTo(model_->IndexOf(static_cast<int>(part)));
        break;
      }
  }
}

void TExplainWindow::ShowStopped() {
  const Explain::Stop& stopped = model_->Explanation().Stopped;
  StoppedLbl->setText(stopped.Found ? QString::fromStdString(stopped.Text) : QString());
  StoppedLbl->setVisible(stopped.Found);
  // A stop can have text without naming a part; the label is then shown and the tree stays where
  // it is.
  if (stopped.Found && stopped.FailedPart >= 0)
    PartsTree->scrollTo(model_->IndexOf(stopped.FailedPart));
}

// The part's characters selected in the memo, its caret at their end.
void TExplainWindow::SelectInMemo(const QModelIndex& Index) {
  const int part = TExplainModel::PartOf(Index);
  if (part < 0 || selecting_) return;
  const TCharSpan span = model_->SpanOf(part);
  QTextCursor cursor(form_.ExpMemo->document());
  // characterCount includes the document's final paragraph separator: "abc" counts 4, so the last
  // caret position is 3. The clamps matter when the memo has become shorter since the explanation
  // was made.
  const int last = form_.ExpMemo->document()->characterCount() - 1;
  cursor.setPosition(std::clamp(span.Start, 0, last));
  cursor.setPosition(std::clamp(span.End, 0, last), QTextCursor::KeepAnchor);
  // setTextCursor emits cursorPositionChanged before it returns. Without the flag, FollowCaret
  // would run in the middle of this and could move the tree off the chosen part.
  selecting_ = true;
  form_.ExpMemo->setTextCursor(cursor);
  form_.ExpMemo->ensureCursorVisible();
  selecting_ = false;
}

void TExplainWindow::FollowCaret() {
  if (selecting_) return;
  const QTextCursor cursor = form_.ExpMemo->textCursor();
  // The start of a selection is used, since the caret may sit at its end, already on the next
  // part's first character. Without an explanation PartAt gives -1 and the index is invalid.
  const QModelIndex index = model_->IndexOf(model_->PartAt(cursor.selectionStart()));
  if (!index.isValid() || index == PartsTree->currentIndex()) return;
  // Changing the current index calls SelectInMemo through currentChanged; the flag keeps a mere
  // caret move from selecting the whole part in the memo.
  selecting_ = true;
  PartsTree->setCurrentIndex(index);
  PartsTree->scrollTo(index);
  selecting_ = false;
}
