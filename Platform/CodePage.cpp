/*
 * Decides which ANSI code page is in force and answers the questions that depend on it. A page set
 * explicitly wins over the one derived from the environment's locale name, which is computed once
 * and then kept. The lead-byte test goes from the page number to its index and from there to the
 * tables, so a new explicit choice takes effect at the next call.
 */
#include "Platform/CodePage.h"

#include <atomic>
#include <cstdlib>

#include "Platform/CodePageTables.h"

namespace Platform {
namespace {

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

struct LanguageEntry {
  const char* Language;
  int CodePage;
};

// Languages whose code page does not depend on the territory; "sr" and "zh" are handled apart.
constexpr LanguageEntry kLanguages[] = {
    {"cs", 1250}, {"hu", 1250}, {"pl", 1250}, {"ro", 1250}, {"hr", 1250}, {"sk", 1250},
    {"sl", 1250}, {"sq", 1250}, {"bs", 1250}, {"ru", 1251}, {"uk", 1251}, {"be", 1251},
    {"bg", 1251}, {"mk", 1251}, {"kk", 1251}, {"ky", 1251}, {"mn", 1251}, {"tt", 1251},
    {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"iw", 1255}, {"ar", 1256},
    {"fa", 1256}, {"ur", 1256}, {"et", 1257}, {"lv", 1257}, {"lt", 1257}, {"vi", 1258},
    {"th", 874},  {"ja", 932},  {"ko", 949},
};

// Being a function-local static, the value is also right for a static initialiser elsewhere that
// asks before kStartupCodePage has been initialised.
int StartupCodePage() {
  static const int codePage = CodePageForLocale(EnvironmentLocaleName());
  return codePage;
}

// Read the environment during static initialisation, before the program can change it.
[[maybe_unused]] const int kStartupCodePage = StartupCodePage();

// 0 means that no page was set explicitly. Relaxed order is enough because the number stands alone
// and publishes no other data.
std::atomic<int> g_explicitCodePage{0};

}  // namespace

int AnsiCodePage() {
  const int explicitCodePage = g_explicitCodePage.load(std::memory_order_relaxed);
  return explicitCodePage != 0 ? explicitCodePage : StartupCodePage();
}

bool SetAnsiCodePage(int CodePage) {
  // The check also turns away 0, so once a page has been set, no call can go back to the
  // environment's choice.
  if (CodePageTables::IndexOf(CodePage) < 0) return false;
  g_explicitCodePage.store(CodePage, std::memory_order_relaxed);
  return true;
}

int CodePageForLocale(std::string_view LocaleName) {
  // language[_territory][.codeset][@modifier]
  const std::size_t languageEnd = LocaleName.find_first_of("_.@");
  const std::string_view language = LocaleName.substr(0, languageEnd);
  std::string_view territory;
  if (languageEnd != std::string_view::npos && LocaleName[languageEnd] == '_') {
    const std::size_t start = languageEnd + 1;
    // For "zh_TW.Big5" start is 3 and the next delimiter is at 5, which leaves "TW". Without a
    // delimiter the length is npos - start, which substr cuts to the end of the name.
    territory = LocaleName.substr(start, LocaleName.find_first_of(".@", start) - start);
  }
  std::string_view modifier;
  const std::size_t at = LocaleName.find('@');
  if (at != std::string_view::npos) modifier = LocaleName.substr(at + 1);

  if (EqualsNoCase(language, "sr")) {
    return (EqualsNoCase(modifier, "latin") || EqualsNoCase(modifier, "latn")) ? 1250 : 1251;
  }
  if (EqualsNoCase(language, "zh")) {
    return (EqualsNoCase(territory, "TW") || EqualsNoCase(territory, "HK") ||
            EqualsNoCase(territory, "MO"))
               ? 950
               : 936;
  }
  for (const LanguageEntry& entry : kLanguages) {
    if (EqualsNoCase(language, entry.Language)) return entry.CodePage;
  }
  // Reached by "C", by the empty name and by languages without an entry, such as "en".
  return 1252;
}

std::string EnvironmentLocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so the next one is tried.
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}

bool SysLocaleFarEast() {
  const int codePage = AnsiCodePage();
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsLeadByte(unsigned char Byte) {
  return CodePageTables::TablesAt(CodePageTables::CurrentIndex()).Lead[Byte];
}

namespace CodePageTables {

int CurrentIndex() {
  const int index = IndexOf(AnsiCodePage());
  // The result indexes arrays without a bounds check, so -1 must not get out.
  return index >= 0 ? index : IndexOf(1252);
}

}  // namespace CodePageTables
}  // namespace Platform
