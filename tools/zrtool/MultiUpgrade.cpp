#include "MultiUpgrade.h"

#include "Command.h"
#include "LegacySignalStop.h"
#include "PhoneRun.h"
#include "ScaledClock.h"

#include "upgrader/device/PortDiscovery.h"
#include "upgrader/engine/EngineWorld.h"
#include "upgrader/engine/RegistryPortSearch.h"

#include "platform/codepage/CodePage.h"
#include "platform/devicewatch/DeviceWatcher.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace zr::tool {

namespace {

using Clock = std::chrono::steady_clock;

class NoLog final : public upgrader::ILogSink {
 public:
  void Log(const upgrader::LogLine&) override {}
};

std::string PortOfDevicePath(const std::u16string& devicePath) {
  constexpr std::u16string_view kPrefix = u"\\\\.\\";
  std::u16string_view name = devicePath;
  if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  return platform::Utf16ToUtf8(name);
}

std::vector<Target> FindTargets(const MultiUpgradeOptions& options, msg::Clock& clock) {
  upgrader::EngineWorldOptions worldOptions;
  worldOptions.clock = &clock;
  upgrader::EngineWorld world(std::move(worldOptions));
  std::vector<Target> targets;
  std::vector<Target> legacy;
  for (const std::u16string& path : world.LegacyPhonePaths()) {
    Target target;
    target.port = PortOfDevicePath(path);
    target.kind = PhoneKind::Legacy;
    target.devicePath = path;
    legacy.push_back(target);
  }
  auto isLegacy = [&](const std::string& port) {
    return std::find_if(legacy.begin(), legacy.end(), [&](const Target& t) { return t.port == port; }) != legacy.end();
  };
  for (const std::string& port : options.ports) {
    if (std::find_if(targets.begin(), targets.end(), [&](const Target& t) { return t.port == port; }) != targets.end())
      continue;  // named twice: upgraded once
    Target target;
    if (isLegacy(port)) {
      target = *std::find_if(legacy.begin(), legacy.end(), [&](const Target& t) { return t.port == port; });
    } else {
      target.port = port;
      target.candidate.port_name = platform::Utf8ToUtf16(port);
    }
    target.named = true;
    targets.push_back(target);
  }
  if (!options.all) return targets;
  auto known = [&](const std::string& port) {
    return std::find_if(targets.begin(), targets.end(), [&](const Target& t) { return t.port == port; }) !=
           targets.end();
  };
  for (const Target& target : legacy)
    if (!known(target.port)) targets.push_back(target);
  NoLog noLog;
  for (const upgrader::port_info_s& candidate : upgrader::RegistryPortSearch(world.Registry())(noLog)) {
    const std::string port = platform::Utf16ToUtf8(candidate.port_name);
    if (known(port) || isLegacy(port)) continue;
    Target target;
    target.port = port;
    target.candidate = candidate;
    targets.push_back(target);
  }
  return targets;
}

// How long a port that has just appeared may take to show up in the
// registry (the device's entries are written around its arrival).
constexpr auto kRegistryLag = std::chrono::seconds(3);
constexpr auto kRegistryPoll = std::chrono::milliseconds(100);
// How often the waiting loop looks at the stop flag.
constexpr std::uint32_t kStopPollMs = 100;

// The adapter identity of a ZR-MAX phone's port; empty when the port is not
// one of the phone adapter's.
std::u16string IdentityOfPort(const std::u16string& port) {
  const auto deadline = Clock::now() + kRegistryLag;
  for (;;) {
    if (auto registry = platform::OpenLocalMachineRegistry()) {
      std::u16string identity = upgrader::AdapterInstanceOfPort(*registry, port);
      if (!identity.empty()) return identity;
    }
    if (Clock::now() >= deadline) return {};
    std::this_thread::sleep_for(kRegistryPoll);
  }
}

// The counter workflow: the device watcher's arrivals on this thread, each
// new phone upgraded on a thread of its own.
class ArrivalDesk final : public msg::Window {
 public:
  ArrivalDesk(msg::MessageLoop& loop, const ImageSet& images, const MultiUpgradeOptions& options, PhoneBoard& board,
              const std::atomic<bool>& stop)
      : msg::Window(loop), images_(images), options_(options), board_(board), stop_(stop) {}
  ~ArrivalDesk() override { DestroyWindow(); }

  bool Watch(std::string& error) {
    watcher_ = platform::MakeDeviceWatcher();
    if (!watcher_ || !watcher_->Start(Handle())) {
      error = watcher_ ? watcher_->LastError() : "no device watcher";
      return false;
    }
    msg::SetTimer(Handle(), 1, kStopPollMs);
    return true;
  }

