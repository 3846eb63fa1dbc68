/*
 * Turns inotify events on one folder into port arrivals and removals. DescriptorWatcher::Start
 * calls OpenSource, which sets the watch and records the ports already there; the watching thread
 * then calls ReadChanges whenever the descriptor is readable. Each event goes to ports_, which
 * decides what changed, and the resulting changes go out through post in the same order.
 * CloseSource runs after the thread has been joined, so inotifyFd_ and ports_ need no lock.
 */
#include "platform/devicewatch/DeviceFolderWatcher.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zr::platform {
namespace {

constexpr std::uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// The folder itself is gone (or moved, so names no longer lead to it).
constexpr std::uint32_t kFolderLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// Reads errno, so call it straight after the failing call.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

void PostAll(const std::vector<DeviceChange>& changes, const DescriptorWatcher::PostChange& post) {
  for (const DeviceChange& change : changes) post(change);
}

}  // namespace

DeviceFolderWatcher::DeviceFolderWatcher(std::string folder) : folder_(std::move(folder)) {}

// Stop has to run here, not just in the base destructor: the thread uses ports_ and the overridden
// hooks, which are gone by then.
DeviceFolderWatcher::~DeviceFolderWatcher() { Stop(); }

FolderEntryKind DeviceFolderWatcher::KindOf(const std::string& name) const {
  // lstat does not follow links, so a link counts as a port even if its target is missing. An
  // entry already gone again counts as Other.
  struct stat st {};
  if (::lstat((folder_ + "/" + name).c_str(), &st) != 0) return FolderEntryKind::Other;
  return S_ISLNK(st.st_mode) || S_ISCHR(st.st_mode) ? FolderEntryKind::Port : FolderEntryKind::Other;
}

bool DeviceFolderWatcher::ListFolder(std::vector<FolderEntry>& entries, std::string& error) const {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_.c_str()), ::closedir);
  if (!dir) {
    error = SystemError("cannot read the device folder " + folder_);
    return false;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (IsPortFileName(name)) entries.push_back({name, KindOf(name)});
  }
  return true;
}

int DeviceFolderWatcher::OpenSource(std::string& error) {
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) {
    error = SystemError("cannot watch the device folder " + folder_);
    return -1;
  }
  // Watch first, list second: a port made in between is then known either
  // way, never missed.
  std::vector<FolderEntry> entries;
  if (::inotify_add_watch(inotifyFd_, folder_.c_str(), kWatchedEvents) < 0) {
    error = SystemError("cannot watch the device folder " + folder_);
  } else if (ListFolder(entries, error)) {
    ports_.Reset(entries);
    return inotifyFd_;
  }
  // Start does not call CloseSource when opening fails, so the descriptor is released here.
  CloseSource();
  return -1;
}

void DeviceFolderWatcher::CloseSource() {
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
  inotifyFd_ = -1;
}

bool DeviceFolderWatcher::ReadChanges(const PostChange& post, std::string& error) {
  // Aligned because the events are read in place, with room for at least 16 of them carrying the
  // longest names.
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  while (true) {
    const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The queue is drained, which is the normal way out; the non-blocking descriptor makes this
    // possible.
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      error = SystemError("reading the device folder's changes failed");
      return false;
    }
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Advanced before any of the continue statements below, which would otherwise read the same
      // event again.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: compare with what is there now.
        std::vector<FolderEntry> entries;
        if (!ListFolder(entries, error)) {
          // Without a listing nothing can be confirmed as present, so every known port is reported
          // removed before watching ends.
          PostAll(ports_.FolderGone(), post);
          return false;
        }
        PostAll(ports_.Resync(entries), post);
        continue;
      }
      // Tested before the empty-name check below, since events about the folder itself carry no
      // name.
      if (event->mask & kFolderLost) {
        PostAll(ports_.FolderGone(), post);
        error = "the device folder " + folder_ + " was removed or moved";
        return false;
      }
      if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
      const std::string name = event->name;  // null-padded to len
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
        PostAll(ports_.Vanished(name), post);
      } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
        const auto how = (event->mask & IN_MOVED_TO) ? FolderAppearance::MovedIn : FolderAppearance::Created;
        // A link made as ".tmp" and renamed to "ttyS5" gives one arrival: the hidden name is no
        // port, so its creation and its IN_MOVED_FROM yield nothing. Renamed over a known "ttyS5",
        // it gives a removal and then an arrival.
        PostAll(ports_.Appeared({name, KindOf(name)}, how), post);
      }
    }
  }
}

}  // namespace zr::platform
