#include "tools/rename/PlanOutput.h"

#include <unicode/ucnv.h>

#include <map>

#include "tools/commandline/Charset.h"

namespace Rename {

namespace {

// Bytes in the locale's charset as the inside of a JSON string (UTF-8); bytes that do not
// decode become U+FFFD.
void AppendJsonName(const std::string& Text, Batch::LocaleCharset& Charset, std::string& Out) {
  std::string utf8(Text.size() * 3 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_convert("UTF-8", Charset.IsUtf8() ? "UTF-8" : Charset.Name().c_str(),
                                      utf8.data(), static_cast<int32_t>(utf8.size()), Text.data(),
                                      static_cast<int32_t>(Text.size()), &status);
  utf8.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  Batch::AppendJsonEscaped(utf8, Out);
}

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

// The path as given and, when it reaches its folder through a symbolic link, the real folder.
void AppendHumanPath(const PlanEntry& Entry, std::string& Out) {
  Batch::AppendEscaped(Entry.Path, Out);
  if (Entry.ThroughLink && !Entry.Folder.empty()) {
    Out += " (in ";
    Batch::AppendEscaped(Entry.Folder, Out);
    Out += ')';
  }
}

void AppendHuman(const PlanEntry& Entry, std::string& Out) {
  switch (Entry.State) {
    case PlanEntry::Rename:
      Out += "rename     ";
      AppendHumanPath(Entry, Out);
      Out += " -> ";
      Batch::AppendEscaped(Entry.NewName, Out);
      break;
    case PlanEntry::Unchanged:
      Out += "unchanged  ";
      AppendHumanPath(Entry, Out);
      Out += " (" + Entry.Reason + ")";
      break;
    case PlanEntry::Conflict:
      Out += "CONFLICT   ";
      AppendHumanPath(Entry, Out);
      if (Entry.NewName != Entry.OldName) {
        Out += " -> ";
        Batch::AppendEscaped(Entry.NewName, Out);
      }
      Out += ": ";
      Batch::AppendEscaped(Entry.Reason, Out);
      break;
  }
  Out += '\n';
}

// The real folder is a fifth field, after the reason (empty for a rename), when the path
// reaches its folder through a symbolic link.
void AppendTsv(const PlanEntry& Entry, std::string& Out) {
  Out += StatusWord(Entry.State);
  Out += '\t';
  Batch::AppendEscaped(Entry.Path, Out);
  Out += '\t';
  Batch::AppendEscaped(Entry.NewName, Out);
  const bool linked = Entry.ThroughLink && !Entry.Folder.empty();
  if (Entry.State != PlanEntry::Rename || linked) {
    Out += '\t';
    if (Entry.State != PlanEntry::Rename) Batch::AppendEscaped(Entry.Reason, Out);
  }
  if (linked) {
    Out += '\t';
    Batch::AppendEscaped(Entry.Folder, Out);
  }
  Out += '\n';
}

void AppendJson(const PlanEntry& Entry, Batch::LocaleCharset& Charset, std::string& Out) {
  Out += "{\"path\":\"";
  AppendJsonName(Entry.Path, Charset, Out);
  if (Entry.ThroughLink && !Entry.Folder.empty()) {
    Out += "\",\"folder\":\"";
    AppendJsonName(Entry.Folder, Charset, Out);
  }
  Out += "\",\"status\":\"";
  Out += StatusWord(Entry.State);
  Out += "\",\"new\":\"";
  AppendJsonName(Entry.NewName, Charset, Out);
  Out += '"';
  if (Entry.State != PlanEntry::Rename) {
    Out += ",\"reason\":\"";
    AppendJsonName(Entry.Reason, Charset, Out);
    Out += '"';
  }
  Out += "}\n";
}

}  // namespace

std::string FormatPlan(const Plan& ThePlan, OutputFormat Format, Batch::LocaleCharset& Charset) {
  std::string out;
  for (const PlanEntry& entry : ThePlan.Entries) {
    switch (Format) {
      case OutputFormat::Human:
        AppendHuman(entry, out);
        break;
      case OutputFormat::Tsv:
        AppendTsv(entry, out);
        break;
      case OutputFormat::Json:
        AppendJson(entry, Charset, out);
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

std::string StoppedRunText(const Plan& ThePlan, const ApplyResult& Result) {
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
    Batch::AppendEscaped(entry.Path, line);
    const auto it = at.find(i);
    if (it == at.end()) {
      notRenamed += line + "\n";
    } else if (it->second == entry.NewName) {
      line += " -> ";
      Batch::AppendEscaped(entry.NewName, line);
      renamed += line + "\n";
    } else {
      line += " is at the temporary name ";
      Batch::AppendEscaped(it->second, line);
      notRenamed += line + "\n";
    }
  }
  return "renamed:\n" + (renamed.empty() ? "  none\n" : renamed) + "not renamed:\n" +
         (notRenamed.empty() ? "  none\n" : notRenamed);
}

}  // namespace Rename
