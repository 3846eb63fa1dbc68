#include "platform/devicewatch/DescriptorWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zr::platform {

DescriptorWatcher::~DescriptorWatcher() { Stop(); }

bool DescriptorWatcher::Start(const msg::HWND& target) {
  // A watcher whose source was lost may start again without a Stop.
  if (thread_.joinable() && ended_.load()) Stop();
  if (thread_.joinable()) {
    SetError("already watching");
    return false;
  }
  SetError({});
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) {
    SetError(std::string("cannot create the stop event: ") + std::strerror(errno));
    return false;
  }
  std::string error;
  const int sourceFd = OpenSource(error);
  if (sourceFd < 0) {
    ::close(stopFd_);
    stopFd_ = -1;
    SetError(std::move(error));
    return false;
  }
  ended_ = false;
  thread_ = std::thread([this, sourceFd, target] {
    Run(sourceFd, target);
    ended_ = true;
  });
  return true;
}

void DescriptorWatcher::Stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  // An eventfd write only fails when the counter would overflow, and then
  // it is signalled already.
  [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
  thread_.join();
  CloseSource();
  ::close(stopFd_);
  stopFd_ = -1;
}

std::optional<DeviceChange> DescriptorWatcher::Take(msg::LPARAM ticket) { return tickets_.Take(ticket); }

std::string DescriptorWatcher::LastError() const {
  std::lock_guard lock(errorMutex_);
  return error_;
}

void DescriptorWatcher::SetError(std::string error) {
  std::lock_guard lock(errorMutex_);
  error_ = std::move(error);
}

void DescriptorWatcher::Run(int sourceFd, msg::HWND target) {
  // A window that is gone simply drops the change.
  const PostChange post = [this, &target](DeviceChange change) { tickets_.Post(target, std::move(change)); };
  while (true) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {sourceFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      SetError(std::string("waiting for device changes failed: ") + std::strerror(errno));
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents == 0) continue;
    if ((fds[1].revents & POLLIN) == 0) {
      // An error or hang-up with nothing to read would wake poll() forever.
      SetError("the device change source failed");
      return;
    }
    std::string error;
    if (!ReadChanges(post, error)) {
      SetError(std::move(error));
      return;
    }
  }
}

}  // namespace zr::platform
