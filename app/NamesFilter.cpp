/*
 * Presents a flat source model through two inverse tables: shown_ gives the source row of each
 * shown row, place_ the shown row of each source row. Reorder starts a new generation and a
 * TGather, GatherSome fills it from the model on the GUI thread, MakeOrder sorts it, and ShowOrder
 * swaps the result in. For a long list MakeOrder runs on a detached thread, and OrderArrived drops
 * a result whose generation has been overtaken. Both tables have to change together, because the
 * index mapping, the row count and the row headers are read straight from them.
 */
#include "app/NamesFilter.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/NamesModel.h"
#include "app/NaturalOrder.h"

std::size_t TNamesFilter::OrderAtOnce = 5000;
int TNamesFilter::OrderDelay = 250;

// The ordering threads hand their orders back through this, under its lock: once the filter is
// gone, Filter is null and nothing is handed back.
struct TNamesFilter::TOrderState {
  std::mutex Mutex;
  TNamesFilter* Filter = nullptr;
};

// What one order is made of: the rows that pass the filter, and the column's texts as natural
// keys, gathered on the GUI thread; the names' keys, shared.
struct TNamesFilter::TGather {
  // The value of generation_ when this order was asked for; a queued slice or a finished order
  // counts only while the two are still equal.
  std::uint64_t Generation = 0;
  std::size_t Rows = 0;
  std::size_t Names = 0;  // the rows from here on are the preset's tests
  std::size_t Next = 0;   // the next row to gather
  bool Sorted = true;     // false: the model's order
  bool ByName = true;
  bool Descending = false;
  int Column = -1;
  TShow Show = TShow::All;
  std::vector<std::uint8_t> Pass;  // empty: every row passes
  std::string CellKeys;            // the column's texts' keys, one after another
  // The end of each row's key in CellKeys, so one string holds them all: keys of 2 and 3 bytes
  // give ends 2 and 5, and row 1 is the bytes from 2 up to 5.
  std::vector<std::size_t> CellEnds;
  std::shared_ptr<const TNameKeys> Keys;
};

namespace {

// The rows of Gather in the order that it asks for (source rows, in the order shown).
std::vector<int> MakeOrder(const TNamesFilter::TGather& Gather) {
  // Reads nothing but Gather, never the model or the filter, which is what lets it run on another
  // thread.
  std::vector<int> rows;
  rows.reserve(Gather.Rows);
  for (std::size_t i = 0; i < Gather.Rows; ++i)
    if (Gather.Pass.empty() || Gather.Pass[i] != 0) rows.push_back(static_cast<int>(i));
  // The rows were pushed in ascending order, so without a sort column they already stand in the
  // model's order.
  if (!Gather.Sorted) return rows;
  const std::string_view cells(Gather.CellKeys);
  const auto cell = [&](int Row) {
    // Row 0 has no end before it to start from.
    const std::size_t start = Row == 0 ? 0 : Gather.CellEnds[static_cast<std::size_t>(Row) - 1];
    return cells.substr(start, Gather.CellEnds[static_cast<std::size_t>(Row)] - start);
  };
  const TNameKeys& keys = *Gather.Keys;
  const auto less = [&](int A, int B) {
    // Equal texts fall through to the names' keys; when sorting by name no texts were gathered, so
    // the cells must not be touched.
    if (!Gather.ByName)
      if (const int order = cell(A).compare(cell(B))) return order < 0;
    return keys.Less(static_cast<std::size_t>(A), static_cast<std::size_t>(B));
  };
  // The rows are in the model's order, the names before the tests: each part is sorted on its
  // own, so that the tests stay together after the names whatever the order.
  const auto tests = std::lower_bound(rows.begin(), rows.end(), static_cast<int>(Gather.Names));
  // With Names = 3 and rows 0, 2, 3, 4 passing, the first range is 0, 2 and the second 3, 4.
  // Either range may be empty.
  for (const auto& [from, to] : {std::pair(rows.begin(), tests), std::pair(tests, rows.end())}) {
    // Descending swaps the arguments instead of negating the result: a negated less would call
    // equal rows less than each other, which std::sort does not allow. Ties broken by name are
    // reversed too.
    if (Gather.Descending)
      std::sort(from, to, [&](int A, int B) { return less(B, A); });
    else
      std::sort(from, to, less);
  }
  return rows;
}

}  // namespace

