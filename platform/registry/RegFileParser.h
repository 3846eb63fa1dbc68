#pragma once
// Reads the text that the Windows registry editor exports ("Windows
// Registry Editor Version 5.00" in UTF-16LE with BOM or UTF-8, or
// "REGEDIT4" in the ANSI code page) into a hive of HKEY_LOCAL_MACHINE, by
// the registry editor's import rules. Pure logic: no I/O.
//
// Lines and values that cannot be understood are skipped and reported; the
// rest of the file still counts, as the registry editor does on import.

#include "platform/registry/RegistryTree.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zr::platform {

struct RegFileContent {
  std::shared_ptr<RegKeyNode> hive;   // HKEY_LOCAL_MACHINE; never null
  std::vector<std::string> problems;  // "line 7: ..." (UTF-8), at most kMaxReportedProblems + 1
  bool recognised = false;            // the header was found
};

constexpr std::size_t kMaxReportedProblems = 20;

RegFileContent ParseRegFile(std::string_view bytes);

}  // namespace zr::platform
