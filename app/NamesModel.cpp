/*
 * A Qt table model of names: in Find mode it shows each with its verdict, in Replace mode with its
 * new name and status, from outcomes and a rename plan handed to it. AddNames puts names in at
 * names_, ahead of the preset's tests, which fill the rows from there on. ApplyChunk links rows to
 * blocks of outcomes and ApplyPlan links them to plan entries; a new chunk cuts its rows' plan
 * links, so a plan has to come after the chunks of its run. The columns ansi_, held_, paths_ and
 * keys_ are shared pointers, and their contents are replaced or copied rather than changed under
 * another holder.
 */
#include "app/NamesModel.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QStyle>
#include <algorithm>
#include <thread>
#include <unordered_map>

#include "Platform/AnsiConversion.h"
#include "Tester/NameList.h"
#include "app/AnsiControls.h"
#include "app/MatchHighlights.h"
#include "app/NaturalOrder.h"

namespace {

// Row backgrounds, tried in the order of these three constants: a failed expression or test hides
// a conflict, and a conflict hides the tint for lost characters.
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
  // A new vector is built because Old may be shared with other holders, who go on reading it
  // unchanged. With 5 items in Old, At 3, End 5 and 2 items added, the result is 3 old, 2 new, 2
  // old. With nothing added and End equal to At it is a plain cut after At items.
  auto joined = std::make_shared<std::vector<T>>();
  joined->reserve(End + Added.size());
  joined->insert(joined->end(), Old->begin(), Old->begin() + static_cast<std::ptrdiff_t>(At));
  // The auto&& is needed for std::vector<bool>, whose iterator yields a temporary proxy that an
  // auto& could not bind to.
  for (auto&& item : Added) joined->push_back(std::move(item));
  joined->insert(joined->end(), Old->begin() + static_cast<std::ptrdiff_t>(At),
                 Old->begin() + static_cast<std::ptrdiff_t>(End));
  return joined;
}

// Lets Doomed go on a thread of its own: freeing a million outcomes, or a plan of a million
// entries, would hold the GUI thread.
template <typename T>
void FreeAway(T&& Doomed) {
  // Called with an rvalue, T is the plain type and the capture takes the contents over by move; an
  // lvalue would be copied instead. The assignment inside the body does the freeing, and detach
  // means nobody waits for it.
  std::thread([doomed = std::forward<T>(Doomed)]() mutable { doomed = {}; }).detach();
}

}  // namespace

// Control characters become their symbols from Unicode's Control Pictures block: a line feed,
// 0x0A, is shown as 0x240A, and DEL as 0x2421. Each character is replaced by exactly one, so
// character positions such as the highlight spans stay right.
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

// The shared columns start as empty objects, not as null pointers, because the methods below
// dereference them without a check.
TNamesModel::TNamesModel(QObject* Parent)
    : QAbstractTableModel(Parent),
      ansi_(std::make_shared<std::vector<std::string>>()),
      held_(std::make_shared<std::vector<bool>>()),
      paths_(std::make_shared<TNamePaths>()),
      keys_(std::make_shared<TNameKeys>()) {}

int TNamesModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The Folder column comes last and exists only while tree_ is set. With three report rows in Find
// mode a tree has 2 + 3 columns before it, so FolderColumn() is 5 and the count is 6.
int TNamesModel::columnCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  if (tree_) return FolderColumn() + 1;
  return mode_ == Tester::Mode::Find ? 2 + static_cast<int>(report_rows_.size()) : 3;
}

// Gives -1 without a tree, which no valid column equals. The sums must stay the same as in
// columnCount, which relies on this being the index of the last column.
int TNamesModel::FolderColumn() const {
  if (!tree_) return -1;
  return mode_ == Tester::Mode::Find ? 2 + static_cast<int>(report_rows_.size()) : 3;
}

QVariant TNamesModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return QVariant();
  // Tested before the captions of either mode, as its index lies just past theirs.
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

