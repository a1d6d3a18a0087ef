#include "Renamer/PlanList.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <utility>

namespace Rename {

namespace {

constexpr const char* kColumns[] = {"folder", "old name", "new name", "status", "reason"};

// A field as a spreadsheet writes it: in quotes, each quote doubled, when it holds the
// separator, a quote or a line break.
void AppendField(std::string_view Text, char Separator, std::string& Out) {
  if (Text.find_first_of(std::string{Separator, '"', '\r', '\n'}) == std::string_view::npos) {
    Out += Text;
    return;
  }
  Out += '"';
  for (const char c : Text) {
    if (c == '"') Out += '"';
    Out += c;
  }
  Out += '"';
}

bool IsUtf8(std::string_view Text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Text.data());
  const auto length = static_cast<std::int32_t>(Text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

// One line of a list (a quoted field may hold line breaks, so it may be more than one line of
// the text): its fields, where it begins, and its text as it is written.
struct Record {
  std::size_t Line = 0;
  std::vector<std::string> Fields;
  std::string_view Text;
  bool Unclosed = false;  // a quote that the text does not close
};

// The records of a list, one at a time; empty lines are skipped.
class RecordReader {
 public:
  RecordReader(std::string_view Text, char Separator) : text_(Text), separator_(Separator) {}

  bool Next(Record& Out) {
    while (at_ < text_.size()) {
      Out = Record();
      Out.Line = line_;
      const std::size_t start = at_;
      ReadFields(Out);
      std::size_t end = at_;
      if (end > start && text_[end - 1] == '\n') --end;
      if (end > start && text_[end - 1] == '\r') --end;
      Out.Text = text_.substr(start, end - start);
      if (!Out.Text.empty()) return true;
    }
    return false;
  }

 private:
  // The fields up to the end of the record, past its line break.
  void ReadFields(Record& Out) {
    std::string field;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"' && field.empty()) {
        ReadQuoted(field, Out);
      } else if (c == separator_) {
        Out.Fields.push_back(std::move(field));
        field.clear();
      } else if (c == '\n') {
        ++line_;
        break;
      } else if (c != '\r' || at_ >= text_.size() || text_[at_] != '\n') {
        field += c;
      }
    }
    Out.Fields.push_back(std::move(field));
  }

  // The inside of a quoted field, its closing quote read.
  void ReadQuoted(std::string& Field, Record& Out) {
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        if (at_ < text_.size() && text_[at_] == '"') {
          Field += '"';
          ++at_;
          continue;
        }
        return;
      }
      if (c == '\n') ++line_;
      Field += c;
    }
    Out.Unclosed = true;
  }

  std::string_view text_;
  char separator_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

std::string Lowered(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return Text;
}

// Whether Fields are the exported plan's header (the reason may be left out).
bool IsPlanHeader(const std::vector<std::string>& Fields) {
  if (Fields.size() < 4 || Fields.size() > 5) return false;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    if (Lowered(Fields[i]) != kColumns[i]) return false;
  }
  return true;
}

// Whether Fields are the header of a list of renames written by hand.
bool IsRenameHeader(const std::vector<std::string>& Fields) {
  if (Fields.size() != 2) return false;
  const std::string old = Lowered(Fields[0]);
  const std::string renamed = Lowered(Fields[1]);
  return (old == "old" || old == "old name" || old == "old path" || old == "path") &&
         (renamed == "new" || renamed == "new name");
}

// Whether every field from First on is empty.
bool RestIsEmpty(const std::vector<std::string>& Fields, std::size_t First) {
  return std::all_of(Fields.begin() + static_cast<std::ptrdiff_t>(std::min(First, Fields.size())),
                     Fields.end(), [](const std::string& Field) { return Field.empty(); });
}

// The rename of one record of an exported plan.
void TakePlanRecord(Record& TheRecord, ListedRename& Out) {
  std::vector<std::string>& fields = TheRecord.Fields;
  if (fields.size() >= 2) {
    const std::string& folder = fields[0];
    Out.OldPath = folder.empty() || folder == "." ? fields[1]
                  : folder.back() == '/'          ? folder + fields[1]
                                                  : folder + "/" + fields[1];
  }
  if (fields.size() < 4) {
    Out.Problem = "the exported plan has folder, old name, new name and status on every line";
    return;
  }
  Out.NewName = fields[3] == "rename" ? std::move(fields[2]) : fields[1];
  if (fields[1].empty()) Out.Problem = "the line names no file";
}

// The rename of one record of a list written by hand.
void TakeRenameRecord(Record& TheRecord, ListedRename& Out) {
  std::vector<std::string>& fields = TheRecord.Fields;
  Out.OldPath = std::move(fields[0]);
  if (fields.size() < 2) {
    Out.Problem = "the line gives no new name: a line gives the old path, then the new name";
  } else if (!RestIsEmpty(fields, 2)) {
    Out.Problem = "the line has more than two fields: the old path and the new name";
  } else {
    Out.NewName = std::move(fields[1]);
  }
  if (Out.Problem.empty() && Out.OldPath.empty()) Out.Problem = "the line names no file";
}

}  // namespace

const char* StatusWord(PlanEntry::Status State) {
  switch (State) {
    case PlanEntry::Rename:
      return "rename";
    case PlanEntry::Unchanged:
      return "unchanged";
    case PlanEntry::Conflict:
      break;
  }
  return "conflict";
}

std::string PlanListHeader(char Separator) {
  std::string header;
  for (const char* column : kColumns) {
    if (!header.empty()) header += Separator;
    header += column;
  }
  return header + "\n";
}

void AppendPlanListLine(const PlanEntry& Entry, char Separator, std::string& Out) {
  std::string_view folder;
  std::string_view name;
  SplitPath(std::string_view(Entry.Path), folder, name);
  AppendField(Entry.Folder.empty() ? folder : std::string_view(Entry.Folder.str()), Separator, Out);
  Out += Separator;
  AppendField(name, Separator, Out);
  Out += Separator;
  AppendField(Entry.NewName, Separator, Out);
  Out += Separator;
  Out += StatusWord(Entry.State);
  Out += Separator;
  if (Entry.State != PlanEntry::Rename) AppendField(Entry.Reason, Separator, Out);
  Out += '\n';
}

std::vector<ListedRename> ReadRenameList(const std::string& Text) {
  std::string_view text = Text;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string_view firstLine = text.substr(0, text.find('\n'));
  RecordReader reader(text, firstLine.find('\t') != std::string_view::npos ? '\t' : ',');
  std::vector<ListedRename> renames;
  Record record;
  bool first = true;
  bool exported = false;
  while (reader.Next(record)) {
    if (first) {
      first = false;
      exported = IsPlanHeader(record.Fields);
      if (exported || IsRenameHeader(record.Fields)) continue;
    }
    ListedRename rename;
    rename.Line = record.Line;
    if (exported) {
      TakePlanRecord(record, rename);
    } else {
      TakeRenameRecord(record, rename);
    }
    if (record.Unclosed) {
      rename.Problem = "a quote that is not closed takes the rest of the list";
    } else if (!IsUtf8(record.Text)) {
      rename.Problem = "the line is not UTF-8 text (a list is read as UTF-8)";
    }
    renames.push_back(std::move(rename));
  }
  return renames;
}

}  // namespace Rename
