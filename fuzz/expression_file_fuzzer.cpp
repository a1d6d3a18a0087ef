// Any bytes as lastexp.txt through the loading path of the window and the companion
// (ExpressionFile::Read, then ExpressionFile::MemoText: the text up to its first zero byte), and
// the loaded text saved and read back. Checks: the load gives exactly the bytes with every lone CR
// and lone LF made CR LF, or fails with "Text exceeds memo capacity" exactly when that is longer
// than the memo's capacity; what the memo holds is within capacity, has CR LF pairs as its only
// line breaks and no zero byte; saving it and loading it again gives the same text.
//
// Input: the bytes are the file. The fuzzed files stay small (files near the memo's capacity cost
// about a second each under the sanitizers), so the capacity boundary is checked once at start
// with four files just inside and just outside it, through the same checks.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Exceptions.h"
#include "TemplateFixtures.h"
#include "Tester/Evaluation.h"
#include "Tester/ExpressionFile.h"

namespace {

std::string Folder() {
  static std::string folder = [] {
    std::string base = ::access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string pattern = base + "/kelmo-fuzz-file-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    static std::string removeAtExit;
    removeAtExit = pattern;
    std::atexit([] {
      ::unlink((removeAtExit + "/lastexp.txt").c_str());
      ::unlink((removeAtExit + "/saved.txt").c_str());
      ::rmdir(removeAtExit.c_str());
    });
    return pattern;
  }();
  return folder;
}

// Each lone CR and each lone LF becomes CR LF, written out the plain way.
std::string ExpectedLoad(const std::string& Bytes) {
  std::string out;
  out.reserve(Bytes.size() + Bytes.size() / 4);
  for (std::size_t k = 0; k < Bytes.size(); ++k) {
    const char c = Bytes[k];
    if (c == '\r') {
      out += "\r\n";
      if (k + 1 < Bytes.size() && Bytes[k + 1] == '\n') ++k;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

void WriteRaw(const std::string& Path, const std::string& Bytes) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f || std::fwrite(Bytes.data(), 1, Bytes.size(), f) != Bytes.size() || std::fclose(f) != 0) {
    std::perror(Path.c_str());
    std::abort();
  }
}

[[noreturn]] void Finding(const char* What, const std::string& Content) {
  std::fprintf(stderr, "FINDING: %s\n file (%zu bytes): %s\n", What, Content.size(),
               Content.size() <= 512 ? KelmoReference::Visible(Content).c_str() : "(long)");
  std::abort();
}

void CheckMemoText(const std::string& Text, const std::string& Content) {
  if (Text.size() > Tester::MemoCapacity) Finding("memo text over capacity", Content);
  for (std::size_t k = 0; k < Text.size(); ++k) {
    if (Text[k] == '\0') Finding("zero byte in the memo text", Content);
    if (Text[k] == '\r' && (k + 1 >= Text.size() || Text[k + 1] != '\n'))
      Finding("CR without LF", Content);
    if (Text[k] == '\n' && (k == 0 || Text[k - 1] != '\r')) Finding("LF without CR", Content);
  }
}

// Loads Content as lastexp.txt and checks everything above; RoundTrip adds the save and reload.
void CheckFile(const std::string& Content, bool RoundTrip) {
  const std::string path = Folder() + "/lastexp.txt";
  WriteRaw(path, Content);
  const std::string expected = ExpectedLoad(Content);

  std::string loaded;
  try {
    loaded = ExpressionFile::Read(path);
  } catch (const Platform::Exception& e) {
    if (e.Message() != "Text exceeds memo capacity") Finding("unexpected load error", Content);
    if (expected.size() <= Tester::MemoCapacity)
      Finding("capacity error for a text that fits", Content);
    return;
  } catch (...) {
    Finding("load raised an unexpected exception type", Content);
  }
  if (expected.size() > Tester::MemoCapacity) Finding("text over capacity loaded", Content);
  if (loaded != expected) Finding("loaded text differs from the expected line breaks", Content);

  // What the memo holds.
  const std::string memo = ExpressionFile::MemoText(loaded);
  if (memo != expected.substr(0, expected.find('\0')))
    Finding("memo text not cut at the first zero byte", Content);
  CheckMemoText(memo, Content);
  if (!RoundTrip) return;

  // Saved and loaded again: unchanged.
  const std::string saved = Folder() + "/saved.txt";
  try {
    ExpressionFile::Write(saved, memo);
    if (ExpressionFile::Read(saved) != memo) Finding("save and load changed the text", Content);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Finding("save or reload failed", Content);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::size_t cap = Tester::MemoCapacity;
  CheckFile(std::string(cap, 'a'), false);           // exactly full
  CheckFile(std::string(cap + 1, 'a'), false);       // one byte over
  CheckFile(std::string(cap / 2, '\n'), false);      // full once each LF is CR LF
  CheckFile(std::string(cap / 2 + 1, '\r'), false);  // over once each CR is CR LF
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  CheckFile(std::string(reinterpret_cast<const char*>(Data), Size), true);
  return 0;
}
