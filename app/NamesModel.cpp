#include "app/NamesModel.h"

#include <QApplication>
#include <QColor>
#include <QPoint>
#include <QStyle>
#include <unordered_map>

#include "Platform/AnsiConversion.h"
#include "app/AnsiControls.h"
#include "app/MatchHighlights.h"
#include "app/NaturalOrder.h"

namespace {

const QColor FailureTint(255, 225, 225);
const QColor ConflictTint(255, 235, 200);
const QColor LostTint(255, 250, 205);

QString FromUtf8(const std::string& Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// The caption of a find report row's column: its prefix without ": ".
QString GroupCaption(int ReportRow) {
  std::string_view prefix = Tester::ReportRowPrefix(ReportRow);
  while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == ':')) prefix.remove_suffix(1);
  return QString::fromLatin1(prefix.data(), static_cast<qsizetype>(prefix.size()));
}

QString LostNote() {
  return QStringLiteral(
      "The code page cannot hold every character of this name: it is tested as "
      "the code page gives it back, and it cannot be renamed.");
}

// Old with Added put in at At, and the items from End on dropped.
template <typename T>
std::shared_ptr<const std::vector<T>> Inserted(const std::shared_ptr<const std::vector<T>>& Old,
                                               std::size_t At, std::vector<T>&& Added,
                                               std::size_t End) {
  auto joined = std::make_shared<std::vector<T>>();
  joined->reserve(End + Added.size());
  joined->insert(joined->end(), Old->begin(), Old->begin() + static_cast<std::ptrdiff_t>(At));
  for (auto&& item : Added) joined->push_back(std::move(item));
  joined->insert(joined->end(), Old->begin() + static_cast<std::ptrdiff_t>(At),
                 Old->begin() + static_cast<std::ptrdiff_t>(End));
  return joined;
}

}  // namespace

QString VisibleName(const QString& Name) {
  QString shown = Name;
  for (QChar& c : shown) {
    if (c.unicode() < 0x20)
      c = QChar(static_cast<char16_t>(0x2400 + c.unicode()));
    else if (c.unicode() == 0x7F)
      c = QChar(static_cast<char16_t>(0x2421));
  }
  return shown;
}

TNameEntry MakeNameEntry(std::string Name, std::string Path) {
  TNameEntry entry;
  entry.Held = Tester::NameToAnsi(Name, entry.Ansi);
  entry.Name = std::move(Name);
  entry.Path = std::move(Path);
  AppendNaturalKey(entry.Name, entry.SortKey);
  return entry;
}

TNamesModel::TNamesModel(QObject* Parent)
    : QAbstractTableModel(Parent),
      ansi_(std::make_shared<std::vector<std::string>>()),
      held_(std::make_shared<std::vector<bool>>()),
      paths_(std::make_shared<std::vector<std::string>>()) {}

int TNamesModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TNamesModel::columnCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  if (tree_) return FolderColumn() + 1;
  return mode_ == Tester::Mode::Find ? 2 + static_cast<int>(report_rows_.size()) : 3;
}

int TNamesModel::FolderColumn() const {
  if (!tree_) return -1;
  return mode_ == Tester::Mode::Find ? 2 + static_cast<int>(report_rows_.size()) : 3;
}

QVariant TNamesModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return QVariant();
  if (tree_ && Section == FolderColumn()) return QStringLiteral("Folder");
  if (mode_ == Tester::Mode::Replace) {
    static const char* const Captions[] = {"Old name", "New name", "Status"};
    return Section >= 0 && Section < 3 ? QString::fromLatin1(Captions[Section]) : QVariant();
  }
  if (Section == 0) return QStringLiteral("Verdict");
  if (Section == 1) return QStringLiteral("Name");
  const int group = Section - 2;
  if (group < 0 || group >= static_cast<int>(report_rows_.size())) return QVariant();
  return GroupCaption(report_rows_[group]);
}

QVariant TNamesModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= static_cast<int>(rows_.size())) return QVariant();
  const std::size_t index = static_cast<std::size_t>(Index.row());
  const TRow& row = rows_[index];
  if (tree_ && Index.column() == FolderColumn()) {
    if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole) return QVariant();
    return VisibleName(FromUtf8(folders_[row.Folder]));
  }
  if (Role == Qt::DecorationRole && Index.column() == (mode_ == Tester::Mode::Find ? 1 : 0) &&
      !(*held_)[index])
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  return mode_ == Tester::Mode::Find ? FindData(row, index, Index.column(), Role)
                                     : ReplaceData(row, index, Index.column(), Role);
}

