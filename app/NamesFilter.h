#pragma once

// The Names window's filter and order over its table (app/NamesModel.h).

#include <QAbstractProxyModel>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TNamesModel;

// Shows all rows, or only the matching, the not matching, the conflicting ones or the failing
// tests, sorted as the view asks. Sorting changes only what is shown: the model's rows, and with
// them the plan and the journal, keep the order in which the names were added.
//
// Names go in natural order (TNamesModel::NaturalLess); other columns by their texts in natural
// order, and rows with equal texts by name. The preset's test rows stay together after the names,
// in the same order among themselves. A list of up to OrderAtOnce rows is ordered at once.
// A longer one is ordered on a thread of its own, so that the GUI thread is never held for long:
// the texts of another column are gathered in short slices between events, the sorting is done
// away from the GUI thread, and until the new order arrives the table shows the one it had (rows
// added meanwhile last). Outcomes that arrive change a long list's order once they stop coming
// for a moment (OrderDelay), not with every chunk.
class TNamesFilter : public QAbstractProxyModel {
  Q_OBJECT

 public:
  enum class TShow { All, Matching, NotMatching, Conflicts, FailingTests };
  explicit TNamesFilter(QObject* Parent = nullptr);
  ~TNamesFilter() override;
  // Source must be a TNamesModel.
  void setSourceModel(QAbstractItemModel* Source) override;
  void SetShow(TShow Show);
  TShow Show() const { return show_; }
  void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;
  int sortColumn() const { return column_; }
  Qt::SortOrder sortOrder() const { return order_; }
  // Whether a new order is being made for the table (a long list, ordered away from the GUI
  // thread).
  bool Ordering() const { return pending_ || expose_next_ < expose_end_; }

  // Lists of at most this many rows are ordered at once, on the GUI thread.
  static std::size_t OrderAtOnce;
  // How long a long list waits after the last outcome that came before it is ordered again.
  static int OrderDelay;

  QModelIndex mapToSource(const QModelIndex& ProxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& SourceIndex) const override;
  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation,
                      int Role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override;

  // Changes of more rows than this are told the view as a whole.
  static constexpr std::size_t ManyRows = 4096;

  struct TOrderState;  // shared with the ordering thread
  struct TGather;      // what one order is made of

 private:
  const TNamesModel& Model() const;
  bool Accepts(std::size_t Row) const;
  // Makes the order again: at once for a short list, else gathered and sorted in the background.
  void Reorder();
  // Gathers what the order needs from the model, for a while; then hands it to a thread.
  void GatherSome();
  // Shows Order (source rows, in the order shown), keeping the view's current row and selection.
  // Place, when given, is where each source row is shown (-1: not shown), made with Order.
  void ShowOrder(std::vector<int> Order, std::vector<int> Place = {});
  void OrderArrived(std::uint64_t Generation, std::vector<int> Order, std::vector<int> Place);
  void SourceReset();
  void SourceRowsInserted(int First, int Last);
  void SourceRowsRemoved(int First, int Last);
  void SourceDataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight);
  // Shows the next slice of rows added (a view takes a million new rows in one go for a tenth
  // of a second); Rest: all that are left, at once.
  void ExposeSome(bool Rest = false);

  TShow show_ = TShow::All;
  int column_ = -1;
  Qt::SortOrder order_ = Qt::AscendingOrder;
  std::vector<int> shown_;  // the source row of each row shown
  std::vector<int> place_;  // the row shown of each source row; -1 where it is not shown
  bool pending_ = false;    // a new order is being made
  std::uint64_t generation_ = 0;
  int expose_next_ = 0, expose_end_ = 0;  // source rows added and not shown yet
  std::unique_ptr<TGather> gather_;       // what is being gathered for the next order
  QTimer* delay_ = nullptr;               // orders a long list again after outcomes have arrived
  std::shared_ptr<TOrderState> state_;
};
