#pragma once
// The ports of a device folder and the changes its entries make (pure
// logic; the folder watcher feeds it what inotify and lstat report).
//
// A port is what the editor's serial layer can open under that name: a
// symbolic link (the simulator's link to its terminal) or a character
// device, named as a port can be named (not hidden: the simulator makes its
// link under a hidden temporary name and renames it; no backslash, valid
// UTF-8). Other entries, such as a registry file kept beside the ports, are
// not ports. A removal is reported only for a name that was a port.
//
// The kind of an entry is looked up when its event is read, so an entry
// made and gone again before that was never a port to anyone: it gives no
// messages, and the ports announced always match the folder.

#include "platform/devicewatch/DeviceWatcher.h"

#include <set>
#include <string>
#include <vector>

namespace zr::platform {

enum class FolderEntryKind { Port, Other };

// How an entry came to be there.
enum class FolderAppearance {
  Created,  // made in place: a name already known is the same port
  MovedIn,  // renamed into the folder, replacing what had that name
};

struct FolderEntry {
  std::string name;
  FolderEntryKind kind = FolderEntryKind::Other;
};

// True for a file name that may name a port.
bool IsPortFileName(std::string_view name);

class FolderPorts {
 public:
  // The ports present when watching starts (no changes reported for them).
  void Reset(const std::vector<FolderEntry>& entries);

  std::vector<DeviceChange> Appeared(const FolderEntry& entry, FolderAppearance how);
  std::vector<DeviceChange> Vanished(std::string_view name);
  // After lost events: what differs between the known ports and a fresh
  // listing of the folder.
  std::vector<DeviceChange> Resync(const std::vector<FolderEntry>& entries);
  // The folder itself went away: every port with it.
  std::vector<DeviceChange> FolderGone();

  const std::set<std::string>& Known() const { return known_; }

 private:
  std::set<std::string> known_;
};

}  // namespace zr::platform
