/*
 * Opens a zip file through minizip, walks its directory and inflates the entry being visited,
 * after reducing entry names to a form the image rules can compare. The minizip handle holds a
 * position in the archive; ForEachEntry moves it and refills current_ at each step. Both
 * ExtractCurrent overloads read at that position and check against current_, so they belong inside
 * the visitor. Declared sizes count only as claims: extraction succeeds when the inflated bytes
 * match them exactly and the close reports no CRC error.
 */
#include "upgrader/device/ImageArchive.h"

#include <sys/stat.h>

#include <array>
#include <vector>

#include <minizip/unzip.h>

namespace zr::upgrader {

namespace {

constexpr std::size_t kPieceSize = 16 * 1024;
constexpr unsigned kHostUnix = 3;  // "version made by" host of Unix archivers

unzFile Handle(void* handle) { return static_cast<unzFile>(handle); }

}  // namespace

// Each pass makes one cut and starts over, because a cut can expose another prefix. "C:\a\..\ZR_x"
// loses "C:", then the leading backslash, then everything through "\..\", leaving "ZR_x". The loop
// ends because every cut shortens the name.
std::string EffectiveEntryName(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kUpLinks = {"\\..\\", "\\../", "/../", "/..\\"};
  for (bool cut = true; cut;) {
    cut = false;
    if (name.size() >= 2 && name[1] == ':') {
      name.remove_prefix(2);
      cut = true;
    } else if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
      name.remove_prefix(1);
      cut = true;
    } else {
      for (const auto link : kUpLinks) {
        const auto at = name.find(link);
        if (at != std::string_view::npos) {
          name.remove_prefix(at + link.size());
          cut = true;
          break;
        }
      }
    }
  }
  return std::string(name);
}

EntryKind ClassifyEntryName(std::string_view name) {
  if (name.starts_with("ZR_")) return EntryKind::Legacy;
  if (name.starts_with("SOCMX_") || name.starts_with("ZRM_v")) return EntryKind::Image;
  return EntryKind::Foreign;
}

std::unique_ptr<ImageArchive> ImageArchive::Open(const std::string& path) {
  // Only regular files can be archives (a folder or a device is not one).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  unzFile handle = unzOpen64(path.c_str());
  if (!handle) return nullptr;
  return std::unique_ptr<ImageArchive>(new ImageArchive(handle));
}

ImageArchive::ImageArchive(void* handle) : handle_(handle) {}

ImageArchive::~ImageArchive() { unzClose(Handle(handle_)); }

// Zero means either an empty archive or an unreadable global record; the caller cannot tell them
// apart.
std::uint64_t ImageArchive::EntryCount() const {
  unz_global_info64 info{};
  if (unzGetGlobalInfo64(Handle(handle_), &info) != UNZ_OK) return 0;
  return info.number_entry;
}

bool ImageArchive::ForEachEntry(const std::function<bool(const ArchiveEntry&)>& visit) {
  unzFile zip = Handle(handle_);
  std::vector<char> name(65536 + 1, '\0');  // a stored name has at most 65,535 bytes
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size() - 1), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      return false;
    current_ = ArchiveEntry{};
    // The length comes from the directory record and not from a NUL, so it is capped at what the
    // buffer can hold.
    current_.storedName.assign(name.data(), std::min<std::size_t>(info.size_filename, name.size() - 1));
    current_.name = EffectiveEntryName(current_.storedName);
    current_.compressedSize = info.compressed_size;
    current_.uncompressedSize = info.uncompressed_size;
    current_.encrypted = (info.flag & 1u) != 0;
    const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
    // The upper 16 attribute bits are a Unix mode only when the archiver's host was Unix; for
    // other hosts they must not be read as a file type.
    current_.symlink = ((info.version >> 8) & 0xFFu) == kHostUnix && (mode & S_IFMT) == S_IFLNK;
    current_.modified.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    current_.modified.tm_min = static_cast<int>(info.tmu_date.tm_min);
    current_.modified.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    current_.modified.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    current_.modified.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    // minizip gives the full year while tm counts from 1900, so 2024 is stored as 124. The month
    // is zero-based in both.
    current_.modified.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    current_.modified.tm_isdst = -1;
    // Stopping early is a success, and current_ still describes the entry the visitor stopped at.
    if (!visit(current_)) return true;
    status = unzGoToNextFile(zip);
  }
  return status == UNZ_END_OF_LIST_OF_FILE;
}

bool ImageArchive::CurrentIsExtractable() const { return !current_.encrypted && !current_.symlink; }

bool ImageArchive::ExtractCurrent(std::uint64_t limit, const std::function<bool(std::span<const std::uint8_t>)>& sink) {
  if (!CurrentIsExtractable()) return false;
  unzFile zip = Handle(handle_);
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  // An entry over the limit is not refused up front: with a limit of 20 KiB, a first piece of 16
  // KiB reaches the sink and the next one fails. The sink's owner must discard what it got when
  // this returns false.
  const std::uint64_t allowed = std::min(limit, current_.uncompressedSize);
  std::vector<std::uint8_t> piece(kPieceSize);
  std::uint64_t total = 0;
  bool ok = true;
  for (;;) {
    const int got = unzReadCurrentFile(zip, piece.data(), static_cast<unsigned>(piece.size()));
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // More than declared (or than allowed) is refused before it is handed on.
    if (total > allowed || !sink(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(got)))) {
      ok = false;
      break;
    }
  }
  // unzCloseCurrentFile reports a CRC mismatch once the whole entry was read.
  const int closed = unzCloseCurrentFile(zip);
  return ok && closed == UNZ_OK && total == current_.uncompressedSize;
}

bool ImageArchive::ExtractCurrent(std::span<std::uint8_t> out) {
  if (!CurrentIsExtractable() || out.size() != current_.uncompressedSize) return false;
  unzFile zip = Handle(handle_);
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  std::size_t filled = 0;
  bool ok = true;
  while (filled < out.size()) {
    // minizip returns the byte count as an int, so requests stay at 1 GiB or less.
    const std::size_t want = std::min<std::size_t>(out.size() - filled, 1u << 30);
    const int got = unzReadCurrentFile(zip, out.data() + filled, static_cast<unsigned>(want));
    if (got <= 0) {
      ok = false;  // error, or fewer bytes than declared
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  if (ok) {
    // Anything beyond the declared size means the entry lies about itself.
    std::uint8_t extra = 0;
    // An entry declared as empty skips the loop above and is judged by this read alone.
    ok = unzReadCurrentFile(zip, &extra, 1) == 0;
  }
  const int closed = unzCloseCurrentFile(zip);
  return ok && closed == UNZ_OK;
}

}  // namespace zr::upgrader
