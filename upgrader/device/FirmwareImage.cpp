/*
 * Takes a firmware image from the file at path_, either the file itself or an entry of an archive,
 * and decides whether it may be used. PrepareImage looks only at legacy names and unpacks such an
 * entry into a temporary folder. LoadImage reads the image into memory, and CheckImage then fills
 * image_ with the version strings and parsed versions or refuses it. Both entry points start by
 * dropping the held image, and every outcome the user should see goes through the IImageReporter
 * passed in. TakePrepared hands the result over with the path and file size.
 */
#include "upgrader/device/FirmwareImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/codepage/CodePage.h"
#include "platform/os/TempFolder.h"

namespace zr::upgrader {

namespace {

constexpr std::uint64_t kFourGiB = 0x100000000ull;
constexpr std::size_t kArchiveCheckLength = 64;  // image bytes 85..148

std::u16string Wide(std::string_view ansi) { return platform::AnsiToWide(ansi); }

const char* PassFail(bool pass) { return pass ? "pass" : "fail"; }

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
  // A negative value means nothing is open, so the result of a failed open can be stored here
  // directly and the destructor skips it.
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// One write may accept only part of the bytes: of 10 bytes with 4 written, the span shrinks to the
// last 6 and the loop goes on. An empty span succeeds without a write.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as a failure too; retrying it could loop forever without progress.
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

// Both separators count, so "fw\ZR_a.bin" is judged by "ZR_a.bin" and matches. The test is
// case-sensitive, and "ZRM_a.bin" does not match because its third character is M.
bool IsLegacyFileName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.starts_with("ZR_");
}

FirmwareImage::FirmwareImage() = default;

FirmwareImage::~FirmwareImage() = default;

// Only image_ is cleared; path_, legacy_ and legacyPath_ keep their values.
void FirmwareImage::Release() { image_ = LoadedImage{}; }

PreparedImage FirmwareImage::TakePrepared() {
  struct stat st {};
  // This is the size of the file on disk, so for an archive it is the archive's size and not the
  // image's. A failed stat gives 0.
  const std::uint64_t fileSize = ::stat(path_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return PreparedImage{path_, fileSize, TakeImage()};
}

void FirmwareImage::Log(IImageReporter& reporter, std::string_view utf8Line, std::uint32_t colour) {
  reporter.Log({std::string(utf8Line), colour});
}

void FirmwareImage::Refuse(IImageReporter& reporter, int textNumber, std::string_view utf8Line, std::uint32_t colour) {
  if (!utf8Line.empty()) Log(reporter, utf8Line, colour);
  reporter.ButtonControl(textNumber);
}

// The general text that follows a specific refusal, so that the user sees
// both boxes in a row.
bool FirmwareImage::RefuseWithGeneralText(IImageReporter& reporter) {
  // No image is held after a refusal; the strings found stay for display.
  image_.data.reset();
  image_.size = 0;
  image_.segments = 0;
  Refuse(reporter, kTextIncompatibleBinary, "WM_USER_BTN_CTRLoccur\n");
  return false;
}

// True means nothing stands against going on, not that a sound image was found: a file that is
// neither an archive nor named as legacy passes here unread, and LoadImage examines it later.
bool FirmwareImage::PrepareImage(const ImageOptions& options, IImageReporter& reporter) {
  Release();
  Log(reporter, "Open Btn press\n");
  legacy_ = false;
  legacyPath_.clear();

  const auto archive = ImageArchive::Open(path_);
  if (!archive) {
    if (!IsLegacyFileName(path_)) return true;
    legacy_ = true;
    legacyPath_ = path_;
    reporter.Log({"old binary path = " + path_, kColourBlack});
    if (options.phoneFound) {
      Refuse(reporter, kTextIncompatibleBinary, "WM_USER_BTN_CTRLoccur\n");
      return false;
    }
    return true;
  }

  const std::uint64_t entries = archive->EntryCount();
  bool result = true;
  const bool walked = archive->ForEachEntry([&](const ArchiveEntry& entry) {
    if (entry.Empty()) return true;
    if (entry.uncompressedSize > kImageSizeLimit) {
      Refuse(reporter, IDS_FILE_SIZE_BIG, "IDS_FILE_SIZE_BIG occur\n");
      result = false;
      return false;
    }
    // Other kinds of entry are left to ReadFromArchive, which in turn passes over the legacy ones.
    if (ClassifyEntryName(entry.name) != EntryKind::Legacy) return true;
    if (options.phoneFound && entries == 1) {
      Refuse(reporter, kTextIncompatibleBinary, "WM_USER_BTN_CTRLoccur\n");
      result = false;
      return false;
    }
    // With several legacy entries, legacy_ and legacyPath_ describe the last one tried.
    legacy_ = ExtractLegacyEntry(reporter, *archive, entry);
    if (!legacy_) reporter.FailUpgrade(kTextExtractFailed);
    // A failed extraction decides the result only when the entry is alone in the archive. Beside
    // other entries it is reported, but the walk continues and the result stays as it was.
    if (entries == 1) {
      result = legacy_;
      return false;
    }
    return true;
  });
  // When result is already false the callback has reported its own reason, so no second message is
  // sent.
  if (!walked && result) {
    // The archive's directory broke off: an entry that cannot be read.
    reporter.FailUpgrade(kTextExtractFailed);
    return false;
  }
  return result;
}

// Works on the archive's current entry, so it must be called from inside the walk that delivered
// `entry`. It logs the reason for a failure itself; the caller informs the user.
bool FirmwareImage::ExtractLegacyEntry(IImageReporter& reporter, ImageArchive& archive, const ArchiveEntry& entry) {
  std::string error;
  const auto fail = [&](std::string_view reason) {
    reporter.Log({"legacy image extraction failed: " + std::string(reason) + "\n", kColourRed});
    return false;
  };
  const auto root = platform::TempFolder::Recreate(kLegacyTempFolderName, &error);
  if (!root) return fail(error);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const std::string stamp = platform::TimeStampName(local);
  const auto folder = root->CreateSubfolder(stamp, &error);
  if (!folder) return fail(error);
  // Set before the file exists, so the path is meaningful only if this method returns true.
  legacyPath_ = folder->PathOf(entry.name);

  // The entry must land inside the folder under a plain name; a name that
  // still holds a path, a link entry or an encrypted one is not extracted.
  bool ok = platform::IsPlainFileName(entry.name);
  if (ok) {
    // The descriptor lives in this inner block, so the file is closed before the cleanup below
    // removes its folder.
    FileDescriptor file{folder->CreateFile(entry.name, &error)};
    ok = file.fd >= 0 && archive.ExtractCurrent(kImageSizeLimit, [&](std::span<const std::uint8_t> piece) {
      return WriteAll(file.fd, piece);
    });
    // The entry's time is only shown to the user; an image whose time could
    // not be set is still whole.
    if (ok) (void)platform::SetFileLocalTime(file.fd, entry.modified);
  } else {
    error = "not a plain file name: " + entry.storedName;
  }
  if (!ok) {
    // Leave nothing half-written behind; what cannot be removed now goes
    // when the folder is recreated, and the failure reported is the first.
    (void)root->RemoveEntry(stamp);
    // A failed ExtractCurrent leaves no text in `error`, hence the fallback that names the entry.
    return fail(error.empty() ? "cannot extract " + entry.storedName : error);
  }
  return true;
}

FirmwareImage::Outcome FirmwareImage::ReadPlainFile(IImageReporter& reporter) {
  FileDescriptor file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  // The size and type come from the open descriptor, so they belong to the very file being read. A
  // directory can be opened read-only, which is why the regular-file test is needed.
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Refuse(reporter, IDS_FILE_OPEN_FAIL, "WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_OPEN_FAIL occur\n");
    return Outcome::Refused;
  }
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length >= kFourGiB || length > kImageSizeLimit) {
    Refuse(reporter, IDS_FILE_SIZE_BIG, "WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_SIZE_BIG occur\n");
    return Outcome::Refused;
  }
  const auto size = static_cast<std::size_t>(length);
  // The nothrow form turns a lack of memory into a refusal instead of an exception. An empty file
  // is not refused here; it goes on to CheckImage with size 0.
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
  if (!data) {
    Refuse(reporter, IDS_MEM_ALLOC_FAIL, "WM_USER_BTN_CTRL BTN_ENABLE IDS_MEM_ALLOC_FAIL occur\n");
    return Outcome::Refused;
  }
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(file.fd, data.get() + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Unreadable or shrunk while reading: as good as not opened.
      Refuse(reporter, IDS_FILE_OPEN_FAIL, "WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_OPEN_FAIL occur\n");
      return Outcome::Refused;
    }
    filled += static_cast<std::size_t>(got);
  }
  // image_ changes only once the whole file is in the buffer, so no refusal above leaves a partial
  // image behind.
  image_.data = std::move(data);
  image_.size = size;
  return Outcome::Ok;
}

