#include "Renamer/JournalFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string_view>

#include "Platform/Escaping.h"

namespace Rename {

namespace {

// Version 2 records the size, modification time and volume of each step's file, version 3 its
// owner too; journals of versions 1 and 2 are still read.
constexpr const char* kHeaderPrefix = "kelmo-regex-rename journal ";
constexpr unsigned long long kVersion = 3;

std::string NumberText(unsigned long long Value) {
  return std::to_string(Value);
}

std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = Line.find('\t', start);
    fields.push_back(
        Line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// "SECONDS.NANOSECONDS" (nine digits), "-SECONDS.NANOSECONDS" before 1970.
std::string ModTimeText(const FileFacts& Facts) {
  char nanos[16];
  std::snprintf(nanos, sizeof nanos, "%09ld", Facts.ModTimeNanoseconds);
  return std::to_string(Facts.ModTimeSeconds) + "." + nanos;
}

// "claim" or "unclaimed", the step's number, and which of its names.
std::string ClaimRecordLine(const char* Kind, const ClaimRecord& Claim) {
  return std::string(Kind) + "\t" + NumberText(Claim.Step) +
         (Claim.OldName ? "\told\n" : "\tnew\n");
}

// A field's text with the escapes \\ \t \r \n \0 undone (Platform::FieldEscape); false when it
// holds any other backslash.
bool UnescapeStrictly(const std::string& Text, std::string& Out) {
  Out.clear();
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\\') {
      Out += Text[i];
      continue;
    }
    const char c = ++i < Text.size() ? Text[i] : 'x';
    if (c != '\\' && c != 't' && c != 'r' && c != 'n' && c != '0') return false;
    Out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
  }
  return true;
}

// A number field: decimal digits only, no sign, no blanks, no overflow.
bool ParseDigits(const std::string& Text, unsigned long long& Value) {
  if (Text.empty() || Text.size() > 20 ||
      Text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  errno = 0;
  Value = std::strtoull(Text.c_str(), nullptr, 10);
  return errno == 0;
}

// Why a recorded name is not one the plan could have given; empty when it is one.
std::string RecordedNameProblem(const std::string& Name) {
  if (Name.empty()) return "is empty";
  if (Name == "." || Name == "..") return "is \"" + Name + "\"";
  if (Name.find('/') != std::string::npos) return "holds a \"/\"";
  if (Name.find('\0') != std::string::npos) return "holds a zero byte";
  return std::string();
}

// Why a recorded folder is not a real path as the plan records it (absolute, without ".", ".."
// or empty components); empty when it is one.
std::string RecordedFolderProblem(const std::string& Folder) {
  if (Folder.find('\0') != std::string::npos) return "holds a zero byte";
  if (Folder.empty() || Folder[0] != '/') return "is not an absolute path";
  if (Folder == "/") return std::string();
  for (std::size_t start = 1;;) {
    const std::size_t slash = Folder.find('/', start);
    const std::string part =
        Folder.substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") {
      return "has an empty, \".\" or \"..\" component";
    }
    if (slash == std::string::npos) return std::string();
    start = slash + 1;
  }
}

// A modification time as ModTimeText writes it; false when it is not one.
bool ParseModTime(const std::string& Text, FileFacts& Out) {
  const bool negative = !Text.empty() && Text[0] == '-';
  const std::size_t dot = Text.find('.');
  unsigned long long seconds = 0;
  unsigned long long nanos = 0;
  if (dot == std::string::npos || Text.size() - dot - 1 != 9 ||
      !ParseDigits(Text.substr(negative ? 1 : 0, dot - (negative ? 1 : 0)), seconds) ||
      !ParseDigits(Text.substr(dot + 1), nanos) || seconds > (1ULL << 62)) {
    return false;
  }
  Out.ModTimeSeconds =
      negative ? -static_cast<long long>(seconds) : static_cast<long long>(seconds);
  Out.ModTimeNanoseconds = static_cast<long>(nanos);
  return true;
}

// The size, modification time, owner and mount (version 3) and volume of a step record of
// version 2 or 3; the reason they are damaged, or empty.
std::string ParseFacts(const std::vector<std::string>& Fields, unsigned long long Version,
                       FileFacts& Out) {
  Out.Known = Fields[6] != "-";
  if (Out.Known ? !ParseDigits(Fields[6], Out.Size) || !ParseModTime(Fields[7], Out)
                : Fields[7] != "-") {
    return "a step record with a damaged size or modification time";
  }
  if (Version >= 3) {
    unsigned long long owner = 0;
    Out.OwnerKnown = Fields[8] != "-";
    if (Out.OwnerKnown && (!ParseDigits(Fields[8], owner) || owner > 0xffffffffULL)) {
      return "a step record with a damaged owner";
    }
    Out.Owner = static_cast<uid_t>(owner);
    unsigned long long mount = 0;
    if (!ParseDigits(Fields[9], mount)) return "a step record with a damaged mount";
    Out.Mount = mount;
  }
  if (!UnescapeStrictly(Fields[Version >= 3 ? 10 : 8], Out.Volume)) {
    return "a step record with a backslash that is no escape";
  }
  return std::string();
}

// A step record of a journal of the given version, checked field by field; the reason it is
// damaged, or empty. Version 1: step, number, folder device and inode, file device and inode,
// folder, old name, new name; version 2 puts size, modification time and volume before the
// folder ("-" for a size and time that were not known), and version 3 the owner and the mount
// before the volume.
std::string ParseStep(const std::vector<std::string>& Fields, std::size_t Expected,
                      unsigned long long Version, Step& Out) {
  const std::size_t count = Version == 1 ? 9 : Version == 2 ? 12 : 14;
  if (Fields.size() != count) {
    return "a step record with " + NumberText(Fields.size()) + " fields instead of " +
           NumberText(count);
  }
  unsigned long long numbers[5] = {};
  for (std::size_t i = 0; i < 5; ++i) {
    if (!ParseDigits(Fields[i + 1], numbers[i])) return "a step record with a damaged number";
  }
  if (numbers[0] != Expected) {
    return "step " + NumberText(numbers[0]) + " where step " + NumberText(Expected) +
           " was expected";
  }
  Out.FolderId = FileId{static_cast<dev_t>(numbers[1]), static_cast<ino_t>(numbers[2])};
  Out.File = FileId{static_cast<dev_t>(numbers[3]), static_cast<ino_t>(numbers[4])};
  if (Version != 1) {
    const std::string problem = ParseFacts(Fields, Version, Out.Facts);
    if (!problem.empty()) return problem;
  }
  std::string folder;
  if (!UnescapeStrictly(Fields[count - 3], folder) ||
      !UnescapeStrictly(Fields[count - 2], Out.From) ||
      !UnescapeStrictly(Fields[count - 1], Out.To)) {
    return "a step record with a backslash that is no escape";
  }
  Out.Folder = std::move(folder);
  std::string problem = RecordedFolderProblem(Out.Folder);
  if (!problem.empty()) return "the folder " + problem;
  problem = RecordedNameProblem(Out.From);
  if (!problem.empty()) return "the old name " + problem;
  problem = RecordedNameProblem(Out.To);
  if (!problem.empty()) return "the new name " + problem;
  return std::string();
}

// A claim record ("claim" or "unclaimed", a step number up to Steps, "new" or "old"), checked
// field by field; the reason it is damaged, or empty.
std::string ParseClaim(const std::vector<std::string>& Fields, std::size_t Steps,
                       ClaimRecord& Out) {
  if (Fields.size() != 3) {
    return "a claim record with " + NumberText(Fields.size()) + " fields instead of 3";
  }
  unsigned long long number = 0;
  if (!ParseDigits(Fields[1], number)) return "a claim record with a damaged number";
  if (number == 0 || number > Steps) {
    return "a claim of step " + NumberText(number) + ", which the journal does not hold";
  }
  if (Fields[2] != "new" && Fields[2] != "old") {
    return "a claim record of neither the new nor the old name";
  }
  Out.Step = static_cast<std::size_t>(number);
  Out.OldName = Fields[2] == "old";
  return std::string();
}

// What the steps read so far did to each name of a folder: left it (renamed the file away) or
// gave it, and in which step.
struct NameUse {
  bool Given = false;
  std::size_t Step = 0;
};
using NameUses = std::map<std::pair<FileId, std::string>, NameUse>;

// Why step Number names a file that an earlier step names too (it renames a name that an
// earlier step left and no step gave again, or gives a name that an earlier step gave and no
// step left since), or empty; records what the step does to its names in Uses. A run never
// writes such steps: only a journal edited by hand holds them, and undo would move one file
// twice.
std::string SameFileProblem(const Step& TheStep, std::size_t Number, NameUses& Uses) {
  const auto from = Uses.find({TheStep.FolderId, TheStep.From});
  if (from != Uses.end() && !from->second.Given) {
    return "step " + NumberText(Number) + " renames \"" + TheStep.From + "\", which step " +
           NumberText(from->second.Step) + " renamed already (two steps name the same file)";
  }
  const auto to = Uses.find({TheStep.FolderId, TheStep.To});
  if (to != Uses.end() && to->second.Given) {
    return "step " + NumberText(Number) + " gives the name \"" + TheStep.To + "\", which step " +
           NumberText(to->second.Step) + " gave already (two steps name the same file)";
  }
  Uses[{TheStep.FolderId, TheStep.From}] = NameUse{false, Number};
  Uses[{TheStep.FolderId, TheStep.To}] = NameUse{true, Number};
  return std::string();
}

// The header's version, or 0 with the reason to refuse it in Problem: this program reads
// versions 1 and kVersion.
unsigned long long HeaderVersion(const std::string& Line, std::string& Problem) {
  const std::string prefix = kHeaderPrefix;
  for (unsigned long long version = 1; version <= kVersion; ++version) {
    if (Line == prefix + NumberText(version)) return version;
  }
  unsigned long long version = 0;
  if (Line.compare(0, prefix.size(), prefix) == 0 &&
      ParseDigits(Line.substr(prefix.size()), version) && version > kVersion) {
    Problem = "a journal of a newer kelmo-regex-rename (version " + NumberText(version) +
              "); this one reads versions 1 to " + NumberText(kVersion);
  } else {
    Problem = "not a journal of kelmo-regex-rename";
  }
  return 0;
}

}  // namespace