QVariant TNamesModel::FindData(const TRow& Row, std::size_t Index, int Column, int Role) const {
  const TRowVerdict verdict = RowVerdict(Index);
  if (Role == Qt::BackgroundRole) {
    if (verdict == TRowVerdict::Failed || RowFailsTest(Index)) return FailureTint;
    if (!(*held_)[Index]) return LostTint;
    return QVariant();
  }
  if (Role == MatchSpansRole && Column == 1) {
    // Byte spans in the name as the code page holds it, as characters of the name shown; a name
    // that lost characters shows none.
    QList<QPoint> spans;
    if (Row.Evaluated && (*held_)[Index] && Row.Outcome.Result == Tester::Verdict::Matched) {
      const TCharacterMap map((*ansi_)[Index], false);
      for (const Tester::Span& match : Row.Outcome.Matches) {
        const TCharSpan at = map.Of(match);
        spans.append(QPoint(at.Start, at.End));
      }
    }
    return QVariant::fromValue(spans);
  }
  if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole) return QVariant();
  if (Column == 0 && RowIsTest(Index)) return TestText(Row);
  if (Column == 0) {
    switch (verdict) {
      case TRowVerdict::Pending:
        return QStringLiteral("...");
      case TRowVerdict::Match:
        return QStringLiteral("match");
      case TRowVerdict::NoMatch:
        return QStringLiteral("no match");
      case TRowVerdict::Failed:
        return QStringLiteral("failed: ") + Ansi::ToQString(Row.Outcome.Reason);
    }
  }
  if (Column == 1) {
    if (Role == Qt::ToolTipRole && !(*held_)[Index]) return LostNote();
    return ShownName(Index);
  }
  const int group = Column - 2;
  if (verdict != TRowVerdict::Match || group < 0 ||
      group >= static_cast<int>(Row.Outcome.ReportLines.size()) ||
      group >= static_cast<int>(report_rows_.size()))
    return QVariant();
  return VisibleName(Ansi::ToQString(
      Tester::ReportLineValue(Row.Outcome.ReportLines[group], report_rows_[group])));
}

QVariant TNamesModel::ReplaceData(const TRow& Row, std::size_t Index, int Column, int Role) const {
  const TRowStatus status = RowStatus(Index);
  if (Role == Qt::BackgroundRole) {
    if (RowFailsTest(Index)) return FailureTint;
    if (status == TRowStatus::Conflict) return ConflictTint;
    if (!(*held_)[Index]) return LostTint;
    return QVariant();
  }
  if (Role == ReplacedSpansRole && Column == 1) {
    // The parts the template wrote, as the tester's result marks them: byte spans in the new
    // name as the code page holds it, as characters of the new name shown.
    QList<QPoint> spans;
    if (Row.Evaluated && Row.Outcome.Result == Tester::Verdict::Matched) {
      const TCharacterMap map(Row.Outcome.Rewritten, false);
      for (const Tester::Span& replaced : Row.Outcome.Replacements) {
        const TCharSpan at = map.Of(replaced);
        if (at.End > at.Start) spans.append(QPoint(at.Start, at.End));
      }
    }
    return QVariant::fromValue(spans);
  }
  if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole) return QVariant();
  switch (Column) {
    case 0:
      if (Role == Qt::ToolTipRole && !(*held_)[Index]) return LostNote();
      if (Role == Qt::ToolTipRole && RowIsFile(Index)) return FromUtf8(RowPath(Index));
      return ShownName(Index);
    case 1:
      return ShownNewName(Index);
    case 2: {
      if (RowIsTest(Index)) return TestText(Row);
      QString text;
      switch (status) {
        case TRowStatus::None:
          return QStringLiteral("...");
        case TRowStatus::Rename:
          text = QStringLiteral("rename");
          break;
        case TRowStatus::Unchanged:
          text = QStringLiteral("unchanged");
          break;
        case TRowStatus::Conflict:
          text = QStringLiteral("conflict: ") + RowStatusReason(Index);
          break;
      }
      if (!RowIsFile(Index) && status == TRowStatus::Rename)
        text += QStringLiteral(" (pasted name: shown, never renamed)");
      return text;
    }
    default:
      return QVariant();
  }
}

