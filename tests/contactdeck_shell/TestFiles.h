/*
 * Gives tests a real folder on disk, exact access to the bytes of its files, and environment
 * variables that are put back afterwards. TempDir and ScopedEnv do their work in the constructor
 * and undo it in the destructor; neither can be copied, since a copy would undo it twice. The read
 * and write helpers use binary streams, so line ends and byte order marks pass unchanged.
 */
#pragma once
// Small file helpers shared by the ContactDeck test suites.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace zr::contactdeck::testfiles {

// A fresh folder under the system temp folder, removed with its files.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zr_contactdeck_XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer. If it fails, path_ stays
    // empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() { RemoveTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  static void RemoveTree(const std::string& path) {
    if (path.empty()) return;
    if (DIR* dir = opendir(path.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = path + "/" + name;
        struct stat info {};
        // lstat does not follow links: a link to a folder is unlinked like a file, and what it
        // points to is left alone.
        if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
          // A test may have taken away the permissions needed to list the folder and delete from
          // it.
          chmod(child.c_str(), 0700);
          RemoveTree(child);
        } else {
          unlink(child.c_str());
        }
      }
      closedir(dir);
    }
    // rmdir works only on an empty folder, so it comes after the children.
    rmdir(path.c_str());
  }
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, just like an empty one; Exists tells them apart.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Names in a folder (to show that nothing was written).
inline std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  // The names include "." and "..", as readdir reports them; a folder that cannot be opened gives
  // an empty set.
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer from getenv. The flag
    // keeps a variable that was set to "" apart from one that was not set.
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (hadOld_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace zr::contactdeck::testfiles
