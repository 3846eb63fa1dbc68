#include "upgrader/ui/DialogLegacyPath.h"

#include "platform/messages/MessagePayload.h"

#include <algorithm>
#include <utility>

namespace zr::upgrader {

namespace {

using namespace std::chrono_literals;

// The host calls, sent to this object's window. w points to the text of a
// status; l carries the number, box or flag.
using LegacyStatusMessage = msg::PointerMessage<msg::WM_USER + 0x1100, const std::u16string>;
constexpr msg::UINT kLegacyProgress = msg::WM_USER + 0x1101;
constexpr msg::UINT kLegacyBox = msg::WM_USER + 0x1102;
constexpr msg::UINT kLegacyConfirm = msg::WM_USER + 0x1103;
constexpr msg::UINT kLegacyControls = msg::WM_USER + 0x1104;
constexpr msg::UINT kLegacyStartEnabled = msg::WM_USER + 0x1105;
constexpr msg::UINT kLegacyFinished = msg::WM_USER + 0x1106;
// Posted by the worker thread as its last act.
constexpr msg::UINT kLegacyWorkerEnded = msg::WM_USER + 0x1107;

// A stopped run's waits end within this slice.
constexpr msg::Duration kSleepSlice = 50ms;

}  // namespace

// The worker's clock: its waits end early once the run is asked to stop
// (which the control never grants while the flash is erased or written).
class DialogLegacyPath::StoppableClock final : public msg::Clock {
 public:
  StoppableClock(msg::Clock& inner, const LegacyRunControl& control) : inner_(inner), control_(control) {}
  msg::TimePoint Now() const override { return inner_.Now(); }
  void SleepFor(msg::Duration d) override {
    const msg::TimePoint end = inner_.Now() + d;
    for (msg::TimePoint now = inner_.Now(); now < end && !control_.StopRequested(); now = inner_.Now())
      inner_.SleepFor(std::min<msg::Duration>(end - now, kSleepSlice));
  }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, msg::TimePoint deadline,
                 const std::function<bool()>& done) override {
    return inner_.WaitUntil(cv, lock, deadline, done);
  }
  WakerId AddWaker(std::function<void()> wake) override { return inner_.AddWaker(std::move(wake)); }
  void RemoveWaker(WakerId id) override { inner_.RemoveWaker(id); }

 private:
  msg::Clock& inner_;
  const LegacyRunControl& control_;
};