bool TNamesModel::NaturalLess(std::size_t A, std::size_t B) const {
  const std::string_view keys(sort_keys_);
  const TKeySpan& a = key_spans_[A];
  const TKeySpan& b = key_spans_[B];
  if (const int order = keys.substr(a.Start, a.Length).compare(keys.substr(b.Start, b.Length)))
    return order < 0;
  if (const int order = rows_[A].Name.compare(rows_[B].Name)) return order < 0;
  return A < B;
}

QString TNamesModel::ShownName(std::size_t Row) const {
  return VisibleName(FromUtf8(rows_[Row].Name));
}

QString TNamesModel::ShownNewName(std::size_t Row) const {
  const TRow& row = rows_[Row];
  if (!row.Evaluated || row.Outcome.Result == Tester::Verdict::Failed) return QString();
  if (row.Outcome.Result == Tester::Verdict::NoMatch) return ShownName(Row);
  return VisibleName(Ansi::ToQString(row.Outcome.Rewritten));
}

TNamesModel::TRowVerdict TNamesModel::RowVerdict(std::size_t Row) const {
  const TRow& row = rows_[Row];
  if (!row.Evaluated) return TRowVerdict::Pending;
  switch (row.Outcome.Result) {
    case Tester::Verdict::Matched:
      return TRowVerdict::Match;
    case Tester::Verdict::NoMatch:
      return TRowVerdict::NoMatch;
    case Tester::Verdict::Failed:
      break;
  }
  return TRowVerdict::Failed;
}

TNamesModel::TRowStatus TNamesModel::RowStatus(std::size_t Row) const {
  const TRow& row = rows_[Row];
  if (mode_ != Tester::Mode::Replace || !row.Evaluated) return TRowStatus::None;
  if (row.PlanStatus != TRowStatus::None) return row.PlanStatus;
  // Until the plan arrives (and always for pasted names): the outcome's own verdict.
  switch (row.Outcome.Result) {
    case Tester::Verdict::Failed:
      return TRowStatus::Conflict;
    case Tester::Verdict::NoMatch:
      return TRowStatus::Unchanged;
    case Tester::Verdict::Matched:
      break;
  }
  if (!(*held_)[Row] || !template_held_) return TRowStatus::Conflict;
  return row.Outcome.Rewritten == (*ansi_)[Row] ? TRowStatus::Unchanged : TRowStatus::Rename;
}

QString TNamesModel::RowStatusReason(std::size_t Row) const {
  const TRow& row = rows_[Row];
  if (row.PlanStatus != TRowStatus::None) return FromUtf8(row.PlanReason);
  if (row.Outcome.Result == Tester::Verdict::Failed)
    return QStringLiteral("the expression failed: ") + Ansi::ToQString(row.Outcome.Reason);
  if (!(*held_)[Row])
    return QStringLiteral("the name holds characters that the code page cannot hold");
  if (!template_held_)
    return QStringLiteral("the template holds characters that the code page cannot hold");
  return QString();
}

std::size_t TNamesModel::FileCount() const {
  std::size_t files = 0;
  for (const std::string& path : *paths_) files += path.empty() ? 0 : 1;
  return files;
}

