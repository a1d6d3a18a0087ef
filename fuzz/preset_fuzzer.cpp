// Any bytes as a preset file through the preset reader (Presets::Parse), in a single-byte and a
// double-byte code page. Checks: the reader gives a preset or raises Presets::Error, never
// anything else; an error names a line of the file (1 up to the number of lines) and a reason;
// a preset read is written again (Presets::Format) and read back the same, and that text is
// written the same once more.
//
// Input: the first byte picks the code page (even: 1252, odd: 932); the rest is the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/CodePage.h"
#include "TemplateFixtures.h"
#include "Tester/Presets.h"

namespace {

[[noreturn]] void Finding(const char* What, const std::string& Content) {
  std::fprintf(stderr, "FINDING: %s\n file (%zu bytes): %s\n", What, Content.size(),
               Content.size() <= 512 ? KelmoReference::Visible(Content).c_str() : "(long)");
  std::abort();
}

bool SamePreset(const Presets::Preset& A, const Presets::Preset& B) {
  if (A.Description != B.Description || A.Expression != B.Expression || A.Template != B.Template ||
      A.EvaluationMode != B.EvaluationMode || A.Tests.size() != B.Tests.size())
    return false;
  for (std::size_t i = 0; i < A.Tests.size(); ++i) {
    const Presets::Test& a = A.Tests[i];
    const Presets::Test& b = B.Tests[i];
    if (a.Name != b.Name || a.Match != b.Match || a.Groups != b.Groups || a.NewName != b.NewName)
      return false;
  }
  return true;
}

std::size_t LineCount(const std::string& Text) {
  std::size_t lines = 1;
  for (const char c : Text) lines += c == '\n';
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  if (!Platform::SetAnsiCodePage(Data[0] % 2 == 0 ? 1252 : 932)) std::abort();
  const std::string content(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  Presets::Preset preset;
  try {
    preset = Presets::Parse(content, "fuzz.preset");
  } catch (const Presets::Error& e) {
    if (e.Line() < 1 || static_cast<std::size_t>(e.Line()) > LineCount(content))
      Finding("error without a line of the file", content);
    if (e.Reason().empty()) Finding("error without a reason", content);
    if (e.Path() != "fuzz.preset") Finding("error without the path", content);
    return 0;
  } catch (...) {
    Finding("the reader raised something else than Presets::Error", content);
  }
  const std::string written = Presets::Format(preset);
  Presets::Preset back;
  try {
    back = Presets::Parse(written, "fuzz.preset");
  } catch (const Presets::Error& e) {
    std::fprintf(stderr, "%s\nwritten:\n%s\n", e.what(), KelmoReference::Visible(written).c_str());
    Finding("a written preset does not read back", content);
  }
  if (!SamePreset(preset, back)) Finding("a written preset reads back different", content);
  if (Presets::Format(back) != written) Finding("writing again gives another text", content);
  return 0;
}
