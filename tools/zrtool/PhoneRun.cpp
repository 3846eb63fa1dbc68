#include "PhoneRun.h"

#include "Command.h"
#include "EngineSession.h"
#include "ScaledClock.h"

#include "upgrader/legacy/LegacyRunControl.h"
#include "upgrader/legacy/LegacyUpgradePath.h"
#include "upgrader/legacy/SerialLegacyLine.h"

#include "platform/codepage/CodePage.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

namespace zr::tool {

namespace {

using Clock = std::chrono::steady_clock;

// The boxes of the image check before any phone is touched.
class StderrImageReporter final : public upgrader::IImageReporter {
 public:
  void Log(const upgrader::LogLine&) override {}
  void ButtonControl(int text) override { Print(text); }
  void FailUpgrade(int text) override { Print(text); }
  void ShowInformation(std::u16string_view text) override {
    std::fprintf(stderr, "%s\n", platform::Utf16ToUtf8(text).c_str());
  }

 private:
  static void Print(int text) { std::fprintf(stderr, "%s\n", UpgraderTextUtf8(text).c_str()); }
};

// The check in PrepareImage and the load in LoadImage both get their options from here, so they
// judge an image by the same rules.
upgrader::ImageOptions ImageOptionsOf(const MultiUpgradeOptions& options) {
  upgrader::ImageOptions imageOptions;
  imageOptions.developmentMode = options.developmentMode;
  imageOptions.downgrade = options.allowDowngrade;
  return imageOptions;
}

// What the engine's dialog shows, onto the phone's row of the board.
class ZrMaxWatcher final : public IDialogWatcher {
 public:
  explicit ZrMaxWatcher(PhoneBoard& board) : board_(board) {}

  // Until this is called, progress and boxes do not reach the board; the last box, the completion
  // and the download flag are still recorded.
  void SetRow(int row) { row_ = row; }
  int Row() const { return row_; }
  bool Downloading() const { return downloading_; }
  std::optional<int> CompletedText() const { return completed_; }
  std::optional<int> LastBox() const { return lastBox_; }

  void OnProgress(const ProgressView& view, bool searching) override {
    // Stays true once a view with segments has arrived, even if later views have none.
    // UpgradeZrMax needs to know whether a download ever began, not whether one is going on now.
    downloading_ = downloading_ || view.segments;
    const PhonePhase phase = view.segments ? PhonePhase::Download
                             : searching   ? PhonePhase::Search
                                           : PhonePhase::Dialogue;
    if (row_ >= 0) board_.Progress(row_, phase, view);
  }
  void OnBox(int text) override {
    lastBox_ = text;
    if (row_ >= 0) board_.Box(row_, text, UpgraderTextUtf8(text));
  }
  void OnCompleted(int text) override { completed_ = text; }

 private:
  PhoneBoard& board_;
  int row_ = -1;  // none until the phone has been found
  bool downloading_ = false;
  std::optional<int> completed_;
  std::optional<int> lastBox_;
};

// The phone's software version and hardware line from its answers.
struct PhoneAnswers {
  std::mutex mutex;
  std::string software;
  std::string hardware;

  void Take(const upgrader::LogLine& line) {
    if (line.kind != upgrader::LogKind::Received) return;
    std::lock_guard lock(mutex);
    Capture(line.text, "+SYSVer:", software);
    Capture(line.text, "+HWVER:", hardware);
  }
  // Keeps what follows the tag, without trailing line ends and surrounding spaces: "+SYSVer:
  // 1.2\r\n" gives "1.2". Text without the tag leaves the earlier value alone, while a later
  // answer replaces it.
  static void Capture(const std::string& text, std::string_view tag, std::string& into) {
    const std::size_t at = text.find(tag);
    if (at == std::string::npos) return;
    std::string value = text.substr(at + tag.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    into = value;
  }
};

PhoneResult Failure(int text, std::string message) {
  PhoneResult result;
  result.text = text;
  result.message = std::move(message);
  return result;
}

// Prefers the last box the run showed, as it tells the reason; the fallback goes out with text
// number 0, which marks a text of zrtool's own.
PhoneResult BoxFailure(std::optional<int> box, const char* otherwise) {
  return box ? Failure(*box, UpgraderTextUtf8(*box)) : Failure(0, otherwise);
}

// The legacy path's host for one older phone on the board.
class BoardLegacyHost final : public upgrader::ILegacyUpgradeHost {
 public:
  BoardLegacyHost(PhoneBoard& board, int row, HeadlessDialog::Answer answer)
      : board_(board), row_(row), answer_(answer) {}