std::string EscapeField(const std::string& Text) {
  std::string out;
  Platform::AppendEscapedField(std::string_view(Text), out);
  return out;
}

std::string HeaderLine() {
  return kHeaderPrefix + NumberText(kVersion) + "\n";
}

void AppendStepLine(const StepRecord& Record, std::string& Out) {
  const Step& s = Record.TheStep;
  const FileFacts& facts = Record.Facts;
  Out += "step\t" + NumberText(Record.Number) + "\t" + NumberText(s.FolderId.Device) + "\t" +
         NumberText(s.FolderId.Inode) + "\t" + NumberText(s.File.Device) + "\t" +
         NumberText(s.File.Inode) + "\t" + (facts.Known ? NumberText(facts.Size) : "-") + "\t" +
         (facts.Known ? ModTimeText(facts) : "-") + "\t" +
         (facts.OwnerKnown ? NumberText(facts.Owner) : "-") + "\t" + NumberText(facts.Mount) +
         "\t" + EscapeField(facts.Volume) + "\t" + EscapeField(s.Folder) + "\t" +
         EscapeField(s.From) + "\t" + EscapeField(s.To) + "\n";
}

std::string StepLine(const StepRecord& Record) {
  std::string line;
  AppendStepLine(Record, line);
  return line;
}

