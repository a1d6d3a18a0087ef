#include "tools/rename/PlanOutput.h"

#include <cstdint>
#include <map>

#include "Renamer/PlanList.h"
#include "tools/commandline/Charset.h"

namespace Rename {

namespace {

// Names and reasons are in the locale's charset; escaped character by character.
class RecordWriter {
 public:
  RecordWriter(CommandLine::LocaleCharset& Charset, std::string& Out, const Plan& ThePlan)
      : charset_(Charset), out_(Out), plan_(ThePlan) {}

  void Human(const PlanEntry& Entry) {
    switch (Entry.State) {
      case PlanEntry::Rename:
        out_ += "rename     ";
        HumanPath(Entry);
        out_ += " -> ";
        Escaped(Entry.NewName);
        break;
      case PlanEntry::Unchanged:
        out_ += "unchanged  ";
        HumanPath(Entry);
        out_ += " (";
        Escaped(Entry.Reason);  // a left-out entry's reason may name other paths
        out_ += ')';
        break;
      case PlanEntry::Conflict:
        out_ += "CONFLICT   ";
        HumanPath(Entry);
        if (Entry.NewName != Entry.OldName()) {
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
    // The real folder is a fifth field, after the reason (empty for a rename), when the path
    // reaches its folder through a symbolic link; the video that a companion follows a sixth,
    // after the folder (empty when there is no link).
    const std::string* video = FollowedPath(Entry);
    if (Entry.State != PlanEntry::Rename || Linked(Entry) || video != nullptr) {
      out_ += '\t';
      if (Entry.State != PlanEntry::Rename) Escaped(Entry.Reason);
    }
    if (Linked(Entry) || video != nullptr) {
      out_ += '\t';
      if (Linked(Entry)) Escaped(Entry.Folder);
    }
    if (video != nullptr) {
      out_ += '\t';
      Escaped(*video);
    }
    out_ += '\n';
  }

  void Json(const PlanEntry& Entry) {
    out_ += "{\"path\":\"";
    JsonText(Entry.Path);
    if (!Entry.GivenAs.empty()) {
      out_ += "\",\"given\":\"";
      JsonText(Entry.GivenAs);
    }
    if (Linked(Entry)) {
      out_ += "\",\"folder\":\"";
      JsonText(Entry.Folder);
    }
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
    if (const std::string* video = FollowedPath(Entry)) {
      out_ += ",\"follows\":\"";
      JsonText(*video);
      out_ += '"';
    }
    out_ += "}\n";
  }

 private:
  void Escaped(const std::string& Text) { charset_.AppendEscapedText(Text, out_); }
  static bool Linked(const PlanEntry& Entry) { return Entry.ThroughLink && !Entry.Folder.empty(); }
  // The path of the video that a companion follows; null for any other entry.
  const std::string* FollowedPath(const PlanEntry& Entry) const {
    if (!Entry.Follows || *Entry.Follows >= plan_.Entries.size()) return nullptr;
    return &plan_.Entries[*Entry.Follows].Path;
  }
  // The path as given and, when it reaches its folder through a symbolic link, the real folder;
  // for a companion, the video it follows. A name given in another case than its folder lists
  // it is shown as listed, and as given beside it.
  void HumanPath(const PlanEntry& Entry) {
    Escaped(Entry.Path);
    if (!Entry.GivenAs.empty()) {
      out_ += " (given as ";
      Escaped(Entry.GivenAs);
      out_ += ')';
    }
    if (Linked(Entry)) {
      out_ += " (in ";
      Escaped(Entry.Folder);
      out_ += ')';
    }
    if (const std::string* video = FollowedPath(Entry)) {
      out_ += " (follows ";
      Escaped(*video);
      out_ += ')';
    }
  }
  // The inside of a JSON string (UTF-8); bytes that do not decode become U+FFFD.
  void JsonText(const std::string& Text) {
    CommandLine::AppendJsonEscaped(charset_.ToUtf8(Text), out_);
  }

  CommandLine::LocaleCharset& charset_;
  std::string& out_;
  const Plan& plan_;
};

}  // namespace

bool WritePlan(const Plan& ThePlan, OutputFormat Format, CommandLine::LocaleCharset& Charset,
               const std::function<bool(const std::string& Piece)>& Write) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::string out;
  out.reserve(kPiece + 4096);
  RecordWriter writer(Charset, out, ThePlan);
  if (Format == OutputFormat::Csv) out += PlanListHeader(',');
  for (const PlanEntry& entry : ThePlan.Entries) {
    switch (Format) {
      case OutputFormat::Csv:
        AppendPlanListLine(entry, ',', out);
        break;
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
    if (out.size() >= kPiece) {
      if (!Write(out)) return false;
      out.clear();
    }
  }
  return out.empty() || Write(out);
}

std::string FormatPlan(const Plan& ThePlan, OutputFormat Format,
                       CommandLine::LocaleCharset& Charset) {
  std::string text;
  WritePlan(ThePlan, Format, Charset, [&text](const std::string& Piece) {
    text += Piece;
    return true;
  });
  return text;
}

std::string FormatHistory(const std::vector<HistoryEntry>& History) {
  std::string out;
  for (const HistoryEntry& run : History) {
    if (!run.Problem.empty()) continue;
    out += run.When + '\t';
    out += run.Status == HistoryEntry::Undone     ? "undone"
           : run.Status == HistoryEntry::Complete ? "complete"
           : run.Status == HistoryEntry::Running  ? "running"
                                                  : "stopped";
    out += '\t' + std::to_string(run.Files) + (run.Files == 1 ? " file\t" : " files\t");
    CommandLine::AppendEscaped(run.Folder, out);
    out += '\t';
    CommandLine::AppendEscaped(run.Journal, out);
    out += '\n';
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
                           CommandLine::LocaleCharset* Charset) {
  const auto escape = [Charset](const std::string& Text, std::string& Out) {
    if (Charset != nullptr) {
      Charset->AppendEscapedText(Text, Out);
    } else {
      CommandLine::AppendEscaped(Text, Out);
    }
  };
  // Where each file is after the steps that were taken: the StepsDone first, and one more when
  // the failed step's rename was made.
  const std::size_t failedStep = Result.FailedStep.value_or(Result.StepsDone);
  const std::size_t taken = Result.StepsDone + (Result.FailedStepName.empty() ? 0 : 1);
  std::map<std::size_t, std::string> at;
  for (std::size_t i = 0; i < taken && i < ThePlan.Steps.size(); ++i) {
    at[ThePlan.Steps[i].Entry] = ThePlan.Steps[i].To;
  }
  // The failed step's file, renamed but under another spelling than the step's new name.
  std::size_t misplaced = SIZE_MAX;
  std::string misplacedTarget;
  if (!Result.FailedStepName.empty() && failedStep < ThePlan.Steps.size()) {
    const Step& failed = ThePlan.Steps[failedStep];
    misplaced = failed.Entry;
    misplacedTarget = failed.To;
    at[failed.Entry] = Result.FailedStepName;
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
    } else if (i == misplaced) {
      line += " -> ";
      escape(it->second, line);
      line += " (the file system keeps this spelling, not ";
      escape(misplacedTarget, line);
      renamed += line + ")\n";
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
