#pragma once
// Ports appearing in and vanishing from the device folder of the simulator
// (ZR_DEVICE_DIR), seen through inotify: a port link made or renamed into
// the folder is an arrival, one deleted or renamed away a removal.

#include "platform/devicewatch/DescriptorWatcher.h"
#include "platform/devicewatch/FolderPorts.h"

#include <string>

namespace zr::platform {

class DeviceFolderWatcher final : public DescriptorWatcher {
 public:
  explicit DeviceFolderWatcher(std::string folder);
  ~DeviceFolderWatcher() override;

 protected:
  int OpenSource(std::string& error) override;
  bool ReadChanges(const PostChange& post, std::string& error) override;
  void CloseSource() override;

 private:
  // Lists the folder now; false when it cannot be read.
  bool ListFolder(std::vector<FolderEntry>& entries, std::string& error) const;
  FolderEntryKind KindOf(const std::string& name) const;

  const std::string folder_;
  int inotifyFd_ = -1;
  FolderPorts ports_;  // touched by the watching thread only while it runs
};

}  // namespace zr::platform
