// zrtool upgrade: starts an upgrade of the phone with a firmware image, as
// the main dialog's START does.
#include "Command.h"
#include "EngineSession.h"

#include "platform/codepage/CodePage.h"

#include <cstdio>
#include <cstdlib>

namespace zr::tool {
namespace {

constexpr const char* kUsage =
    "--image FILE [--port NAME --baud N] [--force-bootloader] [--allow-downgrade] [--dev] [--at-log FILE] "
    "[--yes|--no]";

int Usage(const char* problem) {
  std::fprintf(stderr, "zrtool upgrade: %s\nusage: zrtool upgrade %s\n", problem, kUsage);
  return kExitUsage;
}

// The image code's reports while the dialog prepares the image; its lines
// go to the AT log like the engine's own.
class PrepareReporter final : public upgrader::IImageReporter {
 public:
  PrepareReporter(HeadlessDialog& dialog, upgrader::IAtLog* atLog) : dialog_(dialog), atLog_(atLog) {}
  void Log(const upgrader::LogLine& line) override {
    if (atLog_) atLog_->Log(line);
  }
  void ButtonControl(int text) override { dialog_.ShowBox(text); }
  void FailUpgrade(int text) override { dialog_.ShowBox(text); }
  void ShowInformation(std::u16string_view text) override { std::printf("%s\n", platform::Utf16ToUtf8(text).c_str()); }

 private:
  HeadlessDialog& dialog_;
  upgrader::IAtLog* atLog_;
};

int Run(const std::vector<std::string>& args) {
  std::string image, port, atLog;
  long baud = 0;
  bool forceBootloader = false, allowDowngrade = false, dev = false;
  SessionOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--image" && hasValue) {
      image = args[++i];
    } else if (a == "--port" && hasValue) {
      port = args[++i];
    } else if (a == "--baud" && hasValue) {
      char* end = nullptr;
      baud = std::strtol(args[++i].c_str(), &end, 10);
      if (*end != '\0' || (baud != 115200 && baud != 460800)) return Usage("--baud takes 115200 or 460800");
    } else if (a == "--at-log" && hasValue) {
      atLog = args[++i];
    } else if (a == "--force-bootloader") {
      forceBootloader = true;
    } else if (a == "--allow-downgrade") {
      allowDowngrade = true;
    } else if (a == "--dev") {
      dev = true;
    } else if (a == "--yes") {
      options.answer = HeadlessDialog::Answer::Yes;
    } else if (a == "--no") {
      options.answer = HeadlessDialog::Answer::No;
    } else {
      return Usage(("unexpected argument '" + a + "'").c_str());
    }
  }
  if (image.empty()) return Usage("--image is required");
  if (port.empty() != (baud == 0)) return Usage("--port and --baud go together");
  options.atLogPath = atLog;
  options.developmentMode = dev;

  EngineSession session(options);
  std::string error;
  if (!session.Start(error)) {
    std::fprintf(stderr, "zrtool upgrade: %s\n", error.c_str());
    return kExitFailed;
  }
  // OPEN: the dialog stores the path and prepares the image on its thread
  // while the engine is idle.
  session.Image().SetPath(image);
  PrepareReporter reporter(session.Dialog(), session.AtLog());
  upgrader::ImageOptions imageOptions;
  imageOptions.developmentMode = dev;
  imageOptions.downgrade = allowDowngrade;
  if (!session.Image().PrepareImage(imageOptions, reporter)) return kExitFailed;
  if (session.Image().IsLegacy()) {
    std::fprintf(stderr, "zrtool upgrade: %s is an image of the older ZR phone\n", image.c_str());
    return kExitFailed;
  }
  if (!port.empty()) session.Engine().SelectPort(platform::Utf8ToUtf16(port), static_cast<std::int32_t>(baud));
  // START with the two option boxes.
  const msg::LPARAM bits = (forceBootloader ? upgrader::kStartOptionForceBootloader : 0) |
                           (allowDowngrade ? upgrader::kStartOptionForceMmi : 0);
  session.Run(upgrader::WM_USER_START_UPGRADE, bits);
  const bool completed = session.Dialog().Completed();
  session.Close();
  if (completed) return kExitOk;
  std::fprintf(stderr, "zrtool upgrade: the upgrade did not complete\n");
  return kExitFailed;
}

CommandRegistrar reg({"upgrade", kUsage, "upgrade the phone's firmware with an image file", &Run});

}  // namespace
}  // namespace zr::tool
