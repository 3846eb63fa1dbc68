#pragma once
// The in-memory form of a registry hive: keys with ordered values and
// subkeys. Names compare without regard to letter case, as Windows does.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zr::platform {

// Value types (REG_* numbers).
constexpr std::uint32_t kRegNone = 0;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegMultiSz = 7;
constexpr std::uint32_t kRegQword = 11;

// Limits of Windows: a key name component, a key's depth, a value name.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxKeyDepth = 512;
constexpr std::size_t kMaxValueNameLength = 16383;
// Our own bound on one value's data, so that a broken file cannot make us
// hold arbitrary amounts of memory per value.
constexpr std::size_t kMaxValueDataBytes = 1024 * 1024;

struct RegValue {
  std::u16string name;  // empty: the key's default value ("@")
  std::uint32_t type = kRegNone;
  std::u16string text;              // kRegSz, kRegExpandSz (embedded NULs kept, no terminator)
  std::uint32_t number = 0;         // kRegDword
  std::vector<std::uint8_t> bytes;  // other types: the raw data
  // kRegDword whose data is not 4 bytes long (the registry editor stores
  // hex(4) data of any length as a DWORD value): the data is in `bytes`,
  // possibly none, and `number` is unused.
  bool dwordInBytes = false;
};

// True when a and b are equal ignoring the case of ASCII letters.
bool NamesEqual(std::u16string_view a, std::u16string_view b);

struct RegKeyNode {
  std::u16string name;
  std::vector<RegValue> values;
  std::vector<std::unique_ptr<RegKeyNode>> subkeys;

  RegKeyNode() = default;
  explicit RegKeyNode(std::u16string keyName) : name(std::move(keyName)) {}
  RegKeyNode(const RegKeyNode&) = delete;
  RegKeyNode& operator=(const RegKeyNode&) = delete;

  const RegKeyNode* FindSubkey(std::u16string_view keyName) const;
  RegKeyNode* FindSubkey(std::u16string_view keyName);
  const RegValue* FindValue(std::u16string_view valueName) const;

  // Finds or creates the subkey.
  RegKeyNode& Subkey(std::u16string_view keyName);
  // Finds or creates the key at a backslash-separated relative path.
  RegKeyNode& SubkeyAt(std::u16string_view path);
  // Replaces a value of the same name or appends a new one.
  void SetValue(RegValue value);
  void SetString(std::u16string_view valueName, std::u16string_view text);
  void SetDword(std::u16string_view valueName, std::uint32_t number);
  bool RemoveValue(std::u16string_view valueName);
  bool RemoveSubkey(std::u16string_view keyName);
};

// Splits "A\B\C" into its components; empty components are kept so that the
// caller can reject them.
std::vector<std::u16string_view> SplitKeyPath(std::u16string_view path);

}  // namespace zr::platform
