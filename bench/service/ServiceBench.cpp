// The service bench: one `zrtool upgrade --all` upgrading several phones at
// once, each on a line paced at the phone's speed (115,200 bit/s for the AT
// dialogue, 460,800 bit/s for the download, 10 bits a byte, both ways).
//
// BM_FourPhonesAgainstOne: the same 2 MiB image (the whole image is sent:
// the phones run older boot software) first to one phone with a plain
// `zrtool upgrade`, then to four phones at once with `--all`, each run a
// zrtool process of its own.
//   ratio        four phones' whole time over the plain run's (goal: at most
//                1.05: taking several phones costs each no second search)
//   byte_exact   phones of the four-phone run whose download equals the image
//   peak_MiB     zrtool's peak resident size in the four-phone run
//   budget_MiB   the goal for it: image + 32 MiB + 8 MiB per phone
//   cpu_s_phone  zrtool's processor time (user + system) per phone

#include <benchmark/benchmark.h>

#include "tools/mkimage/ImageMaker.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/RegistryPublisher.h"
#include "tools/phonesim/ZrMaxPhone.h"
#include "upgrader/protocol/DownloadRequests.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zr::bench {
namespace {

constexpr std::size_t kImageSize = 2 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

// A folder of its own for the ports, the registry file and the image.
class Bench {
 public:
  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-service-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~Bench() {
    for (auto& phone : phones_) phone.transport->Stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  bool AddPhone(const std::string& port, std::string& error) {
    Phone phone;
    sim::ZrMaxPhoneOptions options;
    options.bootString = "SA0A1234567 V0.9.0";  // older boot software: the whole image is sent
    phone.software = std::make_unique<sim::ZrMaxPhone>(options);
    sim::TransportOptions transport{dir_, port, 0, 0, true};  // paced at the host's speed
    phone.transport = std::make_unique<sim::PtyTransport>(transport, phone.software.get());
    if (!phone.transport->Start(error)) return false;
    sim::RegisteredPort entry;
    entry.portName = port;
    if (!sim::RegistryPublisher(Registry(), entry).Publish(error)) return false;
    phones_.push_back(std::move(phone));
    return true;
  }

  std::string WriteImage(const std::vector<std::uint8_t>& image) const {
    const std::string path = dir_ + "/ZRM_image.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return path;
  }

  struct Run {
    bool exited = false;
    int exitCode = -1;
    double seconds = 0;
    double cpuSeconds = 0;
    double peakBytes = 0;
  };

  // One zrtool run to its end, with its resource use.
  Run Zrtool(const std::vector<std::string>& args) const {
    Run run;
    const std::vector<std::string> env = {"ZR_REGISTRY=" + Registry(), "ZR_DEVICE_DIR=" + dir_, "HOME=" + dir_,
                                          "XDG_CONFIG_HOME=" + dir_ + "/config"};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv = {const_cast<char*>(ZRTOOL_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exited = WIFEXITED(status);
    run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
    return run;
  }

  // Phones whose last download wrote the whole image byte for byte.
  int ByteExact(const std::vector<std::uint8_t>& image) const {
    return static_cast<int>(std::count_if(phones_.begin(), phones_.end(), [&](const Phone& phone) {
      return phone.software->FinishedDownloads() == 1 && phone.software->DownloadedArea() == image;
    }));
  }

 private:
  struct Phone {
    std::unique_ptr<sim::ZrMaxPhone> software;
    std::unique_ptr<sim::PtyTransport> transport;
  };
  std::string Registry() const { return dir_ + "/machine.reg"; }

  std::string dir_;
  std::vector<Phone> phones_;
};

// Upgrades `count` fresh phones with one zrtool run: `--all`, or for one
// phone a plain upgrade.
enum class Command { Plain, All };
Bench::Run UpgradePhones(int count, Command command, const std::vector<std::uint8_t>& image, int& byteExact,
                         std::string& error) {
  Bench bench;
  for (int i = 0; i < count; ++i)
    if (!bench.AddPhone("COM" + std::to_string(7 + i), error)) return {};
  std::vector<std::string> args = {"upgrade", "--image", bench.WriteImage(image), "--no"};
  if (command == Command::All) args.push_back("--all");
  const Bench::Run run = bench.Zrtool(args);
  byteExact = bench.ByteExact(image);
  if (!run.exited || run.exitCode != 0) error = "zrtool did not upgrade every phone";
  return run;
}

void BM_FourPhonesAgainstOne(benchmark::State& state) {
  constexpr int kPhones = 4;
  tool::ImageSpec spec = tool::DemoImageSpec(kImageSize);
  spec.fill = tool::ImageFill::Random;  // does not deflate: the line is the limit
  const std::vector<std::uint8_t> image = tool::MakeImage(spec);
  for (auto _ : state) {
    std::string error;
    int oneExact = 0, fourExact = 0;
    const Bench::Run one = UpgradePhones(1, Command::Plain, image, oneExact, error);
    if (!error.empty()) return state.SkipWithError(("one phone: " + error).c_str());
    const Bench::Run four = UpgradePhones(kPhones, Command::All, image, fourExact, error);
    if (!error.empty()) return state.SkipWithError(("four phones: " + error).c_str());
    state.SetIterationTime(four.seconds);
    state.counters["one_s"] = one.seconds;
    state.counters["four_s"] = four.seconds;
    state.counters["ratio"] = four.seconds / one.seconds;
    state.counters["byte_exact"] = fourExact;
    state.counters["peak_MiB"] = four.peakBytes / kMiB;
    state.counters["one_peak_MiB"] = one.peakBytes / kMiB;
    state.counters["budget_MiB"] = static_cast<double>(kImageSize) / kMiB + 32 + 8 * kPhones;
    state.counters["cpu_s_phone"] = four.cpuSeconds / kPhones;
    state.counters["one_cpu_s"] = one.cpuSeconds;
  }
}
BENCHMARK(BM_FourPhonesAgainstOne)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zr::bench
