#pragma once
// Writes a hive of HKEY_LOCAL_MACHINE in the registry editor's export
// format ("Windows Registry Editor Version 5.00"), so that the result reads
// back through ParseRegFile (and imports into a Windows registry editor).

#include "platform/registry/RegistryTree.h"

#include <string>

namespace zr::platform {

enum class RegFileEncoding { Utf16LE, Utf8 };

// Every key is written, values in their order; text that the quoted form
// cannot carry (line breaks) is written as hex(1).
std::string FormatRegFile(const RegKeyNode& hive, RegFileEncoding encoding = RegFileEncoding::Utf16LE);

}  // namespace zr::platform
