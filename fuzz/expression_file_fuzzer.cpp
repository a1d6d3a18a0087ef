// Any bytes as lastexp.txt through the window's loading path (ExpressionFile::Read, then the memo
// keeping the text up to its first zero byte), and the loaded text saved and read back.
// Checks: the load gives exactly the bytes with every lone CR and lone LF made CR LF, or fails
// with "Text exceeds memo capacity" exactly when that is longer than the memo's capacity; what
// the memo holds is within capacity, has CR LF pairs as its only line breaks and no zero byte;
// saving it and loading it again gives the same text.
//
// Input: byte 0 chooses the size: the remaining bytes as they are, or, when byte 0 is 0xFF, those
// bytes repeated to within a few bytes of the memo's capacity (byte 1 picks how near), to reach
// the capacity check with line breaks that grow on loading.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include <QString>

#include "Platform/Exceptions.h"
#include "Tester/Evaluation.h"
#include "app/ExpressionFile.h"
#include "fuzz/TemplateFixtures.h"

namespace {

std::string Folder() {
  static std::string folder = [] {
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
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
    if (Text[k] == '\r' && (k + 1 >= Text.size() || Text[k + 1] != '\n')) Finding("CR without LF", Content);
    if (Text[k] == '\n' && (k == 0 || Text[k - 1] != '\r')) Finding("LF without CR", Content);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  std::string content(reinterpret_cast<const char*>(Data + 1), Size - 1);
  if (Data[0] == 0xFF) {
    if (content.empty()) content = "a\n";
    const std::size_t target = Tester::MemoCapacity - 40 + Data[1 % Size] % 64;
    while (content.size() < target) content += content;
    content.resize(target);
  }

  const std::string path = Folder() + "/lastexp.txt";
  WriteRaw(path, content);
  const std::string expected = ExpectedLoad(content);

  std::string loaded;
  try {
    loaded = ExpressionFile::Read(QString::fromStdString(path));
  } catch (const Platform::Exception& e) {
    if (e.Message() != "Text exceeds memo capacity") Finding("unexpected load error", content);
    if (expected.size() <= Tester::MemoCapacity) Finding("capacity error for a text that fits", content);
    return 0;
  } catch (...) {
    Finding("load raised an unexpected exception type", content);
  }
  if (expected.size() > Tester::MemoCapacity) Finding("text over capacity loaded", content);
  if (loaded != expected) Finding("loaded text differs from the expected line breaks", content);

  // What the memo holds.
  const std::string memo(Tester::UpToFirstNul(loaded));
  if (memo != expected.substr(0, expected.find('\0'))) Finding("memo text not cut at the first zero byte", content);
  CheckMemoText(memo, content);

  // Saved and loaded again: unchanged (for the small files; the large ones only cost time here).
  if (Data[0] == 0xFF) return 0;
  const std::string saved = Folder() + "/saved.txt";
  try {
    ExpressionFile::Write(QString::fromStdString(saved), memo);
    if (ExpressionFile::Read(QString::fromStdString(saved)) != memo) Finding("save and load changed the text", content);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Finding("save or reload failed", content);
  }
  return 0;
}