// The cast is unchecked: a source model must be set, and it must be a TNamesModel.
const TNamesModel& TNamesFilter::Model() const {
  return *static_cast<const TNamesModel*>(sourceModel());
}

TNamesFilter::TNamesFilter(QObject* Parent)
    : QAbstractProxyModel(Parent), state_(std::make_shared<TOrderState>()) {
  state_->Filter = this;
  delay_ = new QTimer(this);
  delay_->setSingleShot(true);
  connect(delay_, &QTimer::timeout, this, [this] { Reorder(); });
}

// Taking the lock waits for a thread that is just posting its order. A thread that comes later
// finds null, and Qt discards calls already queued for this object when it is destroyed.
TNamesFilter::~TNamesFilter() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Filter = nullptr;
}

void TNamesFilter::setSourceModel(QAbstractItemModel* Source) {
  beginResetModel();
  // sourceModel() is still the old model here; its signals must not reach tables that are about to
  // describe another one.
  if (sourceModel() != nullptr) disconnect(sourceModel(), nullptr, this, nullptr);
  QAbstractProxyModel::setSourceModel(Source);
  shown_.clear();
  place_.clear();
  if (Source != nullptr) {
    // This opens the reset that SourceReset closes with endResetModel; the two signals have to
    // stay paired.
    connect(Source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(Source, &QAbstractItemModel::modelReset, this, [this] { SourceReset(); });
    connect(Source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int First, int Last) { SourceRowsInserted(First, Last); });
    connect(Source, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int First, int Last) { SourceRowsRemoved(First, Last); });
    // Columns are numbered alike in both models, so these signals pass on with their numbers
    // unchanged.
    connect(Source, &QAbstractItemModel::columnsAboutToBeInserted, this,
            [this](const QModelIndex&, int First, int Last) {
              beginInsertColumns(QModelIndex(), First, Last);
            });
    connect(Source, &QAbstractItemModel::columnsInserted, this, [this] { endInsertColumns(); });
    connect(Source, &QAbstractItemModel::columnsAboutToBeRemoved, this,
            [this](const QModelIndex&, int First, int Last) {
              beginRemoveColumns(QModelIndex(), First, Last);
            });
    connect(Source, &QAbstractItemModel::columnsRemoved, this, [this] { endRemoveColumns(); });
    connect(Source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& TopLeft, const QModelIndex& BottomRight) {
              SourceDataChanged(TopLeft, BottomRight);
            });
    connect(Source, &QAbstractItemModel::headerDataChanged, this,
            &QAbstractItemModel::headerDataChanged);
    // Every row is shown at first, each in its own place, so the tables are valid before any order
    // has been made.
    const int rows = Source->rowCount();
    for (int i = 0; i < rows; ++i) shown_.push_back(i);
    place_ = shown_;
  }
  endResetModel();
  // Only after endResetModel, because a short list is ordered inside this call and sends layout
  // signals of its own.
  if (Source != nullptr) Reorder();
}

void TNamesFilter::SetShow(TShow Show) {
  if (Show == show_) return;
  show_ = Show;
  Reorder();
}

// A column of -1, or one past the last, goes back to the model's order; Reorder checks the range.
void TNamesFilter::sort(int Column, Qt::SortOrder Order) {
  column_ = Column;
  order_ = Order;
  Reorder();
}