QString TNamesModel::Counts() const {
  std::size_t match = 0, noMatch = 0, failed = 0, pending = 0, lost = 0;
  std::size_t rename = 0, unchanged = 0, conflict = 0;
  for (std::size_t i = 0; i < names_; ++i) {
    switch (RowVerdict(i)) {
      case TRowVerdict::Pending:
        ++pending;
        break;
      case TRowVerdict::Match:
        ++match;
        break;
      case TRowVerdict::NoMatch:
        ++noMatch;
        break;
      case TRowVerdict::Failed:
        ++failed;
        break;
    }
    if (!(*held_)[i]) ++lost;
    switch (RowStatus(i)) {
      case TRowStatus::Rename:
        ++rename;
        break;
      case TRowStatus::Unchanged:
        ++unchanged;
        break;
      case TRowStatus::Conflict:
        ++conflict;
        break;
      case TRowStatus::None:
        break;
    }
  }
  QString text =
      QStringLiteral("%1 names: %2 match, %3 do not").arg(names_).arg(match).arg(noMatch);
  if (failed != 0) text += QStringLiteral(", %1 failed").arg(failed);
  if (pending != 0) text += QStringLiteral(", %1 not evaluated yet").arg(pending);
  if (mode_ == Tester::Mode::Replace)
    text += QStringLiteral("; %1 to rename, %2 unchanged, %3 in conflict")
                .arg(rename)
                .arg(unchanged)
                .arg(conflict);
  if (lost != 0) text += QStringLiteral("; %1 with characters the code page lacks").arg(lost);
  if (tests_shown_) {
    std::size_t pass = 0, fails = 0;
    for (std::size_t i = names_; i < rows_.size(); ++i) {
      if (!rows_[i].TestChecked) continue;
      ++(rows_[i].TestFailure.isEmpty() ? pass : fails);
    }
    text += QStringLiteral("; %1 tests: %2 pass, %3 fails")
                .arg(rows_.size() - names_)
                .arg(pass)
                .arg(fails);
  }
  return text;
}

QString TNamesModel::TestText(const TRow& Row) const {
  if (!Row.TestChecked) return QStringLiteral("test: ...");
  if (Row.TestFailure.isEmpty()) return QStringLiteral("test: pass");
  return QStringLiteral("test: fails \u2014 ") + Row.TestFailure;
}

bool TNamesModel::RowFailsTest(std::size_t Row) const {
  return RowIsTest(Row) && rows_[Row].TestChecked && !rows_[Row].TestFailure.isEmpty();
}

void TNamesModel::SetTests(std::vector<TNameEntry> Tests, bool Shown) {
  tests_shown_ = Shown;
  if (rows_.size() > names_) {
    beginRemoveRows(QModelIndex(), static_cast<int>(names_), static_cast<int>(rows_.size()) - 1);
    rows_.resize(names_);
    key_spans_.resize(names_);
    ansi_ = Inserted(ansi_, names_, {}, names_);
    held_ = Inserted(held_, names_, {}, names_);
    paths_ = Inserted(paths_, names_, {}, names_);
    endRemoveRows();
  }
  const std::size_t names = names_;
  for (TNameEntry& test : Tests) test.Path.clear();  // a test is never a file
  AddNames(std::move(Tests));
  names_ = names;
}

void TNamesModel::SetTestResults(const std::vector<QString>& Failures) {
  for (std::size_t i = names_; i < rows_.size(); ++i) {
    const std::size_t test = i - names_;
    rows_[i].TestChecked = test < Failures.size();
    rows_[i].TestFailure = rows_[i].TestChecked ? Failures[test] : QString();
  }
  if (rows_.size() > names_) OutcomesChanged(names_, rows_.size() - 1);
}

std::optional<Presets::Test> TNamesModel::RowAsTest(std::size_t Row,
                                                    const Presets::Test* Old) const {
  const TRow& row = rows_[Row];
  if (!row.Evaluated || row.Outcome.Result == Tester::Verdict::Failed) return std::nullopt;
  Presets::Test test;
  if (Old != nullptr) test = *Old;
  test.Name = (*ansi_)[Row];
  test.Match = row.Outcome.Result == Tester::Verdict::Matched;
  if (!test.Match) {
    test.Groups.clear();
    test.NewName.reset();
    return test;
  }
  if (mode_ == Tester::Mode::Replace) {
    test.NewName = row.Outcome.Rewritten;
    return test;
  }
  test.Groups.clear();
  for (std::size_t i = 0; i < report_rows_.size() && i < row.Outcome.ReportLines.size(); ++i)
    test.Groups.emplace_back(report_rows_[i], std::string(Tester::ReportLineValue(
                                                  row.Outcome.ReportLines[i], report_rows_[i])));
  return test;
}

