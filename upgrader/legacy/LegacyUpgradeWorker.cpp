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
constexpr std::string_view kBootloaderAnswer = "DW_VER";
constexpr std::u16string_view kCompletedText = u"Upgrade completed";

constexpr int kProbeAttempts = 5;
constexpr int kNvCheckAttempts = 5;
constexpr int kNvEraseAttempts = 20;
constexpr std::size_t kNearStart = 25;
constexpr std::size_t kAnswerLimit = 64;
// The erase counts as done when it took at least this many whole seconds.
constexpr long long kEraseSeconds = 10;
constexpr int kEraseProgressEvery = 2;
constexpr int kWriteProgressEvery = 15;

long long WholeSeconds(msg::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

bool FoundNearStart(std::string_view answer, std::string_view needle) {
  for (std::size_t at = 0; at < kNearStart && at + needle.size() <= answer.size(); ++at)
    if (answer.substr(at, needle.size()) == needle) return true;
  return false;
}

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

LegacyUpgradeWorker::LegacyUpgradeWorker(ILegacyLine& line, msg::Clock& clock, ILegacyUpgradeHost& host,
                                         const LegacyImage* image, bool prefixDiffers)
    : line_(line), clock_(clock), host_(host), image_(image), progress_(host) {
  state_.prefixDiffers = prefixDiffers;
}

LegacyRunEnd LegacyUpgradeWorker::Run() {
  std::optional<LegacyStep> step = LegacyStep::NormalProbe;
  Outcome outcome;
  while (step) {
    state_.step = *step;
    outcome = RunStep(*step);
    step = outcome.next;
  }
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

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::Fail(LegacyRunEnd end, std::optional<LegacyBox> box) {
  line_.Close();
  if (box) host_.ShowBox(*box);
  return {std::nullopt, end};
}

bool LegacyUpgradeWorker::Open() { return line_.Open(); }

bool LegacyUpgradeWorker::SendCommand(std::string_view command) {
  if (line_.Write(command)) return true;
  Wait(timings_.failedWriteRetry);
  line_.ClearErrors();
  return false;
}

std::string LegacyUpgradeWorker::ReadBoot(std::uint32_t address) {
  const auto command = EncodeBootloaderCommand(ReadCommand(address));
  if (!line_.Write(command)) return {};
  return line_.ReadAnswer(kBootReadLength);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::NormalProbe() {
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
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
    state_.downloadMode = FoundNearStart(line_.ReadArrived(kBootReadLength), kBootloaderAnswer);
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

bool LegacyUpgradeWorker::CheckNv() {
  const std::string_view tag = image_ ? image_->NvTagPrefix() : std::string_view();
  for (int attempt = 0; attempt < kNvCheckAttempts; ++attempt) {
    SendCommand(kNvCheckCommand);
    Wait(timings_.probeAnswer);
    if (!tag.empty() && FoundNearStart(line_.ReadArrived(kAnswerLimit * 4), tag)) return true;
  }
  return false;
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::SwitchToDownload() {
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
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
  if (!image_ || image_->bytes.empty()) return Fail(LegacyRunEnd::NoImage, LegacyBox::FileMissing);
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  ReadBoot(kBootInfoAddress);
  ReadBoot(kBootInfoAddress);
  line_.Close();
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  ReadBoot(kBootInfoAddress);
  const std::string version = ReadBoot(kBootVersionAddress);
  const auto header = image_->BootCompareBytes();
  const bool sameBoot = version.size() >= header.size() &&
                        std::equal(header.begin(), header.end(), reinterpret_cast<const std::uint8_t*>(version.data()));
  if (!sameBoot || state_.prefixDiffers) {
    state_.bootErase = true;
    host_.RefreshControls();
  }
  line_.Close();
  return Next(LegacyStep::Erase);
}

bool LegacyUpgradeWorker::SendErase(int sector) { return line_.Write(EncodeBootloaderCommand(EraseCommand(sector))); }

bool LegacyUpgradeWorker::EraseTookLongEnough(msg::TimePoint started) const {
  return WholeSeconds(clock_.Now()) - WholeSeconds(started) >= kEraseSeconds;
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::Erase() {
  progress_.Begin(LegacyPhase::Erase);
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  std::vector<int> sectors;
  for (int sector = kFirstImageSector; sector <= image_->lastSector; ++sector) sectors.push_back(sector);
  // The boot area goes last, once the rest is known to be erasable.
  if (state_.bootErase)
    for (int sector = 0; sector < kBootSectorCount; ++sector) sectors.push_back(sector);
  const auto started = clock_.Now();
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    if (!SendErase(sectors[i])) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnwritable);
    if ((i + 1) % kEraseProgressEvery == 0) progress_.Update(static_cast<long long>(i + 1), sectors.size());
  }
  if (!EraseTookLongEnough(started)) return Fail(LegacyRunEnd::EraseFailed, std::nullopt);
  progress_.Update(1, 1);
  line_.Close();
  return Next(LegacyStep::Settle);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::Write() {
  progress_.Begin(LegacyPhase::Write);
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  const auto& bytes = image_->bytes;
  if (!line_.Write(std::span(bytes.data(), std::min(bytes.size(), kImageLeadSize))))
    return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnwritable);
  const std::size_t blocks = (bytes.size() + kWriteBlockSize - 1) / kWriteBlockSize;
  std::vector<std::uint8_t> packet;
  for (std::size_t block = 0; block < blocks; ++block) {
    const std::size_t offset = block * kWriteBlockSize;
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(kWriteBlockSize, bytes.size() - offset));
    const auto command =
        EncodeBootloaderCommand(WriteCommand(kImageWriteAddress + static_cast<std::uint32_t>(offset), length));
    // The block follows its command at once.
    packet.assign(command.begin(), command.end());
    packet.insert(packet.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    if (!line_.Write(packet)) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnwritable);
    if ((block + 1) % kWriteProgressEvery == 0) progress_.Update(static_cast<long long>(block + 1), blocks);
  }
  progress_.Update(1, 1);
  line_.Close();
  return Next(state_.normalMode && state_.nvDiffers ? LegacyStep::NvReset : LegacyStep::Finish);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::NvReset() {
  Wait(timings_.beforeWrite);
  if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
  Wait(timings_.beforeSwitch);
  for (int attempt = 0; attempt < kNvEraseAttempts; ++attempt) {
    SendCommand(kNvEraseCommand);
    if (FoundNearStart(line_.ReadAnswer(kAnswerLimit), kNormalAnswer)) break;
    line_.Close();
    Wait(timings_.reopen);
    if (!Open()) return Fail(LegacyRunEnd::PortFailed, LegacyBox::PortUnreadable);
    Wait(timings_.reopen);
  }
  SendCommand(kResetCommand);
  Wait(timings_.afterReset);
  line_.Close();
  return Next(LegacyStep::Finish);
}

LegacyUpgradeWorker::Outcome LegacyUpgradeWorker::Finish() {
  host_.SetStatus(kCompletedText);
  state_.normalMode = false;
  state_.nvDiffers = false;
  return {std::nullopt, LegacyRunEnd::Completed};
}

}  // namespace zr::upgrader
