/*
 * Feeds one list of process ids from two searches: the lock table first, then the open descriptors
 * of every numbered folder under the process root. Both compare against a single stat of the
 * device taken at the start. The ids are then sorted, stripped of duplicates and given names. What
 * cannot be read is passed over without an error, so an empty list does not prove that the port is
 * free.
 */
#include "platform/os/PortHolders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace zr::platform {
namespace fs = std::filesystem;

namespace {

// Command names are at most 15 bytes; anything longer was not written by
// the kernel.
constexpr std::size_t kMaxCommandName = 64;

bool IsProcessId(const std::string& name) {
  // At most nine digits, so that std::stoi cannot overflow: 999999999 still fits an int.
  return !name.empty() && name.size() < 10 &&
         std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The same device: a character device by its number (a second node for the
// same device counts), any other file by its inode.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string CommandName(const fs::path& procRoot, int pid) {
  std::ifstream in(procRoot / std::to_string(pid) / "comm", std::ios::binary);
  std::string name;
  if (!in || !std::getline(in, name) || name.empty() || name.size() > kMaxCommandName) return "?";
  for (char& c : name)
    if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
  return name;
}

bool HoldsThroughDescriptor(const fs::path& processDir, const struct stat& device) {
  std::error_code ec;
  for (fs::directory_iterator it(processDir / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    // stat follows the descriptor's link to the open file itself; a descriptor closed since the
    // listing fails here and is skipped.
    struct stat target {};
    if (::stat(it->path().c_str(), &target) == 0 && SameFile(target, device)) return true;
  }
  return false;
}

// <proc>/locks lines: "1: FLOCK  ADVISORY  WRITE 812 00:05:1234 0 EOF", the
// file as major:minor (hexadecimal) of its file system and inode.
std::vector<int> LockHolders(const fs::path& procRoot, const struct stat& device) {
  std::vector<int> pids;
  std::ifstream in(procRoot / "locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, file;
    if (!(words >> number >> kind)) continue;
    // In "1: -> FLOCK ADVISORY WRITE 900 ..." the arrow sits where the kind belongs; reading one
    // more word puts the later fields back in step.
    if (kind == "->") words >> kind;  // a waiter, listed under the holder
    // A lock shown with pid -1 belongs to no single process and drops out here, as '-' is not a
    // digit.
    if (!(words >> mode >> access >> pid >> file) || !IsProcessId(pid)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    // Compares the file system and inode of the node, not its device number: 00:05:1234 matches
    // st_dev 0:5 with st_ino 1234.
    if (::makedev(major, minor) == device.st_dev && inode == device.st_ino) pids.push_back(std::stoi(pid));
  }
  return pids;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const fs::path& devicePath, const fs::path& procRoot) {
  std::vector<PortHolder> holders;
  struct stat device {};
  if (::stat(devicePath.c_str(), &device) != 0) return holders;

  std::vector<int> pids = LockHolders(procRoot, device);
  std::error_code ec;
  for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsProcessId(name)) continue;
    if (HoldsThroughDescriptor(it->path(), device)) pids.push_back(std::stoi(name));
  }
  std::sort(pids.begin(), pids.end());
  // unique drops only neighbours, hence the sort; a process with both a lock and a descriptor was
  // found twice.
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  for (const int pid : pids) holders.push_back({pid, CommandName(procRoot, pid)});
  return holders;
}

std::string DescribePortHolders(const std::vector<PortHolder>& holders) {
  std::string text;
  for (const auto& holder : holders) {
    if (!text.empty()) text += ", ";
    text += holder.name + " (pid " + std::to_string(holder.pid) + ")";
  }
  return text;
}

}  // namespace zr::platform
