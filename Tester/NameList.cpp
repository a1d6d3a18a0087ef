#include "Tester/NameList.h"

#include <algorithm>
#include <utility>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/AnsiConversion.h"

namespace Tester {

bool EvaluateList(TDuzeZavId& Re, const ListInput& Input, const std::vector<std::string>& Names,
                  const ListChunking& Chunking, const ListStop& Stop, const ListChunk& Chunk) {
  using Clock = std::chrono::steady_clock;
  const std::size_t maxNames = Chunking.MaxNames == 0 ? 1 : Chunking.MaxNames;
  std::vector<Outcome> outcomes;
  std::size_t first = 0;
  Clock::time_point chunkStart = Clock::now();
  Re.SetMaxSubjectLength(NameCapacity);
  // Compiled once for the whole list (a compile failure makes every name's outcome Failed).
  PreparedExpression prepared(Re, Input.Expression, Input.EvaluationMode, Input.Template);
  // Find mode shows every match of each name, Replace mode the replaced parts of each new name.
  prepared.CollectSpans(true);
  const bool replace = Input.EvaluationMode == Mode::Replace;
  for (std::size_t i = 0; i < Names.size(); ++i) {
    if (Stop && Stop()) return false;
    if (outcomes.empty()) {
      first = i;
      chunkStart = Clock::now();
      outcomes.reserve(std::min(maxNames, Names.size() - i));
    }
    outcomes.push_back(prepared.Evaluate(Names[i]));
    // Replace mode shows no match's place in the name: only the parts of the new name are kept.
    if (replace) std::vector<Span>().swap(outcomes.back().Matches);
    if (outcomes.size() >= maxNames || Clock::now() - chunkStart >= Chunking.MaxTime) {
      Chunk(first, std::move(outcomes));
      outcomes = std::vector<Outcome>();
    }
  }
  if (!outcomes.empty()) Chunk(first, std::move(outcomes));
  return true;
}

bool NameToAnsi(std::string_view Utf8Name, std::string& Ansi) {
  std::u16string unicode;
  const bool wellFormed = Platform::Utf8ToUnicode(Utf8Name, unicode);
  Ansi = Platform::UnicodeToAnsi(unicode);
  return wellFormed && Platform::AnsiHolds(unicode);
}

bool NameFromAnsi(std::string_view Ansi, std::string& Utf8Name) {
  const std::u16string unicode = Platform::AnsiToUnicode(Ansi);
  Utf8Name = Platform::AnsiToUtf8(Ansi);
  // A double-byte sequence that does not decode comes back as "?", not as itself.
  return Platform::UnicodeToAnsi(unicode) == Ansi;
}

std::string_view LostCharacters(bool NameHeld, bool TemplateHeld, bool NewNameHeld,
                                std::string_view NewNameLost) {
  if (!NameHeld) return "the name holds characters that the code page cannot hold";
  if (!TemplateHeld) return "the template holds characters that the code page cannot hold";
  if (!NewNameHeld) return NewNameLost;
  return {};
}

}  // namespace Tester