  // Stops watching and waits for the phones under way.
  void Finish() {
    if (watcher_) watcher_->Stop();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

 protected:
  msg::LRESULT WindowProc(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) override {
    if (msg == platform::WM_DEVICECHANGE && wParam == platform::DBT_DEVICEARRIVAL && watcher_) {
      if (const auto change = watcher_->Take(lParam)) OnArrival(change->name);
    } else if (msg == platform::WM_DEVICECHANGE && watcher_) {
      (void)watcher_->Take(lParam);
    } else if (msg == msg::WM_TIMER && stop_) {
      Loop().Quit(0);
    }
    return 0;
  }

 private:
  void OnArrival(const std::u16string& port) {
    if (stop_) return;  // no new work once stopped
    const std::u16string identity = IdentityOfPort(port);
    if (identity.empty()) return;  // not a phone adapter's port
    // A phone under way comes back from its reset, one upgraded comes back
    // with its new software: neither is a new phone.
    if (underway_.count(identity) || upgraded_.count(identity)) return;
    underway_.insert(identity);
    Target target;
    target.port = platform::Utf16ToUtf8(port);
    target.candidate.port_name = port;
    target.named = true;
    target.row = board_.AddPhone(target.port, PhoneKind::ZrMax);
    board_.SetSerial(target.row, platform::Utf16ToUtf8(identity));
    threads_.emplace_back([this, target, identity] {
      const bool upgraded = UpgradeZrMax(target, images_, options_, board_, stop_);
      // Back on the desk's thread: the phone is done with, one way or the other.
      Loop().PostTask([this, identity, upgraded] {
        underway_.erase(identity);
        // A phone that failed may be plugged in again to finish its upgrade.
        if (upgraded) upgraded_.insert(identity);
      });
    });
  }

  const ImageSet& images_;
  const MultiUpgradeOptions& options_;
  PhoneBoard& board_;
  const std::atomic<bool>& stop_;
  std::unique_ptr<platform::IDeviceWatcher> watcher_;
  std::set<std::u16string> underway_;
  std::set<std::u16string> upgraded_;
  std::vector<std::thread> threads_;
};

}  // namespace

int RunWatchUpgrade(const MultiUpgradeOptions& options) {
  ImageSet images;
  if (!LoadImages(options, images)) return kExitFailed;
  if (!images.zrMax) {
    std::fprintf(stderr, "zrtool upgrade: --watch takes an image for the ZR-MAX phone\n");
    return kExitFailed;
  }
  PhoneBoard board(options.style, stdout);
  LegacySignalStop signals;
  msg::MessageLoop loop;
  ArrivalDesk desk(loop, images, options, board, signals.Flag());
  std::string error;
  if (!desk.Watch(error)) {
    std::fprintf(stderr, "zrtool upgrade: cannot watch for phones: %s\n", error.c_str());
    return kExitFailed;
  }
  board.Note("zrtool upgrade: waiting for phones (Ctrl+C ends)");
  loop.Run();
  desk.Finish();
  // What the phones' threads posted last is of no use any more.
  loop.ProcessPending();
  const std::vector<PhoneRow> rows = board.Rows();
  const bool failed = std::any_of(rows.begin(), rows.end(), [](const PhoneRow& r) { return !r.result.succeeded; });
  if (!rows.empty()) (void)board.Close();
  return failed ? kExitFailed : kExitOk;
}

int RunMultiUpgrade(const MultiUpgradeOptions& options) {
  ImageSet images;
  if (!LoadImages(options, images)) return kExitFailed;
  ScaledClock searchClock(ScaledClock::RateFromEnvironment());
  const std::vector<Target> targets = FindTargets(options, searchClock);
  PhoneBoard board(options.style, stdout);
  // From here on Ctrl+C (or SIGTERM, a closed terminal) starts nothing new;
  // the phones under way finish.
  LegacySignalStop signals;
  std::vector<std::thread> threads;
  threads.reserve(targets.size());
  for (const Target& target : targets) {
    threads.emplace_back([&, target] {
      if (target.kind == PhoneKind::Legacy)
        UpgradeLegacy(target, images, options, board, signals.Flag());
      else
        UpgradeZrMax(target, images, options, board, signals.Flag());
    });
  }
  for (auto& thread : threads) thread.join();
  if (board.Rows().empty()) board.Note("zrtool upgrade: no phone found");
  return board.Close() ? kExitOk : kExitFailed;
}

}  // namespace zr::tool
