#include "platform/devicewatch/FolderPorts.h"

#include "platform/codepage/CodePage.h"

namespace zr::platform {
namespace {

DeviceChange Change(msg::WPARAM event, std::string_view name) {
  return DeviceChange{event, DBT_DEVTYP_PORT, Utf8ToUtf16(name)};
}

bool IsPort(const FolderEntry& entry) { return entry.kind == FolderEntryKind::Port && IsPortFileName(entry.name); }

}  // namespace

bool IsPortFileName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (name.find('\\') != std::string_view::npos || name.find('/') != std::string_view::npos) return false;
  // A name that does not survive the trip to UTF-16 could never be matched
  // with the port name the editor holds.
  return Utf16ToUtf8(Utf8ToUtf16(name)) == name;
}

void FolderPorts::Reset(const std::vector<FolderEntry>& entries) {
  known_.clear();
  for (const FolderEntry& entry : entries)
    if (IsPort(entry)) known_.insert(entry.name);
}

std::vector<DeviceChange> FolderPorts::Appeared(const FolderEntry& entry, FolderAppearance how) {
  const bool wasPort = known_.count(entry.name) != 0;
  if (!IsPort(entry)) {
    // Something else now holds a port's name: the port is gone.
    if (!wasPort) return {};
    known_.erase(entry.name);
    return {Change(DBT_DEVICEREMOVECOMPLETE, entry.name)};
  }
  if (!wasPort) {
    known_.insert(entry.name);
    return {Change(DBT_DEVICEARRIVAL, entry.name)};
  }
  // A port renamed over another is a new device in the old one's place.
  if (how == FolderAppearance::MovedIn)
    return {Change(DBT_DEVICEREMOVECOMPLETE, entry.name), Change(DBT_DEVICEARRIVAL, entry.name)};
  return {};
}

std::vector<DeviceChange> FolderPorts::Vanished(std::string_view name) {
  const auto it = known_.find(std::string(name));
  if (it == known_.end()) return {};
  known_.erase(it);
  return {Change(DBT_DEVICEREMOVECOMPLETE, name)};
}

std::vector<DeviceChange> FolderPorts::Resync(const std::vector<FolderEntry>& entries) {
  std::set<std::string> present;
  for (const FolderEntry& entry : entries)
    if (IsPort(entry)) present.insert(entry.name);
  std::vector<DeviceChange> changes;
  for (const std::string& name : known_)
    if (present.count(name) == 0) changes.push_back(Change(DBT_DEVICEREMOVECOMPLETE, name));
  for (const std::string& name : present)
    if (known_.count(name) == 0) changes.push_back(Change(DBT_DEVICEARRIVAL, name));
  known_ = std::move(present);
  return changes;
}

std::vector<DeviceChange> FolderPorts::FolderGone() { return Resync({}); }

}  // namespace zr::platform