// Asks the model directly, so it belongs on the GUI thread; GatherSome stores its answers in Pass
// for the ordering thread.
bool TNamesFilter::Accepts(std::size_t Row) const {
  const TNamesModel& model = Model();
  switch (show_) {
    case TShow::All:
      return true;
    case TShow::Matching:
      return model.RowVerdict(Row) == TNamesModel::TRowVerdict::Match;
    // A row whose verdict is Failed is listed here as well; any other verdict than these two keeps
    // the row out.
    case TShow::NotMatching: {
      const TNamesModel::TRowVerdict verdict = model.RowVerdict(Row);
      return verdict == TNamesModel::TRowVerdict::NoMatch ||
             verdict == TNamesModel::TRowVerdict::Failed;
    }
    case TShow::Conflicts:
      return model.RowStatus(Row) == TNamesModel::TRowStatus::Conflict;
    case TShow::FailingTests:
      return model.RowFailsTest(Row);
  }
  return true;
}

void TNamesFilter::Reorder() {
  if (sourceModel() == nullptr) return;
  // An order that was waiting for the delay would only repeat this one.
  delay_->stop();
  // From here on, slices still queued and orders still being sorted for earlier calls are out of
  // date and will be ignored.
  const std::uint64_t generation = ++generation_;
  gather_ = std::make_unique<TGather>();
  TGather& gather = *gather_;
  gather.Generation = generation;
  gather.Rows = static_cast<std::size_t>(Model().rowCount());
  gather.Names = Model().NameRows();
  gather.Sorted = column_ >= 0 && column_ < Model().columnCount();
  // The names' keys come ready from the model, so sorting by this column needs no texts gathered.
  gather.ByName = column_ == Model().NameColumn();
  gather.Descending = order_ == Qt::DescendingOrder;
  gather.Column = column_;
  gather.Show = show_;
  // Shared ownership keeps the keys alive for the ordering thread, however long it takes.
  gather.Keys = Model().NameKeys();
  if (show_ != TShow::All) gather.Pass.reserve(gather.Rows);
  if (gather.Sorted && !gather.ByName) gather.CellEnds.reserve(gather.Rows);
  if (gather.Rows <= OrderAtOnce) {
    // A short list: at once.
    pending_ = true;
    GatherSome();
    return;
  }
  pending_ = true;
  // A long list: the gathering starts after the events that wait, so that a change that comes
  // with this one (the names' column moved) is not gathered for twice.
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        // If two calls come in one event, with generations 7 and 8, the first queued call finds 8
        // and does nothing; only the second gathers.
        if (generation == generation_ && gather_) GatherSome();
      },
      Qt::QueuedConnection);
}

// Can be called again for the same TGather: Next remembers where the last slice stopped. A short
// list is never interrupted.
void TNamesFilter::GatherSome() {
  TGather& gather = *gather_;
  const bool atOnce = gather.Rows <= OrderAtOnce;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
  const bool pass = gather.Show != TShow::All;
  const bool cells = gather.Sorted && !gather.ByName;
  std::string text;
  // With every row shown, in name order or the model's order, there is nothing to read from the
  // model and the loop is skipped.
  while (gather.Next < gather.Rows && (pass || cells)) {
    const std::size_t row = gather.Next++;
    // One entry is added for each row, in row order, here and in CellEnds, so both can be indexed
    // by source row.
    if (pass) gather.Pass.push_back(Accepts(row) ? 1 : 0);
    if (cells) {
      const QVariant value = sourceModel()->index(static_cast<int>(row), gather.Column).data();
      text = value.toString().toStdString();
      AppendNaturalKey(text, gather.CellKeys);
      gather.CellEnds.push_back(gather.CellKeys.size());
    }
    // The clock is read only at rows 0, 256, 512 and so on. The row just gathered is already
    // counted in Next, so the next slice starts after it.
    if (!atOnce && (row & 255) == 0 && std::chrono::steady_clock::now() >= deadline) {
      const std::uint64_t generation = gather.Generation;
      QMetaObject::invokeMethod(
          this,
          [this, generation] {
            if (generation == generation_ && gather_) GatherSome();
          },
          Qt::QueuedConnection);
      return;
    }
  }
  // Leaves gather_ null, which a queued slice checks for before it goes on.
  std::unique_ptr<TGather> done = std::move(gather_);
  if (atOnce) {
    ShowOrder(MakeOrder(*done));
    pending_ = false;
    return;
  }
  // The thread holds the shared state and the gathered data but not this, since the filter may be
  // destroyed while it sorts.
  std::thread([state = state_, done = std::shared_ptr<TGather>(std::move(done))] {
    auto order = std::make_shared<std::vector<int>>(MakeOrder(*done));
    // Where each row is shown, made here too: at a million rows it is milliseconds.
    auto place = std::make_shared<std::vector<int>>(done->Rows, -1);
    // The inverse of the order: for 3 rows and an order of 2, 0 it becomes 1, -1, 0, row 1 being
    // filtered out.
    for (std::size_t i = 0; i < order->size(); ++i)
      (*place)[static_cast<std::size_t>((*order)[i])] = static_cast<int>(i);
    const std::uint64_t generation = done->Generation;
    // The gathered texts go here, away from the GUI thread.
    std::lock_guard<std::mutex> lock(state->Mutex);
    // The lock is held from this test until the call is posted, so the filter cannot be destroyed
    // in between.
    if (TNamesFilter* filter = state->Filter)
      QMetaObject::invokeMethod(
          filter,
          [filter, generation, order, place] {
            filter->OrderArrived(generation, std::move(*order), std::move(*place));
          },
          Qt::QueuedConnection);
  }).detach();
}

