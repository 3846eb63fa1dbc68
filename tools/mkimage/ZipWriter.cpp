/*
 * Writes a zip archive through minizip, one entry after another in the order given. An entry with
 * no declared size or CRC goes through minizip's own compression and encryption. An entry that
 * declares either is compressed here and added raw, because only then can the caller dictate what
 * the headers say. WriteZip stops at the first entry that fails but still closes the archive.
 */
#include "tools/mkimage/ZipWriter.h"

#include <zlib.h>

#include <cstring>
#include <ctime>

#include <minizip/zip.h>

namespace zr::tool {

namespace {

// The high byte 3 names Unix as the host system, which tells readers to look for a file mode in
// the external attributes; the low byte 20 means zip version 2.0.
constexpr unsigned long kMadeByUnix = (3u << 8) | 20u;
constexpr unsigned long kModeRegular = 0100644;
constexpr unsigned long kModeSymlink = 0120777;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Stamps the entry with the current local time, so two runs on the same input can differ in their
// bytes.
zip_fileinfo FileInfo(bool symlink) {
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  // minizip takes the full year, whereas tm_year counts from 1900. The month is zero-based in
  // both.
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  // Unix readers expect the file mode in the upper 16 bits.
  info.external_fa = (symlink ? kModeSymlink : kModeRegular) << 16;
  return info;
}

// Raw deflate (no zlib wrapper), as a zip entry stores it.
bool RawDeflate(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  z_stream stream{};
  // Negative window bits make zlib leave out its header and trailer.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // deflateBound gives the worst case, so a single Z_FINISH call has enough room to complete.
  out.resize(deflateBound(&stream, static_cast<uLong>(in.size())));
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // Trims the buffer to the bytes produced, reading the total before the stream is released.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return status == Z_STREAM_END;
}

bool WriteEntry(zipFile zip, const ZipEntry& entry) {
  const zip_fileinfo info = FileInfo(entry.symlink);
  const int method = entry.deflate ? Z_DEFLATED : 0;
  // Either declared value alone is enough to select the raw path.
  const bool lying = entry.declaredSize.has_value() || entry.declaredCrc.has_value();
  // Computed over the uncompressed data. It is needed up front because encryption uses it before
  // the data is written.
  const uLong crc = crc32(0, entry.data.data(), static_cast<uInt>(entry.data.size()));
  // 0xFFFFFFFF in the 32-bit size field is the zip64 marker, so sizes from there on need the
  // larger format.
  const bool zip64 = entry.data.size() >= 0xFFFFFFFFu;
  if (!lying) {
    if (zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                entry.password ? entry.password->c_str() : nullptr, crc, kMadeByUnix, 0,
                                zip64) != ZIP_OK)
      return false;
    const std::uint8_t* data = entry.data.data();
    std::size_t left = entry.data.size();
    while (left > 0) {
      // The write call takes an unsigned length, so 2.5 GiB go out as 1, 1 and 0.5 GiB.
      const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
      if (zipWriteInFileInZip(zip, data, piece) != ZIP_OK) return false;
      data += piece;
      left -= piece;
    }
    return zipCloseFileInZip(zip) == ZIP_OK;
  }
  // Raw entry: the bytes are written as they are and the header says what
  // the entry asks it to say.
  std::vector<std::uint8_t> body = entry.data;
  if (entry.deflate && !RawDeflate(entry.data, body)) return false;
  // The raw flag is 1 and no password is passed, so entries on this path are not encrypted.
  if (zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                              Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0,
                              0) != ZIP_OK)
    return false;
  if (!body.empty() && zipWriteInFileInZip(zip, body.data(), static_cast<unsigned>(body.size())) != ZIP_OK)
    return false;
  // A value that was not declared falls back to the true one: with only a size declared, the CRC
  // still matches the data.
  return zipCloseFileInZipRaw64(zip, entry.declaredSize.value_or(entry.data.size()),
                                entry.declaredCrc.value_or(static_cast<std::uint32_t>(crc))) == ZIP_OK;
}

}  // namespace

bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, std::string* error) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    SetError(error, "cannot create " + path);
    return false;
  }
  bool ok = true;
  for (const auto& entry : entries) {
    if (!WriteEntry(zip, entry)) {
      SetError(error, "cannot write entry " + entry.name);
      ok = false;
      break;
    }
  }
  // Closing also releases the handle after a failed entry; that entry's error is then kept rather
  // than replaced.
  if (zipClose(zip, nullptr) != ZIP_OK && ok) {
    SetError(error, "cannot finish " + path);
    ok = false;
  }
  return ok;
}

}  // namespace zr::tool