// Ok means only that the walk met no obstacle; the caller must still test whether an image was
// stored.
FirmwareImage::Outcome FirmwareImage::ReadFromArchive(IImageReporter& reporter, ImageArchive& archive) {
  Outcome outcome = Outcome::Ok;
  const bool walked = archive.ForEachEntry([&](const ArchiveEntry& entry) {
    if (entry.Empty()) return true;
    if (entry.uncompressedSize > kImageSizeLimit) {
      // An earlier entry may already have stored its image, so it is dropped before refusing.
      Release();
      Refuse(reporter, IDS_FILE_SIZE_BIG, "IDS_FILE_SIZE_BIG occur\n");
      outcome = Outcome::Refused;
      return false;
    }
    const EntryKind kind = ClassifyEntryName(entry.name);
    if (kind == EntryKind::Legacy) return true;
    if (kind == EntryKind::Foreign) {
      Release();
      Refuse(reporter, kTextForeignEntryName, "바이너리 이름이 ZR_ or ZRM_가 아님\n");
      outcome = Outcome::Refused;
      return false;
    }
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size]);
    if (!data) return true;  // passed over
    if (!archive.ExtractCurrent(std::span<std::uint8_t>(data.get(), size))) {
      Release();
      outcome = Outcome::Failed;
      return false;
    }
    image_.data = std::move(data);  // the last image entry wins
    image_.size = size;
    return true;
  });
  // A walk that broke off without a refusal counts as Failed, even if an image had been read
  // before that point.
  if (walked || outcome != Outcome::Ok) return outcome;
  Release();
  return Outcome::Failed;
}