// Runs on the GUI thread. For an outdated order pending_ stays as it is, because it now speaks for
// the newer one.
void TNamesFilter::OrderArrived(std::uint64_t Generation, std::vector<int> Order,
                                std::vector<int> Place) {
  if (Generation != generation_) return;
  ShowOrder(std::move(Order), std::move(Place));
  pending_ = false;
}

void TNamesFilter::ShowOrder(std::vector<int> Order, std::vector<int> Place) {
  expose_next_ = expose_end_ = 0;  // every row has its place in Order
  // Sent before the persistent indexes are listed, as views and selection models may create theirs
  // in answer to it.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Each persistent index is followed by its source row: one at row 1 of shown rows 5, 3, 9 stands
  // for source row 3, and moves to row 0 when the order becomes 3, 5, 9. The source rows have to
  // be read before shown_ is replaced.
  const QModelIndexList from = persistentIndexList();
  std::vector<int> sources;
  sources.reserve(static_cast<std::size_t>(from.size()));
  for (const QModelIndex& index : from)
    sources.push_back(index.row() >= 0 && static_cast<std::size_t>(index.row()) < shown_.size()
                          ? shown_[static_cast<std::size_t>(index.row())]
                          : -1);
  shown_ = std::move(Order);
  // A short list passes no Place, so it is worked out below from the order itself.
  if (Place.size() == static_cast<std::size_t>(Model().rowCount())) {
    place_ = std::move(Place);
  } else {
    place_.assign(static_cast<std::size_t>(Model().rowCount()), -1);
    for (std::size_t i = 0; i < shown_.size(); ++i)
      place_[static_cast<std::size_t>(shown_[i])] = static_cast<int>(i);
  }
  QModelIndexList to;
  for (qsizetype i = 0; i < from.size(); ++i) {
    const int source = sources[static_cast<std::size_t>(i)];
    const int row = source >= 0 && static_cast<std::size_t>(source) < place_.size()
                        ? place_[static_cast<std::size_t>(source)]
                        : -1;
    // A row that no longer passes the filter gets an invalid index, so a selection or current row
    // on it is lost.
    to << (row >= 0 ? index(row, from[i].column()) : QModelIndex());
  }
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TNamesFilter::SourceReset() {
  expose_next_ = expose_end_ = 0;  // the rows are made again below
  // The rows stay what they were unless their count changed (another mode, other groups): the
  // order shown stays until the new one is made.
  const std::size_t rows = static_cast<std::size_t>(sourceModel()->rowCount());
  // With another count the old tables could point past the model's rows, so they start again from
  // the model's order.
  if (place_.size() != rows) {
    shown_.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) shown_[i] = static_cast<int>(i);
    place_ = shown_;
  }
  endResetModel();
  Reorder();
}

