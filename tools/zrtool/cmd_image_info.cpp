// zrtool image-info: what the upgrader makes of an image file on START.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "JsonText.h"
#include "platform/codepage/CodePage.h"
#include "upgrader/device/FirmwareImage.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

namespace zr::tool {

namespace {

using upgrader::FirmwareImage;

// Collects what the image code reports, as the engine would show it.
class CollectingReporter : public upgrader::IImageReporter {
 public:
  explicit CollectingReporter(bool echoLog) : echoLog_(echoLog) {}
  // Goes to stderr so that stdout holds only the report, which matters with --json. The text is
  // printed as it comes, with no line end added.
  void Log(const upgrader::LogLine& line) override {
    if (echoLog_) std::fprintf(stderr, "%s", line.text.c_str());
  }
  // Button texts and failure texts share one list, in the order they are reported, so the output
  // shows the sequence but not which of the two calls a number came from.
  void ButtonControl(int textNumber) override { texts.push_back(textNumber); }
  void FailUpgrade(int textNumber) override { texts.push_back(textNumber); }
  // Makes a string of its own from the view, because the caller's text need not outlive this call
  // and is printed only after loading.
  void ShowInformation(std::u16string_view text) override { information.emplace_back(text); }

  std::vector<int> texts;
  std::vector<std::u16string> information;

