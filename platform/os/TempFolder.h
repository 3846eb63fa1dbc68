#pragma once
// A private working folder inside the user's temp directory, for files that
// the programs unpack. The folder is the caller's own: it is created with
// mode 0700, emptied without ever following a symbolic link, and a folder of
// that name that belongs to someone else (or is a link) is an error rather
// than a target.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zr::platform {

// The user's temp directory: $TMPDIR when it is an absolute path, else /tmp.
std::string TempDirectory();

// Whether `name` can be a single entry of a folder: not empty, not "." or
// "..", without '/', '\\' or NUL.
bool IsPlainFileName(std::string_view name);

class TempFolder {
 public:
  TempFolder() = default;
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;

  // Opens <TempDirectory()>/<name>, creating it when missing, and removes
  // everything inside it. nullopt (with `error` set) when the folder cannot
  // be made ours.
  [[nodiscard]] static std::optional<TempFolder> Recreate(std::string_view name, std::string* error = nullptr);

  // Creates the subfolder `name` (a plain name, mode 0700) and returns it.
  [[nodiscard]] std::optional<TempFolder> CreateSubfolder(std::string_view name, std::string* error = nullptr) const;

  // Creates the file `name` (a plain name) anew, replacing a regular file
  // of that name; never follows a link. Returns an open descriptor or -1.
  [[nodiscard]] int CreateFile(std::string_view name, std::string* error = nullptr) const;

  // Removes the entry `name` (a file, a link or a whole folder) without
  // following links.
  [[nodiscard]] bool RemoveEntry(std::string_view name) const;

  const std::string& Path() const { return path_; }
  // Path of `name` inside this folder.
  std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  TempFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Removes everything inside the open folder `dirFd` without following any
// symbolic link (links themselves are removed). False if something could
// not be removed.
[[nodiscard]] bool RemoveFolderContents(int dirFd);

// "%04d%02d%02d_%02d%02d%02d" of a local time.
std::string TimeStampName(const std::tm& local);

// Sets the modification and access times of an open file to a local time.
[[nodiscard]] bool SetFileLocalTime(int fd, const std::tm& local);

}  // namespace zr::platform
