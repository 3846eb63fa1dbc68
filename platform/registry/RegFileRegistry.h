#pragma once
// The registry as a .reg file. Every OpenKey looks at the file, so that a
// program that rewrites it (the phone simulator plugging phones in and
// out) is seen at once; it is parsed again only when it has changed, so
// that a search opening many keys of a large export parses it once.
//
// A change is seen by the file's identity, size and change times. Within
// the time stamps' granularity two versions of a file can look alike (an
// in-place rewrite of the same size, or an atomic rewrite whose new file
// gets the inode number of an older one), so a file changed less than
// `settleTime` before it was read is compared byte by byte at the next
// opening until it has settled.

#include "platform/registry/Registry.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zr::platform {

// Files larger than this are refused rather than read.
constexpr std::size_t kMaxRegFileBytes = 16 * 1024 * 1024;
// Longer than the coarsest time stamps of a local or network file system.
constexpr std::chrono::nanoseconds kRegFileSettleTime = std::chrono::seconds(3);

class RegFileRegistry final : public IRegistry {
 public:
  explicit RegFileRegistry(std::string path, std::chrono::nanoseconds settleTime = kRegFileSettleTime);

  [[nodiscard]] std::uint32_t OpenKey(std::u16string_view path, RegistryKey& key) override;
  std::vector<std::string> Problems() const override;

  // How many times the file has been parsed so far.
  std::size_t ParseCount() const;

  // What identifies one version of the file.
  struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };

 private:
  // The last version parsed.
  struct Parsed {
    FileStamp stamp;
    bool settled = false;
    std::string bytes;  // kept only while not settled
    std::shared_ptr<RegKeyNode> hive;
    std::vector<std::string> problems;
  };

  const Parsed* Refresh();

  std::string path_;
  std::chrono::nanoseconds settleTime_;
  mutable std::mutex mutex_;
  std::optional<Parsed> parsed_;
  std::vector<std::string> problems_;
  std::size_t parses_ = 0;
};

}  // namespace zr::platform