void TNamesModel::AddNames(std::vector<TNameEntry> Entries) {
  if (Entries.empty()) return;
  std::vector<std::string> ansi, paths;
  std::vector<bool> held;
  ansi.reserve(Entries.size());
  paths.reserve(Entries.size());
  held.reserve(Entries.size());
  const int first = static_cast<int>(names_);
  // Names from a folder tree: their folders each kept once, and the "Folder" column shown.
  bool tree = false;
  std::unordered_map<std::string, std::uint32_t> folderIndex;
  for (std::uint32_t i = 0; i < folders_.size(); ++i) folderIndex.emplace(folders_[i], i);
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(Entries.size()) - 1);
  std::vector<TRow> added;
  std::vector<TKeySpan> spans;
  added.reserve(Entries.size());
  spans.reserve(Entries.size());
  std::size_t keyBytes = sort_keys_.size();
  for (const TNameEntry& entry : Entries) keyBytes += entry.SortKey.size();
  sort_keys_.reserve(keyBytes);
  for (TNameEntry& entry : Entries) {
    const std::size_t keyStart = sort_keys_.size();
    if (entry.SortKey.empty())
      AppendNaturalKey(entry.Name, sort_keys_);  // an entry not made by MakeNameEntry
    else
      sort_keys_ += entry.SortKey;
    spans.push_back({keyStart, sort_keys_.size() - keyStart});
    TRow row;
    tree = tree || entry.InTree;
    if (!entry.Folder.empty()) {
      const auto [found, added] =
          folderIndex.emplace(entry.Folder, static_cast<std::uint32_t>(folders_.size()));
      if (added) folders_.push_back(std::move(entry.Folder));
      row.Folder = found->second;
    }
    row.Name = std::move(entry.Name);
    added.push_back(std::move(row));
    ansi.push_back(std::move(entry.Ansi));
    paths.push_back(std::move(entry.Path));
    held.push_back(entry.Held);
  }
  const std::size_t end = rows_.size();
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(names_),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  key_spans_.insert(key_spans_.begin() + static_cast<std::ptrdiff_t>(names_), spans.begin(),
                    spans.end());
  ansi_ = Inserted(ansi_, names_, std::move(ansi), end);
  paths_ = Inserted(paths_, names_, std::move(paths), end);
  held_ = Inserted(held_, names_, std::move(held), end);
  names_ += added.size();
  endInsertRows();
  if (tree && !tree_) {
    const int column = columnCount();
    beginInsertColumns(QModelIndex(), column, column);
    tree_ = true;
    endInsertColumns();
  }
}

void TNamesModel::Clear() {
  beginResetModel();
  rows_.clear();
  sort_keys_.clear();
  key_spans_.clear();
  ansi_ = std::make_shared<std::vector<std::string>>();
  held_ = std::make_shared<std::vector<bool>>();
  paths_ = std::make_shared<std::vector<std::string>>();
  folders_.assign(1, std::string());
  tree_ = false;
  names_ = 0;
  tests_shown_ = false;
  endResetModel();
}

void TNamesModel::Relocate(const std::vector<std::pair<std::size_t, std::string>>& NewPaths) {
  if (NewPaths.empty()) return;
  auto ansi = std::make_shared<std::vector<std::string>>(*ansi_);
  auto held = std::make_shared<std::vector<bool>>(*held_);
  auto paths = std::make_shared<std::vector<std::string>>(*paths_);
  for (const auto& [index, path] : NewPaths) {
    std::string folder, name;
    Rename::SplitPath(path, folder, name);
    TNameEntry entry = MakeNameEntry(name, path);
    (*ansi)[index] = std::move(entry.Ansi);
    (*held)[index] = entry.Held;
    (*paths)[index] = path;
    TRow& row = rows_[index];
    row.Name = std::move(entry.Name);
    row.Evaluated = false;
    row.PlanStatus = TRowStatus::None;
    row.PlanReason.clear();
    key_spans_[index] = {sort_keys_.size(), entry.SortKey.size()};  // the old key stays unused
    sort_keys_ += entry.SortKey;
    const QModelIndex changed = this->index(static_cast<int>(index), 0);
    emit dataChanged(changed, changed.siblingAtColumn(columnCount() - 1));
  }
  ansi_ = std::move(ansi);
  held_ = std::move(held);
  paths_ = std::move(paths);
}

bool TNamesModel::SetColumns(Tester::Mode Mode, std::vector<int> ReportRows) {
  if (Mode == Tester::Mode::Replace) ReportRows.clear();
  if (Mode == mode_ && ReportRows == report_rows_) return false;
  beginResetModel();
  mode_ = Mode;
  report_rows_ = std::move(ReportRows);
  DropOutcomes();
  endResetModel();
  return true;
}

