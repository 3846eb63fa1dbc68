#pragma once
// Zip archives holding firmware images (minizip's unzOpen family behind a
// small interface), and the rules for the names of their entries.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zr::upgrader {

// An entry name as the image rules see it: the stored name with its front
// cut off again and again while a rule applies: a drive prefix ("C:"), one
// leading '\\' or '/', everything up to and including the first of "\\..\\",
// "\\../", "/../", "/..\\" (tried in that order).
std::string EffectiveEntryName(std::string_view storedName);

enum class EntryKind { Legacy, Image, Foreign };
// "ZR_" → Legacy; "SOCMX_" or "ZRM_v" → Image; anything else → Foreign.
EntryKind ClassifyEntryName(std::string_view effectiveName);

struct ArchiveEntry {
  std::string storedName;
  std::string name;  // EffectiveEntryName(storedName)
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  bool encrypted = false;
  bool symlink = false;   // stored with a Unix symbolic-link mode
  std::tm modified = {};  // the stored (local) time stamp

  bool Empty() const { return compressedSize == 0 && uncompressedSize == 0; }
};

class ImageArchive {
 public:
  // Opens `path` as a zip archive; nullptr when it is not one (or cannot
  // be read).
  [[nodiscard]] static std::unique_ptr<ImageArchive> Open(const std::string& path);
  ~ImageArchive();
  ImageArchive(const ImageArchive&) = delete;
  ImageArchive& operator=(const ImageArchive&) = delete;

  std::uint64_t EntryCount() const;
  // Walks the entries in stored order; the visitor returns false to stop.
  // Returns false when the archive's directory cannot be read.
  [[nodiscard]] bool ForEachEntry(const std::function<bool(const ArchiveEntry&)>& visit);

  // Inflates the current entry (the one being visited) into `out`, which
  // must be exactly its declared size. Fails on encrypted or link entries,
  // data errors, CRC mismatch, and entries that inflate to more or fewer
  // bytes than declared; nothing is written past `out`.
  [[nodiscard]] bool ExtractCurrent(std::span<std::uint8_t> out);
  // Inflates the current entry in pieces of 16 KiB, handing each to `sink`
  // (which returns false to abort). Same checks; at most `limit` bytes.
  [[nodiscard]] bool ExtractCurrent(std::uint64_t limit,
                                    const std::function<bool(std::span<const std::uint8_t>)>& sink);

 private:
  explicit ImageArchive(void* handle);
  bool CurrentIsExtractable() const;

  void* handle_;
  ArchiveEntry current_;
};

}  // namespace zr::upgrader
