#include "platform/os/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zr::platform {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file would get, or the target's own when it exists, so
// that replacing a file keeps who may read it.
mode_t ModeFor(const std::string& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The rename is part of the folder: flushed too, so that it survives a
// power cut. Not every file system can sync a folder; that is not an error.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A link keeps pointing where it did: the file it names is replaced.
std::string ResolveLink(const std::string& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
  char* resolved = ::realpath(target.c_str(), nullptr);
  if (!resolved) return target;
  std::string path(resolved);
  std::free(resolved);
  return path;
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

bool AtomicFileWriter::Open(const std::string& target) {
  Abandon();
  failed_ = false;
  lastErrno_ = 0;
  target_ = ResolveLink(target);
  // Only a regular file is replaced: a folder, a device or a pipe of that
  // name stays what it is and the write fails.
  struct stat info {};
  if (::stat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    lastErrno_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // Hidden beside the target; mkstemp never reuses an existing name.
  std::string pattern = FolderOf(target_) + "/." + NameOf(target_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    lastErrno_ = errno;
    return false;
  }
  fd_ = fd;
  temporary_ = name.data();
  if (::fchmod(fd_, ModeFor(target_)) != 0) Fail();
  return true;
}

void AtomicFileWriter::Fail() {
  if (!failed_) lastErrno_ = errno;
  failed_ = true;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail();
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  if (!failed_ && ::fsync(fd_) != 0) Fail();
  if (::close(fd_) != 0) Fail();
  fd_ = -1;
  if (!failed_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) Fail();
  if (failed_) {
    (void)::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  temporary_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

void AtomicFileWriter::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    (void)::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool WriteFileAtomically(const std::string& target, std::string_view bytes) {
  AtomicFileWriter writer;
  if (!writer.Open(target)) return false;
  if (!writer.Write(bytes)) return false;
  return writer.Commit();
}

}  // namespace zr::platform
