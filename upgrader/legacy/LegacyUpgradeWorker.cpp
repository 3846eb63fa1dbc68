#include "upgrader/legacy/LegacyUpgradeWorker.h"

#include "upgrader/legacy/BootloaderCommand.h"
#include "upgrader/legacy/FlashSectors.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace zr::upgrader {
namespace {

constexpr std::string_view kNormalProbeCommand = "AT+MMI=\"AT\"\r";
constexpr std::string_view kNvCheckCommand = "AT+MMI=\"NV_VER_CHECK\"\r";
constexpr std::string_view kSwitchCommand = "AT+MMI=\"USB_DOWNLOAD\"\r";
constexpr std::string_view kNvEraseCommand = "AT+MMI=\"USB_DIR_ERASE\"\r";
constexpr std::string_view kResetCommand = "AT+SYSReset\r\n";
constexpr std::string_view kNormalAnswer = "EK";
constexpr std::u16string_view kCompletedText = u"Upgrade completed";

constexpr int kProbeAttempts = 5;
constexpr int kNvCheckAttempts = 5;
constexpr int kNvEraseAttempts = 20;
constexpr std::size_t kAnswerLimit = 64;
// The erase counts as done when it took at least this many whole seconds.
constexpr long long kEraseSeconds = 10;
constexpr int kEraseProgressEvery = 2;
constexpr int kWriteProgressEvery = 15;
// A stop request ends a wait within this slice.
constexpr msg::Milliseconds kWaitSlice{50};

long long WholeSeconds(msg::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string_view LegacyStepName(LegacyStep step) {
  switch (step) {
    case LegacyStep::NormalProbe: return "normal-mode probe";
    case LegacyStep::DownloadProbe: return "download-mode probe";
    case LegacyStep::AnswerCheck: return "answer check";
    case LegacyStep::SwitchToDownload: return "switch to download mode";
    case LegacyStep::RestartWait: return "restart wait";
    case LegacyStep::BootCheck: return "boot check";
    case LegacyStep::Erase: return "erase";
    case LegacyStep::Settle: return "settle";
    case LegacyStep::Write: return "write";
    case LegacyStep::NvReset: return "NV reset";
    case LegacyStep::Finish: return "finish";
  }
  return "?";
}

// A null image is accepted here and refused in BootCheck; the steps after that use the pointer
// without testing it.
LegacyUpgradeWorker::LegacyUpgradeWorker(ILegacyLine& line, msg::Clock& clock, ILegacyUpgradeHost& host,
                                         const LegacyImage* image, bool prefixDiffers, LegacyRunControl* control)
    : line_(line), clock_(clock), host_(host), image_(image), control_(control), progress_(host) {
  state_.prefixDiffers = prefixDiffers;
}

LegacyRunEnd LegacyUpgradeWorker::Run() {
  if (control_) control_->BeginRun();
  std::optional<LegacyStep> step = LegacyStep::NormalProbe;
  Outcome outcome;
  while (step) {
    state_.step = *step;
    // The program may end the run between steps, but never while the flash
    // is being erased or written (the control refuses it then), and a run
    // with nothing left to do completes.
    const bool stop = *step != LegacyStep::Finish && !flashWork_ && StopRequested();
    outcome = stop ? Fail(LegacyRunEnd::Stopped, std::nullopt) : RunStep(*step);
    step = outcome.next;
  }
  EndFlashWork();
  if (control_) control_->EndRun();
  line_.Close();
  host_.SetControlsEnabled(true);
  host_.Finished(outcome.end);
  return outcome.end;
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::RunStep(LegacyStep step) {
  switch (step) {
    case LegacyStep::NormalProbe: return NormalProbe();
    case LegacyStep::DownloadProbe: return DownloadProbe();
    case LegacyStep::AnswerCheck: return AnswerCheck();
    case LegacyStep::SwitchToDownload: return SwitchToDownload();
    // This wait also applies to a phone that was found in its bootloader and not switched.
    case LegacyStep::RestartWait: Wait(timings_.restart); return Next(LegacyStep::BootCheck);
    case LegacyStep::BootCheck: return BootCheck();
    case LegacyStep::Erase: return Erase();
    case LegacyStep::Settle: Wait(timings_.beforeWrite); return Next(LegacyStep::Write);
    case LegacyStep::Write: return Write();
    case LegacyStep::NvReset: return NvReset();
    case LegacyStep::Finish: return Finish();
  }
  return Fail(LegacyRunEnd::PortFailed, std::nullopt);
}

// The port is closed and the flash work ended before the box is shown, so neither is held while
// the box is up. Without a box, as for a stop, only the status line tells the user.
LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::Fail(LegacyRunEnd end, std::optional<LegacyBox> box) {
  line_.Close();
  EndFlashWork();
  host_.SetStatus(kNotCompletedText);
  if (box) host_.ShowBox(*box);
  return {std::nullopt, end};
}

// Once a boot sector erase has been attempted, the warning to leave the phone plugged in replaces
// the plain port message, since the boot area may be partly erased or unwritten.
LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::PortLost(LegacyBox box) {
  return Fail(LegacyRunEnd::PortFailed, state_.bootTouched ? LegacyBox::BootAreaPending : box);
}

bool LegacyUpgradeWorker::Open() { return line_.Open(); }

void LegacyUpgradeWorker::Wait(msg::Milliseconds duration) {
  // The end is fixed up front and the clock read again for each slice, so slices that oversleep do
  // not add up. A wait of 120 ms sleeps about 50, 50 and 20 ms.
  const msg::TimePoint end = clock_.Now() + duration;
  for (msg::TimePoint now = clock_.Now(); now < end; now = clock_.Now()) {
    if (!flashWork_ && StopRequested()) return;
    clock_.SleepFor(std::min<msg::Duration>(end - now, kWaitSlice));
  }
}

// The local flag makes a second call harmless and keeps the control from being released by a run
// that never took it.
void LegacyUpgradeWorker::EndFlashWork() {
  if (!flashWork_) return;
  flashWork_ = false;
  if (control_) control_->EndFlashWork();
}

// A failed write costs a pause and clears the port's errors, so that the next attempt can start
// afresh. Callers ignore the result: they read anyway, find no answer and count the attempt as
// used.
bool LegacyUpgradeWorker::SendCommand(std::string_view command) {
  if (line_.Write(command)) return true;
  Wait(timings_.failedWriteRetry);
  line_.ClearErrors();
  return false;
}

// An empty result means either that the command did not go out or that no answer came within the
// line's read time-out; callers cannot tell the two apart.
std::string LegacyUpgradeWorker::ReadBoot(std::uint32_t address) {
  const auto command = EncodeBootloaderCommand(ReadCommand(address));
  if (!line_.Write(command)) return {};
  return line_.ReadAnswer(kBootReadLength);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::NormalProbe() {
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  // Silence is no failure at this point, because the phone may be in its bootloader. AnswerCheck
  // judges both probes together.
  for (int attempt = 0; attempt < kProbeAttempts && !state_.normalMode; ++attempt) {
    SendCommand(kNormalProbeCommand);
    Wait(timings_.probeAnswer);
    state_.normalMode = FoundNearStart(line_.ReadArrived(kAnswerLimit * 4), kNormalAnswer);
  }
  line_.Close();
  return Next(LegacyStep::DownloadProbe);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::DownloadProbe() {
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  // The answers to these first reads are dropped; the result comes only from the version reads in
  // the loop below.
  ReadBoot(kBootInfoAddress);
  Wait(timings_.probeAnswer);
  ReadBoot(kBootInfoAddress);
  line_.Close();
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  ReadBoot(kBootInfoAddress);
  const auto versionRead = EncodeBootloaderCommand(ReadCommand(kBootVersionAddress));
  for (int attempt = 0; attempt < kProbeAttempts && !state_.downloadMode; ++attempt) {
    if (!line_.Write(versionRead)) continue;
    Wait(timings_.bootloaderAnswer);
    state_.downloadMode = IsBootBlock(line_.ReadArrived(kBootReadLength));
  }
  line_.Close();
  Wait(timings_.afterProbes);
  return Next(LegacyStep::AnswerCheck);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::AnswerCheck() {
  if (!state_.normalMode && !state_.downloadMode) return Fail(LegacyRunEnd::NoPhone, LegacyBox::ConfirmPortSetting);
  // A phone in its normal software is switched; one already in its
  // bootloader is left as it is.
  return Next(state_.normalMode ? LegacyStep::SwitchToDownload : LegacyStep::RestartWait);
}

// True when the phone reports the image's NV tag, compared by its first ten characters. No match
// in five attempts counts as a difference, so a silent phone gets its NV reset after the write.
bool LegacyUpgradeWorker::CheckNv() {
  const std::string_view tag = image_ ? image_->NvTagPrefix() : std::string_view();
  for (int attempt = 0; attempt < kNvCheckAttempts; ++attempt) {
    SendCommand(kNvCheckCommand);
    Wait(timings_.probeAnswer);
    // The empty tag is ruled out first because FoundNearStart would find it in any answer.
    if (!tag.empty() && FoundNearStart(line_.ReadArrived(kAnswerLimit * 4), tag)) return true;
  }
  return false;
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::SwitchToDownload() {
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  // This is asked before the switch, while the phone's normal software still answers AT commands.
  // The result is used only after the image is written.
  state_.nvDiffers = !CheckNv();
  line_.Close();
  Wait(timings_.beforeSwitch);
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  Wait(timings_.beforeSwitch);
  SendCommand(kSwitchCommand);
  Wait(timings_.switchAnswer);
  line_.Close();
  return Next(LegacyStep::RestartWait);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::BootCheck() {
  // Erase and Write rely on these two checks: they use image_ unguarded, and Write needs an image
  // longer than the boot area.
  if (!image_ || image_->bytes.empty()) return Fail(LegacyRunEnd::NoImage, LegacyBox::FileMissing);
  if (!image_->compatible) return Fail(LegacyRunEnd::Incompatible, LegacyBox::IncompatibleImage);
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  ReadBoot(kBootInfoAddress);
  ReadBoot(kBootInfoAddress);
  line_.Close();
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  ReadBoot(kBootInfoAddress);
  const std::string version = ReadBoot(kBootVersionAddress);
  line_.Close();
  // Only the bootloader's own block tells what its boot area holds; no
  // answer, or one that is no boot block, proves nothing: nothing is erased.
  if (version.empty()) return Fail(LegacyRunEnd::BootCheckFailed, LegacyBox::PortUnreadable);
  if (!IsBootBlock(version)) return Fail(LegacyRunEnd::BootCheckFailed, LegacyBox::ConfirmPortSetting);
  const auto header = image_->BootCompareBytes();
  // The ten bytes are compared from the very start of the answer. An answer shorter than that
  // counts as a different boot software, which leads to the boot area being rewritten.
  const bool sameBoot = version.size() >= header.size() &&
                        std::equal(header.begin(), header.end(), reinterpret_cast<const std::uint8_t*>(version.data()));
  // A phone that was already in its bootloader may be there because an
  // earlier run erased its boot area and failed: its block (the running
  // bootloader's) cannot show that, so the boot area is rewritten whole.
  const bool foundInBootloader = state_.downloadMode && !state_.normalMode;
  if (!sameBoot || state_.prefixDiffers || foundInBootloader) {
    state_.bootErase = true;
    host_.RefreshControls();
  }
  return Next(LegacyStep::Erase);
}

bool LegacyUpgradeWorker::SendErase(int sector) { return line_.Write(EncodeBootloaderCommand(EraseCommand(sector))); }

// Both times are cut to whole seconds before subtracting: from 3.0 s to 12.9 s counts as 9 and
// fails, from 3.0 s to 13.0 s counts as 10 and passes.
bool LegacyUpgradeWorker::EraseTookLongEnough(msg::TimePoint started) const {
  return WholeSeconds(clock_.Now()) - WholeSeconds(started) >= kEraseSeconds;
}

// `done` carries on from one call to the next, so software and boot sectors share one percentage
// and `total` must cover both lists.
bool LegacyUpgradeWorker::EraseSectors(const std::vector<int>& sectors, std::size_t& done, std::size_t total) {
  for (const int sector : sectors) {
    if (!SendErase(sector)) return false;
    ++done;
    if (done % kEraseProgressEvery == 0) progress_.Update(static_cast<long long>(done), static_cast<long long>(total));
  }
  return true;
}

// This wait has its own time-out instead of the usual one for answers, as the phone may still be
// busy erasing. No answer, or one without the boot mark, counts as not confirmed.
bool LegacyUpgradeWorker::EraseConfirmed() {
  const auto command = EncodeBootloaderCommand(ReadCommand(kBootVersionAddress));
  return line_.Write(command) && IsBootBlock(line_.WaitForAnswer(kBootReadLength, timings_.eraseAnswer));
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::Erase() {
  // Testing for a stop and marking the flash work is one step inside the control, so no request
  // can be accepted after this and then be ignored during the erase.
  if (control_ && !control_->BeginFlashWork()) return Fail(LegacyRunEnd::Stopped, std::nullopt);
  // Without a control there is nobody to release later, so the flag stays false.
  flashWork_ = control_ != nullptr;
  progress_.Begin(LegacyPhase::Erase);
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  std::vector<int> software;
  // For an image of 0x200000 bytes the last sector is 19, so sectors 3 to 19 make 17 erases, or 20
  // with the boot area. The software sectors then end at 85%, with the last report at 80%.
  for (int sector = kFirstImageSector; sector <= image_->lastSector; ++sector) software.push_back(sector);
  const std::vector<int> boot = state_.bootErase ? std::vector<int>{0, 1, 2} : std::vector<int>{};
  const std::size_t total = software.size() + boot.size();
  std::size_t done = 0;
  const auto started = clock_.Now();
  if (!EraseSectors(software, done, total)) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnwritable);
  // The ten-second rule is applied before the boot area is touched, and
  // measured once the bootloader has carried out the last erase (its
  // answer to a read comes after it), not when the command left the PC.
  if (!EraseConfirmed() || !EraseTookLongEnough(started))
    return Fail(LegacyRunEnd::EraseFailed, LegacyBox::EraseFailed);
  if (!boot.empty()) {
    // Set before the first command goes out, because a write that reports failure may still have
    // reached the phone.
    state_.bootTouched = true;
    if (!EraseSectors(boot, done, total)) return PortLost(LegacyBox::PortUnwritable);
  }
  // EraseSectors reports on even counts, so an odd total would otherwise stop short of 100%: with
  // 17 sectors the last report is 94%.
  progress_.Update(1, 1);
  line_.Close();
  // The flash work stays marked through Settle and into Write, so no stop can leave the phone
  // erased but not written.
  return Next(LegacyStep::Settle);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::Write() {
  progress_.Begin(LegacyPhase::Write);
  if (!Open()) return PortLost(LegacyBox::PortUnreadable);
  const auto& bytes = image_->bytes;
  // The lead goes out raw, without a write command, and is sent even when the boot area is
  // skipped. The same bytes go again in the first block when it is rewritten.
  if (!line_.Write(std::span(bytes.data(), std::min(bytes.size(), kImageLeadSize))))
    return PortLost(LegacyBox::PortUnwritable);
  // NOR flash is programmed by clearing bits: only sectors erased in this
  // run are written, so an untouched boot area is skipped.
  const std::size_t first = state_.bootErase ? 0 : kBootAreaSize;
  // Rounds up so that a partial last block is counted. The subtraction cannot wrap, because
  // BootCheck let through only an image of more than 0x18000 bytes.
  const std::size_t blocks = (bytes.size() - first + kWriteBlockSize - 1) / kWriteBlockSize;
  std::vector<std::uint8_t> packet;
  for (std::size_t block = 0; block < blocks; ++block) {
    const std::size_t offset = first + block * kWriteBlockSize;
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(kWriteBlockSize, bytes.size() - offset));
    // The address follows the block's place in the image, so with the boot area skipped the first
    // block goes to kImageWriteAddress + 0x18000.
    const auto command =
        EncodeBootloaderCommand(WriteCommand(kImageWriteAddress + static_cast<std::uint32_t>(offset), length));
    // The block follows its command at once.
    packet.assign(command.begin(), command.end());
    packet.insert(packet.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    if (!line_.Write(packet)) return PortLost(LegacyBox::PortUnwritable);
    if ((block + 1) % kWriteProgressEvery == 0)
      progress_.Update(static_cast<long long>(block + 1), static_cast<long long>(blocks));
  }
  progress_.Update(1, 1);
  line_.Close();
  // The image is complete here, so the run may be stopped again from now on, including during the
  // NV reset.
  EndFlashWork();
  return Next(state_.normalMode && state_.nvDiffers ? LegacyStep::NvReset : LegacyStep::Finish);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::NvReset() {
  Wait(timings_.beforeWrite);
  // Fail is used here rather than PortLost: the boot area has been written by now, so the warning
  // about it would be untrue.
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  Wait(timings_.beforeSwitch);
  bool erased = false;
  for (int attempt = 0; attempt < kNvEraseAttempts && !erased && !StopRequested(); ++attempt) {
    SendCommand(kNvEraseCommand);
    erased = FoundNearStart(line_.ReadAnswer(kAnswerLimit), kNormalAnswer);
    // Leaving at once keeps the port open for the reset command below; an unconfirmed attempt
    // closes and reopens it before the next.
    if (erased) break;
    line_.Close();
    Wait(timings_.reopen);
    if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
    Wait(timings_.reopen);
  }
  // A stop that arrived during the attempts ends the run before the reset command is sent.
  if (StopRequested()) return Fail(LegacyRunEnd::Stopped, std::nullopt);
  // The phone is restarted whether or not the erase was confirmed; the missing confirmation is
  // reported afterwards.
  SendCommand(kResetCommand);
  Wait(timings_.afterReset);
  line_.Close();
  // The image is whole, but the phone would start it with the old settings.
  if (!erased) return Fail(LegacyRunEnd::NvNotErased, LegacyBox::NvNotErased);
  return Next(LegacyStep::Finish);
}

// Touches only the status line and the state. With no next step the loop in Run ends, and Run
// closes the port and tells the host.
LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::Finish() {
  host_.SetStatus(kCompletedText);
  state_.normalMode = false;
  state_.nvDiffers = false;
  return {std::nullopt, LegacyRunEnd::Completed};
}

}  // namespace zr::upgrader
