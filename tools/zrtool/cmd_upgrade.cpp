// zrtool upgrade: starts an upgrade of the phone with a firmware image, as
// the main dialog's START does.
#include "Command.h"
#include "EngineSession.h"
#include "LegacyConsoleHost.h"
#include "LegacySignalStop.h"
#include "MultiUpgrade.h"
#include "PortProblems.h"
#include "ScaledClock.h"

#include "upgrader/device/FirmwareImage.h"
#include "upgrader/legacy/LegacyUpgradePath.h"
#include "upgrader/legacy/SerialLegacyLine.h"

#include "platform/codepage/CodePage.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace zr::tool {
namespace {

constexpr const char* kUsage =
    "--image FILE [--port NAME --baud N] [--force-bootloader] [--allow-downgrade] [--dev] [--at-log FILE] "
    "[--yes|--no]\n"
    "       zrtool upgrade --image FILE [--image FILE] (--all | --port NAME --port NAME...) [--json] "
    "[--force-bootloader] [--allow-downgrade] [--dev] [--yes|--no]\n"
    "       zrtool upgrade --image FILE --watch [--json] [--force-bootloader] [--allow-downgrade] [--dev] "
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

// The phone-count rule of the main dialog for a legacy image: exactly one
// phone, and that one an older ZR phone.
bool OneLegacyPhone(EngineSession& session) {
  const int legacy = session.CountLegacyPhones();
  session.Dialog().SetLegacyCount(legacy);
  if (legacy >= 2) {
    msg::SendMessage(session.Dialog().Handle(), upgrader::WM_USER_SEARCH_RESULT, 2, 0);
    return false;
  }
  session.Run(upgrader::WM_USER_DEVICE_CHECK);
  if (session.Dialog().SearchTotal().value_or(0) != 1) return false;
  if (legacy == 0) {
    // The one phone is a ZR-MAX, which takes no legacy image.
    session.Dialog().ShowBox(upgrader::kTextIncompatibleBinary);
    return false;
  }
  return true;
}

// The legacy path with zrtool as its host: the image check, START and the
// worker, all on this thread.
int RunLegacy(EngineSession& session, HeadlessDialog::Answer answer) {
  if (!OneLegacyPhone(session)) return kExitFailed;
  ScaledClock clock(ScaledClock::RateFromEnvironment());
  upgrader::SerialLegacyLine line([&session] { return session.OpenLegacyPort(); }, clock);
  LegacyConsoleHost::Options hostOptions;
  hostOptions.answer = answer;
  hostOptions.drawProgress = ::isatty(STDOUT_FILENO) != 0;
  LegacyConsoleHost host(hostOptions, clock);
  upgrader::LegacyRunControl control;
  upgrader::LegacyUpgradePath path(line, clock, host, &control);
  const upgrader::LegacyCheck check = path.CheckImage(session.Image().LegacyPath(), false);
  if (check == upgrader::LegacyCheck::FileMissing || check == upgrader::LegacyCheck::NoMarker) return kExitFailed;
  // START disabled after the check (lower version, foreign software).
  if (host.StartEnabled() == false) return kExitFailed;
  const auto& comparison = path.Comparison();
  if (comparison && comparison->verdict == upgrader::LegacyVerdict::SameSoftware &&
      answer != HeadlessDialog::Answer::Yes) {
    std::fprintf(stderr, "zrtool upgrade: the phone runs this software already (--yes upgrades anyway)\n");
    return kExitFailed;
  }
  bool skipWarning = false;
  if (!path.Start(skipWarning)) return kExitFailed;
  // From here on Ctrl+C or a closed terminal ends the run at its next step,
  // never half way through erasing or writing the phone.
  LegacySignalStop signals;
  control.StopWhen(&signals.Flag());
  const upgrader::LegacyRunEnd end = path.RunWorker();
  if (end == upgrader::LegacyRunEnd::Completed) return kExitOk;
  std::fprintf(stderr, "zrtool upgrade: the upgrade did not complete (%s)\n",
               std::string(upgrader::LegacyRunEndName(end)).c_str());
  return kExitFailed;
}

}  // namespace

