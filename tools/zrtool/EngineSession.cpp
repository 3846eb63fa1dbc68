#include "EngineSession.h"

#include "upgrader/device/HeadlessLegacyHost.h"

#include "platform/codepage/CodePage.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zr::tool {

namespace {

using namespace std::chrono_literals;

HeadlessDialog::Options DialogOptions(const SessionOptions& options, upgrader::ILogSink* atLog) {
  HeadlessDialog::Options dialog;
  dialog.log = options.atLogPath.empty() ? nullptr : atLog;
  dialog.answer = options.answer;
  dialog.drawProgress = ::isatty(STDOUT_FILENO) != 0;
  dialog.watcher = options.watcher;
  return dialog;
}

}  // namespace

EngineSession::EngineSession(SessionOptions options)
    : options_(std::move(options)),
      dialog_(loop_, DialogOptions(options_, &atLog_)),
      world_(std::move(options_.world)) {
  if (options_.logTap) atLog_.SetTap(options_.logTap);
}

EngineSession::~EngineSession() { Close(); }

bool EngineSession::Start(std::string& error) {
  if (!options_.atLogPath.empty() && !atLog_.Open(options_.atLogPath)) {
    error = "cannot create " + options_.atLogPath + ": " + std::strerror(errno);
    return false;
  }
  upgrader::EngineBoxes boxes;
  boxes.cableLostWarning = [] { upgrader::ShowCableLostWarning(); };
  boxes.messageBox = [](std::u16string_view text) {
    std::fprintf(stderr, "%s\n", platform::Utf16ToUtf8(text).c_str());
  };
  // The port comes from the command line; the engine's port dialog is never asked for.
  boxes.portDialog = [](std::u16string_view, std::int32_t) { return std::optional<upgrader::PortChoice>(); };
  // Without --at-log the file stays closed and drops every line.
  proc_ = std::make_unique<upgrader::CUpgradeProc>(dialog_.Handle(), world_.Seams(atLog_, std::move(boxes)));
  proc_->Start();
  loop_.RunUntil([&] { return dialog_.Ready(); });
  if (options_.developmentMode)
    msg::PostMessage(proc_->EngineWindow(), upgrader::WM_USER_DEV_MODE, 0, upgrader::kDevModeOn);
  return true;
}

void EngineSession::Close() {
  if (!proc_) return;
  msg::PostMessage(proc_->EngineWindow(), upgrader::WM_CLOSE);
  loop_.RunUntil([&] { return dialog_.Exited(); }, loop_.clock().Now() + 30s);
  proc_->Join();
  proc_.reset();
  dialog_.EndProgressLine();
}

int EngineSession::CountLegacyPhones() {
  upgrader::HeadlessLegacyHost host;
  (void)world_.CountLegacyPhones(host);
  // The dialog would show this box and end; here the port counts as no phone.
  if (host.connectionLost > 0)
    std::fprintf(stderr, "zrtool: %s\n", platform::Utf16ToUtf8(upgrader::kCheckConnectionText).c_str());
  legacyPortPath_ = host.LegacyPortPath();
  return host.LegacyPhoneCount();
}

std::unique_ptr<platform::SerialDevice> EngineSession::OpenLegacyPort() {
  platform::IRegistry* registry = world_.Registry();
  if (!registry || legacyPortPath_.empty()) return nullptr;
  upgrader::HeadlessLegacyHost host;
  upgrader::LegacyPhones legacy(*registry, host, platform::DefaultSerialOpener(), msg::SystemClock());
  auto port = legacy.OpenWithLegacySettings(legacyPortPath_);
  // The dialog would show this box and end; here the step fails with its own box.
  if (host.connectionLost > 0)
    std::fprintf(stderr, "zrtool: %s\n", platform::Utf16ToUtf8(upgrader::kCheckConnectionText).c_str());
  return port;
}

void EngineSession::Run(msg::UINT request, msg::LPARAM options) {
  const RunKind kind = request == upgrader::WM_USER_DEVICE_CHECK ? RunKind::DeviceCheck : RunKind::Upgrade;
  FollowRun(kind, [&] { msg::PostMessage(proc_->EngineWindow(), request, 0, options); });
}

void EngineSession::RunUpgrade(upgrader::RunRequest request) {
  FollowRun(RunKind::Upgrade, [&] { proc_->Worker()->StartUpgrade(std::move(request)); });
}

void EngineSession::FollowRun(RunKind kind, const std::function<void()>& start) {
  dialog_.FollowRun(kind, [this] { AskEngineIdle(); });
  dialog_.MarkRunStart();
  start();
  loop_.RunUntil([&] { return dialog_.Run().Over(); });
  // Whatever the engine posted in the same breath (WM_USER_END after its
  // Disconnect, the search result after the buttons) arrives too.
  dialog_.Settle(proc_->Worker()->Loop());
}

// The answer is read between two of the engine's messages, on its thread,
// and comes back behind everything the engine has posted before it.
void EngineSession::AskEngineIdle() {
  upgrader::CUpgradeWorker* worker = proc_->Worker();
  const msg::HWND dialog = dialog_.Handle();
  const upgrader::IImageSource* image = &world_.EngineImage();
  worker->Loop().PostTask([worker, dialog, image] {
    const upgrader::EngineState state = worker->State();
    EngineActivity activity;
    activity.upgradeRequested = state.upgradeRequested;
    activity.deviceCheck = state.deviceCheck;
    activity.imageLoaded = image->Segments() > 0;
    HeadlessDialog::PostEngineReport(dialog, EngineIdle(activity));
  });
}

upgrader::EngineState EngineSession::State() {
  upgrader::EngineState state;
  upgrader::CUpgradeWorker* worker = proc_->Worker();
  worker->Loop().InvokeSync([&] { state = worker->State(); });
  return state;
}

}  // namespace zr::tool