void TNamesFilter::SourceRowsInserted(int First, int Last) {
  ExposeSome(true);  // rows of an earlier addition first
  const int count = Last - First + 1;
  // Source rows at or after the insertion move up: with 2 rows inserted at 3, shown rows 4, 1, 3
  // become 6, 1, 5.
  for (int& row : shown_)
    if (row >= First) row += count;
  // The older entries keep their values, as no row already shown has moved; the new ones are -1
  // until ExposeSome places them.
  place_.insert(place_.begin() + First, static_cast<std::size_t>(count), -1);
  shown_.reserve(shown_.size() + static_cast<std::size_t>(count));
  // Shown last until the new order is made; many rows slice by slice, between events.
  expose_next_ = First;
  expose_end_ = Last + 1;
  ExposeSome(static_cast<std::size_t>(count) <= ManyRows);
}

// Appends new rows without asking the filter; the Reorder after the last slice sorts them in and
// hides those that do not pass. With nothing left it returns at once, so a queued call that comes
// too late does no harm.
void TNamesFilter::ExposeSome(bool Rest) {
  if (expose_next_ >= expose_end_) return;
  // A slice is 4096 * 16 = 65536 rows, so 200000 new rows take four: three full ones and a last
  // one of 3392.
  const int end = Rest ? expose_end_ : std::min(expose_end_, expose_next_ + int(ManyRows) * 16);
  const int at = static_cast<int>(shown_.size());
  // The last row is inclusive: with 10 rows shown and 2 to add, the new ones are 10 and 11.
  beginInsertRows(QModelIndex(), at, at + end - expose_next_ - 1);
  for (int row = expose_next_; row < end; ++row) {
    place_[static_cast<std::size_t>(row)] = static_cast<int>(shown_.size());
    shown_.push_back(row);
  }
  endInsertRows();
  expose_next_ = end;
  if (expose_next_ < expose_end_) {
    QMetaObject::invokeMethod(
        this, [this] { ExposeSome(); }, Qt::QueuedConnection);
    return;
  }
  Reorder();
}

void TNamesFilter::SourceRowsRemoved(int First, int Last) {
  ExposeSome(true);
  const int count = Last - First + 1;
  emit layoutAboutToBeChanged();
  const QModelIndexList from = persistentIndexList();
  // Removing rows 2 to 3 leaves 1 as 1, turns 5 into 3, and gives -1 for 2 and 3 themselves.
  const auto renumbered = [&](int Source) {
    return Source < First ? Source : Source > Last ? Source - count : -1;
  };
  std::vector<int> sources;
  for (const QModelIndex& index : from)
    sources.push_back(index.row() >= 0 && static_cast<std::size_t>(index.row()) < shown_.size()
                          ? renumbered(shown_[static_cast<std::size_t>(index.row())])
                          : -1);
  // Taking rows out does not disturb the order of the others, so they are renumbered here and not
  // sorted again.
  std::vector<int> kept;
  kept.reserve(shown_.size());
  for (int row : shown_)
    if (renumbered(row) >= 0) kept.push_back(renumbered(row));
  shown_ = std::move(kept);
  // The source sends rowsRemoved after the removal, so its row count is already the smaller one.
  place_.assign(static_cast<std::size_t>(sourceModel()->rowCount()), -1);
  for (std::size_t i = 0; i < shown_.size(); ++i)
    place_[static_cast<std::size_t>(shown_[i])] = static_cast<int>(i);
  QModelIndexList to;
  for (qsizetype i = 0; i < from.size(); ++i) {
    const int source = sources[static_cast<std::size_t>(i)];
    to << (source >= 0 && place_[static_cast<std::size_t>(source)] >= 0
               ? index(place_[static_cast<std::size_t>(source)], from[i].column())
               : QModelIndex());
  }
  changePersistentIndexList(from, to);
  emit layoutChanged();
}

