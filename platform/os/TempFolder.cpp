/*
 * Creates and clears folders and files below the temporary directory, holding a descriptor of each
 * folder and naming entries relative to it, so that a later change of the path does not redirect
 * the work. Recreate makes or opens the folder, checks its owner, and only then makes it private
 * and empties it; the other methods work inside the result. Names must be a single path component,
 * and links below the temporary directory are not followed.
 */
#include "platform/os/TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zr::platform {

namespace {

// Each nested level keeps two descriptors open. The folder passed in is depth 0, so one at depth
// 64 is still emptied and one at 65 fails.
constexpr int kMaxDepth = 64;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string Describe(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// A folder that is ours: a real directory (not a link) owned by this user.
bool IsOwnFolder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool RemoveContents(int dirFd, int depth) {
  if (depth > kMaxDepth) return false;
  // closedir closes the descriptor its stream was given, so the stream gets a duplicate and dirFd
  // stays open for the caller. The two share one read position, hence the rewind.
  const int listFd = ::dup(dirFd);
  if (listFd < 0) return false;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return false;
  }
  ::rewinddir(dir);
  // A failure is remembered but does not stop the loop: whatever else can be removed still goes.
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st {};
    // Without following links, a link to a folder counts as a plain entry: the link is unlinked
    // and its target left alone.
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        ok = false;
        continue;
      }
      // The call stands left of && so that it runs even after an earlier failure.
      ok = RemoveContents(child, depth + 1) && ok;
      ::close(child);
      if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(dirFd, name, 0) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

std::string TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, as it would depend on the working folder. "/var/tmp//" becomes
  // "/var/tmp", while "/" stays.
  if (tmp && tmp[0] == '/') {
    std::string path(tmp);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  return "/tmp";
}

bool IsPlainFileName(std::string_view name) {
  // The explicit length 3 keeps the NUL in the set; a name holding one would end early as a C
  // string.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

TempFolder::~TempFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, so that only one destructor closes it.
TempFolder::TempFolder(TempFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

std::optional<TempFolder> TempFolder::Recreate(std::string_view name, std::string* error) {
  if (!IsPlainFileName(name)) {
    SetError(error, "not a plain folder name: " + std::string(name));
    return std::nullopt;
  }
  const std::string base = TempDirectory();
  const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) {
    SetError(error, Describe("cannot open", base));
    return std::nullopt;
  }
  const std::string folderName(name);
  const std::string path = base + "/" + folderName;
  // An existing entry is accepted for now; the open and the owner check below decide whether it
  // can be used.
  if (::mkdirat(baseFd, folderName.c_str(), 0700) != 0 && errno != EEXIST) {
    SetError(error, Describe("cannot create", path));
    ::close(baseFd);
    return std::nullopt;
  }
  const int fd = ::openat(baseFd, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(baseFd);
  if (fd < 0) {
    SetError(error, Describe("not a folder of ours:", path));
    return std::nullopt;
  }
  // Owns fd from here on, so each early return below closes it.
  TempFolder folder(fd, path);
  // Must precede the chmod and the emptying, which would otherwise touch another user's folder.
  if (!IsOwnFolder(fd)) {
    SetError(error, "not a folder of ours: " + path);
    return std::nullopt;
  }
  if (::fchmod(fd, 0700) != 0) {
    SetError(error, Describe("cannot make private", path));
    return std::nullopt;
  }
  if (!RemoveContents(fd, 0)) {
    SetError(error, "cannot empty " + path);
    return std::nullopt;
  }
  return folder;
}

std::optional<TempFolder> TempFolder::CreateSubfolder(std::string_view name, std::string* error) const {
  const std::string path = PathOf(name);
  if (!IsPlainFileName(name)) {
    SetError(error, "not a plain folder name: " + path);
    return std::nullopt;
  }
  const std::string folderName(name);
  // Unlike in Recreate, an existing entry of this name is a failure.
  if (::mkdirat(fd_, folderName.c_str(), 0700) != 0) {
    SetError(error, Describe("cannot create", path));
    return std::nullopt;
  }
  const int fd = ::openat(fd_, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, Describe("cannot open", path));
    return std::nullopt;
  }
  return TempFolder(fd, path);
}

int TempFolder::CreateFile(std::string_view name, std::string* error) const {
  if (!IsPlainFileName(name)) {
    SetError(error, "not a plain file name: " + PathOf(name));
    return -1;
  }
  const std::string fileName(name);
  // Replace whatever regular file is there; a link or a folder of that name
  // makes the open fail instead of being followed.
  struct stat st {};
  if (::fstatat(fd_, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    ::unlinkat(fd_, fileName.c_str(), 0);
  // O_EXCL fails if anything still has, or has just taken, the name. The caller must close the
  // returned descriptor.
  const int fd = ::openat(fd_, fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) SetError(error, Describe("cannot create", PathOf(name)));
  return fd;
}

bool TempFolder::RemoveEntry(std::string_view name) const {
  if (!IsPlainFileName(name)) return false;
  const std::string entry(name);
  struct stat st {};
  // An entry that is already missing counts as removed.
  if (::fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(fd_, entry.c_str(), 0) == 0;
  const int child = ::openat(fd_, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) return false;
  // AT_REMOVEDIR takes only an empty folder, so the contents go first.
  const bool emptied = RemoveContents(child, 0);
  ::close(child);
  return emptied && ::unlinkat(fd_, entry.c_str(), AT_REMOVEDIR) == 0;
}

// The folder itself stays, and so does the caller's open descriptor.
bool RemoveFolderContents(int dirFd) { return RemoveContents(dirFd, 0); }

// tm counts years from 1900 and months from 0: tm_year 100 with tm_mon 0 begins the name with
// "200001".
std::string TimeStampName(const std::tm& t) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return text;
}

bool SetFileLocalTime(int fd, const std::tm& local) {
  // mktime normalises the fields it is given, so it works on a copy.
  std::tm copy = local;
  const std::time_t when = std::mktime(&copy);
  if (when == static_cast<std::time_t>(-1)) return false;
  // Sets access and modification time alike, to the whole second.
  const timespec times[2] = {{when, 0}, {when, 0}};
  return ::futimens(fd, times) == 0;
}

}  // namespace zr::platform