// The sources are asked in a fixed order: the Folder column, then what marks a test, then the
// warning icon of a name that lost characters, then the cell of the current mode. An invalid
// QVariant from TestNameData means that the next one decides.
QVariant TNamesModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= static_cast<int>(rows_.size())) return QVariant();
  const std::size_t index = static_cast<std::size_t>(Index.row());
  const TRow& row = rows_[index];
  if (tree_ && Index.column() == FolderColumn()) {
    // Tints, icons and check boxes stop here, so the Folder column has text and a tooltip and
    // nothing else.
    if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole) return QVariant();
    return VisibleName(FromUtf8(folders_[row.Folder]));
  }
  if (RowIsTest(index) && Index.column() == NameColumn())
    if (QVariant marked = TestNameData(index, Role); marked.isValid()) return marked;
  if (Role == Qt::DecorationRole && Index.column() == NameColumn() && !(*held_)[index])
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  return mode_ == Tester::Mode::Find ? FindData(index, Index.column(), Role)
                                     : ReplaceData(index, Index.column(), Role);
}

Qt::ItemFlags TNamesModel::flags(const QModelIndex& Index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(Index);
  // The same condition guards setData, so a box that can be clicked is also one whose change is
  // accepted.
  if (Index.isValid() && Index.column() == 0 && RowCheckable(static_cast<std::size_t>(Index.row())))
    flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool TNamesModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::CheckStateRole || !Index.isValid() || Index.column() != 0 ||
      !RowCheckable(static_cast<std::size_t>(Index.row())))
    return false;
  // Anything but Qt::Checked clears the row, a partial check included.
  SetRowChecked(static_cast<std::size_t>(Index.row()),
                Value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

bool TNamesModel::RowCheckable(std::size_t Row) const {
  // Tests (rows from names_ on) and pasted names have no box, since neither can be renamed.
  return mode_ == Tester::Mode::Replace && Row < names_ && RowIsFile(Row);
}

// Null when there is no plan, when the row has no entry, or when its index lies outside the plan.
// The index is in the low 30 bits of PlanEntry; the two bits above hold the row's status.
const Rename::PlanEntry* TNamesModel::PlanEntryOf(std::size_t Row) const {
  const std::uint32_t entry = rows_[Row].PlanEntry;
  if (!plan_ || entry == None || (entry & SlotMask) >= plan_->Plan.Entries.size()) return nullptr;
  return &plan_->Plan.Entries[entry & SlotMask];
}

// Three answers in order of precedence: the plan for applying, the plan shown, then the user's own
// bits. The same index is looked up in both plans. While an entry is linked its LeftOut decides,
// so a change of left_out_ shows here only once the entry is replaced or cut.
bool TNamesModel::RowChecked(std::size_t Row) const {
  const std::uint32_t entry = rows_[Row].PlanEntry;
  if (plan_ && plan_->ForApply && entry != None &&
      (entry & SlotMask) < plan_->ForApply->Plan.Entries.size())
    return !plan_->ForApply->Plan.Entries[entry & SlotMask].LeftOut;
  if (const Rename::PlanEntry* planned = PlanEntryOf(Row)) return !planned->LeftOut;
  // A row beyond the bits has not been touched yet and counts as checked.
  return Row >= left_out_.size() || !left_out_[Row];
}

void TNamesModel::SetRowChecked(std::size_t Row, bool Checked) {
  if (Row >= rows_.size()) return;
  // A bit a row, grown as the user first touches a row of names added since.
  if (left_out_.size() < rows_.size()) {
    // New bits are false, meaning not left out. The vectors cover the test rows too; setData does
    // not reach those, so names put in ahead of the tests later find clear bits.
    left_out_.resize(rows_.size());
    kept_in_.resize(rows_.size());
  }
  // Checked while cleared for a conflict (not by the user): kept in the run from now on.
  kept_in_[Row] = Checked && !left_out_[Row];
  left_out_[Row] = !Checked;
  emit dataChanged(index(static_cast<int>(Row), 0), index(static_cast<int>(Row), 0),
                   {Qt::CheckStateRole});
  emit CheckToggled();
}

// Answers only the roles in which a test looks different; for the others it returns an invalid
// QVariant and data() goes on to the usual answer.
QVariant TNamesModel::TestNameData(std::size_t Row, int Role) const {
  switch (Role) {
    case Qt::FontRole: {
      QFont font;
      font.setItalic(true);
      return font;
    }
    case Qt::ToolTipRole:
      return QStringLiteral("A test of the preset, not a name of the list: it is never renamed");
    case Qt::DecorationRole:
      // A test that lost characters gets no icon here, so that data() puts the warning icon on it.
      if ((*held_)[Row]) return QApplication::style()->standardIcon(QStyle::SP_FileDialogInfoView);
      break;
    default:
      break;
  }
  return QVariant();
}

QVariant TNamesModel::FindData(std::size_t Index, int Column, int Role) const {
  const TRowVerdict verdict = RowVerdict(Index);
  if (Role == Qt::BackgroundRole) {
    // Failure comes first: a row that failed and also lost characters gets the failure tint.
    if (verdict == TRowVerdict::Failed || RowFailsTest(Index)) return FailureTint;
    if (!(*held_)[Index]) return LostTint;
    return QVariant();
  }
  if (Role == MatchSpansRole && Column == 1) {
    // Byte spans in the name as the code page holds it, as characters of the name shown; a name
    // that lost characters shows none.
    QList<QPoint> spans;
    // A pending, unmatched or failed row still gives a list, an empty one, and not an invalid
    // value.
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
  // For a test, whether its expectation was met takes the place of the bare verdict; the group
  // columns below still show its values.
  if (Column == 0 && RowIsTest(Index)) return TestText(Index);
  if (Column == 0) {
    switch (verdict) {
      case TRowVerdict::Pending:
        return QStringLiteral("...");
      case TRowVerdict::Match:
        // Which rule of the preset chosen matched, for a preset of several rules.
        if (Role == Qt::ToolTipRole && !Source(Index).empty())
          return QStringLiteral("match: ") + Ansi::ToQString(std::string(Source(Index)));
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
  // Only a match has group values; pending, unmatched and failed rows leave these cells empty.
  if (verdict != TRowVerdict::Match || group < 0 || group >= static_cast<int>(report_rows_.size()))
    return QVariant();
  const TOutcomeBlock::TView view = View(Index);
  // An outcome may hold fewer values than there are report columns, and the columns left over stay
  // empty.
  if (group >= static_cast<int>(view.Values.size())) return QVariant();
  return VisibleName(Ansi::ToQString(std::string(view.Values[static_cast<std::size_t>(group)])));
}

QList<QPoint> TNamesModel::ReplacedSpans(std::size_t Index) const {
  // The parts the template wrote, as the tester's result marks them: byte spans in the new name
  // as the code page holds it, as characters of the new name shown.
  QList<QPoint> spans;
  // A row that follows a video is left out: its cell shows the plan's name, while the spans count
  // bytes of the name the template wrote.
  if (Evaluated(Index) && Result(Index) == Tester::Verdict::Matched &&
      FollowingEntry(Index) == nullptr) {
    const TOutcomeBlock::TView view = View(Index);
    const TCharacterMap map(view.Rewritten, false);
    for (const Tester::Span& replaced : view.Replacements) {
      const TCharSpan at = map.Of(replaced);
      // A replacement that wrote nothing has an empty span, with nothing to highlight.
      if (at.End > at.Start) spans.append(QPoint(at.Start, at.End));
    }
  }
  return spans;
}

QString TNamesModel::StatusText(std::size_t Index, TRowStatus Status) const {
  QString text;
  switch (Status) {
    case TRowStatus::None:
      return QStringLiteral("...");
    case TRowStatus::Rename:
      text = QStringLiteral("rename");
      if (const TCompanions* companions = CompanionsOf(Index)) text += FollowText(*companions);
      break;
    case TRowStatus::Unchanged:
      text = QStringLiteral("unchanged");
      // "unchanged (left out)", or "(left out: ...)" with the conflict that left it out.
      if (const Rename::PlanEntry* entry = PlanEntryOf(Index); entry && entry->LeftOut)
        text += QStringLiteral(" (") + FromUtf8(entry->Reason) + QLatin1Char(')');
      break;
    case TRowStatus::Conflict:
      text = QStringLiteral("conflict: ") + RowStatusReason(Index);
      break;
  }
  // Only for Rename: a pasted name that is unchanged or in conflict needs no such note. Tests do
  // not get here, as ReplaceData gives them TestText.
  if (!RowIsFile(Index) && Status == TRowStatus::Rename)
    text += QStringLiteral(" (pasted name: shown, never renamed)");
  return text;
}

QVariant TNamesModel::ReplaceData(std::size_t Index, int Column, int Role) const {
  const TRowStatus status = RowStatus(Index);
  if (Role == Qt::BackgroundRole) {
    if (RowFailsTest(Index)) return FailureTint;
    if (status == TRowStatus::Conflict) return ConflictTint;
    if (!(*held_)[Index]) return LostTint;
    return QVariant();
  }
  if (Role == ReplacedSpansRole && Column == 1) return QVariant::fromValue(ReplacedSpans(Index));
  if (Role == Qt::CheckStateRole && Column == 0 && RowCheckable(Index))
    return RowChecked(Index) ? Qt::Checked : Qt::Unchecked;
  if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole) return QVariant();
  switch (Column) {
    case 0:
      // The note on lost characters goes before the path: a file with both shows the note, which
      // tells why it cannot be renamed.
      if (Role == Qt::ToolTipRole && !(*held_)[Index]) return LostNote();
      if (Role == Qt::ToolTipRole && RowIsFile(Index)) return FromUtf8(RowPath(Index));
      return ShownName(Index);
    case 1:
      // Which rule of the preset chosen gave the new name, and the "then:" that followed.
      if (Role == Qt::ToolTipRole && Evaluated(Index) && !Source(Index).empty())
        return ShownNewName(Index) + '\n' + Ansi::ToQString(std::string(Source(Index)));
      return ShownNewName(Index);
    case 2:
      return RowIsTest(Index) ? TestText(Index) : StatusText(Index, status);
    default:
      return QVariant();
  }
}

// Copy on write: every change of keys_ in place goes through here, so a holder of the old object
// sees no change. If that holder lets go between the count and the copy, the only cost is a copy
// that was not needed.
TNameKeys& TNamesModel::KeysToChange() {
  // Only this thread makes copies of keys_: a count of one stays one.
  if (keys_.use_count() != 1) keys_ = std::make_shared<TNameKeys>(*keys_);
  return *keys_;
}

// The text comes from the UTF-8 name kept in keys_, not from the code page's bytes in ansi_, which
// are what the expression is tested on.
QString TNamesModel::ShownName(std::size_t Row) const {
  const std::string_view name = keys_->Name(Row);
  return VisibleName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

// The order of the cases matters. Pending and failed rows show nothing; a companion's planned name
// has to be looked for before NoMatch, or a subtitle the expression does not match would show its
// old name; a row without a match keeps its name.
QString TNamesModel::ShownNewName(std::size_t Row) const {
  if (!Evaluated(Row) || Result(Row) == Tester::Verdict::Failed) return QString();
  // A companion that follows its video gets the name the plan gives it, which the expression
  // may not give it (it need not match a subtitle's name).
  if (const Rename::PlanEntry* follows = FollowingEntry(Row))
    return VisibleName(FromUtf8(follows->NewName));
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
  // A match alone is not enough to rename: if the name or the template lost characters in the code
  // page, the result cannot be relied on and the row is in conflict.
  if (!(*held_)[Row] || !template_held_) return TRowStatus::Conflict;
  // Both sides are bytes in the code page, so a rewrite that gives the very same bytes counts as
  // unchanged.
  return blocks_[row.Block]->Rewritten(row.Slot & SlotMask) == (*ansi_)[Row] ? TRowStatus::Unchanged
                                                                             : TRowStatus::Rename;
}

const TNamesModel::TCompanions* TNamesModel::CompanionsOf(std::size_t Row) const {
  // A new chunk clears a row's PlanEntry but leaves companions_ as it is until the next plan, so a
  // row without an entry must not be answered from the map.
  if (companions_.empty() || rows_[Row].PlanEntry == None) return nullptr;
  const auto found = companions_.find(Row);
  return found == companions_.end() ? nullptr : &found->second;
}

// Gives an entry only where the row's own status is Rename. The index is used without a bounds
// check, because ApplyPlan stores only indices that lie within the plan's entries.
const Rename::PlanEntry* TNamesModel::FollowingEntry(std::size_t Row) const {
  const std::uint32_t entry = rows_[Row].PlanEntry;
  if (entry == None || static_cast<TRowStatus>(entry >> 30) != TRowStatus::Rename || !plan_)
    return nullptr;
  const Rename::PlanEntry& planned = plan_->Plan.Entries[entry & SlotMask];
  return planned.Follows ? &planned : nullptr;
}

// Starts with a separator, as it is appended to "rename": two followers give "rename; 2 companion
// files follow: a.srt, b.srt". None give an empty text.
QString TNamesModel::FollowText(const TCompanions& Companions) const {
  const std::size_t count = Companions.Follow.size();
  if (count == 0) return QString();
  QString text = count == 1 ? QStringLiteral("; 1 companion file follows: ")
                            : QStringLiteral("; %1 companion files follow: ").arg(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += QStringLiteral(", ");
    text += VisibleName(FromUtf8(plan_->Plan.Entries[Companions.Follow[i]].OldName()));
  }
  return text;
}

QString TNamesModel::RowStatusReason(std::size_t Row) const {
  const TRow& row = rows_[Row];
  // Asked first because FindCompanions may have turned the row into a conflict on account of a
  // companion; the row's own entry in the plan is then not in conflict and its reason would not
  // explain the status.
  if (const TCompanions* companions = CompanionsOf(Row); companions && companions->Conflict) {
    const Rename::PlanEntry& companion = plan_->Plan.Entries[*companions->Conflict];
    return QStringLiteral("its companion file \"%1\" cannot follow: %2")
        .arg(VisibleName(FromUtf8(companion.OldName())), FromUtf8(companion.Reason));
  }
  if (row.PlanEntry != None)
    return FromUtf8(plan_->Plan.Entries[row.PlanEntry & 0x3FFFFFFF].Reason);
  // Without a plan entry the reason is worked out in the same order in which RowStatus finds the
  // conflict: the failure first, then the lost characters.
  if (Evaluated(Row) && Result(Row) == Tester::Verdict::Failed)
    return QStringLiteral("the expression failed: ") +
           Ansi::ToQString(std::string(View(Row).Reason));
  const std::string_view lost = Tester::LostCharacters((*held_)[Row], template_held_);
  if (!lost.empty()) return QString::fromLatin1(lost.data(), static_cast<qsizetype>(lost.size()));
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
  // Stops at names_, so tests are left out of these figures and are counted apart below.
  for (std::size_t i = 0; i < names_; ++i) {
    const TRow& row = rows_[i];
    if (row.Block == None) {
      ++verdicts[3];
      continue;
    }
    // The verdict sits in the two top bits of Slot, so shifting by 30 gives the array index
    // without reading the block. A pending row has been skipped by now, as its Slot may be left
    // from an earlier outcome.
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
  // held_ is true for names the code page holds whole, so the rest are the lost ones: 10 names
  // with 8 held give 2. The size test keeps the range inside the vector.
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
      // A test without a result is in the total but in neither count, so pass and fails together
      // can be less than the number of tests.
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

// Row must be a test: checks_ counts from the first test, and the unsigned difference would wrap
// for a row below names_.
QString TNamesModel::TestText(std::size_t Row) const {
  const TTestCheck& check = checks_[Row - names_];
  if (!check.Checked) return QStringLiteral("test: ...");
  if (check.Failure.isEmpty()) return QStringLiteral("test: pass");
  return QStringLiteral("test: fails \u2014 ") + check.Failure;
}

bool TNamesModel::RowFailsTest(std::size_t Row) const {
  // RowIsTest comes first because it guards the subtraction in the index.
  return RowIsTest(Row) && checks_[Row - names_].Checked &&
         !checks_[Row - names_].Failure.isEmpty();
}

// Replaces all tests: the old rows go even when Tests is empty, then the new ones are added as
// names are, but without counting them in names_.
void TNamesModel::SetTests(std::vector<TNameEntry> Tests, bool Shown) {
  tests_shown_ = Shown;
  if (rows_.size() > names_) {
    // Qt takes the last row inclusively: 100 names and 3 tests remove rows 100 to 102.
    beginRemoveRows(QModelIndex(), static_cast<int>(names_), static_cast<int>(rows_.size()) - 1);
    // Has to come before the resize: a row dropped while still linked would leave its block's
    // count too high, and the block would not be freed.
    for (std::size_t i = names_; i < rows_.size(); ++i) Unlink(rows_[i]);
    rows_.resize(names_);
    KeysToChange().KeepFirst(names_);
    ansi_ = Inserted(ansi_, names_, {}, names_);
    held_ = Inserted(held_, names_, {}, names_);
    paths_ = std::make_shared<TNamePaths>(paths_->Joined(names_, TNamePaths(), names_));
    endRemoveRows();
  }
  for (TNameEntry& test : Tests) test.Path.clear();  // a test is never a file
  // Rows that are tests from the start: the filter, told of them, orders them as tests.
  checks_.assign(Tests.size(), TTestCheck());
  // Keeps AddNames from raising names_, which is what makes the added rows tests.
  adding_tests_ = true;
  AddNames(std::move(Tests));
  adding_tests_ = false;
}

// Failures goes by test, with an empty text for a pass. Three tests given two results, "" and "x",
// end as pass, fails and not checked yet.
void TNamesModel::SetTestResults(const std::vector<QString>& Failures) {
  for (std::size_t i = names_; i < rows_.size(); ++i) {
    const std::size_t test = i - names_;
    checks_[test].Checked = test < Failures.size();
    checks_[test].Failure = checks_[test].Checked ? Failures[test] : QString();
  }
  // Without tests rows_.size() - 1 would lie before names_, and the range would be upside down.
  if (rows_.size() > names_) OutcomesChanged(names_, rows_.size() - 1);
}

std::optional<Presets::Test> TNamesModel::RowAsTest(std::size_t Row,
                                                    const Presets::Test* Old) const {
  if (!Evaluated(Row) || Result(Row) == Tester::Verdict::Failed) return std::nullopt;
  const TOutcomeBlock::TView view = View(Row);
  Presets::Test test;
  // Starting from the old test keeps what this mode does not tell: a match in Replace mode sets
  // the new name and keeps the old groups, one in Find mode the other way round. Without a match
  // both are cleared, as neither can hold.
  if (Old != nullptr) test = *Old;
  // Kept in the code page's bytes, the form in which the expression saw it.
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

void TNamesModel::AddNames(std::vector<TNameEntry> Entries) {
  AddNames(MakeNameBatch(std::move(Entries)));
}

// New names go in after the names and before any tests. The tests move down by the same count as
// names_ grows, so checks_[Row - names_] still finds them: with 5 names test row 6 has check 1,
// and after 10 more it is row 16 with names_ 15, again 1.
void TNamesModel::AddNames(TNameBatch Batch) {
  const std::size_t count = Batch.Size();
  if (count == 0) return;
  // The batch's folders, each kept once among the model's.
  std::unordered_map<std::string, std::uint32_t> folderIndex;
  for (std::uint32_t i = 0; i < folders_.size(); ++i) folderIndex.emplace(folders_[i], i);
  std::vector<std::uint32_t> folderOf(Batch.FolderNames.size());
  // When it stays true the rows' folder indices already hold for the model, which saves a pass
  // over the batch. With the model at {"", "a"} and the batch at {"", "b"}, "b" becomes folder 2,
  // and the batch's rows that said 1 must say 2.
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
    // Name and key i belong to row i. Without tests, appending keeps that; with tests behind the
    // new names the order has to be made again: old names, new names, tests.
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
  // Raised before endInsertRows, since views and filters read the rows on that signal and would
  // otherwise take the last names for tests.
  if (!adding_tests_) names_ += count;
  endInsertRows();
  if (Batch.Tree && !tree_) {
    // Read while tree_ is still false, so the count is the index the new last column will get: 3
    // in Replace mode. The rows are inserted first because Qt takes one kind of insertion at a
    // time. The column then stays until Clear.
    const int column = columnCount();
    beginInsertColumns(QModelIndex(), column, column);
    tree_ = true;
    endInsertColumns();
  }
}

void TNamesModel::Clear() {
  beginResetModel();
  rows_.clear();
  left_out_.clear();
  kept_in_.clear();
  checks_.clear();
  DropOutcomes();
  // New objects are made, and the old ones are not emptied, because others may still hold them.
  keys_ = std::make_shared<TNameKeys>();
  ansi_ = std::make_shared<std::vector<std::string>>();
  held_ = std::make_shared<std::vector<bool>>();
  paths_ = std::make_shared<TNamePaths>();
  // Folder 0 is the empty one, for names without a folder of their own.
  folders_.assign(1, std::string());
  tree_ = false;
  names_ = 0;
  tests_shown_ = false;
  endResetModel();
}

// Gives rows new paths after their files moved. Each index must be a row of the list. The row
// loses its outcome and plan entry, which were worked out for the old name.
void TNamesModel::Relocate(const std::vector<std::pair<std::size_t, std::string>>& NewPaths) {
  if (NewPaths.empty()) return;
  // Changes go into copies that replace the shared columns at the end, so other holders do not see
  // them half done.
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
    // Erased first, as the row's old path may have been an odd one and emplace would not overwrite
    // it.
    paths->Odd.erase(index);
    if (!ends) paths->Odd.emplace(index, path);
    TRow& row = rows_[index];
    Unlink(row);
    row.PlanEntry = None;
    // The new name and key go last; the old ones stay unused.
    TNameKeys& keys = KeysToChange();
    // Append adds a span at the end, one more than there are rows. It is copied to this row's
    // place and the last one is dropped: with 5 rows and index 2, span 5 goes to 2 and 5 spans
    // remain, one a row.
    const TNameKeys::TSpan old = keys.Spans[index];
    keys.Append(entry.Name, entry.SortKey);
    keys.Spans[index] = keys.Spans.back();
    keys.Spans.back() = old;
    keys.Spans.pop_back();
    // The this-> is needed because the loop's own index hides the method of that name.
    const QModelIndex changed = this->index(static_cast<int>(index), 0);
    emit dataChanged(changed, changed.siblingAtColumn(columnCount() - 1));
  }
  ansi_ = std::move(ansi);
  held_ = std::move(held);
  paths_ = std::move(paths);
}

bool TNamesModel::SetColumns(Tester::Mode Mode, std::vector<int> ReportRows) {
  // Replace mode has no group columns, so the list is emptied before the comparison; otherwise a
  // different list would reset the model for nothing.
  if (Mode == Tester::Mode::Replace) ReportRows.clear();
  if (Mode == mode_ && ReportRows == report_rows_) return false;
  beginResetModel();
  mode_ = Mode;
  report_rows_ = std::move(ReportRows);
  // The outcomes were made for the old mode and groups and do not fit the new columns. A result of
  // true thus also means that each row is pending again.
  DropOutcomes();
  endResetModel();
  return true;
}

// Cuts all links at once, without Unlink's counting, since the counts themselves go too. It sends
// no signal: its callers run it inside a model reset.
void TNamesModel::DropOutcomes() {
  for (TRow& row : rows_) {
    row.Block = None;
    row.PlanEntry = None;
  }
  FreeAway(std::move(blocks_));
  FreeAway(std::move(plan_));
  // A vector moved from may hold anything valid, so it is cleared to be surely empty.
  blocks_.clear();
  block_rows_.clear();
  free_blocks_.clear();
  plan_.reset();
  companions_.clear();
}

// Block counts work as reference counts: the last row to leave frees the block and gives its place
// to free_blocks_. The vector does not shrink, as other rows hold indices into it. PlanEntry is
// left to the caller.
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
  // The chunk may reach past the rows there are now. With 100 rows, First 96 and 10 outcomes, end
  // is 100 and 4 rows are linked; a chunk wholly outside is dropped.
  const std::size_t end = std::min(rows_.size(), Chunk.First + Chunk.Outcomes->Size());
  if (Chunk.First >= end) return;
  std::uint32_t block;
  if (free_blocks_.empty()) {
    block = static_cast<std::uint32_t>(blocks_.size());
    blocks_.push_back(std::move(Chunk.Outcomes));
    block_rows_.push_back(0);
  } else {
    // A free place has a row count of 0, because Unlink puts it on the list just then.
    block = free_blocks_.back();
    free_blocks_.pop_back();
    blocks_[block] = std::move(Chunk.Outcomes);
  }
  for (std::size_t i = Chunk.First; i < end; ++i) {
    TRow& row = rows_[i];
    // This may free older blocks during the loop, but not the new one: no row pointed at its place
    // before, so its count is untouched until it is set below.
    Unlink(row);
    row.Block = block;
    const std::size_t slot = i - Chunk.First;
    // The slot takes the low 30 bits and the verdict the two above: slot 5 with verdict 2 gives
    // 0x80000005.
    row.Slot = static_cast<std::uint32_t>(slot) |
               (static_cast<std::uint32_t>(blocks_[block]->Result(slot)) << 30);
    // Until a new plan comes, RowStatus goes by the outcome itself.
    row.PlanEntry = None;
  }
  // The number of rows linked, not the chunk's size: rows cut off at the end would otherwise keep
  // the block from being freed.
  block_rows_[block] = end - Chunk.First;
  OutcomesChanged(Chunk.First, end - 1);
}

// Signals the columns to the left and to the right of the name column as two ranges. With the name
// in column 1 these are column 0 and those from 2 on; with the name in column 0 the first range
// drops out. First must not be greater than Last.
void TNamesModel::OutcomesChanged(std::size_t First, std::size_t Last) {
  const int first = static_cast<int>(First), last = static_cast<int>(Last);
  const int names = NameColumn();
  if (names > 0) emit dataChanged(index(first, 0), index(last, names - 1));
  if (names + 1 < columnCount())
    emit dataChanged(index(first, names + 1), index(last, columnCount() - 1));
}

// Entry i of the plan belongs to row Rows[i]; entries beyond Rows are companions that are not in
// the list. An empty plan is ignored and the old one stays. An entry left in a row from an older
// plan would be read against the new one.
void TNamesModel::ApplyPlan(std::shared_ptr<const TNamesPlan> Plan) {
  if (!Plan || Plan->Rows.empty()) return;
  // Every row's plan entry went with its outcome, which the plan's run gave it anew.
  std::size_t first = rows_.size(), last = 0;
  for (std::size_t i = 0; i < Plan->Rows.size() && i < Plan->Plan.Entries.size(); ++i) {
    const std::size_t index = Plan->Rows[i];
    if (index >= rows_.size()) continue;
    TRowStatus status = TRowStatus::Conflict;
    // A state given in States goes before the entry's own, which serves where States is shorter.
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
  // Runs after the loop, as it needs the rows' new entries, and may widen the range to be
  // signalled.
  FindCompanions(*Plan, first, last);
  // Only the last holder would pay for the freeing, so otherwise letting go here is cheap.
  if (plan_.use_count() == 1) FreeAway(std::move(plan_));
  plan_ = std::move(Plan);
  // Signalled last: the views then read plan_ through the new indices.
  if (first <= last) OutcomesChanged(first, last);
}

void TNamesModel::FindCompanions(const TNamesPlan& Plan, std::size_t& First, std::size_t& Last) {
  // Companions in the list keep their rows' entries; those that are not are entries after the
  // list's. Each is told on the row of the video it follows, and a new plan tells it anew.
  companions_.clear();
  for (std::size_t i = 0; i < Plan.Plan.Entries.size(); ++i) {
    const Rename::PlanEntry& entry = Plan.Plan.Entries[i];
    // Skips entries that follow nothing and those whose video has no row in the list to tell it
    // on.
    if (!entry.Follows || *entry.Follows >= Plan.Rows.size()) continue;
    const std::size_t video = Plan.Rows[*entry.Follows];
    if (video >= rows_.size() || rows_[video].PlanEntry == None) continue;
    TCompanions& companions = companions_[video];
    if (entry.State == Rename::PlanEntry::Rename) companions.Follow.push_back(i);
    // A companion with a row of its own shows its conflict there; one outside the list can only be
    // told on its video. The first such conflict is kept and later ones are passed over.
    if (entry.State == Rename::PlanEntry::Conflict && i >= Plan.Rows.size() &&
        !companions.Conflict) {
      companions.Conflict = i;
      // Only the status bits change. The index stays, so the video's own plan entry can still be
      // found.
      rows_[video].PlanEntry = (rows_[video].PlanEntry & SlotMask) |
                               (static_cast<std::uint32_t>(TRowStatus::Conflict) << 30);
    }
    First = std::min(First, video);
    Last = std::max(Last, video);
  }
}