 private:
  bool echoLog_;
};

// Image strings are 8-bit text in the ANSI code page.
std::string AnsiToUtf8(const std::string& text) { return platform::Utf16ToUtf8(platform::AnsiToWide(text)); }

// The text as a C literal would spell it: line breaks shown as \n and \r.
std::string QuotedText(int number) {
  const std::string text = platform::Utf16ToUtf8(upgrader::UpgraderText(number));
  std::string out = "\"";
  // Goes byte by byte through UTF-8. That is sound here because no byte of a multi-byte character
  // can equal a line feed or a carriage return.
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Makes a character code printable: 0 becomes "-", 0x41 becomes "A", and anything outside 0x20 to
// 0x7E is shown in hex, so 7 becomes "0x07" and 0x7F becomes "0x7f". The longest result is "0x"
// with eight digits, which fits the buffer with its end mark.
std::string Character(std::uint32_t code) {
  if (code == 0) return "-";
  if (code >= 0x20 && code < 0x7F) return std::string(1, static_cast<char>(code));
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%02x", code);
  return hex;
}

void PrintBsp(const upgrader::bsp_info_s& bsp) {
  std::string hardware;
  // The codes are joined without a separator: 0x41, 0, 0x42 reads "A-B", where the dash is the
  // zero code.
  for (const auto code : bsp.hardware) hardware += Character(code);
  std::printf("  boot record:  %s, family %s, standard %s, boot type %s, variant %s, hardware %s, version %d.%d.%d\n",
              bsp.valid ? "valid" : "not valid", Character(bsp.family).c_str(), Character(bsp.standard).c_str(),
              Character(bsp.boot_type).c_str(), Character(bsp.variant).c_str(), hardware.c_str(), bsp.major, bsp.minor,
              bsp.patch);
}

void PrintHuman(const std::string& path, bool accepted, const CollectingReporter& reporter,
                const FirmwareImage& image) {
  const auto& loaded = image.Image();
  std::printf("%s: %s\n", path.c_str(), accepted ? "accepted" : "refused");
  for (const int text : reporter.texts) std::printf("  text %d: %s\n", text, QuotedText(text).c_str());
  for (const auto& info : reporter.information) std::printf("  information: %s\n", platform::Utf16ToUtf8(info).c_str());
  // The four strings are printed for a refused image too. JsonString is used here for its quoting,
  // so that unusual characters in the image stay visible on one line.
  std::printf("  boot:  %s\n", JsonString(AnsiToUtf8(loaded.strings.boot)).c_str());
  std::printf("  stack: %s\n", JsonString(AnsiToUtf8(loaded.strings.stack)).c_str());
  std::printf("  mmi:   %s\n", JsonString(AnsiToUtf8(loaded.strings.mmi)).c_str());
  std::printf("  nv:    %s\n", JsonString(AnsiToUtf8(loaded.strings.nv)).c_str());
  // The decoded records are shown only for an accepted image; a refused one goes straight on to
  // size and segments.
  if (accepted) {
    PrintBsp(loaded.bsp);
    const auto& stack = loaded.stack;
    std::printf("  stack record: %s, type %d, normal %d, version %d.%d.%d\n", stack.valid ? "valid" : "not valid",
                stack.stack_type, stack.normal, stack.major, stack.minor, stack.patch);
    const auto& mmi = loaded.mmi;
    std::printf("  mmi record:   %s, version %d.%d.%d, edition %d, region %d\n", mmi.valid ? "valid" : "not valid",
                mmi.major, mmi.minor, mmi.patch, mmi.edition, mmi.region);
    std::printf("  nv version:   %s\n", loaded.nvFound ? JsonString(loaded.nvVersion).c_str() : "none");
  }
  std::printf("  size: %zu\n  segments: %u\n", loaded.size, loaded.segments);
  // The joined string is a temporary, but it lives until the whole printf call has ended, so the
  // pointer from c_str() stays valid while it is used.
  std::printf("  legacy: %s\n", image.IsLegacy() ? ("yes, " + image.LegacyPath()).c_str() : "no");
}

// Prints one object on one line, with the same keys whether or not the image was accepted. The
// decoded records and the information texts appear only in the human form.
void PrintJson(bool accepted, const CollectingReporter& reporter, const FirmwareImage& image) {
  const auto& loaded = image.Image();
  std::string texts;
  // Separator pushed as a character: literal + string trips GCC 12's bogus
  // -Wrestrict in optimised builds (GCC bug 105329).
  for (const int text : reporter.texts) {
    // Puts a comma before every number but the first: 12 and 40 give "12,40", and no texts give an
    // empty array.
    if (!texts.empty()) texts.push_back(',');
    texts += std::to_string(text);
  }
  std::printf(
      "{\"accepted\":%s,\"texts\":[%s],\"boot\":%s,\"stack\":%s,\"mmi\":%s,\"nv\":%s,\"size\":%zu,\"segments\":%u,"
      "\"legacy\":%s}\n",
      accepted ? "true" : "false", texts.c_str(), JsonString(AnsiToUtf8(loaded.strings.boot)).c_str(),
      JsonString(AnsiToUtf8(loaded.strings.stack)).c_str(), JsonString(AnsiToUtf8(loaded.strings.mmi)).c_str(),
      JsonString(AnsiToUtf8(loaded.strings.nv)).c_str(), loaded.size, loaded.segments,
      image.IsLegacy() ? "true" : "false");
}

int Run(const std::vector<std::string>& args) {
  std::string path;
  upgrader::ImageOptions options;
  bool json = false;
  bool log = false;
  // Options may stand before or after FILE. A single "-" is too short to count as an option and is
  // taken as the file name; a second name is refused.
  for (const auto& arg : args) {
    if (arg == "--dev") {
      options.developmentMode = true;
    } else if (arg == "--downgrade") {
      options.downgrade = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--log") {
      log = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "zrtool image-info: unknown option '%s'\n", arg.c_str());
      return kExitUsage;
    } else if (path.empty()) {
      path = arg;
    } else {
      std::fprintf(stderr, "zrtool image-info: more than one FILE\n");
      return kExitUsage;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: zrtool image-info FILE [--dev] [--downgrade] [--json] [--log]\n");
    return kExitUsage;
  }

  CollectingReporter reporter(log);
  FirmwareImage image;
  // The path has to be set first, as PrepareImage and LoadImage are given only the options and the
  // reporter. If preparing fails, loading is skipped.
  image.SetPath(path);
  // As on START: the choice is prepared, then the image loaded and checked.
  const bool accepted = image.PrepareImage(options, reporter) && image.LoadImage(options, reporter);
  // The report is printed for a refused image as well, since the collected texts say why it was
  // refused; only the exit code tells the two apart for a script.
  if (json) {
    PrintJson(accepted, reporter, image);
  } else {
    PrintHuman(path, accepted, reporter, image);
  }
  return accepted ? kExitOk : kExitFailed;
}

CommandRegistrar reg({"image-info", "FILE [--dev] [--downgrade] [--json] [--log]",
                      "prepare and load a firmware image as the upgrader does on START; prints the outcome "
                      "(texts, version strings, size, segments); --log echoes the AT log lines to stderr",
                      &Run});

}  // namespace

}  // namespace zr::tool
