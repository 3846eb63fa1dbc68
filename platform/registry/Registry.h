#pragma once
// Read-only access to the local-machine hive (HKEY_LOCAL_MACHINE), shaped
// like the Win32 registry functions the discovery code was written against:
// open a key by path, enumerate values and subkeys by index until
// kErrorNoMoreItems, query text and number values. Errors are Windows codes.
//
// Two sources stand behind it on Linux: a .reg file named by ZR_REGISTRY
// (RegFileRegistry) or a live view built from sysfs (SysfsRegistry).

#include "platform/registry/RegistryErrors.h"
#include "platform/registry/RegistryTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zr::platform {

// An open key. It holds the snapshot of the hive it was opened in, so a
// walk through its subkeys sees one consistent state even while the source
// changes underneath. A default-constructed key is not open.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(std::shared_ptr<const RegKeyNode> hive, const RegKeyNode* node);

  bool IsOpen() const { return node_ != nullptr; }
  void Close();

  [[nodiscard]] std::uint32_t QueryInfo(std::uint32_t& subkeyCount, std::uint32_t& valueCount) const;
  // The index-th value / subkey name; kErrorNoMoreItems past the end.
  [[nodiscard]] std::uint32_t EnumValue(std::uint32_t index, RegValue& value) const;
  [[nodiscard]] std::uint32_t EnumKey(std::uint32_t index, std::u16string& name) const;

  // Values by name (case ignored); kErrorFileNotFound when absent,
  // kErrorUnsupportedType when the value has another type; QueryDword gives
  // kErrorInvalidData for a DWORD value whose data is not 4 bytes long.
  [[nodiscard]] std::uint32_t QueryValue(std::u16string_view name, RegValue& value) const;
  [[nodiscard]] std::uint32_t QueryString(std::u16string_view name, std::u16string& text) const;
  [[nodiscard]] std::uint32_t QueryDword(std::u16string_view name, std::uint32_t& number) const;

  // Opens a key below this one (relative path, components case ignored).
  [[nodiscard]] std::uint32_t OpenSubKey(std::u16string_view path, RegistryKey& key) const;

 private:
  std::shared_ptr<const RegKeyNode> hive_;
  const RegKeyNode* node_ = nullptr;
};

class IRegistry {
 public:
  virtual ~IRegistry() = default;

  // Opens a key of the local-machine hive, e.g.
  // u"HARDWARE\\DEVICEMAP\\SERIALCOMM". Each call looks at the source afresh.
  [[nodiscard]] virtual std::uint32_t OpenKey(std::u16string_view path, RegistryKey& key) = 0;

  // What went wrong while reading the source the last time (a file that
  // cannot be read, lines that were skipped). Empty when all was well.
  virtual std::vector<std::string> Problems() const = 0;
};

// Opens `path` in a snapshot hive; shared by the sources.
[[nodiscard]] std::uint32_t OpenKeyInHive(const std::shared_ptr<const RegKeyNode>& hive, std::u16string_view path,
                                          RegistryKey& key);

// The registry of this machine: the .reg file named by ZR_REGISTRY when
// that is set and not empty, otherwise the live sysfs view rooted at
// ZR_SYSFS_ROOT (default /sys).
std::unique_ptr<IRegistry> OpenLocalMachineRegistry();

}  // namespace zr::platform