int ScaledClock::RateFromEnvironment() {
  const char* text = std::getenv("ZR_LEGACY_CLOCK_RATE");
  if (!text) return 1;
  char* end = nullptr;
  const long rate = std::strtol(text, &end, 10);
  return *end == '\0' && rate >= 1 && rate <= 1000 ? static_cast<int>(rate) : 1;
}

namespace {

// Several phones at once: --all, --port given more than once, or --json.
int RunSeveral(const std::vector<std::string>& images, const std::vector<std::string>& ports, bool all, bool watch,
               bool json, bool forceBootloader, bool allowDowngrade, bool dev, HeadlessDialog::Answer answer) {
  MultiUpgradeOptions options;
  options.images = images;
  options.ports = ports;
  options.all = all;
  options.forceBootloader = forceBootloader;
  options.allowDowngrade = allowDowngrade;
  options.developmentMode = dev;
  // Nobody can be asked on a terminal shared by several phones: a question
  // is answered No unless --yes says otherwise.
  options.answer = answer == HeadlessDialog::Answer::Yes ? answer : HeadlessDialog::Answer::No;
  options.style = json ? BoardStyle::Json : ::isatty(STDOUT_FILENO) != 0 ? BoardStyle::Terminal : BoardStyle::Plain;
  return watch ? RunWatchUpgrade(options) : RunMultiUpgrade(options);
}

int Run(const std::vector<std::string>& args) {
  std::string atLog;
  std::vector<std::string> images, ports;
  long baud = 0;
  bool forceBootloader = false, allowDowngrade = false, dev = false, all = false, json = false, watch = false;
  SessionOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--image" && hasValue) {
      images.push_back(args[++i]);
    } else if (a == "--port" && hasValue) {
      ports.push_back(args[++i]);
    } else if (a == "--all") {
      all = true;
    } else if (a == "--watch") {
      watch = true;
    } else if (a == "--json") {
      json = true;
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
  if (images.empty()) return Usage("--image is required");
  if (watch && (all || !ports.empty()))
    return Usage("--watch takes the phones as they are plugged in, not --all or --port");
  if (all || json || watch || ports.size() > 1) {
    if (baud != 0) return Usage("--baud takes one phone; several phones are each searched at both speeds");
    if (!atLog.empty()) return Usage("--at-log takes one phone");
    if (images.size() > 2) return Usage("--image is given once per kind of phone");
    return RunSeveral(images, ports, all, watch, json, forceBootloader, allowDowngrade, dev, options.answer);
  }
  if (images.size() > 1) return Usage("--image is given once for one phone");
  const std::string& image = images.front();
  const std::string port = ports.empty() ? std::string() : ports.front();
  if (port.empty() != (baud == 0)) return Usage("--port and --baud go together");
  options.atLogPath = atLog;
  options.developmentMode = dev;

  const HeadlessDialog::Answer answer = options.answer;
  PortProblems problems;
  EngineSession session(std::move(options));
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
    const int result = RunLegacy(session, answer);
    session.Close();
    if (result != kExitOk) problems.Print();
    return result;
  }
  if (!port.empty()) session.Engine().SelectPort(platform::Utf8ToUtf16(port), static_cast<std::int32_t>(baud));
  // START with the two option boxes, as the window does: the image is read
  // and checked once, here, and handed to the engine with the options; a
  // refused image has shown its boxes.
  upgrader::RunRequest request;
  request.forceBootloader = forceBootloader;
  request.forceMmi = allowDowngrade;
  upgrader::FirmwareImage file;
  file.SetPath(image);
  if (!file.LoadImage(imageOptions, reporter)) {
    session.Close();
    return kExitFailed;
  }
  request.image = std::make_shared<const upgrader::PreparedImage>(file.TakePrepared());
  session.RunUpgrade(std::move(request));
  const bool completed = session.Dialog().Completed();
  session.Close();
  if (completed) return kExitOk;
  problems.Print();
  std::fprintf(stderr, "zrtool upgrade: the upgrade did not complete\n");
  return kExitFailed;
}

CommandRegistrar reg({"upgrade", kUsage,
                      "upgrade the phone's firmware with an image file; with --all or several --port, every phone "
                      "at once",
                      &Run});

}  // namespace
}  // namespace zr::tool