bool FirmwareImage::ArchiveCheck(IImageReporter& reporter, const ImageOptions& options) {
  // Bytes 85..148 of the image; those past the end of a short image read
  // as NUL.
  char check[kArchiveCheckLength] = {};
  if (image_.size > kBootStringOffset) {
    // With the offset at 85, a 100-byte image supplies 15 bytes and the other 49 stay NUL.
    const std::size_t available = std::min(kArchiveCheckLength, image_.size - kBootStringOffset);
    std::memcpy(check, image_.data.get() + kBootStringOffset, available);
  }
  // The view gets an explicit length because the 64 bytes need not contain a NUL. The result goes
  // to archiveBsp, apart from the bsp that CheckImage fills.
  const bool pass = parse_bsp_ver(std::string_view(check, sizeof check), VersionSide::Image, options.downgrade,
                                  image_.archiveBsp, &reporter);
  Log(reporter, std::string("zipped bianry check parse bsp ver : ") + PassFail(pass) + "\n");
  return pass;
}

bool FirmwareImage::LoadImage(const ImageOptions& options, IImageReporter& reporter) {
  Release();
  Log(reporter, "Open Btn press\n");
  const auto archive = ImageArchive::Open(path_);
  if (!archive) {
    if (ReadPlainFile(reporter) != Outcome::Ok) return RefuseWithGeneralText(reporter);
  } else {
    switch (ReadFromArchive(reporter, *archive)) {
      // ReadFromArchive has already released the image and told the user why, so the general text
      // is not added, unlike for a plain file.
      case Outcome::Refused: return false;
      case Outcome::Failed: reporter.FailUpgrade(kTextExtractFailed); return false;
      case Outcome::Ok: break;
    }
    // Reached when each entry was empty, legacy or too large to allocate.
    if (image_.Empty()) return RefuseWithGeneralText(reporter);
    if (!ArchiveCheck(reporter, options)) return RefuseWithGeneralText(reporter);
  }
  return CheckImage(reporter, options) || RefuseWithGeneralText(reporter);
}

