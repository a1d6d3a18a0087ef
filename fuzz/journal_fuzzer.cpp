// Any bytes as a rename journal: the reader gives a journal whose every step is one that Apply
// could have written, or a JournalError that names the journal and the line, never a crash or a
// read past the text (AddressSanitizer watches the reads).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Renamer/JournalFormat.h"

namespace {

[[noreturn]] void Fail(const char* What, const std::string& Detail) {
  std::fprintf(stderr, "%s: %s\n", What, Detail.c_str());
  std::abort();
}

bool NameIsPlausible(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const std::string name = "fuzz.journal";
  Rename::JournalContent journal;
  try {
    journal = Rename::ParseJournalText(text, name);
  } catch (const Rename::JournalError& e) {
    const std::string what = e.what();
    const std::string prefix = "the journal \"" + name + "\", line ";
    if (what.compare(0, prefix.size(), prefix) != 0) Fail("an error without its line", what);
    const std::size_t line = std::strtoul(what.c_str() + prefix.size(), nullptr, 10);
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    if (line < 1 || line > lines) Fail("an error naming a line the text does not have", what);
    return 0;
  }
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  if (journal.Steps.size() + 1 > lines) Fail("more steps than lines", std::to_string(lines));
  for (const Rename::Step& step : journal.Steps) {
    if (step.Folder.empty() || step.Folder[0] != '/') Fail("a relative folder", step.Folder);
    if (!NameIsPlausible(step.From) || !NameIsPlausible(step.To)) {
      Fail("a name that no plan gives", step.From + " -> " + step.To);
    }
  }
  return 0;
}
