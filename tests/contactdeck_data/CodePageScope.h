#pragma once

#include "platform/codepage/CodePage.h"

namespace zr::contactdeck::testfiles {

// Runs a test in one ANSI code page.
class CodePageScope {
 public:
  explicit CodePageScope(std::uint32_t codePage) { platform::SetAnsiCodePageOverride(codePage); }
  ~CodePageScope() { platform::SetAnsiCodePageOverride(0); }
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;
};

}  // namespace zr::contactdeck::testfiles
