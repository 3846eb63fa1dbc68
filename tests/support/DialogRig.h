#pragma once
// The main dialog on the test's (GUI) thread with its message pump, the real
// engine thread and serial port, against the simulator's whole ZR-MAX
// phones on pseudo-terminals. The dialog's modal windows are answered by
// FakeBoxes, which records what was shown.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "platform/registry/RegFileRegistry.h"
#include "tests/support/PrivateProfile.h"
#include "tests/support/QtEvents.h"
#include "tests/support/SimulatedPhones.h"
#include "tests/support/TempDeviceDir.h"
#include "tests/support/UpgradeRig.h"
#include "tools/mkimage/ImageMaker.h"
#include "tools/phonesim/LegacyPhone.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/RegistryPublisher.h"
#include "tools/phonesim/ZrMaxPhone.h"
#include "upgrader/engine/EngineWorld.h"
#include "upgrader/ui/ATLog.h"
#include "upgrader/ui/ATLogAdapter.h"
#include "upgrader/ui/DialogLegacyPath.h"
#include "upgrader/ui/UpgraderDlg.h"

namespace zr::ui_test {

using namespace std::chrono_literals;
using upgrader::BoxAnswer;
using upgrader::BoxButtons;
using upgrader::BoxIcon;
using upgrader::BoxRequest;

class FakeBoxes final : public upgrader::IBoxes {
 public:
  // Answers every box; by default OK, and Yes to questions.
  std::function<BoxAnswer(const BoxRequest&)> answer = [](const BoxRequest& box) {
    return box.buttons == BoxButtons::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
  };
  std::optional<std::u16string> chosenFile;
  std::deque<bool> upgradeAnother;  // answers in turn; "&Upgrade" when empty
  std::optional<upgrader::PortChoice> portChoice;

  std::vector<BoxRequest> shown;
  std::vector<std::u16string> fileDialogStarts;
  int upgradeAnotherAsked = 0;
  int portSetupAsked = 0;
  int aboutShown = 0;

  BoxAnswer Show(const BoxRequest& box) override {
    shown.push_back(box);
    return answer(box);
  }
  std::optional<std::u16string> ChooseImageFile(std::u16string_view lastPath) override {
    fileDialogStarts.emplace_back(lastPath);
    return chosenFile;
  }
  std::optional<upgrader::PortChoice> PortSetup(std::u16string_view, std::u16string_view) override {
    ++portSetupAsked;
    return portChoice;
  }
  upgrader::NextPhone UpgradeAnotherPhone() override {
    ++upgradeAnotherAsked;
    bool upgrade = true;
    if (!upgradeAnother.empty()) {
      upgrade = upgradeAnother.front();
      upgradeAnother.pop_front();
    }
    return upgrade ? upgrader::NextPhone::Upgrade : upgrader::NextPhone::Exit;
  }
  void About() override { ++aboutShown; }

  // The texts shown, in order.
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> texts;
    for (const auto& box : shown) texts.push_back(box.text);
    return texts;
  }
  bool Showed(int number) const {
    const std::u16string text = upgrader::TextOrUnknown(number);
    for (const auto& box : shown)
      if (box.text == text) return true;
    return false;
  }
};

// The engine's AT log: every line with its colour, and the show requests.
class TestAtLog final : public upgrader::IAtLog {
 public:
  void Log(const upgrader::LogLine& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    times_.push_back(std::chrono::steady_clock::now());
  }
  // When the first line containing `text` was logged.
  std::optional<std::chrono::steady_clock::time_point> FirstTime(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].text.find(text) != std::string::npos) return times_[i];
    return std::nullopt;
  }
  void Show(bool visible) override {
    std::lock_guard lock(mutex_);
    if (visible) ++shows_;
  }
  bool Contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
  int Count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& line : lines_) count += line.text.find(text) != std::string::npos;
    return count;
  }
  std::vector<upgrader::LogLine> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int Shows() const {
    std::lock_guard lock(mutex_);
    return shows_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<upgrader::LogLine> lines_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  int shows_ = 0;
};

// Hands each line and show request to both the recording log and the real
// AT log window's adapter.
class TeeAtLog final : public upgrader::IAtLog {
 public:
  TeeAtLog(upgrader::IAtLog& first, upgrader::IAtLog& second) : first_(first), second_(second) {}
  void Log(const upgrader::LogLine& line) override {
    first_.Log(line);
    second_.Log(line);
  }
  void Show(bool visible) override {
    first_.Show(visible);
    second_.Show(visible);
  }

 private:
  upgrader::IAtLog& first_;
  upgrader::IAtLog& second_;
};

