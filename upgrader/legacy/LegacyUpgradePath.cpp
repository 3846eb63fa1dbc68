#include "upgrader/legacy/LegacyUpgradePath.h"

#include "upgrader/legacy/LegacyProgress.h"
#include "upgrader/legacy/LegacyUpgradeWorker.h"

namespace zr::upgrader {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kExtendedErrorsCommand = "AT+CEXT=1\n";
constexpr std::string_view kVersionCommand = "AT+SYSVer\r";
constexpr std::size_t kVersionAnswerLimit = 64;
constexpr std::size_t kArrivedLimit = 256;
constexpr msg::Milliseconds kVersionPause{300};

}  // namespace

LegacyUpgradePath::LegacyUpgradePath(ILegacyLine& line, msg::Clock& clock, ILegacyUpgradeHost& host,
                                     LegacyRunControl* control)
    : line_(line), clock_(clock), host_(host), control_(control) {}

LegacyCheck LegacyUpgradePath::CheckImage(const std::string& path, bool automatic) {
  // The old image goes first, so that after a failed check Start finds none and refuses instead of
  // running the previous file. The path is kept even then.
  image_.reset();
  comparison_.reset();
  path_ = path;
  LegacyImage image;
  switch (ReadLegacyImage(path, image)) {
    case LegacyImageRead::FileMissing: host_.ShowBox(LegacyBox::FileMissing); return LegacyCheck::FileMissing;
    case LegacyImageRead::NoMarker: host_.ShowBox(LegacyBox::BinaryOpenFail); return LegacyCheck::NoMarker;
    case LegacyImageRead::Ok: break;
  }
  image_ = std::move(image);
  if (image_->compatible) {
    host_.SetStatus(kUpgradeReadyText);
    host_.SetStatus(kReadyToStartPaddedText);
    if (!automatic) host_.SetStartEnabled(true);
  }
  const auto answer = AskPhoneVersion();
  // An image without a version block has nothing to compare; START refuses it.
  if (!answer) return LegacyCheck::PhoneSilent;
  if (!image_->compatible) return LegacyCheck::Checked;
  comparison_ = CompareLegacyVersions(*image_, *answer);
  ApplyVerdict(comparison_->verdict);
  return LegacyCheck::Checked;
}

// A phone whose port opens but which stays silent gives an empty string, not nullopt, and
// CheckImage still compares it.
std::optional<std::string> LegacyUpgradePath::AskPhoneVersion() {
  if (!line_.Open()) return std::nullopt;
  (void)line_.Write(kExtendedErrorsCommand);
  line_.ReadArrived(kArrivedLimit);
  clock_.SleepFor(kVersionPause);
  // A read after the pause as well: whatever the first command left behind
  // (its "OK" may come late) is not part of the version answer.
  line_.ReadArrived(kArrivedLimit);
  std::string answer;
  if (line_.Write(kVersionCommand)) answer = line_.ReadAnswer(kVersionAnswerLimit);
  line_.Close();
  return answer;
}

// SameSoftware only informs and leaves START as it was. LowerVersion and ForeignSoftware block the
// run by disabling START; Start itself does not look at the verdict.
void LegacyUpgradePath::ApplyVerdict(LegacyVerdict verdict) {
  switch (verdict) {
    case LegacyVerdict::Proceed: break;
    case LegacyVerdict::SameSoftware: host_.ShowBox(LegacyBox::SameSoftware); break;
    case LegacyVerdict::LowerVersion:
      host_.ShowBox(LegacyBox::LowerVersion);
      host_.SetStartEnabled(false);
      break;
    case LegacyVerdict::NewerMinor: host_.StoreControls(); break;
    case LegacyVerdict::ForeignSoftware:
      host_.SetStartEnabled(false);
      host_.ShowBox(LegacyBox::ForeignSoftware);
      break;
  }
}

// A port that does not open is no failure here; the worker's probes deal with it later.
void LegacyUpgradePath::TouchPhone() {
  if (!line_.Open()) return;
  (void)line_.Write(kExtendedErrorsCommand);
  line_.ReadArrived(kArrivedLimit);
  line_.Close();
}

bool LegacyUpgradePath::Start(bool& skipNextWarning) {
  if (!image_ || path_.empty()) {
    host_.ShowBox(LegacyBox::NoUpgradeFile);
    return false;
  }
  host_.SetStatus(kReadyToStartText);
  host_.SetProgress(0);
  host_.SetControlsEnabled(false);
  // Refused before anything reaches the phone (and before the question
  // whether to go on).
  if (!image_->compatible) {
    host_.ShowBox(LegacyBox::IncompatibleImage);
    host_.SetControlsEnabled(true);
    host_.Finished(LegacyRunEnd::Incompatible);
    return false;
  }
  TouchPhone();
  if (skipNextWarning) {
    skipNextWarning = false;
  } else if (!host_.ConfirmCableWarning()) {
    host_.SetControlsEnabled(true);
    host_.Finished(LegacyRunEnd::Cancelled);
    return false;
  }
  // Nothing is erased before the phone answers from its bootloader.
  host_.SetStatus(kWaitingForPhoneText);
  return true;
}

LegacyRunEnd LegacyUpgradePath::RunWorker() {
  // Without a comparison this is false, and the worker's own boot check decides about the boot
  // area.
  const bool prefixDiffers = comparison_ && comparison_->prefixDiffers;
  // The worker gets a pointer to image_, so CheckImage must not replace it until Run has returned.
  LegacyUpgradeWorker worker(line_, clock_, host_, Image(), prefixDiffers, control_);
  return worker.Run();
}

}  // namespace zr::upgrader