// The worker's line: once the run is asked to stop it neither opens nor
// writes, so the run ends at its next step. No stop is granted while the
// flash is erased or written.
class DialogLegacyPath::StoppableLine final : public ILegacyLine {
 public:
  StoppableLine(ILegacyLine& inner, const LegacyRunControl& control) : inner_(inner), control_(control) {}
  bool Open() override { return !control_.StopRequested() && inner_.Open(); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  bool Write(std::span<const std::uint8_t> bytes) override { return !control_.StopRequested() && inner_.Write(bytes); }
  std::string ReadArrived(std::size_t limit) override { return inner_.ReadArrived(limit); }
  std::string WaitForAnswer(std::size_t limit, msg::Duration timeout) override {
    return control_.StopRequested() ? std::string() : inner_.WaitForAnswer(limit, timeout);
  }
  void ClearErrors() override { inner_.ClearErrors(); }

 private:
  ILegacyLine& inner_;
  const LegacyRunControl& control_;
};

DialogLegacyPath::DialogLegacyPath(msg::MessageLoop& loop, PortOpener opener, msg::Clock& clock)
    : msg::Window(loop), clock_(std::make_unique<StoppableClock>(clock, control_)) {
  serial_ = std::make_unique<SerialLegacyLine>(
      [this, opener = std::move(opener)]() -> std::unique_ptr<platform::SerialDevice> {
        return portPath_.empty() ? nullptr : opener(portPath_);
      },
      *clock_);
  line_ = std::make_unique<StoppableLine>(*serial_, control_);
  ILegacyUpgradeHost& host = *this;
  path_ = std::make_unique<LegacyUpgradePath>(*line_, *clock_, host, &control_);
}

DialogLegacyPath::~DialogLegacyPath() {
  Shutdown();
  DestroyWindow();
}

bool DialogLegacyPath::ImageCheck() {
  sameSoftware_ = false;
  // "Already installed" leaves START to the user: the continuation does not
  // write the same software again behind the box's back.
  return CheckImage(true) && !sameSoftware_;
}

void DialogLegacyPath::Start(bool imageChecked) {
  if (!dialog_ || running_) return;
  // START pressed by the user checks the image first; the automatic
  // continuation has just done so.
  if (!imageChecked && !CheckImage(false)) {
    // Without an image the start's own box says so.
    if (path_->ImageLoaded()) return;
  }
  bool skip = dialog_->SkipNextWarning();
  const bool go = path_->Start(skip);
  dialog_->SetSkipNextWarning(skip);
  if (go) StartWorker();
}

bool DialogLegacyPath::CheckImage(bool automatic) {
  if (!dialog_) return false;
  const auto file = dialog_->PrepareLegacyImage(automatic);
  if (!file) return false;
  // The image check asks the phone the last count remembered (its port), as
  // the worker does: the dialog opens no other port for it.
  portPath_ = dialog_->LegacyPortPath();
  const LegacyCheck check = path_->CheckImage(*file, automatic);
  const bool loaded = check == LegacyCheck::Checked || check == LegacyCheck::PhoneSilent;
  // A lower version or another maker's software disabled START: the
  // continuation does not start it behind the box's back.
  return loaded && !dialog_->LegacyStartRefused();
}

void DialogLegacyPath::StartWorker() {
  JoinWorker();
  portPath_ = dialog_->LegacyPortPath();
  running_ = true;
  worker_ = std::thread([this] {
    (void)path_->RunWorker();
    running_ = false;
    msg::PostMessage(Handle(), kLegacyWorkerEnded);
  });
}

void DialogLegacyPath::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void DialogLegacyPath::Shutdown() {
  if (!worker_.joinable()) return;
  // Exit is refused while the flash is erased or written; should the
  // program end anyway, the worker finishes that work before it stops.
  closing_ = true;
  // The worker may be waiting for a host call: keep handling them (they no
  // longer reach the dialog) until it has ended.
  Loop().RunUntil([this] {
    (void)control_.RequestStop();
    return !running_;
  });
  JoinWorker();
}

msg::LRESULT DialogLegacyPath::ToDialog(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) {
  return msg::SendMessage(Handle(), msg, wParam, lParam);
}

void DialogLegacyPath::SetStatus(std::u16string_view text) {
  const std::u16string copy(text);
  (void)LegacyStatusMessage::Send(Handle(), copy);
}

void DialogLegacyPath::SetProgress(int percent) { ToDialog(kLegacyProgress, 0, percent); }

void DialogLegacyPath::ShowBox(LegacyBox box) {
  // The image check runs on this thread; only its verdict is remembered.
  if (box == LegacyBox::SameSoftware && Loop().IsOwnerThread()) sameSoftware_ = true;
  ToDialog(kLegacyBox, 0, static_cast<msg::LPARAM>(box));
}

bool DialogLegacyPath::ConfirmCableWarning() { return ToDialog(kLegacyConfirm) != 0; }

void DialogLegacyPath::SetControlsEnabled(bool enabled) { ToDialog(kLegacyControls, 0, enabled ? 1 : 0); }

void DialogLegacyPath::SetStartEnabled(bool enabled) { ToDialog(kLegacyStartEnabled, 0, enabled ? 1 : 0); }

void DialogLegacyPath::RefreshControls() {
  if (dialog_) msg::PostMessage(dialog_->DialogWindow(), WM_FIELDS_TO_CONTROLS);
}

void DialogLegacyPath::StoreControls() {
  if (dialog_) msg::SendMessage(dialog_->DialogWindow(), WM_CONTROLS_TO_FIELDS);
}

void DialogLegacyPath::Finished(LegacyRunEnd end) { ToDialog(kLegacyFinished, 0, static_cast<msg::LPARAM>(end)); }

msg::LRESULT DialogLegacyPath::WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) {
  if (msg == kLegacyWorkerEnded) {
    JoinWorker();
    if (!closing_ && dialog_) dialog_->LegacyWorkerEnded();
    return 0;
  }
  // Once the program is ending nothing more reaches the dialog, and the
  // cable warning counts as cancelled.
  if (closing_ || !dialog_) return 0;
  switch (msg) {
    case LegacyStatusMessage::kId:
      if (const std::u16string* text = LegacyStatusMessage::From(wParam)) dialog_->SetLegacyStatus(*text);
      return 0;
    case kLegacyProgress: dialog_->SetLegacyProgress(static_cast<int>(lParam)); return 0;
    case kLegacyBox: dialog_->ShowLegacyBox(static_cast<LegacyBox>(lParam)); return 0;
    case kLegacyConfirm: return dialog_->AskCableWarning() ? 1 : 0;
    case kLegacyControls: dialog_->EnableLegacyControls(lParam != 0); return 0;
    case kLegacyStartEnabled: dialog_->EnableLegacyStart(lParam != 0); return 0;
    case kLegacyFinished: dialog_->LegacyRunFinished(static_cast<LegacyRunEnd>(lParam)); return 0;
    default: return 0;
  }
}

}  // namespace zr::upgrader
