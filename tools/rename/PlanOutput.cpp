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

}  // namespace

std::string FormatPlan(const Plan& ThePlan, OutputFormat Format, Batch::LocaleCharset& Charset) {
  std::string out;
  for (const PlanEntry& entry : ThePlan.Entries) {
    switch (Format) {
      case OutputFormat::Human:
        switch (entry.State) {
          case PlanEntry::Rename:
            out += "rename     ";
            Batch::AppendEscaped(entry.Path, out);
            out += " -> ";
            Batch::AppendEscaped(entry.NewName, out);
            break;
          case PlanEntry::Unchanged:
            out += "unchanged  ";
            Batch::AppendEscaped(entry.Path, out);
            out += " (" + entry.Reason + ")";
            break;
          case PlanEntry::Conflict:
            out += "CONFLICT   ";
            Batch::AppendEscaped(entry.Path, out);
            if (entry.NewName != entry.OldName) {
              out += " -> ";
              Batch::AppendEscaped(entry.NewName, out);
            }
            out += ": ";
            Batch::AppendEscaped(entry.Reason, out);
            break;
        }
        out += '\n';
        break;
      case OutputFormat::Tsv:
        out += StatusWord(entry.State);
        out += '\t';
        Batch::AppendEscaped(entry.Path, out);
        out += '\t';
        Batch::AppendEscaped(entry.NewName, out);
        if (entry.State != PlanEntry::Rename) {
          out += '\t';
          Batch::AppendEscaped(entry.Reason, out);
        }
        out += '\n';
        break;
      case OutputFormat::Json:
        out += "{\"path\":\"";
        AppendJsonName(entry.Path, Charset, out);
        out += "\",\"status\":\"";
        out += StatusWord(entry.State);
        out += "\",\"new\":\"";
        AppendJsonName(entry.NewName, Charset, out);
        out += '"';
        if (entry.State != PlanEntry::Rename) {
          out += ",\"reason\":\"";
          AppendJsonName(entry.Reason, Charset, out);
          out += '"';
        }
        out += "}\n";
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