void TNamesModel::DropOutcomes() {
  for (TRow& row : rows_) {
    row.Outcome = Tester::Outcome();
    row.Evaluated = false;
    row.PlanStatus = TRowStatus::None;
    row.PlanReason.clear();
  }
}

void TNamesModel::ApplyChunk(TNamesChunk&& Chunk) {
  const std::size_t end = std::min(rows_.size(), Chunk.First + Chunk.Outcomes.size());
  if (Chunk.First >= end) return;
  for (std::size_t i = Chunk.First; i < end; ++i) {
    TRow& row = rows_[i];
    row.Outcome = std::move(Chunk.Outcomes[i - Chunk.First]);
    row.Evaluated = true;
    row.PlanStatus = TRowStatus::None;
    row.PlanReason.clear();
  }
  OutcomesChanged(Chunk.First, end - 1);
}

void TNamesModel::OutcomesChanged(std::size_t First, std::size_t Last) {
  const int first = static_cast<int>(First), last = static_cast<int>(Last);
  const int names = NameColumn();
  if (names > 0) emit dataChanged(index(first, 0), index(last, names - 1));
  if (names + 1 < columnCount())
    emit dataChanged(index(first, names + 1), index(last, columnCount() - 1));
}

void TNamesModel::ApplyPlan(const TNamesPlan& Plan) {
  if (Plan.Rows.empty()) return;
  std::size_t first = rows_.size(), last = 0;
  for (std::size_t i = 0; i < Plan.Rows.size() && i < Plan.Plan.Entries.size(); ++i) {
    const std::size_t index = Plan.Rows[i];
    if (index >= rows_.size()) continue;
    const Rename::PlanEntry& entry = Plan.Plan.Entries[i];
    TRow& row = rows_[index];
    switch (entry.State) {
      case Rename::PlanEntry::Rename:
        row.PlanStatus = TRowStatus::Rename;
        break;
      case Rename::PlanEntry::Unchanged:
        row.PlanStatus = TRowStatus::Unchanged;
        break;
      case Rename::PlanEntry::Conflict:
        row.PlanStatus = TRowStatus::Conflict;
        break;
    }
    row.PlanReason = entry.Reason;
    first = std::min(first, index);
    last = std::max(last, index);
  }
  if (first <= last) OutcomesChanged(first, last);
}

TNamesFilter::TNamesFilter(QObject* Parent) : QSortFilterProxyModel(Parent) {}

void TNamesFilter::SetShow(TShow Show) {
  if (Show == show_) return;
  show_ = Show;
  invalidateFilter();
}

bool TNamesFilter::lessThan(const QModelIndex& Left, const QModelIndex& Right) const {
  const auto* model = static_cast<const TNamesModel*>(sourceModel());
  const std::size_t left = static_cast<std::size_t>(Left.row());
  const std::size_t right = static_cast<std::size_t>(Right.row());
  if (Left.column() != model->NameColumn()) {
    const QString a = Left.data().toString(), b = Right.data().toString();
    if (const int order = NaturalCompare(a, b)) return order < 0;
  }
  return model->NaturalLess(left, right);
}

bool TNamesFilter::filterAcceptsRow(int SourceRow, const QModelIndex& /*SourceParent*/) const {
  if (show_ == TShow::All) return true;
  const auto* model = static_cast<const TNamesModel*>(sourceModel());
  const std::size_t row = static_cast<std::size_t>(SourceRow);
  switch (show_) {
    case TShow::Matching:
      return model->RowVerdict(row) == TNamesModel::TRowVerdict::Match;
    case TShow::NotMatching: {
      const TNamesModel::TRowVerdict verdict = model->RowVerdict(row);
      return verdict == TNamesModel::TRowVerdict::NoMatch ||
             verdict == TNamesModel::TRowVerdict::Failed;
    }
    case TShow::Conflicts:
      return model->RowStatus(row) == TNamesModel::TRowStatus::Conflict;
    case TShow::FailingTests:
      return model->RowFailsTest(row);
    case TShow::All:
      break;
  }
  return true;
}
