/*
 * Answers key openings from a registry file on disk, looking at the file each time but parsing it
 * only when its content may have changed. OpenKey takes the mutex, lets Refresh bring the cached
 * parse up to date and then looks the path up in the resulting hive. Refresh does no locking
 * itself, so it must be called with the mutex held; Problems and ParseCount read the state it
 * leaves under the same mutex.
 */
#include "platform/registry/RegFileRegistry.h"

#include "platform/registry/RegFileParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace zr::platform {

RegFileRegistry::RegFileRegistry(std::string path, std::chrono::nanoseconds settleTime)
    : path_(std::move(path)), settleTime_(settleTime) {}

namespace {

std::int64_t Nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Reads to the end, at most `limit` + 1 bytes; false on a read error.
bool ReadAll(int fd, std::string& bytes, std::size_t limit) {
  bytes.clear();
  char buffer[64 * 1024];
  while (bytes.size() <= limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      // A signal that arrives before data is read is no failure, so the read is repeated.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// The current version of the file, parsed or taken from the last parse;
// null (problems_ says why) when the file cannot be read.
const RegFileRegistry::Parsed* RegFileRegistry::Refresh() {
  // Taken before the file is opened, so that a delay in between can only make the file look
  // younger, which costs a comparison but never hides a change.
  const std::int64_t now = NowNs();
  const auto fail = [&](std::string why) -> const Parsed* {
    // Dropping the old parse means that a file which becomes readable again is parsed anew, even
    // if its stamp is the old one.
    parsed_.reset();
    problems_ = {std::move(why)};
    return nullptr;
  };
  const FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0)
    return fail("cannot read registry file " + path_ + ": " + std::strerror(errno));
  const FileStamp stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
  if (stamp.size > kMaxRegFileBytes) return fail("registry file " + path_ + " is too large");
  // With a settle time of 3 s, a file changed at 10 s counts as settled when looked at after 13 s;
  // at 12 s its bytes are still kept for comparison.
  const bool settled = stamp.changedNs + settleTime_.count() < now;
  if (parsed_ && parsed_->settled && parsed_->stamp == stamp) return &*parsed_;

  std::string bytes;
  if (!ReadAll(file.Get(), bytes, kMaxRegFileBytes))
    return fail("cannot read registry file " + path_ + ": " + std::strerror(errno));
  // The file may have grown between the two looks.
  if (bytes.size() > kMaxRegFileBytes) return fail("registry file " + path_ + " is too large");

  // Only an unsettled parse still has its bytes. A settled one whose stamp no longer matches is
  // therefore parsed again without a comparison.
  const bool unchanged = parsed_ && !parsed_->settled && parsed_->bytes == bytes;
  if (!unchanged) {
    RegFileContent content = ParseRegFile(bytes);
    for (auto& p : content.problems) p = path_ + ": " + p;
    // Keys opened earlier share ownership of the old hive, so replacing it here does not disturb
    // them.
    parsed_ = Parsed{{}, false, {}, std::move(content.hive), std::move(content.problems)};
    ++parses_;
  }
  // Updated even when the bytes were equal: once the file has settled, the stamp alone answers
  // later openings and the bytes can be released.
  parsed_->stamp = stamp;
  parsed_->settled = settled;
  parsed_->bytes = settled ? std::string() : std::move(bytes);
  problems_ = parsed_->problems;
  return &*parsed_;
}

std::uint32_t RegFileRegistry::OpenKey(std::u16string_view path, RegistryKey& key) {
  std::lock_guard lock(mutex_);
  const Parsed* parsed = Refresh();
  return OpenKeyInHive(parsed ? parsed->hive : nullptr, path, key);
}

std::vector<std::string> RegFileRegistry::Problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

std::size_t RegFileRegistry::ParseCount() const {
  std::lock_guard lock(mutex_);
  return parses_;
}

}  // namespace zr::platform
