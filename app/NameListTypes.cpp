/*
 * Stores names, paths and outcomes of a long list in compact form and reads single rows back. An
 * entry gets its code page text and sort key first; a batch then spreads it over parallel arrays,
 * where one row number finds all its parts. Outcomes are packed field by field into one string and
 * must be read in the order written. Texts read back from packed strings are views, valid only
 * while their owner is unchanged.
 */
#include "app/NameListTypes.h"

#include <algorithm>
#include <utility>

#include "Tester/NameList.h"
#include "app/NaturalOrder.h"

namespace {

// Seven bits go into each byte, lowest first, and the top bit says that more follow: 300 becomes
// 0xAC 0x02.
void PutNumber(std::string& Bytes, std::size_t Value) {
  while (Value >= 0x80) {
    Bytes += static_cast<char>((Value & 0x7F) | 0x80);
    Value >>= 7;
  }
  Bytes += static_cast<char>(Value);
}

// At must stand on the first byte of a number that PutNumber wrote, since only a byte with a clear
// top bit ends the loop. It is left just past the number, at the next field.
std::size_t GetNumber(std::string_view Bytes, std::size_t& At) {
  std::size_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(Bytes[At++]);
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

void PutText(std::string& Bytes, std::string_view Text) {
  PutNumber(Bytes, Text.size());
  Bytes += Text;
}

std::string_view GetText(std::string_view Bytes, std::size_t& At) {
  const std::size_t length = GetNumber(Bytes, At);
  const std::string_view text = Bytes.substr(At, length);
  At += length;
  return text;
}

void PutSpans(std::string& Bytes, const std::vector<Tester::Span>& Spans) {
  PutNumber(Bytes, Spans.size());
  for (const Tester::Span& span : Spans) {
    PutNumber(Bytes, span.Start);
    // The length is never larger than the end, so it packs as well or better: for 200 to 205 it
    // takes one byte, where the end would take two.
    PutNumber(Bytes, span.End - span.Start);
  }
}

std::vector<Tester::Span> GetSpans(std::string_view Bytes, std::size_t& At) {
  std::vector<Tester::Span> spans(GetNumber(Bytes, At));
  for (Tester::Span& span : spans) {
    span.Start = GetNumber(Bytes, At);
    span.End = span.Start + GetNumber(Bytes, At);
  }
  return spans;
}

}  // namespace

TNameEntry MakeNameEntry(std::string Name, std::string Path) {
  TNameEntry entry;
  // NameToAnsi must read Name before the move below; the sort key is made from entry.Name after
  // it.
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

void TNameKeys::KeepFirst(std::size_t Rows) {
  if (Rows >= Spans.size()) return;
  std::size_t end = 0, dropped = Bytes.size();  // the end of the rows kept, the first dropped
  for (std::size_t i = 0; i < Rows; ++i)
    end = std::max(end, Spans[i].Start + Spans[i].KeyLength + Spans[i].NameLength);
  for (std::size_t i = Rows; i < Spans.size(); ++i) dropped = std::min(dropped, Spans[i].Start);
  // Cutting the tail is enough when no kept row lies past a dropped one. With 10-byte rows at 0,
  // 10 and 20, keeping two gives end 20 and dropped 20. Had row 0 been moved to 30, end would be
  // 40, and a cut at 20 would lose it.
  if (end <= dropped) {
    Bytes.resize(end);
    Spans.resize(Rows);
    return;
  }
  TNameKeys kept;
  kept.Bytes.reserve(Bytes.size());
  kept.Spans.reserve(Rows);
  for (std::size_t i = 0; i < Rows; ++i) kept.Append(Name(i), Key(i));
  *this = std::move(kept);
}

// The row numbers settle the last tie, so that two different rows never compare equal and a sort
// has one possible result.
bool TNameKeys::Less(std::size_t A, std::size_t B) const {
  if (const int order = Key(A).compare(Key(B))) return order < 0;
  if (const int order = Name(A).compare(Name(B))) return order < 0;
  return A < B;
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
    // emplace copies the folder as its key, so the string can still be moved into FolderNames.
    // Place 0 is the empty name from the start, so the first folder added gets 1.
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

void TOutcomeBlock::Add(const Tester::Outcome& Outcome, const std::vector<int>& ReportRows,
                        std::string_view Source) {
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  // The source: 0 for none, else its place among the block's sources plus one. A block of more
  // sources than the byte holds leaves the rest out (a preset of that many rules is unheard of).
  std::size_t source = 0;
  if (!Source.empty()) {
    const auto known = std::find(sources_.begin(), sources_.end(), Source);
    if (known != sources_.end()) {
      source = static_cast<std::size_t>(known - sources_.begin()) + 1;
    } else if (sources_.size() < MaxSources) {
      sources_.emplace_back(Source);
      source = sources_.size();
    }
  }
  // The low two bits hold the verdict and the upper six the source: the second source with verdict
  // value 1 gives 2 * 4 + 1 = 9, and source 63 still fits the byte.
  results_.push_back(
      static_cast<std::uint8_t>(static_cast<std::uint8_t>(Outcome.Result) | (source << 2)));
  // The reason: 0 for none, else its place among the block's reasons plus one.
  std::size_t reason = 0;
  if (!Outcome.Reason.empty()) {
    // Only the last reason is compared, so a run of equal reasons shares one string without a
    // search.
    if (reasons_.empty() || reasons_.back() != Outcome.Reason) reasons_.push_back(Outcome.Reason);
    reason = reasons_.size();
  }
  PutNumber(bytes_, reason);
  PutText(bytes_, Outcome.Rewritten);
  const std::size_t values = std::min(Outcome.ReportLines.size(), ReportRows.size());
  PutNumber(bytes_, values);
  for (std::size_t i = 0; i < values; ++i)
    PutText(bytes_, Tester::ReportLineValue(Outcome.ReportLines[i], ReportRows[i]));
  PutSpans(bytes_, Outcome.Matches);
  PutSpans(bytes_, Outcome.Replacements);
}

// Skips the reason's number to reach the new name, without unpacking the rest.
std::string_view TOutcomeBlock::Rewritten(std::size_t Index) const {
  std::size_t at = starts_[Index];
  GetNumber(bytes_, at);
  return GetText(bytes_, at);
}

std::string_view TOutcomeBlock::Source(std::size_t Index) const {
  const std::size_t source = results_[Index] >> 2;
  return source == 0 ? std::string_view() : std::string_view(sources_[source - 1]);
}

// The reads follow the order in which Add writes, since nothing in the bytes tells one field from
// another. A later Add may invalidate the views returned.
TOutcomeBlock::TView TOutcomeBlock::View(std::size_t Index) const {
  TView view;
  view.Result = Result(Index);
  std::size_t at = starts_[Index];
  const std::size_t reason = GetNumber(bytes_, at);
  if (reason != 0) view.Reason = reasons_[reason - 1];
  view.Rewritten = GetText(bytes_, at);
  view.Values.resize(GetNumber(bytes_, at));
  for (std::string_view& value : view.Values) value = GetText(bytes_, at);
  view.Matches = GetSpans(bytes_, at);
  view.Replacements = GetSpans(bytes_, at);
  return view;
}

// A path kept in Odd comes first, because folder plus name would not give it back.
std::string TNamePaths::Path(std::size_t Row, const TNameKeys& Keys) const {
  if (!IsFile(Row)) return std::string();
  if (!Odd.empty())
    if (const auto odd = Odd.find(Row); odd != Odd.end()) return odd->second;
  std::string path = Folders[FolderOf[Row]];
  path += Keys.Name(Row);
  return path;
}

void TNamePaths::Append(const std::string& Path, std::string_view Name,
                        std::unordered_map<std::string, std::uint32_t>* Index) {
  if (Path.empty()) {
    FolderOf.push_back(NoFolder);
    return;
  }
  ++Files;
  std::string_view folder(Path);
  // The name must be the whole last component: b.mkv leaves the folder /a/ of /a/b.mkv, but not of
  // /a/xb.mkv, where an x comes before it instead of a '/'.
  const bool ends =
      folder.size() >= Name.size() && folder.substr(folder.size() - Name.size()) == Name &&
      (folder.size() == Name.size() || folder[folder.size() - Name.size() - 1] == '/');
  // Odd's key is the row about to be added, so this must run before FolderOf grows. An odd row
  // still gets a folder number, for its whole path, so that IsFile holds for it.
  if (ends)
    folder.remove_suffix(Name.size());
  else
    Odd.emplace(FolderOf.size(), Path);
  // Names of one folder come one after another: the last folder first.
  if (!Folders.empty() && Folders.back() == folder) {
    FolderOf.push_back(static_cast<std::uint32_t>(Folders.size() - 1));
    return;
  }
  // Without an index only the last folder is compared, so a folder that comes back later is stored
  // again.
  if (Index != nullptr) {
    const auto [found, added] =
        Index->emplace(std::string(folder), static_cast<std::uint32_t>(Folders.size()));
    if (added) Folders.emplace_back(folder);
    FolderOf.push_back(found->second);
    return;
  }
  FolderOf.push_back(static_cast<std::uint32_t>(Folders.size()));
  Folders.emplace_back(folder);
}

TNamePaths TNamePaths::Joined(std::size_t First, const TNamePaths& Added, std::size_t End) const {
  TNamePaths joined;
  joined.Folders = Folders;
  joined.Folders.insert(joined.Folders.end(), Added.Folders.begin(), Added.Folders.end());
  // Folder numbers of Added move up by the folders already here: with 5 of them, its folder 0
  // becomes 5.
  const auto shift = static_cast<std::uint32_t>(Folders.size());
  joined.FolderOf.reserve(End + Added.FolderOf.size());
  joined.FolderOf.assign(FolderOf.begin(), FolderOf.begin() + static_cast<std::ptrdiff_t>(First));
  for (std::uint32_t folder : Added.FolderOf)
    joined.FolderOf.push_back(folder == NoFolder ? NoFolder : folder + shift);
  joined.FolderOf.insert(joined.FolderOf.end(),
                         FolderOf.begin() + static_cast<std::ptrdiff_t>(First),
                         FolderOf.begin() + static_cast<std::ptrdiff_t>(End));
  // Rows from First on make room for those added: with First 2 and 3 rows added, row 4 becomes 7,
  // and row 1 of Added becomes 3. Rows from End on are dropped.
  for (const auto& [row, path] : Odd) {
    if (row < First)
      joined.Odd.emplace(row, path);
    else if (row < End)
      joined.Odd.emplace(row + Added.FolderOf.size(), path);
  }
  for (const auto& [row, path] : Added.Odd) joined.Odd.emplace(First + row, path);
  for (std::uint32_t folder : joined.FolderOf) joined.Files += folder == NoFolder ? 0 : 1;
  return joined;
}
