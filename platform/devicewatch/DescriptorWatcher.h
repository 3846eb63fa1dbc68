#pragma once
// What both watchers share: one thread that blocks in poll() on the
// source's descriptor and on an eventfd that Stop signals, the tickets of
// the posted changes and the reason of the last failure. A watcher names
// its source by overriding the three hooks; its destructor must call
// Stop() first, as the thread calls them.

#include "platform/devicewatch/DeviceChangeTickets.h"
#include "platform/devicewatch/DeviceWatcher.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zr::platform {

class DescriptorWatcher : public IDeviceWatcher {
 public:
  using PostChange = std::function<void(DeviceChange)>;

  DescriptorWatcher() = default;
  ~DescriptorWatcher() override;
  DescriptorWatcher(const DescriptorWatcher&) = delete;
  DescriptorWatcher& operator=(const DescriptorWatcher&) = delete;

  [[nodiscard]] bool Start(const msg::HWND& target) final;
  void Stop() final;
  std::optional<DeviceChange> Take(msg::LPARAM ticket) final;
  std::string LastError() const final;

  // Changes posted and not taken yet.
  std::size_t PendingChanges() const { return tickets_.Pending(); }

 protected:
  // Opens the source: the descriptor to wait on, or -1 with the reason.
  virtual int OpenSource(std::string& error) = 0;
  // Reads what the source has ready and posts its changes. False (with the
  // reason) when the source is lost; watching then ends.
  virtual bool ReadChanges(const PostChange& post, std::string& error) = 0;
  virtual void CloseSource() = 0;

 private:
  void Run(int sourceFd, msg::HWND target);
  void SetError(std::string error);

  std::thread thread_;
  std::atomic<bool> ended_{false};  // the thread stopped by itself (source lost)
  int stopFd_ = -1;
  DeviceChangeTickets tickets_;
  mutable std::mutex errorMutex_;
  std::string error_;
};

}  // namespace zr::platform