  // Sends the current view again with the new phase, so the row changes at once and keeps its
  // status and bar.
  void SetPhase(PhonePhase phase) {
    phase_ = phase;
    board_.Progress(row_, phase_, view_);
  }
  std::optional<int> LastBox() const { return lastBox_; }
  std::string LastBoxText() const { return lastBoxText_; }

  void SetStatus(std::u16string_view text) override {
    view_.status = platform::Utf16ToUtf8(text);
    while (!view_.status.empty() && view_.status.back() == ' ') view_.status.pop_back();
    board_.Progress(row_, phase_, view_);
  }
  void SetProgress(int percent) override {
    // The legacy path reports percent, so the range is 100. The segments flag stays false, which
    // keeps the segment count, rate and time left out of the formatted progress line.
    view_.range = 100;
    view_.position = percent;
    board_.Progress(row_, phase_, view_);
  }
  void ShowBox(upgrader::LegacyBox box) override {
    const int text = upgrader::LegacyBoxTextId(box);
    lastBox_ = text;
    // Text number 0 means the box has no numbered text, so its fixed wording is used. LastBox then
    // holds 0, which still counts as a box having been shown.
    lastBoxText_ = text != 0 ? UpgraderTextUtf8(text) : platform::Utf16ToUtf8(upgrader::LegacyBoxFixedText(box));
    board_.Box(row_, text, lastBoxText_);
  }
  [[nodiscard]] bool ConfirmCableWarning() override {
    // Shown on the board but not kept as the last box. When the answer is not Yes, the caller can
    // therefore fall back to its hint about --yes.
    board_.Box(row_, upgrader::kTextCableWarning, UpgraderTextUtf8(upgrader::kTextCableWarning));
    return answer_ == HeadlessDialog::Answer::Yes;
  }
  void SetControlsEnabled(bool) override {}
  void SetStartEnabled(bool enabled) override { startEnabled_ = enabled; }
  void RefreshControls() override {}
  void StoreControls() override {}
  void Finished(upgrader::LegacyRunEnd) override {}

  // Empty until the path has switched the start button, so "not told yet" stays distinct from
  // "disabled".
  std::optional<bool> StartEnabled() const { return startEnabled_; }

