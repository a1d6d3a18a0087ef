#include "app/NamesModel.h"

#include <QApplication>
#include <QColor>
#include <QPoint>
#include <QStyle>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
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

// Lets Doomed go on a thread of its own: freeing a million outcomes, or a plan of a million
// entries, would hold the GUI thread.
template <typename T>
void FreeAway(T&& Doomed) {
  std::thread([doomed = std::forward<T>(Doomed)]() mutable { doomed = {}; }).detach();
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

void TNameKeys::Append(std::string_view Name, std::string_view Key) {
  const std::size_t start = Bytes.size();
  if (Key.empty())
    AppendNaturalKey(Name, Bytes);
  else
    Bytes += Key;
  const std::size_t keyLength = Bytes.size() - start;
  Bytes += Name;
  Spans.push_back(
      {start, static_cast<std::uint32_t>(keyLength), static_cast<std::uint32_t>(Name.size())});
}

bool TNameKeys::Less(std::size_t A, std::size_t B) const {
  if (const int order = Key(A).compare(Key(B))) return order < 0;
  if (const int order = Name(A).compare(Name(B))) return order < 0;
  return A < B;
}

TNamesModel::TNamesModel(QObject* Parent)
    : QAbstractTableModel(Parent),
      ansi_(std::make_shared<std::vector<std::string>>()),
      held_(std::make_shared<std::vector<bool>>()),
      paths_(std::make_shared<TNamePaths>()),
      keys_(std::make_shared<TNameKeys>()) {}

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
  return mode_ == Tester::Mode::Find ? FindData(index, Index.column(), Role)
                                     : ReplaceData(index, Index.column(), Role);
}

QVariant TNamesModel::FindData(std::size_t Index, int Column, int Role) const {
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
    if (Evaluated(Index) && (*held_)[Index] && Result(Index) == Tester::Verdict::Matched) {
      const TCharacterMap map((*ansi_)[Index], false);
      for (const Tester::Span& match : View(Index).Matches) {
        const TCharSpan at = map.Of(match);
        spans.append(QPoint(at.Start, at.End));
      }
    }
    return QVariant::fromValue(spans);
  }
  if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole) return QVariant();
  if (Column == 0 && RowIsTest(Index)) return TestText(Index);
  if (Column == 0) {
    switch (verdict) {
      case TRowVerdict::Pending:
        return QStringLiteral("...");
      case TRowVerdict::Match:
        return QStringLiteral("match");
      case TRowVerdict::NoMatch:
        return QStringLiteral("no match");
      case TRowVerdict::Failed:
        return QStringLiteral("failed: ") + Ansi::ToQString(std::string(View(Index).Reason));
    }
  }
  if (Column == 1) {
    if (Role == Qt::ToolTipRole && !(*held_)[Index]) return LostNote();
    return ShownName(Index);
  }
  const int group = Column - 2;
  if (verdict != TRowVerdict::Match || group < 0 || group >= static_cast<int>(report_rows_.size()))
    return QVariant();
  const TOutcomeBlock::TView view = View(Index);
  if (group >= static_cast<int>(view.Values.size())) return QVariant();
  return VisibleName(Ansi::ToQString(std::string(view.Values[static_cast<std::size_t>(group)])));
}