void TNamesFilter::SourceDataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight) {
  if (!TopLeft.isValid() || !BottomRight.isValid()) return;
  int first = -1, last = -1;
  const bool many = static_cast<std::size_t>(BottomRight.row() - TopLeft.row()) > ManyRows;
  if (many && !shown_.empty()) {
    // Many rows: all of them, rather than looking for where each one is shown.
    first = 0;
    last = static_cast<int>(shown_.size()) - 1;
  }
  // Neighbours in the source may be far apart here. If source rows 4, 5, 6 are shown at 10,
  // nowhere and 2, one signal covers rows 2 to 10, including rows that did not change.
  for (int row = TopLeft.row(); !many && row <= BottomRight.row(); ++row) {
    if (static_cast<std::size_t>(row) >= place_.size()) break;
    const int shown = place_[static_cast<std::size_t>(row)];
    if (shown < 0) continue;
    first = first < 0 ? shown : std::min(first, shown);
    last = std::max(last, shown);
  }
  if (first >= 0)
    emit dataChanged(index(first, TopLeft.column()), index(last, BottomRight.column()));
  // The order changes with the rows' data where it filters or sorts by the column changed.
  const bool sortedByIt = column_ >= TopLeft.column() && column_ <= BottomRight.column();
  // With a filter on, a change in any column may alter which rows pass, so only an unfiltered list
  // sorted by something else can stop here.
  if (show_ == TShow::All && !sortedByIt) return;
  // Starting the timer again restarts its wait, so a steady run of changes leads to one order
  // after the last of them.
  if (static_cast<std::size_t>(sourceModel()->rowCount()) <= OrderAtOnce)
    Reorder();
  else
    delay_->start(OrderDelay);
}

QModelIndex TNamesFilter::mapToSource(const QModelIndex& ProxyIndex) const {
  if (!ProxyIndex.isValid() || sourceModel() == nullptr ||
      static_cast<std::size_t>(ProxyIndex.row()) >= shown_.size())
    return QModelIndex();
  return sourceModel()->index(shown_[static_cast<std::size_t>(ProxyIndex.row())],
                              ProxyIndex.column());
}

// Gives an invalid index for a source row that the filter hides or that is not shown yet.
QModelIndex TNamesFilter::mapFromSource(const QModelIndex& SourceIndex) const {
  if (!SourceIndex.isValid() || static_cast<std::size_t>(SourceIndex.row()) >= place_.size())
    return QModelIndex();
  const int row = place_[static_cast<std::size_t>(SourceIndex.row())];
  return row < 0 ? QModelIndex() : index(row, SourceIndex.column());
}

QModelIndex TNamesFilter::index(int Row, int Column, const QModelIndex& Parent) const {
  if (Parent.isValid() || Row < 0 || Column < 0 || Row >= rowCount() || Column >= columnCount())
    return QModelIndex();
  // The index carries only row and column; its source row is looked up in shown_ at each use,
  // which is why ShowOrder and SourceRowsRemoved must move the persistent ones.
  return createIndex(Row, Column);
}

QModelIndex TNamesFilter::parent(const QModelIndex& /*Child*/) const {
  return QModelIndex();
}

int TNamesFilter::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int TNamesFilter::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() || sourceModel() == nullptr ? 0 : sourceModel()->columnCount();
}

// Counts the rows shown, so a filter that lets nothing through reports no children even when the
// source has rows.
bool TNamesFilter::hasChildren(const QModelIndex& Parent) const {
  return !Parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

QVariant TNamesFilter::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (sourceModel() == nullptr) return QVariant();
  // Vertical sections are shown rows, so a row's header moves with it when the order changes;
  // column sections need no translation.
  if (Orientation == Qt::Vertical) {
    if (Section < 0 || static_cast<std::size_t>(Section) >= shown_.size()) return QVariant();
    Section = shown_[static_cast<std::size_t>(Section)];
  }
  return sourceModel()->headerData(Section, Orientation, Role);
}