class RecordingLegacyPath final : public upgrader::ILegacyPath {
 public:
  void Start(bool /*imageChecked*/) override { ++starts; }
  bool ImageCheck() override {
    ++imageChecks;
    return true;
  }
  int starts = 0;
  int imageChecks = 0;
};

struct DialogRigOptions {
  std::vector<std::string> phones = {"COM7"};  // simulated phones, by port
  std::vector<std::string> ports = {"COM7"};   // candidate ports the search lists
  sim::ZrMaxPhoneOptions phone;
  std::int32_t development = 0;
  bool pacedLine = false;  // the line runs at the host's speed, both ways
  std::string webPage;     // empty: the default address
  // Older ZR phones, by port, registered as modems; with any of them the
  // dialog runs its real legacy path, on `legacyClock` (the system clock
  // when null).
  std::vector<std::string> legacyPhones;
  sim::LegacyPhoneOptions legacy;
  msg::Clock* legacyClock = nullptr;
};

class DialogRig {
 public:
  explicit DialogRig(DialogRigOptions options) : options_(std::move(options)) {
    // The engine saves the port in the profile: keep it out of the user's.
    testing::UsePrivateProfile(dir_.path());
    sim::TransportOptions line;
    line.paceAtHostSpeed = options_.pacedLine;
    phones_.Add(dir_.path(), options_.phones, options_.phone, line);
    legacyPhones_.Add(dir_.path(), options_.legacyPhones, options_.legacy);
  }
  ~DialogRig() {
    dialog_.reset();
    legacyPath_.reset();
    world_.reset();
    phones_.StopAll();
    legacyPhones_.StopAll();
  }

  // Starts the phones and the world; the dialog is made but not initialised.
  bool Prepare(std::string& error) {
    if (!phones_.StartAll(error) || !legacyPhones_.StartAll(error)) return false;
    const std::string registryFile = dir_.path() + "/machine.reg";
    for (std::size_t i = 0; i < legacyPhones_.Count(); ++i) {
      sim::RegisteredPort entry;
      entry.kind = sim::RegisteredAs::Modem;
      entry.portName = options_.legacyPhones[i];
      if (!sim::RegistryPublisher(registryFile, entry).Publish(error)) return false;
    }
    upgrader::EngineWorldOptions world;
    world.registry = std::make_unique<platform::RegFileRegistry>(registryFile);
    world.opener = platform::SerialOpenerIn(dir_.path());
    const auto ports = options_.ports;
    world.searchPorts = [ports](upgrader::ILogSink&) {
      std::vector<upgrader::port_info_s> candidates;
      for (const auto& name : ports) {
        upgrader::port_info_s port;
        port.port_name = platform::Utf8ToUtf16(name);
        candidates.push_back(port);
      }
      return candidates;
    };
    world_ = std::make_unique<upgrader::EngineWorld>(std::move(world));
    upgrader::UpgraderDlgParts parts;
    parts.loop = &loop_;
    parts.world = world_.get();
    parts.atLog = &tee_;
    parts.boxes = &boxes_;
    parts.legacy = &legacy_;
    if (!legacyPhones_.Empty()) {
      upgrader::EngineWorld& w = *world_;
      legacyPath_ = std::make_unique<upgrader::DialogLegacyPath>(
          loop_, [&w](const std::u16string& devicePath) { return w.OpenLegacyPort(devicePath); },
          options_.legacyClock ? *options_.legacyClock : msg::SystemClock());
      parts.legacy = legacyPath_.get();
    }
    parts.settings.development = options_.development;
    if (!options_.webPage.empty()) parts.settings.webPage = options_.webPage;
    dialog_ = std::make_unique<upgrader::CORBLINK_UPGRADERDlg>(std::move(parts));
    return true;
  }

  // Prepare, then start-up as the program does (the battery warning is
  // answered by the boxes), and show the dialog.
  bool Start(std::string& error) {
    if (!Prepare(error)) return false;
    if (!dialog_->InitDialog()) {
      error = "the start-up was cancelled";
      return false;
    }
    dialog_->show();
    return true;
  }

  // Writes an image into the device folder; returns its path.
  std::string WriteImage(const tool::ImageSpec& spec, const std::string& name = "ZRM_v2.15_test.bin") {
    image_ = tool::MakeImage(spec);
    return WriteImageFile(name);
  }

