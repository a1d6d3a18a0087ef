/*
 * Adds a line, worked out in the background, to the tool tips of a list view. A tool tip event on
 * the viewport leads to TipOf, which takes the line from the kept answers or submits the cell's
 * subject to the queue. Run works it out, leaves it in Answer under the mutex and notifies;
 * Arrived then keeps it on the widget's side and shows the tip again.
 */
#include "app/StoppedTips.h"

#include <QCursor>
#include <QHelpEvent>
#include <QToolTip>
#include <mutex>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Tester/Evaluation.h"
#include "Tester/ExpressionParts.h"
#include "app/AnsiControls.h"
#include "app/LatestJobQueue.h"

namespace {

// The answers kept for one expression at most: hovering over a list asks for a few.
constexpr std::size_t KeptAnswers = 4096;

}  // namespace

struct TStoppedTips::TState : TLatestJobQueue<TStoppedTips::TState, TStoppedTips::TSubject> {
  TState() : TLatestJobQueue(1) {}

  // The newest request's answer, not yet taken: its subject and its line (empty for none).
  std::optional<std::pair<TSubject, std::string>> Answer;

  void Run(TDuzeZavId& /*Re*/, TJob& Job) {
    const std::string expression = Tester::TrimExpression(Job.Input.Expression);
    const Explain::Tree tree = Explain::Parse(expression);
    const Explain::Stop stop = Explain::WhereItStopped(tree, expression, Job.Input.Name,
                                                       DuzeZavIdDetail::DefaultSearchLimits());
    std::lock_guard<std::mutex> lock(Mutex);
    if (Closing || Stale(Job.Generation)) return;
    // An expression with nothing to tell still gives an answer, an empty one, so that the name is
    // kept as known and not asked for again at each hover.
    Answer.emplace(std::move(Job.Input), stop.Found ? stop.Text : std::string());
    if (Notify) Notify();
  }
  void DropResults() { Answer.reset(); }
};

TStoppedTips::TStoppedTips(QAbstractItemView* View, TSubjectOf SubjectOf)
    : QObject(View),
      view_(View),
      subject_of_(std::move(SubjectOf)),
      state_(std::make_shared<TState>()) {
  state_->Notify = [this] {
    // Run calls Notify with the mutex held and Arrived locks the same mutex, so the call has to be
    // queued, not made directly.
    QMetaObject::invokeMethod(
        this, [this] { Arrived(); }, Qt::QueuedConnection);
  };
  View->viewport()->installEventFilter(this);
}

TStoppedTips::~TStoppedTips() {
  state_->Close();
}

QString TStoppedTips::TipOf(const QModelIndex& Index) {
  QString tip = Index.data(Qt::ToolTipRole).toString();
  const std::optional<TSubject> subject = subject_of_ ? subject_of_(Index) : std::nullopt;
  if (!subject) return tip;
  // The answers are kept by name alone, so they hold for one expression and go when it changes.
  if (subject->Expression != expression_) {
    expression_ = subject->Expression;
    known_.clear();
  }
  const auto known = known_.find(subject->Name);
  if (known == known_.end()) {
    if (asked_ != subject->Name) {
      asked_ = subject->Name;
      state_->Submit(*subject);
    }
    return tip;
  }
  if (!known->second.isEmpty())
    tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + known->second;
  return tip;
}

bool TStoppedTips::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() != QEvent::ToolTip || Watched != view_->viewport())
    return QObject::eventFilter(Watched, Event);
  const auto* help = static_cast<QHelpEvent*>(Event);
  const QModelIndex index = view_->indexAt(help->pos());
  const QString tip = index.isValid() ? TipOf(index) : QString();
  // An invalid index is stored too, so an answer that comes after the mouse has left the rows
  // shows no tip.
  hovered_ = index;
  hovered_at_ = help->globalPos();
  if (tip.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(hovered_at_, tip, view_->viewport(), view_->visualRect(index));
  return true;
}

void TStoppedTips::Arrived() {
  std::optional<std::pair<TSubject, std::string>> answer;
  {
    std::lock_guard<std::mutex> lock(state_->Mutex);
    answer = std::exchange(state_->Answer, std::nullopt);
  }
  if (!answer) return;
  // An answer to an earlier name leaves asked_ alone, as the newer name is still awaited.
  if (asked_ == answer->first.Name) asked_.reset();
  if (answer->first.Expression != expression_) return;
  // With 4096 names kept, the next answer empties the map and is then its one entry.
  if (known_.size() >= KeptAnswers) known_.clear();
  known_[answer->first.Name] = QString::fromStdString(answer->second);  // UTF-8
  // The tip of the cell still under the mouse gets the line now.
  if (hovered_.isValid() &&
      view_->visualRect(hovered_).contains(view_->viewport()->mapFromGlobal(QCursor::pos()))) {
    const QString tip = TipOf(hovered_);
    if (!tip.isEmpty())
      QToolTip::showText(hovered_at_, tip, view_->viewport(), view_->visualRect(hovered_));
  }
}