QVariant TNamesModel::ReplaceData(std::size_t Index, int Column, int Role) const {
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
    if (Evaluated(Index) && Result(Index) == Tester::Verdict::Matched) {
      const TOutcomeBlock::TView view = View(Index);
      const TCharacterMap map(view.Rewritten, false);
      for (const Tester::Span& replaced : view.Replacements) {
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
      if (RowIsTest(Index)) return TestText(Index);
      QString text;
      switch (status) {
        case TRowStatus::None:
          return QStringLiteral("...");
        case TRowStatus::Rename:
          text = QStringLiteral("rename");
          if (const TCompanions* companions = CompanionsOf(Index); companions && companions->Follow)
            text += companions->Follow == 1
                        ? QStringLiteral("; 1 companion file follows")
                        : QStringLiteral("; %1 companion files follow").arg(companions->Follow);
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

TNameKeys& TNamesModel::KeysToChange() {
  // Only this thread makes copies of keys_: a count of one stays one.
  if (keys_.use_count() != 1) keys_ = std::make_shared<TNameKeys>(*keys_);
  return *keys_;
}

QString TNamesModel::ShownName(std::size_t Row) const {
  const std::string_view name = keys_->Name(Row);
  return VisibleName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

QString TNamesModel::ShownNewName(std::size_t Row) const {
  if (!Evaluated(Row) || Result(Row) == Tester::Verdict::Failed) return QString();
  if (Result(Row) == Tester::Verdict::NoMatch) return ShownName(Row);
  const TRow& row = rows_[Row];
  return VisibleName(
      Ansi::ToQString(std::string(blocks_[row.Block]->Rewritten(row.Slot & SlotMask))));
}

TNamesModel::TRowVerdict TNamesModel::RowVerdict(std::size_t Row) const {
  if (!Evaluated(Row)) return TRowVerdict::Pending;
  switch (Result(Row)) {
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
  if (mode_ != Tester::Mode::Replace || !Evaluated(Row)) return TRowStatus::None;
  // The plan's status, kept in the row: the plan's entries are far bigger than the rows.
  if (row.PlanEntry != None) return static_cast<TRowStatus>(row.PlanEntry >> 30);
  // Until the plan arrives (and always for pasted names): the outcome's own verdict.
  switch (Result(Row)) {
    case Tester::Verdict::Failed:
      return TRowStatus::Conflict;
    case Tester::Verdict::NoMatch:
      return TRowStatus::Unchanged;
    case Tester::Verdict::Matched:
      break;
  }
  if (!(*held_)[Row] || !template_held_) return TRowStatus::Conflict;
  return blocks_[row.Block]->Rewritten(row.Slot & SlotMask) == (*ansi_)[Row] ? TRowStatus::Unchanged
                                                                             : TRowStatus::Rename;
}

const TNamesModel::TCompanions* TNamesModel::CompanionsOf(std::size_t Row) const {
  if (companions_.empty() || rows_[Row].PlanEntry == None) return nullptr;
  const auto found = companions_.find(Row);
  return found == companions_.end() ? nullptr : &found->second;
}

QString TNamesModel::RowStatusReason(std::size_t Row) const {
  const TRow& row = rows_[Row];
  if (const TCompanions* companions = CompanionsOf(Row); companions && companions->Conflict) {
    const Rename::PlanEntry& companion = plan_->Plan.Entries[*companions->Conflict];
    return QStringLiteral("its companion file \"%1\" cannot follow: %2")
        .arg(VisibleName(FromUtf8(companion.OldName())), FromUtf8(companion.Reason));
  }
  if (row.PlanEntry != None)
    return FromUtf8(plan_->Plan.Entries[row.PlanEntry & 0x3FFFFFFF].Reason);
  if (Evaluated(Row) && Result(Row) == Tester::Verdict::Failed)
    return QStringLiteral("the expression failed: ") +
           Ansi::ToQString(std::string(View(Row).Reason));
  if (!(*held_)[Row])
    return QStringLiteral("the name holds characters that the code page cannot hold");
  if (!template_held_)
    return QStringLiteral("the template holds characters that the code page cannot hold");
  return QString();
}

std::size_t TNamesModel::FileCount() const {
  return paths_->Files;
}

QString TNamesModel::Counts() const {
  // One pass over the rows alone: the verdicts and the plan's statuses are kept in them, and the
  // outcome is looked at only for a row without a plan's status in Replace mode.
  std::size_t verdicts[4] = {};  // Tester::Verdict's three, then the pending
  std::size_t statuses[4] = {};  // TRowStatus's four
  const bool replace = mode_ == Tester::Mode::Replace;
  for (std::size_t i = 0; i < names_; ++i) {
    const TRow& row = rows_[i];
    if (row.Block == None) {
      ++verdicts[3];
      continue;
    }
    ++verdicts[row.Slot >> 30];
    if (!replace) continue;
    if (row.PlanEntry != None)
      ++statuses[row.PlanEntry >> 30];
    else
      ++statuses[static_cast<std::size_t>(RowStatus(i))];
  }
  const std::size_t match = verdicts[static_cast<int>(Tester::Verdict::Matched)];
  const std::size_t noMatch = verdicts[static_cast<int>(Tester::Verdict::NoMatch)];
  const std::size_t failed = verdicts[static_cast<int>(Tester::Verdict::Failed)];
  const std::size_t pending = verdicts[3];
  const std::size_t rename = statuses[static_cast<int>(TRowStatus::Rename)];
  const std::size_t unchanged = statuses[static_cast<int>(TRowStatus::Unchanged)];
  const std::size_t conflict = statuses[static_cast<int>(TRowStatus::Conflict)];
  std::size_t lost = 0;
  if (held_->size() >= names_)
    lost = names_ - static_cast<std::size_t>(
                        std::count(held_->begin(), held_->begin() + std::ptrdiff_t(names_), true));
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
      const TTestCheck& check = checks_[i - names_];
      if (!check.Checked) continue;
      ++(check.Failure.isEmpty() ? pass : fails);
    }
    text += QStringLiteral("; %1 tests: %2 pass, %3 fails")
                .arg(rows_.size() - names_)
                .arg(pass)
                .arg(fails);
  }
  return text;
}

QString TNamesModel::TestText(std::size_t Row) const {
  const TTestCheck& check = checks_[Row - names_];
  if (!check.Checked) return QStringLiteral("test: ...");
  if (check.Failure.isEmpty()) return QStringLiteral("test: pass");
  return QStringLiteral("test: fails \u2014 ") + check.Failure;
}

bool TNamesModel::RowFailsTest(std::size_t Row) const {
  return RowIsTest(Row) && checks_[Row - names_].Checked &&
         !checks_[Row - names_].Failure.isEmpty();
}

void TNamesModel::SetTests(std::vector<TNameEntry> Tests, bool Shown) {
  tests_shown_ = Shown;
  if (rows_.size() > names_) {
    beginRemoveRows(QModelIndex(), static_cast<int>(names_), static_cast<int>(rows_.size()) - 1);
    for (std::size_t i = names_; i < rows_.size(); ++i) Unlink(rows_[i]);
    rows_.resize(names_);
    TNameKeys& keys = KeysToChange();
    if (names_ == 0) {
      keys.Bytes.clear();
    } else {
      const TNameKeys::TSpan& last = keys.Spans[names_ - 1];
      keys.Bytes.resize(last.Start + last.KeyLength + last.NameLength);
    }
    keys.Spans.resize(names_);
    ansi_ = Inserted(ansi_, names_, {}, names_);
    held_ = Inserted(held_, names_, {}, names_);
    paths_ = std::make_shared<TNamePaths>(paths_->Joined(names_, TNamePaths(), names_));
    endRemoveRows();
  }
  const std::size_t names = names_;
  for (TNameEntry& test : Tests) test.Path.clear();  // a test is never a file
  AddNames(std::move(Tests));
  names_ = names;
  checks_.assign(rows_.size() - names_, TTestCheck());
}

void TNamesModel::SetTestResults(const std::vector<QString>& Failures) {
  for (std::size_t i = names_; i < rows_.size(); ++i) {
    const std::size_t test = i - names_;
    checks_[test].Checked = test < Failures.size();
    checks_[test].Failure = checks_[test].Checked ? Failures[test] : QString();
  }
  if (rows_.size() > names_) OutcomesChanged(names_, rows_.size() - 1);
}

std::optional<Presets::Test> TNamesModel::RowAsTest(std::size_t Row,
                                                    const Presets::Test* Old) const {
  if (!Evaluated(Row) || Result(Row) == Tester::Verdict::Failed) return std::nullopt;
  const TOutcomeBlock::TView view = View(Row);
  Presets::Test test;
  if (Old != nullptr) test = *Old;
  test.Name = (*ansi_)[Row];
  test.Match = view.Result == Tester::Verdict::Matched;
  if (!test.Match) {
    test.Groups.clear();
    test.NewName.reset();
    return test;
  }
  if (mode_ == Tester::Mode::Replace) {
    test.NewName = std::string(view.Rewritten);
    return test;
  }
  test.Groups.clear();
  for (std::size_t i = 0; i < report_rows_.size() && i < view.Values.size(); ++i)
    test.Groups.emplace_back(report_rows_[i], std::string(view.Values[i]));
  return test;
}

void TNameBatch::Add(TNameEntry&& Entry) {
  Keys->Append(Entry.Name, Entry.SortKey);  // no key: an entry not made by MakeNameEntry
  Paths.Append(Entry.Path, Entry.Name, &prefix_index_);
  // A copy, not the entry's own string: the batch's strings then lie together, apart from what
  // the entries leave behind when they go, which can then be given back to the system.
  Ansi.emplace_back(Entry.Ansi);
  Held.push_back(Entry.Held);
  Tree = Tree || Entry.InTree;
  std::uint32_t folder = 0;
  if (!Entry.Folder.empty()) {
    const auto [found, added] =
        folder_index_.emplace(Entry.Folder, static_cast<std::uint32_t>(FolderNames.size()));
    if (added) FolderNames.push_back(std::move(Entry.Folder));
    folder = found->second;
  }
  TNameRow row;
  row.Folder = folder;
  Rows.push_back(row);
}

TNameBatch MakeNameBatch(std::vector<TNameEntry> Entries) {
  TNameBatch batch;
  std::size_t bytes = 0;
  for (const TNameEntry& entry : Entries) bytes += entry.SortKey.size() + entry.Name.size();
  batch.Keys->Bytes.reserve(bytes);
  batch.Keys->Spans.reserve(Entries.size());
  batch.Ansi.reserve(Entries.size());
  batch.Held.reserve(Entries.size());
  batch.Paths.FolderOf.reserve(Entries.size());
  batch.Rows.reserve(Entries.size());
  for (TNameEntry& entry : Entries) batch.Add(std::move(entry));
  return batch;
}

void TNamesModel::AddNames(std::vector<TNameEntry> Entries) {
  AddNames(MakeNameBatch(std::move(Entries)));
}

void TNamesModel::AddNames(TNameBatch Batch) {
  const std::size_t count = Batch.Size();
  if (count == 0) return;
  // The batch's folders, each kept once among the model's.
  std::unordered_map<std::string, std::uint32_t> folderIndex;
  for (std::uint32_t i = 0; i < folders_.size(); ++i) folderIndex.emplace(folders_[i], i);
  std::vector<std::uint32_t> folderOf(Batch.FolderNames.size());
  bool same = true;  // the batch's folders are where the model has them
  for (std::size_t i = 0; i < Batch.FolderNames.size(); ++i) {
    const auto [found, added] =
        folderIndex.emplace(Batch.FolderNames[i], static_cast<std::uint32_t>(folders_.size()));
    if (added) folders_.push_back(Batch.FolderNames[i]);
    folderOf[i] = found->second;
    same = same && found->second == i;
  }
  if (!same)
    for (TRow& row : Batch.Rows) row.Folder = folderOf[row.Folder];
  const int first = static_cast<int>(names_);
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(count) - 1);
  const std::size_t end = rows_.size();
  std::vector<TRow>& added = Batch.Rows;
  if (end == 0) {
    // Into an empty list: the batch's own storage.
    rows_ = std::move(added);
    keys_ = std::move(Batch.Keys);
    ansi_ = std::make_shared<const std::vector<std::string>>(std::move(Batch.Ansi));
    held_ = std::make_shared<const std::vector<bool>>(std::move(Batch.Held));
    paths_ = std::make_shared<const TNamePaths>(std::move(Batch.Paths));
  } else {
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(names_),
                 std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    // The names and keys: appended where the new rows come last, else made again around them.
    const TNameKeys& from = *Batch.Keys;
    if (names_ == end) {
      TNameKeys& keys = KeysToChange();
      keys.Bytes.reserve(keys.Bytes.size() + from.Bytes.size());
      for (std::size_t i = 0; i < count; ++i) keys.Append(from.Name(i), from.Key(i));
    } else {
      auto keys = std::make_shared<TNameKeys>();
      keys->Bytes.reserve(keys_->Bytes.size() + from.Bytes.size());
      keys->Spans.reserve(keys_->Size() + count);
      for (std::size_t i = 0; i < names_; ++i) keys->Append(keys_->Name(i), keys_->Key(i));
      for (std::size_t i = 0; i < count; ++i) keys->Append(from.Name(i), from.Key(i));
      for (std::size_t i = names_; i < end; ++i) keys->Append(keys_->Name(i), keys_->Key(i));
      keys_ = std::move(keys);
    }
    ansi_ = Inserted(ansi_, names_, std::move(Batch.Ansi), end);
    held_ = Inserted(held_, names_, std::move(Batch.Held), end);
    paths_ = std::make_shared<const TNamePaths>(paths_->Joined(names_, Batch.Paths, end));
  }
  names_ += count;
  endInsertRows();
  if (Batch.Tree && !tree_) {
    const int column = columnCount();
    beginInsertColumns(QModelIndex(), column, column);
    tree_ = true;
    endInsertColumns();
  }
}

void TNamesModel::Clear() {
  beginResetModel();
  rows_.clear();
  checks_.clear();
  DropOutcomes();
  keys_ = std::make_shared<TNameKeys>();
  ansi_ = std::make_shared<std::vector<std::string>>();
  held_ = std::make_shared<std::vector<bool>>();
  paths_ = std::make_shared<TNamePaths>();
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
  auto paths = std::make_shared<TNamePaths>(*paths_);
  std::unordered_map<std::string, std::uint32_t> folderIndex;
  for (std::uint32_t i = 0; i < paths->Folders.size(); ++i)
    folderIndex.emplace(paths->Folders[i], i);
  for (const auto& [index, path] : NewPaths) {
    std::string folder, name;
    Rename::SplitPath(path, folder, name);
    TNameEntry entry = MakeNameEntry(name, path);
    (*ansi)[index] = std::move(entry.Ansi);
    (*held)[index] = entry.Held;
    // The row's new path: its folder (kept once), then its name.
    const bool ends = path.size() >= name.size() &&
                      path.compare(path.size() - name.size(), name.size(), name) == 0;
    const std::string prefix = ends ? path.substr(0, path.size() - name.size()) : std::string();
    const auto [found, added] =
        folderIndex.emplace(prefix, static_cast<std::uint32_t>(paths->Folders.size()));
    if (added) paths->Folders.push_back(prefix);
    paths->FolderOf[index] = found->second;
    paths->Odd.erase(index);
    if (!ends) paths->Odd.emplace(index, path);
    TRow& row = rows_[index];
    Unlink(row);
    row.PlanEntry = None;
    // The new name and key go last; the old ones stay unused.
    TNameKeys& keys = KeysToChange();
    const TNameKeys::TSpan old = keys.Spans[index];
    keys.Append(entry.Name, entry.SortKey);
    keys.Spans[index] = keys.Spans.back();
    keys.Spans.back() = old;
    keys.Spans.pop_back();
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
    row.Block = None;
    row.PlanEntry = None;
  }
  FreeAway(std::move(blocks_));
  FreeAway(std::move(plan_));
  blocks_.clear();
  block_rows_.clear();
  free_blocks_.clear();
  plan_.reset();
  companions_.clear();
}

void TNamesModel::Unlink(TRow& Row) {
  if (Row.Block == None) return;
  if (--block_rows_[Row.Block] == 0) {
    blocks_[Row.Block].reset();
    free_blocks_.push_back(Row.Block);
  }
  Row.Block = None;
}

void TNamesModel::ApplyChunk(TNamesChunk&& Chunk) {
  if (!Chunk.Outcomes) return;
  const std::size_t end = std::min(rows_.size(), Chunk.First + Chunk.Outcomes->Size());
  if (Chunk.First >= end) return;
  std::uint32_t block;
  if (free_blocks_.empty()) {
    block = static_cast<std::uint32_t>(blocks_.size());
    blocks_.push_back(std::move(Chunk.Outcomes));
    block_rows_.push_back(0);
  } else {
    block = free_blocks_.back();
    free_blocks_.pop_back();
    blocks_[block] = std::move(Chunk.Outcomes);
  }
  for (std::size_t i = Chunk.First; i < end; ++i) {
    TRow& row = rows_[i];
    Unlink(row);
    row.Block = block;
    const std::size_t slot = i - Chunk.First;
    row.Slot = static_cast<std::uint32_t>(slot) |
               (static_cast<std::uint32_t>(blocks_[block]->Result(slot)) << 30);
    row.PlanEntry = None;
  }
  block_rows_[block] = end - Chunk.First;
  OutcomesChanged(Chunk.First, end - 1);
}

void TNamesModel::OutcomesChanged(std::size_t First, std::size_t Last) {
  const int first = static_cast<int>(First), last = static_cast<int>(Last);
  const int names = NameColumn();
  if (names > 0) emit dataChanged(index(first, 0), index(last, names - 1));
  if (names + 1 < columnCount())
    emit dataChanged(index(first, names + 1), index(last, columnCount() - 1));
}

void TNamesModel::ApplyPlan(std::shared_ptr<const TNamesPlan> Plan) {
  if (!Plan || Plan->Rows.empty()) return;
  // Every row's plan entry went with its outcome, which the plan's run gave it anew.
  std::size_t first = rows_.size(), last = 0;
  for (std::size_t i = 0; i < Plan->Rows.size() && i < Plan->Plan.Entries.size(); ++i) {
    const std::size_t index = Plan->Rows[i];
    if (index >= rows_.size()) continue;
    TRowStatus status = TRowStatus::Conflict;
    const auto state = i < Plan->States.size()
                           ? static_cast<Rename::PlanEntry::Status>(Plan->States[i])
                           : Plan->Plan.Entries[i].State;
    switch (state) {
      case Rename::PlanEntry::Rename:
        status = TRowStatus::Rename;
        break;
      case Rename::PlanEntry::Unchanged:
        status = TRowStatus::Unchanged;
        break;
      case Rename::PlanEntry::Conflict:
        break;
    }
    rows_[index].PlanEntry =
        static_cast<std::uint32_t>(i) | (static_cast<std::uint32_t>(status) << 30);
    first = std::min(first, index);
    last = std::max(last, index);
  }
  // Companions that are not in the list are entries after the list's: each is told on the row
  // of the video it follows.
  companions_.clear();
  for (std::size_t i = Plan->Rows.size(); i < Plan->Plan.Entries.size(); ++i) {
    const Rename::PlanEntry& entry = Plan->Plan.Entries[i];
    if (!entry.Follows || *entry.Follows >= Plan->Rows.size()) continue;
    const std::size_t video = Plan->Rows[*entry.Follows];
    if (video >= rows_.size() || rows_[video].PlanEntry == None) continue;
    TCompanions& companions = companions_[video];
    if (entry.State == Rename::PlanEntry::Rename) ++companions.Follow;
    if (entry.State == Rename::PlanEntry::Conflict && !companions.Conflict) {
      companions.Conflict = i;
      rows_[video].PlanEntry = (rows_[video].PlanEntry & 0x3FFFFFFF) |
                               (static_cast<std::uint32_t>(TRowStatus::Conflict) << 30);
    }
    first = std::min(first, video);
    last = std::max(last, video);
  }
  if (plan_.use_count() == 1) FreeAway(std::move(plan_));
  plan_ = std::move(Plan);
  if (first <= last) OutcomesChanged(first, last);
}

// --- The filter -----------------------------------------------------------------------------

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
  std::uint64_t Generation = 0;
  std::size_t Rows = 0;
  std::size_t Next = 0;  // the next row to gather
  bool Sorted = true;    // false: the model's order
  bool ByName = true;
  bool Descending = false;
  int Column = -1;
  TShow Show = TShow::All;
  std::vector<std::uint8_t> Pass;  // empty: every row passes
  std::string CellKeys;            // the column's texts' keys, one after another
  std::vector<std::size_t> CellEnds;
  std::shared_ptr<const TNameKeys> Keys;
};

namespace {

// The rows of Gather in the order that it asks for (source rows, in the order shown).
std::vector<int> MakeOrder(const TNamesFilter::TGather& Gather) {
  std::vector<int> rows;
  rows.reserve(Gather.Rows);
  for (std::size_t i = 0; i < Gather.Rows; ++i)
    if (Gather.Pass.empty() || Gather.Pass[i] != 0) rows.push_back(static_cast<int>(i));
  if (!Gather.Sorted) return rows;
  const std::string_view cells(Gather.CellKeys);
  const auto cell = [&](int Row) {
    const std::size_t start = Row == 0 ? 0 : Gather.CellEnds[static_cast<std::size_t>(Row) - 1];
    return cells.substr(start, Gather.CellEnds[static_cast<std::size_t>(Row)] - start);
  };
  const TNameKeys& keys = *Gather.Keys;
  const auto less = [&](int A, int B) {
    if (!Gather.ByName)
      if (const int order = cell(A).compare(cell(B))) return order < 0;
    return keys.Less(static_cast<std::size_t>(A), static_cast<std::size_t>(B));
  };
  if (Gather.Descending)
    std::sort(rows.begin(), rows.end(), [&](int A, int B) { return less(B, A); });
  else
    std::sort(rows.begin(), rows.end(), less);
  return rows;
}

}  // namespace

TNamesFilter::TNamesFilter(QObject* Parent)
    : QAbstractProxyModel(Parent), state_(std::make_shared<TOrderState>()) {
  state_->Filter = this;
  delay_ = new QTimer(this);
  delay_->setSingleShot(true);
  connect(delay_, &QTimer::timeout, this, [this] { Reorder(); });
}

TNamesFilter::~TNamesFilter() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Filter = nullptr;
}

void TNamesFilter::setSourceModel(QAbstractItemModel* Source) {
  beginResetModel();
  if (sourceModel() != nullptr) disconnect(sourceModel(), nullptr, this, nullptr);
  QAbstractProxyModel::setSourceModel(Source);
  shown_.clear();
  place_.clear();
  if (Source != nullptr) {
    connect(Source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(Source, &QAbstractItemModel::modelReset, this, [this] { SourceReset(); });
    connect(Source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int First, int Last) { SourceRowsInserted(First, Last); });
    connect(Source, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int First, int Last) { SourceRowsRemoved(First, Last); });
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
    const int rows = Source->rowCount();
    for (int i = 0; i < rows; ++i) shown_.push_back(i);
    place_ = shown_;
  }
  endResetModel();
  if (Source != nullptr) Reorder();
}

