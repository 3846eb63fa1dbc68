#pragma once
// Writes zip archives with minizip's zipOpen family: well-formed entries for
// zipped images, and deliberately broken ones (lying sizes, link entries,
// encryption) for tests of the reader.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zr::tool {

struct ZipEntry {
  std::string name;  // stored as given (UTF-8)
  std::vector<std::uint8_t> data;
  bool deflate = true;   // else stored
  bool symlink = false;  // Unix symbolic link (data = target)
  std::optional<std::string> password;
  // Declared uncompressed size (and CRC) other than the data's own.
  std::optional<std::uint64_t> declaredSize;
  std::optional<std::uint32_t> declaredCrc;
};

// Writes the archive; false (with `error`) on failure.
[[nodiscard]] bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries,
                            std::string* error = nullptr);

}  // namespace zr::tool
