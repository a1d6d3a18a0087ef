#include "tools/rename/PlanOutput.h"

#include <map>

#include "tools/commandline/Charset.h"

namespace Rename {

namespace {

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

// Names and reasons are in the locale's charset; escaped character by character.
class RecordWriter {
 public:
  RecordWriter(Batch::LocaleCharset& Charset, std::string& Out) : charset_(Charset), out_(Out) {}

  void Human(const PlanEntry& Entry) {
    switch (Entry.State) {
      case PlanEntry::Rename:
        out_ += "rename     ";
        Escaped(Entry.Path);
        out_ += " -> ";
        Escaped(Entry.NewName);
        break;
      case PlanEntry::Unchanged:
        out_ += "unchanged  ";
        Escaped(Entry.Path);
        out_ += " (" + Entry.Reason + ")";
        break;
      case PlanEntry::Conflict:
        out_ += "CONFLICT   ";
        Escaped(Entry.Path);
        if (Entry.NewName != Entry.OldName) {
          out_ += " -> ";
          Escaped(Entry.NewName);
        }
        out_ += ": ";
        Escaped(Entry.Reason);
        break;
    }
    out_ += '\n';
  }

  void Tsv(const PlanEntry& Entry) {
    out_ += StatusWord(Entry.State);
    out_ += '\t';
    Escaped(Entry.Path);
    out_ += '\t';
    Escaped(Entry.NewName);
    if (Entry.State != PlanEntry::Rename) {
      out_ += '\t';
      Escaped(Entry.Reason);
    }
    out_ += '\n';
  }

  void Json(const PlanEntry& Entry) {
    out_ += "{\"path\":\"";
    JsonText(Entry.Path);
    out_ += "\",\"status\":\"";
    out_ += StatusWord(Entry.State);
    out_ += "\",\"new\":\"";
    JsonText(Entry.NewName);
    out_ += '"';
    if (Entry.State != PlanEntry::Rename) {
      out_ += ",\"reason\":\"";
      JsonText(Entry.Reason);
      out_ += '"';
    }
    out_ += "}\n";
  }

 private:
  void Escaped(const std::string& Text) { charset_.AppendEscapedText(Text, out_); }
  // The inside of a JSON string (UTF-8); bytes that do not decode become U+FFFD.
  void JsonText(const std::string& Text) { Batch::AppendJsonEscaped(charset_.ToUtf8(Text), out_); }

  Batch::LocaleCharset& charset_;
  std::string& out_;
};

}  // namespace

std::string FormatPlan(const Plan& ThePlan, OutputFormat Format, Batch::LocaleCharset& Charset) {
  std::string out;
  RecordWriter writer(Charset, out);
  for (const PlanEntry& entry : ThePlan.Entries) {
    switch (Format) {
      case OutputFormat::Human:
        writer.Human(entry);
        break;
      case OutputFormat::Tsv:
        writer.Tsv(entry);
        break;
      case OutputFormat::Json:
        writer.Json(entry);
        break;
    }
  }
  return out;
}

std::string PlanSummary(const Plan& ThePlan) {
  const std::size_t paths = ThePlan.Entries.size();
  return std::to_string(paths) + (paths == 1 ? " path: " : " paths: ") +
         std::to_string(ThePlan.Renames) + " to rename, " + std::to_string(ThePlan.Unchanged) +
         " unchanged, " + std::to_string(ThePlan.Conflicts) + " in conflict";
}

std::string StoppedRunText(const Plan& ThePlan, const ApplyResult& Result,
                           Batch::LocaleCharset* Charset) {
  const auto escape = [Charset](const std::string& Text, std::string& Out) {
    if (Charset != nullptr) {
      Charset->AppendEscapedText(Text, Out);
    } else {
      Batch::AppendEscaped(Text, Out);
    }
  };
  // Where each file is after the steps that were taken.
  std::map<std::size_t, std::string> at;
  for (std::size_t i = 0; i < Result.StepsDone && i < ThePlan.Steps.size(); ++i) {
    at[ThePlan.Steps[i].Entry] = ThePlan.Steps[i].To;
  }
  std::string renamed;
  std::string notRenamed;
  for (std::size_t i = 0; i < ThePlan.Entries.size(); ++i) {
    const PlanEntry& entry = ThePlan.Entries[i];
    if (entry.State != PlanEntry::Rename) continue;
    std::string line = "  ";
    escape(entry.Path, line);
    const auto it = at.find(i);
    if (it == at.end()) {
      notRenamed += line + "\n";
    } else if (it->second == entry.NewName) {
      line += " -> ";
      escape(entry.NewName, line);
      renamed += line + "\n";
    } else {
      line += " is at the temporary name ";
      escape(it->second, line);
      notRenamed += line + "\n";
    }
  }
  return "renamed:\n" + (renamed.empty() ? "  none\n" : renamed) + "not renamed:\n" +
         (notRenamed.empty() ? "  none\n" : notRenamed);
}

}  // namespace Rename
