#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"

// Runs Body and returns the message of the failure of type E that it raised; fails the test when
// it raised none or another kind.
template <typename E, typename F>
std::string FailureMessage(F&& Body) {
  try {
    Body();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected failure type: " << e.what();
    return "";
  }
  ADD_FAILURE() << "no failure raised";
  return "";
}

// Selects a code page for one test and restores the previous one afterwards.
class CodePageScope {
 public:
  explicit CodePageScope(int CodePage) : saved_(Platform::AnsiCodePage()) {
    EXPECT_TRUE(Platform::SetAnsiCodePage(CodePage));
  }
  ~CodePageScope() { Platform::SetAnsiCodePage(saved_); }

 private:
  int saved_;
};

inline std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s += static_cast<char>(v);
  return s;
}