void TNamesFilter::SetShow(TShow Show) {
  if (Show == show_) return;
  show_ = Show;
  Reorder();
}

void TNamesFilter::sort(int Column, Qt::SortOrder Order) {
  column_ = Column;
  order_ = Order;
  Reorder();
}

bool TNamesFilter::Accepts(std::size_t Row) const {
  const TNamesModel& model = Model();
  switch (show_) {
    case TShow::All:
      return true;
    case TShow::Matching:
      return model.RowVerdict(Row) == TNamesModel::TRowVerdict::Match;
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
  delay_->stop();
  const std::uint64_t generation = ++generation_;
  gather_ = std::make_unique<TGather>();
  TGather& gather = *gather_;
  gather.Generation = generation;
  gather.Rows = static_cast<std::size_t>(Model().rowCount());
  gather.Sorted = column_ >= 0 && column_ < Model().columnCount();
  gather.ByName = column_ == Model().NameColumn();
  gather.Descending = order_ == Qt::DescendingOrder;
  gather.Column = column_;
  gather.Show = show_;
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
        if (generation == generation_ && gather_) GatherSome();
      },
      Qt::QueuedConnection);
}

void TNamesFilter::GatherSome() {
  TGather& gather = *gather_;
  const bool atOnce = gather.Rows <= OrderAtOnce;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
  const bool pass = gather.Show != TShow::All;
  const bool cells = gather.Sorted && !gather.ByName;
  std::string text;
  while (gather.Next < gather.Rows && (pass || cells)) {
    const std::size_t row = gather.Next++;
    if (pass) gather.Pass.push_back(Accepts(row) ? 1 : 0);
    if (cells) {
      const QVariant value = sourceModel()->index(static_cast<int>(row), gather.Column).data();
      text = value.toString().toStdString();
      AppendNaturalKey(text, gather.CellKeys);
      gather.CellEnds.push_back(gather.CellKeys.size());
    }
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
  std::unique_ptr<TGather> done = std::move(gather_);
  if (atOnce) {
    ShowOrder(MakeOrder(*done));
    pending_ = false;
    return;
  }
  std::thread([state = state_, done = std::shared_ptr<TGather>(std::move(done))] {
    auto order = std::make_shared<std::vector<int>>(MakeOrder(*done));
    // Where each row is shown, made here too: at a million rows it is milliseconds.
    auto place = std::make_shared<std::vector<int>>(done->Rows, -1);
    for (std::size_t i = 0; i < order->size(); ++i)
      (*place)[static_cast<std::size_t>((*order)[i])] = static_cast<int>(i);
    const std::uint64_t generation = done->Generation;
    // The gathered texts go here, away from the GUI thread.
    std::lock_guard<std::mutex> lock(state->Mutex);
    if (TNamesFilter* filter = state->Filter)
      QMetaObject::invokeMethod(
          filter,
          [filter, generation, order, place] {
            filter->OrderArrived(generation, std::move(*order), std::move(*place));
          },
          Qt::QueuedConnection);
  }).detach();
}

void TNamesFilter::OrderArrived(std::uint64_t Generation, std::vector<int> Order,
                                std::vector<int> Place) {
  if (Generation != generation_) return;
  ShowOrder(std::move(Order), std::move(Place));
  pending_ = false;
}

void TNamesFilter::ShowOrder(std::vector<int> Order, std::vector<int> Place) {
  expose_next_ = expose_end_ = 0;  // every row has its place in Order
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList from = persistentIndexList();
  std::vector<int> sources;
  sources.reserve(static_cast<std::size_t>(from.size()));
  for (const QModelIndex& index : from)
    sources.push_back(index.row() >= 0 && static_cast<std::size_t>(index.row()) < shown_.size()
                          ? shown_[static_cast<std::size_t>(index.row())]
                          : -1);
  shown_ = std::move(Order);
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
  for (int& row : shown_)
    if (row >= First) row += count;
  place_.insert(place_.begin() + First, static_cast<std::size_t>(count), -1);
  shown_.reserve(shown_.size() + static_cast<std::size_t>(count));
  // Shown last until the new order is made; many rows slice by slice, between events.
  expose_next_ = First;
  expose_end_ = Last + 1;
  ExposeSome(static_cast<std::size_t>(count) <= ManyRows);
}

void TNamesFilter::ExposeSome(bool Rest) {
  if (expose_next_ >= expose_end_) return;
  const int end = Rest ? expose_end_ : std::min(expose_end_, expose_next_ + int(ManyRows) * 16);
  const int at = static_cast<int>(shown_.size());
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
  const auto renumbered = [&](int Source) {
    return Source < First ? Source : Source > Last ? Source - count : -1;
  };
  std::vector<int> sources;
  for (const QModelIndex& index : from)
    sources.push_back(index.row() >= 0 && static_cast<std::size_t>(index.row()) < shown_.size()
                          ? renumbered(shown_[static_cast<std::size_t>(index.row())])
                          : -1);
  std::vector<int> kept;
  kept.reserve(shown_.size());
  for (int row : shown_)
    if (renumbered(row) >= 0) kept.push_back(renumbered(row));
  shown_ = std::move(kept);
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
  if (show_ == TShow::All && !sortedByIt) return;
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

QModelIndex TNamesFilter::mapFromSource(const QModelIndex& SourceIndex) const {
  if (!SourceIndex.isValid() || static_cast<std::size_t>(SourceIndex.row()) >= place_.size())
    return QModelIndex();
  const int row = place_[static_cast<std::size_t>(SourceIndex.row())];
  return row < 0 ? QModelIndex() : index(row, SourceIndex.column());
}

QModelIndex TNamesFilter::index(int Row, int Column, const QModelIndex& Parent) const {
  if (Parent.isValid() || Row < 0 || Column < 0 || Row >= rowCount() || Column >= columnCount())
    return QModelIndex();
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

bool TNamesFilter::hasChildren(const QModelIndex& Parent) const {
  return !Parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

QVariant TNamesFilter::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (sourceModel() == nullptr) return QVariant();
  if (Orientation == Qt::Vertical) {
    if (Section < 0 || static_cast<std::size_t>(Section) >= shown_.size()) return QVariant();
    Section = shown_[static_cast<std::size_t>(Section)];
  }
  return sourceModel()->headerData(Section, Orientation, Role);
}