// The MMI and NV results are only recorded and logged. The boot version, the stack prefix and the
// stack version can each refuse the image, in that order.
bool FirmwareImage::CheckImage(IImageReporter& reporter, const ImageOptions& options) {
  image_.strings = ScanImage(image_.Bytes(), &reporter);
  ImageStrings& strings = image_.strings;

  const bool mmiParsed = parse_mmi_version(strings.mmi, VersionSide::Image, image_.mmi);
  Log(reporter, std::string("bianry MMI version check parse bsp ver : ") + PassFail(mmiParsed) + "\n");
  image_.nvFound = strings.nv.find("NV_VER") != std::string::npos;
  image_.nvVersion = ParseNvVersion(strings.nv);
  Log(reporter, std::string("bianry MMI NV version check parse bsp ver : ") + PassFail(image_.nvFound) + "\n");

  const bool bootParsed = parse_bsp_ver(strings.boot, VersionSide::Image, options.downgrade, image_.bsp, &reporter);
  Log(reporter, std::string("bianry check parse bsp ver : ") + PassFail(bootParsed) + "\n");
  if (!bootParsed) {
    Refuse(reporter, IDS_WRONG_BSP_VER, "WM_USER_BTN_CTRL BTN_ENABLE IDS_WRONG_BSP_VER occur\n", kColourRed);
    return false;
  }

  if (!strings.stack.starts_with("ZR_SOC")) {
    if (!options.developmentMode) {
      reporter.ButtonControl(kTextNotZrMaxBinary);
      // Positions past the end read as 0, so a stack string "AB" logs 41, 42 and 00. The cast
      // keeps a byte such as 0x96 from being sign-extended to ffffff96.
      auto byte = [&](std::size_t i) {
        return i < strings.stack.size() ? static_cast<std::uint8_t>(strings.stack[i]) : 0u;
      };
      char line[128];
      std::snprintf(line, sizeof line,
                    "Wrong Image loaded, Delimiter[0]=[%02x],Delimiter[1]=[%02x],Delimiter[2]=[%02x],", byte(0),
                    byte(1), byte(2));
      Log(reporter, line, kColourRed);
      return false;
    }
    // Development mode carries on with this fixed text, which still has to get through the stack
    // parser and is what the information box then shows.
    strings.stack = "EMERENCY";
  }

  if (!parse_binary_stack_version(strings.stack, image_.stack, &reporter)) {
    Refuse(reporter, kTextBinaryVersionUnknown, "failed to binary parsing - 1\n", kColourRed);
    return false;
  }

  if (options.developmentMode) {
    reporter.ShowInformation(u" <<< Binary Version Information >>>\n\n MMI Ver: " + Wide(strings.mmi) +
                             u"\n\n Stack Ver : " + Wide(strings.stack) + u"\n\n Boot Ver : " + Wide(strings.boot));
  } else {
    Log(reporter, "Astrova_ZR Stack S/W Image loaded\n");
  }
  // Set last, so only an accepted image gets a segment count.
  image_.segments = ImageSegmentCount(image_.size);
  return true;
}

}  // namespace zr::upgrader
