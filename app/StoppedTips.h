#pragma once

// Tool tips that say where the expression stopped in a name it does not match
// (Explain::WhereItStopped): a line added to the tool tip of a list's row, worked out on an engine
// thread when the tip is asked for, with the search's own limits, so that hovering never holds
// the window up. The newest request wins; each answer is kept for the expression it was made with.

#include <QAbstractItemView>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class TStoppedTips : public QObject {
 public:
  // What a row's line is about: the expression (the memo's text) and the name (the code page's
  // bytes); nothing for a cell that gets no such line.
  struct TSubject {
    std::string Expression;
    std::string Name;
  };
  using TSubjectOf = std::function<std::optional<TSubject>(const QModelIndex& Index)>;

  // Adds the line to the tips of View's cells for which SubjectOf gives a subject.
  TStoppedTips(QAbstractItemView* View, TSubjectOf SubjectOf);
  ~TStoppedTips() override;

  // The tip of the cell at Index: its own tool tip, then where it stopped once that is known
  // (asked for on an engine thread when it is not).
  QString TipOf(const QModelIndex& Index);
  // Whether an answer is being worked out.
  bool Working() const { return asked_.has_value(); }

  struct TState;  // shared with the engine threads

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Arrived();

  QAbstractItemView* view_;
  TSubjectOf subject_of_;
  std::shared_ptr<TState> state_;
  std::string expression_;                // of the answers kept
  std::map<std::string, QString> known_;  // by name: the line, empty for none
  std::optional<std::string> asked_;      // the name being worked out
  QPersistentModelIndex hovered_;         // the cell whose tip waits for it
  QPoint hovered_at_;                     // where its tip goes (global)
};
