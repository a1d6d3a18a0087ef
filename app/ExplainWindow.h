#pragma once

// The Explain window: the tester's expression in parts, each in plain words (Explain::Parse), and
// where the expression stopped in a test string that it does not match (Explain::WhereItStopped).
//
// It follows the tester window: each outcome the tester shows comes with the expression in parts,
// made on the engine thread with the evaluation (TForm1::Explanation), so that the GUI thread only
// swaps the tree's model, however long the expression. A capturing group shows its number and
// name, in the tint that the tester gives its group in the test string; a compile error shows as
// the part from where PCRE stopped, with PCRE's message. A click on a part selects its text in the
// expression memo, and moving the caret in the memo makes the part under it the tree's current.
//
// The bridge that opens it from the tester window and from the Names window is
// app/ExplainOpener.h.

#include <QAbstractItemModel>
#include <QLabel>
#include <QSize>
#include <QTreeView>
#include <QWidget>
#include <memory>
#include <vector>

#include "Tester/ExpressionParts.h"
#include "app/EvaluationWorker.h"

class TForm1;

// The parts of one explanation as a tree model: the root (the whole expression) is the one
// top-level row, each part's rows are its parts; the internal id of an index is the part's index
// in the tree. Columns: the part's text in the expression, and its meaning.
class TExplainModel : public QAbstractItemModel {
 public:
  using QAbstractItemModel::QAbstractItemModel;

  // Shows Explained's parts.
  void SetExplanation(const TExplanation& Explained);

  QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

  // The index of part Part (column 0); invalid without a tree.
  QModelIndex IndexOf(int Part) const;
  // The part of an index; -1 for an invalid one.
  static int PartOf(const QModelIndex& Index);
  // The innermost part that holds the memo's character at Position (the one after a caret
  // there; the last one for a caret at the end). The root without a better one.
  int PartAt(int Position) const;
  // The characters of part Part in the memo.
  TCharSpan SpanOf(int Part) const { return explained_.Spans[static_cast<std::size_t>(Part)]; }
  const TExplanation& Explanation() const { return explained_; }

  // "capturing group 1 "title": any character ..." : what a screen reader says of part Part.
  QString Spoken(int Part) const;

 private:
  QString TextOf(int Part) const;
  QString MeaningOf(int Part) const;
  QVariant TintOf(int Part) const;

  TExplanation explained_;
  std::vector<int> rows_;   // each part's row under its parent
  std::vector<int> tints_;  // each report row's group shown in its tint (Tester::ReportRowsOf)
};

class TExplainWindow : public QWidget {
 public:
  explicit TExplainWindow(TForm1& Form, QWidget* Parent = nullptr);

  QTreeView* PartsTree = nullptr;  // the parts
  QLabel* StoppedLbl = nullptr;    // where a test string that does not match stopped

  TExplainModel& Model() { return *model_; }
  // Shows the tester's explanation of the outcome it shows now.
  void Follow();

  // The smallest size the window is given to open beside the tester rather than over it.
  static constexpr QSize LeastSize{320, 240};
  // Trees of more parts than this open expanded to a few levels only.
  static constexpr std::size_t ExpandAllParts = 2000;

 private:
  void SelectInMemo(const QModelIndex& Index);
  void FollowCaret();
  void ShowStopped();

  TForm1& form_;
  TExplainModel* model_ = nullptr;
  bool selecting_ = false;  // the window itself moves the memo's caret or the tree's current part
};
