/*
 * Lets a test see what the image code reports and keeps its files in one place. The reporter
 * stores each call in a public vector that the test reads afterwards. The scratch folder changes
 * TMPDIR when constructed and puts it back when destroyed, so it must exist before any code that
 * asks for the temp directory. TMPDIR belongs to the whole process, so tests using the folder must
 * not run at the same time in one process.
 */
#pragma once
// Shared pieces of the image suites: a reporter that records, and a scratch
// folder that also serves as the temp directory.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage/CodePage.h"
#include "upgrader/device/FirmwareImage.h"

namespace zr::upgrader::test {

// Each kind of call has its own vector: order is kept within a kind, but not between kinds.
class RecordingReporter : public IImageReporter {
 public:
  void Log(const LogLine& line) override { log.push_back(line); }
  void ButtonControl(int textNumber) override { texts.push_back(textNumber); }
  void FailUpgrade(int textNumber) override { failures.push_back(textNumber); }
  // Stored as UTF-8 so that tests can compare with ordinary string literals.
  void ShowInformation(std::u16string_view text) override { information.push_back(platform::Utf16ToUtf8(text)); }

  // Compares the whole line, including its final newline.
  bool Logged(const std::string& line) const {
    for (const auto& l : log)
      if (l.text == line) return true;
    return false;
  }
  // Searching backwards from position 0 can match only at the start of a line.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const auto& l : log)
      if (l.text.rfind(prefix, 0) == 0) lines.push_back(l.text);
    return lines;
  }

  std::vector<LogLine> log;
  std::vector<int> texts;
  std::vector<int> failures;
  std::vector<std::string> information;
};

// A fresh folder for one test; TMPDIR points into it so that extraction
// stays inside. Removed (with TMPDIR restored) at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    // Has to run before TMPDIR is changed. mkdtemp writes the final name over the X's, so it needs
    // a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-image-test-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    temp_ = root_ / "tmp";
    std::filesystem::create_directory(temp_);
    // Copied, because setenv may invalidate the pointer from getenv. An empty optional means the
    // variable was unset, which differs from an empty value.
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  ~ScratchFolder() {
    if (oldTmp_) {
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    // The error_code overloads keep file system errors from throwing out of the destructor.
    std::error_code ignored;
    // A test may have taken rights away from the root folder, which would block the removal.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would delete the same folder and restore TMPDIR a second time.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  const std::filesystem::path& Temp() const { return temp_; }
  std::filesystem::path LegacyFolder() const { return temp_ / kLegacyTempFolderName; }

  // Writes below the root, not the temp directory, and replaces an existing file of that name.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const auto path = root_ / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // Every file below the legacy folder (relative paths).
  std::vector<std::string> LegacyFiles() const {
    std::vector<std::string> files;
    // The iterator would throw on a missing folder; here that counts as no files. Its order is
    // unspecified, so sort before comparing several names.
    if (!std::filesystem::exists(LegacyFolder())) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(LegacyFolder()))
      if (!e.is_directory()) files.push_back(std::filesystem::relative(e.path(), LegacyFolder()).string());
    return files;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path temp_;
  std::optional<std::string> oldTmp_;
};

// A literal passed here ends at its first NUL; bytes containing one need a string_view with an
// explicit length.
inline std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace zr::upgrader::test
