/*
 * Maps one device event to a port change or to nothing. DeviceChangeOf filters on subsystem, path
 * and name before EventOf translates the action, so actions such as "change" or "bind" end as
 * nullopt.
 */
#include "platform/devicewatch/UdevEvent.h"

#include "platform/codepage/CodePage.h"

#include <algorithm>
#include <cctype>

namespace zr::platform {
namespace {

// The longest tty name the live discovery lists.
constexpr std::size_t kMaxTtyNameLength = 64;

// The names the live discovery accepts as a file below /dev.
bool IsTtyName(const std::string& name) {
  if (name.empty() || name.size() > kMaxTtyNameLength || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // The cast matters because isalnum is undefined for the negative values a plain char can hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

// Rejects "/devices/virtual/tty/tty1", for example, but keeps a path that runs through pci0000:00.
bool IsVirtual(const std::string& devpath) { return devpath.find("/virtual/") != std::string::npos; }

std::optional<msg::WPARAM> EventOf(const std::string& action) {
  if (action == "add") return DBT_DEVICEARRIVAL;
  if (action == "remove") return DBT_DEVICEREMOVECOMPLETE;
  return std::nullopt;
}

}  // namespace

std::optional<DeviceChange> DeviceChangeOf(const UdevEvent& event) {
  if (event.subsystem != "tty" || IsVirtual(event.devpath) || !IsTtyName(event.sysname)) return std::nullopt;
  const auto kind = EventOf(event.action);
  if (!kind) return std::nullopt;
  return DeviceChange{*kind, DBT_DEVTYP_PORT, Utf8ToUtf16(event.sysname)};
}

}  // namespace zr::platform