 private:
  PhoneBoard& board_;
  const int row_;
  const HeadlessDialog::Answer answer_;
  PhonePhase phase_ = PhonePhase::Dialogue;
  ProgressView view_;
  std::optional<int> lastBox_;
  std::string lastBoxText_;
  std::optional<bool> startEnabled_;
};

// For fixed-size fields that may lack a terminating NUL: cuts at the first NUL if there is one,
// then drops trailing spaces.
std::string Trimmed(std::string_view text) {
  std::string out(text.substr(0, text.find('\0')));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// Defined here because StderrImageReporter is local to this source file. The reporter is the set's
// first member and so is destroyed last, after the image files that were constructed with it.
ImageSet::ImageSet() : reporter(std::make_unique<StderrImageReporter>()) {}
ImageSet::~ImageSet() = default;

bool LoadImages(const MultiUpgradeOptions& options, ImageSet& set) {
  for (const std::string& path : options.images) {
    auto file = std::make_unique<upgrader::FirmwareImage>();
    file->SetPath(path);
    if (!file->PrepareImage(ImageOptionsOf(options), *set.reporter)) return false;
    if (file->IsLegacy()) {
      if (!set.legacyPath.empty()) {
        std::fprintf(stderr, "zrtool upgrade: two images for the older ZR phone\n");
        return false;
      }
      set.legacyPath = file->LegacyPath();
    } else {
      if (set.zrMax) {
        std::fprintf(stderr, "zrtool upgrade: two images for the ZR-MAX phone\n");
        return false;
      }
      if (!file->LoadImage(ImageOptionsOf(options), *set.reporter)) return false;
      auto shared = std::make_shared<upgrader::PreparedImage>();
      shared->path = path;
      std::error_code error;
      shared->fileSize = static_cast<std::uint64_t>(std::filesystem::file_size(path, error));
      shared->image = file->TakeImage();
      set.zrMax = std::move(shared);
    }
    set.files.push_back(std::move(file));
  }
  return true;
}

bool UpgradeZrMax(const Target& target, const ImageSet& images, const MultiUpgradeOptions& options, PhoneBoard& board,
                  const std::atomic<bool>& stop) {
  const auto started = Clock::now();
  ZrMaxWatcher watcher(board);
  auto answers = std::make_shared<PhoneAnswers>();
  std::unique_ptr<upgrader::ImageSource> image;
  SessionOptions sessionOptions;
  sessionOptions.answer = options.answer;
  sessionOptions.developmentMode = options.developmentMode;
  sessionOptions.watcher = &watcher;
  sessionOptions.logTap = [answers](const upgrader::LogLine& line) { answers->Take(line); };
  // This engine searches only its own phone's port.
  sessionOptions.world.searchPorts = [candidate = target.candidate](upgrader::ILogSink&) {
    return std::vector<upgrader::port_info_s>{candidate};
  };
  if (images.zrMax) {
    image = std::make_unique<upgrader::ImageSource>(images.zrMax);
    sessionOptions.world.image = image.get();
  }
  EngineSession session(std::move(sessionOptions));
  std::string error;
  if (!session.Start(error)) {
    if (target.row >= 0 || target.named)
      board.Finish(target.row >= 0 ? target.row : board.AddPhone(target.port, PhoneKind::ZrMax), Failure(0, error));
    return false;
  }
  if (target.row >= 0) {
    watcher.SetRow(target.row);
  } else if (target.named) {
    watcher.SetRow(board.AddPhone(target.port, PhoneKind::ZrMax));
  } else {
    // A port found in the registry is a phone only when one answers on it.
    session.Run(upgrader::WM_USER_DEVICE_CHECK);
    if (session.Dialog().SearchTotal().value_or(0) != 1) return false;
    watcher.SetRow(board.AddPhone(target.port, PhoneKind::ZrMax));
    // START goes straight to the port and speed the check found, as to a
    // port the user chose, instead of probing the phone a second time.
    const upgrader::EngineState found = session.State();
    session.Engine().SelectPort(found.portName, found.baudRate);
  }
  const int row = watcher.Row();
  auto finish = [&](PhoneResult result) {
    std::lock_guard lock(answers->mutex);
    result.before = answers->software;
    if (result.after.empty() && !watcher.Downloading()) result.after = answers->software;
    result.taken = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    const bool succeeded = result.succeeded;
    board.Finish(row, std::move(result));
    return succeeded;
  };
  if (!images.zrMax) return finish(Failure(0, "no image for the ZR-MAX phone (--image)"));
  if (stop) return finish(Failure(0, "not started: the run was stopped"));
  const msg::LPARAM bits = (options.forceBootloader ? upgrader::kStartOptionForceBootloader : 0) |
                           (options.allowDowngrade ? upgrader::kStartOptionForceMmi : 0);
  session.Run(upgrader::WM_USER_START_UPGRADE, bits);
  session.Close();
  if (const auto completed = watcher.CompletedText()) {
    PhoneResult result;
    result.succeeded = true;
    result.text = *completed;
    result.message = UpgraderTextUtf8(*completed);
    result.after = images.zrMax->image.strings.mmi;
    return finish(std::move(result));
  }
  return finish(BoxFailure(watcher.LastBox(), "the upgrade did not complete"));
}

void UpgradeLegacy(const Target& target, const ImageSet& images, const MultiUpgradeOptions& options, PhoneBoard& board,
                   const std::atomic<bool>& stop) {
  const auto started = Clock::now();
  // The row is added before any check, so every refusal below has a place to appear.
  const int row = board.AddPhone(target.port, PhoneKind::Legacy);
  auto finish = [&](PhoneResult result) {
    result.taken = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    board.Finish(row, std::move(result));
  };
  if (images.legacyPath.empty()) return finish(Failure(0, "no image for the older ZR phone (--image)"));
  // Shared by the engine world, the line and the path, so their waits scale together: at rate 10,
  // a 5 second wait takes half a second. It is declared first so that it outlives them.
  ScaledClock clock(ScaledClock::RateFromEnvironment());
  upgrader::EngineWorldOptions worldOptions;
  worldOptions.clock = &clock;
  upgrader::EngineWorld world(std::move(worldOptions));
  // The line receives a way to open the port rather than an open port.
  upgrader::SerialLegacyLine line([&] { return world.OpenLegacyPort(target.devicePath); }, clock);
  BoardLegacyHost host(board, row, options.answer);
  upgrader::LegacyRunControl control;
  upgrader::LegacyUpgradePath path(line, clock, host, &control);
  const upgrader::LegacyCheck check = path.CheckImage(images.legacyPath, false);
  // Reads the host when called, not when defined, so each use below picks up the latest box shown
  // by then.
  auto failure = [&](const char* otherwise) {
    return host.LastBox() ? Failure(*host.LastBox(), host.LastBoxText()) : Failure(0, otherwise);
  };
  if (check == upgrader::LegacyCheck::FileMissing || check == upgrader::LegacyCheck::NoMarker)
    return finish(failure("the image cannot be read"));
  // Compared with false on purpose: an empty value, where the path never touched the button, does
  // not count as a refusal.
  if (host.StartEnabled() == false) return finish(failure("the phone does not take this image"));
  const auto& comparison = path.Comparison();
  // Reinstalling the same software takes an explicit Yes. This uses Failure directly, so the hint
  // about --yes is not replaced by an earlier box.
  if (comparison && comparison->verdict == upgrader::LegacyVerdict::SameSoftware &&
      options.answer != HeadlessDialog::Answer::Yes)
    return finish(Failure(0, "the phone runs this software already (--yes upgrades anyway)"));
  if (stop) return finish(Failure(0, "not started: the run was stopped"));
  bool skipWarning = false;
  if (!path.Start(skipWarning)) return finish(failure("not started (the cable warning takes --yes)"));
  // Hands the flag to the path, which can then end the run at a point of its own choosing; the
  // check above covers a stop before the start.
  control.StopWhen(&stop);
  host.SetPhase(PhonePhase::Download);
  // Runs the transfer on the calling thread and returns when it has ended.
  const upgrader::LegacyRunEnd end = path.RunWorker();
  PhoneResult result;
  if (end == upgrader::LegacyRunEnd::Completed) {
    result.succeeded = true;
    result.message = "Upgrade completed";
    if (const upgrader::LegacyImage* image = path.Image())
      result.after = Trimmed(std::string_view(image->version.data(), image->version.size()));
  } else {
    result = failure("the upgrade did not complete");
    // Adds how the run ended, since the box text or the fallback alone does not tell that.
    result.message += " (" + std::string(upgrader::LegacyRunEndName(end)) + ")";
  }
  finish(std::move(result));
}

}  // namespace zr::tool