  // Runs Qt's event loop (and with it the dialog's messages) until `done`.
  // It sleeps between events (a short tick re-checks `done`), so that the
  // waiting costs no CPU the engine could use.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    return zr::testing::RunEventsUntil(done, limit, std::chrono::milliseconds(5));
  }
  // Runs the event loop for `time`.
  void Spin(std::chrono::milliseconds time) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  // The engine's state, taken on its thread.
  upgrader::EngineState EngineState() {
    upgrader::EngineState state;
    upgrader::CUpgradeWorker* engine = dialog_->Engine();
    engine->Loop().InvokeSync([&] { state = engine->State(); });
    return state;
  }
  // No run in progress and the port closed (as UpgradeRig::EngineIdle).
  bool EngineIdle() {
    upgrader::EngineState state;
    bool open = true;
    upgrader::CUpgradeWorker* engine = dialog_->Engine();
    engine->Loop().InvokeSync([&] {
      state = engine->State();
      open = world_->Port().IsOpen();
    });
    return !open && !state.upgradeRequested && !state.deviceCheck && state.curConnectRetry == 0;
  }
  // Nothing under way: the port closed and the run state of a finished run,
  // whatever flags the last attempt left.
  bool EngineQuiet() {
    upgrader::EngineState state;
    bool open = true;
    upgrader::CUpgradeWorker* engine = dialog_->Engine();
    engine->Loop().InvokeSync([&] {
      state = engine->State();
      open = world_->Port().IsOpen();
    });
    return !open && state.phase == upgrader::Phase::CheckComPort && !state.deviceCheck && state.curConnectRetry == 0;
  }
  // What EngineQuiet looks at, for failure messages.
  std::string EngineStateText() {
    upgrader::EngineState state;
    bool open = true;
    upgrader::CUpgradeWorker* engine = dialog_->Engine();
    engine->Loop().InvokeSync([&] {
      state = engine->State();
      open = world_->Port().IsOpen();
    });
    return "port " + std::string(open ? "open" : "closed") + ", phase " +
           std::to_string(static_cast<int>(state.phase)) + ", device check " + (state.deviceCheck ? "on" : "off") +
           ", connect retry " + std::to_string(state.curConnectRetry);
  }
  bool WaitForNormalSoftware(std::size_t phone = 0) {
    return WaitFor([&] {
      return phones_.Transport(phone).Present() &&
             phones_.PhoneAt(phone).CurrentMode() == sim::ZrMaxPhone::Mode::Normal;
    });
  }

  upgrader::CORBLINK_UPGRADERDlg& Dialog() { return *dialog_; }
  FakeBoxes& Boxes() { return boxes_; }
  TestAtLog& AtLog() { return atLog_; }
  upgrader::CATLog& AtLogWindow() { return atLogWindow_; }
  RecordingLegacyPath& Legacy() { return legacy_; }
  sim::ZrMaxPhone& Phone(std::size_t i = 0) { return phones_.PhoneAt(i); }
  sim::LegacyPhone& LegacyPhone(std::size_t i = 0) { return legacyPhones_.PhoneAt(i); }
  // Writes a legacy image ("ZR_" names one) into the device folder.
  std::string WriteLegacyImage(const tool::LegacyImageSpec& spec, const std::string& name = "ZR_1.23_legacy.bin") {
    image_ = tool::MakeLegacyImage(spec);
    return WriteImageFile(name);
  }
  sim::PtyTransport& Transport(std::size_t i = 0) { return phones_.Transport(i); }
  const std::vector<std::uint8_t>& Image() const { return image_; }
  const std::string& Dir() const { return dir_.path(); }
  msg::MessageLoop& Loop() { return loop_; }
  // Destroys the dialog (and with it the engine thread).
  void CloseDialog() { dialog_.reset(); }

 private:
  // Writes the image made last into the device folder; returns its path.
  std::string WriteImageFile(const std::string& name) {
    const std::string path = dir_.path() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
      std::fwrite(image_.data(), 1, image_.size(), file);
      std::fclose(file);
    }
    return path;
  }

  DialogRigOptions options_;
  testing::TempDeviceDir dir_;
  testing::SimulatedPhones<sim::ZrMaxPhone> phones_;
  testing::SimulatedPhones<sim::LegacyPhone> legacyPhones_;
  msg::MessageLoop loop_;
  msg::QtMessagePump pump_{loop_};
  std::unique_ptr<upgrader::EngineWorld> world_;
  TestAtLog atLog_;
  upgrader::CATLog atLogWindow_;
  upgrader::CATLogAdapter atLogAdapter_{atLogWindow_};
  TeeAtLog tee_{atLog_, atLogAdapter_};
  FakeBoxes boxes_;
  RecordingLegacyPath legacy_;
  std::unique_ptr<upgrader::DialogLegacyPath> legacyPath_;
  std::unique_ptr<upgrader::CORBLINK_UPGRADERDlg> dialog_;
  std::vector<std::uint8_t> image_;
};

}  // namespace zr::ui_test