std::string ClaimLine(const ClaimRecord& Claim) {
  return ClaimRecordLine("claim", Claim);
}

std::string UnclaimedLine(const ClaimRecord& Claim) {
  return ClaimRecordLine("unclaimed", Claim);
}

std::string CompleteLine() {
  return "complete\n";
}

std::string UndoneLine() {
  return "undone\n";
}

std::size_t WholeLinesLength(const std::string& Text) {
  const std::size_t end = Text.rfind('\n');
  return end == std::string::npos ? 0 : end + 1;
}

JournalContent ParseJournalText(const std::string& Text, const std::string& JournalPath) {
  const auto damaged = [&JournalPath](std::size_t Line, const std::string& Why) {
    return JournalError("the journal \"" + JournalPath + "\", line " + NumberText(Line) + ": " +
                        Why);
  };
  // A last line without its line break was being written when the run was killed; its step was
  // not taken.
  std::istringstream lines(Text.substr(0, WholeLinesLength(Text)));
  std::string line;
  if (!std::getline(lines, line)) throw damaged(1, "not a journal of kelmo-regex-rename");
  std::string header;
  const unsigned long long version = HeaderVersion(line, header);
  if (version == 0) throw damaged(1, header);
  JournalContent journal;
  NameUses uses;
  for (std::size_t number = 2; std::getline(lines, line); ++number) {
    if (line == "complete" && !journal.Complete && !journal.Undone) {
      journal.Complete = true;
      // Every claim of the run was replaced by its rename.
      journal.Claims.erase(std::remove_if(journal.Claims.begin(), journal.Claims.end(),
                                          [](const ClaimRecord& C) { return !C.OldName; }),
                           journal.Claims.end());
      continue;
    }
    if (line == "undone") {
      journal.Undone = true;
      journal.Claims.clear();  // every file is back: every claim was replaced
      continue;
    }
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields[0] == "claim" || fields[0] == "unclaimed") {
      ClaimRecord claim;
      const std::string problem = ParseClaim(fields, journal.Steps.size(), claim);
      if (!problem.empty()) throw damaged(number, problem);
      if (!claim.OldName && (journal.Complete || journal.Undone)) {
        throw damaged(number, "a claim of the run after the end of the run");
      }
      const auto it = std::find(journal.Claims.begin(), journal.Claims.end(), claim);
      if (it != journal.Claims.end()) journal.Claims.erase(it);
      if (fields[0] == "claim") journal.Claims.push_back(claim);
      continue;
    }
    if (fields[0] != "step") {
      throw damaged(number, "not a record of a journal");
    }
    if (journal.Complete || journal.Undone) {
      throw damaged(number, "a step after the end of the run");
    }
    Step step;
    std::string problem = ParseStep(fields, journal.Steps.size() + 1, version, step);
    if (problem.empty()) problem = SameFileProblem(step, journal.Steps.size() + 1, uses);
    if (!problem.empty()) throw damaged(number, problem);
    // The steps of one folder share its path, as the plan's did.
    if (!journal.Steps.empty() && journal.Steps.back().Folder == step.Folder)
      step.Folder = journal.Steps.back().Folder;
    journal.Steps.push_back(std::move(step));
  }
  return journal;
}

}  // namespace Rename
