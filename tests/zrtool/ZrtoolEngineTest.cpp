// `zrtool check` and `zrtool upgrade` against simulated phones on
// pseudo-terminals: the real program, the real registry file and serial
// layer, the engine on its own thread.

#include "platform/codepage/CodePage.h"
#include "tests/contactdeck_transfer/SampleFiles.h"
#include "tests/support/Eventually.h"
#include "tests/support/PortHolderChild.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/mkimage/ImageMaker.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/LegacyPhone.h"
#include "tools/phonesim/NormalPhone.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/RegistryPublisher.h"
#include "tools/phonesim/ZrMaxPhone.h"
#include "upgrader/protocol/DownloadRequests.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

using zr::testing::ProgramResult;

// A box as zrtool prints it for a person: its text (the number only goes to
// the AT log and --json).
std::string Box(int text) { return zr::platform::Utf16ToUtf8(zr::upgrader::UpgraderText(text)); }

// How a program is run: the error output is collected too unless
// `withErrors` is off; once the output holds all of `interruptAfter` the program
// gets SIGINT (Ctrl+C), once.
struct RunOptions {
  bool withErrors = true;
  std::vector<std::string> interruptAfter;  // every one of these in the output
};

// Starts `argv` with `env` added to the environment, its standard output
// (and standard error when `withErrors`) going into a pipe whose reading end
// is left in `output`. The child, or -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool withErrors, int& output) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    if (withErrors) ::dup2(pipeEnds[1], STDERR_FILENO);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  if (child < 0) {
    ::close(pipeEnds[0]);
    return -1;
  }
  output = pipeEnds[0];
  return child;
}

// Runs `argv` with `env` added to the environment; gives up (and kills it)
// after `limit`.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::chrono::seconds limit = 120s, const RunOptions& run = {}) {
  const bool withErrors = run.withErrors;
  bool interrupted = false;
  ProgramResult result;
  int output = -1;
  const pid_t child = Spawn(argv, env, withErrors, output);
  if (child < 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      ::kill(child, SIGKILL);
      result.out += "\n(killed after the time limit)";
      break;
    }
    pollfd fd{output, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
    const auto seen = [&](const std::string& text) { return result.out.find(text) != std::string::npos; };
    if (!run.interruptAfter.empty() && !interrupted &&
        std::all_of(run.interruptAfter.begin(), run.interruptAfter.end(), seen)) {
      ::kill(child, SIGINT);
      interrupted = true;
    }
  }
  ::close(output);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// One simulated ZR-MAX phone: its terminal and its entries in the registry.
struct SimulatedPhone {
  std::unique_ptr<zr::sim::PhoneBehaviour> software;
  std::unique_ptr<zr::sim::PtyTransport> transport;
};

class ZrtoolEngineTest : public ::testing::Test {
 protected:
  void AddPhone(const std::string& port, zr::sim::NormalPhoneOptions options) {
    Serve(port, zr::sim::MakeNormalPhone(std::move(options)), zr::sim::RegisteredAs::Adapter);
  }
  // The older ZR phone, which installs as a modem.
  void AddLegacyPhone(const std::string& port) {
    Serve(port, zr::sim::MakeLegacyPhone(), zr::sim::RegisteredAs::Modem);
  }
  // An older phone whose boot area is rewritten too, its times shortened
  // for a legacy path that runs kLegacyRate times as fast (five sectors to
  // erase: 12 s of the path's time together, as the path wants).
  zr::sim::LegacyPhone& AddFastLegacyPhone(const std::string& port) {
    zr::sim::LegacyPhoneOptions options;
    options.nvTag = "NV_VER0105";
    options.bootHeader = "DW_VER0.90";
    options.eraseTime = 2400ms / kLegacyRate;
    options.switchLag = 100ms / kLegacyRate;
    options.switchAway = 3000ms / kLegacyRate;
    options.rebootAway = 1000ms / kLegacyRate;
    auto phone = std::make_unique<zr::sim::LegacyPhone>(options);
    zr::sim::LegacyPhone& kept = *phone;
    Serve(port, std::move(phone), zr::sim::RegisteredAs::Modem);
    return kept;
  }
  // A 600 KiB legacy image in the test's folder; its path.
  std::string WriteLegacyImage(std::vector<std::uint8_t>& image) {
    zr::tool::LegacyImageSpec spec;
    spec.size = 600 * 1024;
    image = zr::tool::MakeLegacyImage(spec);
    const std::string path = dir_.path() + "/ZR_1.23_legacy.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return path;
  }
  static std::string LegacyClockRate() { return "ZR_LEGACY_CLOCK_RATE=" + std::to_string(kLegacyRate); }
  static constexpr int kLegacyRate = 5;

  // A whole phone that can be upgraded: AT dialogue, reset, download agent.
  zr::sim::ZrMaxPhone& AddUpgradablePhone(const std::string& port, zr::sim::ZrMaxPhoneOptions options) {
    auto phone = std::make_unique<zr::sim::ZrMaxPhone>(std::move(options));
    zr::sim::ZrMaxPhone& kept = *phone;
    Serve(port, std::move(phone), zr::sim::RegisteredAs::Adapter);
    return kept;
  }
  void Serve(const std::string& port, std::unique_ptr<zr::sim::PhoneBehaviour> software, zr::sim::RegisteredAs kind) {
    SimulatedPhone phone;
    phone.software = std::move(software);
    phone.transport = std::make_unique<zr::sim::PtyTransport>(zr::sim::TransportOptions{dir_.path(), port, 0, 0},
                                                              phone.software.get());
    std::string error;
    ASSERT_TRUE(phone.transport->Start(error)) << error;
    zr::sim::RegisteredPort entry;
    entry.kind = kind;
    entry.portName = port;
    zr::sim::RegistryPublisher publisher(registry_, entry);
    ASSERT_TRUE(publisher.Publish(error)) << error;
    phones_.push_back(std::move(phone));
  }

  ProgramResult Zrtool(std::vector<std::string> args, std::vector<std::string> environment = {},
                       const RunOptions& run = {}) {
    // Without a phone the registry file still has to exist (an empty machine).
    if (!std::filesystem::exists(registry_)) {
      std::FILE* file = std::fopen(registry_.c_str(), "w");
      if (file) {
        std::fputs("Windows Registry Editor Version 5.00\n", file);
        std::fclose(file);
      }
    }
    args.insert(args.begin(), ZRTOOL_PATH);
    environment.insert(environment.end(), {"ZR_REGISTRY=" + registry_, "ZR_DEVICE_DIR=" + dir_.path(),
                                           "HOME=" + dir_.path(), "XDG_CONFIG_HOME=" + dir_.path() + "/config"});
    return RunProgram(args, environment, 120s, run);
  }
  ProgramResult Check() { return Zrtool({"check"}); }

  std::string WriteImage(std::size_t size = 1 << 20) {
    image_ = zr::tool::MakeImage(zr::tool::DemoImageSpec(size));
    const std::string path = dir_.path() + "/ZRM_image.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    return path;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void TearDown() override {
    for (auto& phone : phones_) phone.transport->Stop();
  }

  zr::testing::TempDeviceDir dir_;
  std::string registry_ = dir_.path() + "/machine.reg";
  std::vector<SimulatedPhone> phones_;
  std::vector<std::uint8_t> image_;  // the last image written
};

TEST_F(ZrtoolEngineTest, FindsTheOnePhoneWithItsPortAndLastAnsweringSpeed) {
  AddPhone("COM7", {"SA0A1234567 V1.2.3", {115200, 460800}, false});
  const ProgramResult result = Check();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("found 1 phone: COM7 at 460800 bit/s"), std::string::npos) << result.out;
  // The port and speed the phone answered on are remembered in the profile.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/config/DVRA")) << result.out;
}

TEST_F(ZrtoolEngineTest, FindsAPhoneThatAnswersOnlyAtTheLowSpeed) {
  AddPhone("COM7", {"SA0A1234567 V1.2.3", {115200}, false});
  const ProgramResult result = Check();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("found 1 phone: COM7 at 115200 bit/s"), std::string::npos) << result.out;
}

TEST_F(ZrtoolEngineTest, TwoPhonesAreReportedAsSeveral) {
  AddPhone("COM7", {});
  AddPhone("COM8", {});
  const ProgramResult result = Check();
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("Multiple Astrova ZR-MAXs are found."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("found 2 phones"), std::string::npos) << result.out;
}

TEST_F(ZrtoolEngineTest, NoPortMeansNoPhone) {
  const ProgramResult result = Check();
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("ZR-MAX is not connected."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("found 0 phones"), std::string::npos) << result.out;
}

TEST_F(ZrtoolEngineTest, AnOlderPhoneAloneIsTheOnePhone) {
  AddLegacyPhone("ttyACM0");
  const ProgramResult result = Check();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("found 1 phone: an older ZR phone"), std::string::npos) << result.out;
}

TEST_F(ZrtoolEngineTest, AnOlderPhoneAndAZrMaxAreSeveral) {
  AddLegacyPhone("ttyACM0");
  AddPhone("COM7", {});
  const ProgramResult result = Check();
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find(Box(143)), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("found 2 phones"), std::string::npos) << result.out;
}

// A phone whose port another program holds: every command that opens the
// phone names that program, in the same words, instead of sending the user
// to the cable; for either kind of phone and for the contacts too.
TEST_F(ZrtoolEngineTest, APortHeldByAnotherProcessIsNamedByEveryCommand) {
  enum class Phone { ZrMax, Older, Editor };
  struct Case {
    const char* name;
    Phone phone;
    std::function<std::vector<std::string>()> args;
    const char* box;  // the command's own text, kept
  };
  std::vector<std::uint8_t> legacyImage;
  const std::string saved = dir_.path() + "/saved_";
  const std::vector<Case> cases = {
      {"check, ZR-MAX", Phone::ZrMax, [] { return std::vector<std::string>{"check"}; }, "found 0 phones"},
      {"check, older phone", Phone::Older, [] { return std::vector<std::string>{"check"}; }, "found 0 phones"},
      {"upgrade, ZR-MAX", Phone::ZrMax,
       [&] {
         return std::vector<std::string>{"upgrade", "--image", WriteImage(), "--no"};
       },
       "ZR-MAX is not connected."},
      {"upgrade, older phone", Phone::Older,
       [&] {
         return std::vector<std::string>{"upgrade", "--image", WriteLegacyImage(legacyImage), "--no"};
       },
       "not connected"},
      {"contacts save", Phone::Editor,
       [&] {
         return std::vector<std::string>{
             "contacts",           "save",   "--addrbook", saved + "addrbook.csv", "--groups",
             saved + "groups.csv", "--lang", "en"};
       },
       "ContactDeck can not connect to Q7XNR phone."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& phone : phones_) phone.transport->Stop();
    phones_.clear();
    std::filesystem::remove(registry_);
    const std::string port = c.phone == Phone::Older ? "ttyACM0" : "COM7";
    if (c.phone == Phone::Older)
      AddLegacyPhone(port);
    else if (c.phone == Phone::ZrMax)
      AddPhone(port, {});
    else
      Serve(port, std::make_unique<zr::sim::EditorPhone>(zr::sim::EditorPhoneOptions{}, zr::sim::AddressBook::Sample()),
            zr::sim::RegisteredAs::Adapter);
    const zr::testing::PortHolderChild holder(dir_.path() + "/" + port, "zr-port-holder");
    ASSERT_TRUE(holder.Holding());
    const ProgramResult result = Zrtool(c.args(), {"ZR_USB_VENDOR_ID=0403"});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.out.find(c.box), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(dir_.path() + "/" + port + " is in use by "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("zr-port-holder (pid " + std::to_string(holder.Pid()) + ")"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("zrtool doctor"), std::string::npos) << result.out;
  }
}

// A port whose phone never answers (and one that is not a ZR-MAX) is no phone.
TEST_F(ZrtoolEngineTest, SilentOrForeignPhonesAreNotCounted) {
  AddPhone("COM7", {"SA0A1234567 V1.2.3", {115200, 460800}, true});
  AddPhone("COM8", {"XB0A1234567 V1.2.3", {115200, 460800}, false});
  const ProgramResult result = Check();
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("found 0 phones"), std::string::npos) << result.out;
}

// The upgrade finds the phone, connects at the speed it answered and reads
// its hardware version; the AT log file shows the dialogue in the log
// window's line format.
TEST_F(ZrtoolEngineTest, UpgradeConnectsAndWritesTheAtLog) {
  AddPhone("COM7", {"SA0A1234567 V1.2.3", {115200}, false});
  const std::string log = dir_.path() + "/at.log";
  const ProgramResult result = Zrtool({"upgrade", "--image", WriteImage(), "--at-log", log, "--no"});
  EXPECT_NE(result.exitCode, 2) << result.out;
  const std::string lines = ReadFile(log);
  EXPECT_NE(lines.find("]T: AT+CEXT=1\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("]R: +HWVER: SA0A1234567 V1.2.3"), std::string::npos) << lines;
  EXPECT_NE(lines.find("] port search complete\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("] COM7 , baud[115200] Port Open Success\n"), std::string::npos) << lines;
}

// The box a person reads is its text; the AT log keeps its number too.
TEST_F(ZrtoolEngineTest, UpgradeWithoutPhoneSaysSo) {
  const std::string log = dir_.path() + "/at.log";
  const ProgramResult result = Zrtool({"upgrade", "--image", WriteImage(), "--at-log", log});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find(Box(57358)), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("[text"), std::string::npos) << result.out;
  EXPECT_NE(ReadFile(log).find("] [text 57358] " + Box(57358)), std::string::npos) << ReadFile(log);
}

// A refused image ends the command with the dialog's boxes; the refusal's
// lines reach the AT log.
TEST_F(ZrtoolEngineTest, RefusedImageEndsWithItsBoxes) {
  const std::string log = dir_.path() + "/at.log";
  const ProgramResult missing = Zrtool({"upgrade", "--image", dir_.path() + "/missing.bin", "--at-log", log});
  EXPECT_EQ(missing.exitCode, 1) << missing.out;
  EXPECT_NE(missing.out.find(Box(133)), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find(Box(57361)), std::string::npos) << missing.out;
  EXPECT_NE(ReadFile(log).find("] WM_USER_BTN_CTRLoccur\n"), std::string::npos) << ReadFile(log);
}

// Boxes the engine shows while an upgrade goes on: a refused version rule
// that a force option overrides shows its text, and the upgrade runs to its
// end. The image is boot SA0A1234567 V1.2.3, MMI 2.15 (ML, KQ).
struct MidRunBoxCase {
  const char* name;
  std::string phoneBoot;
  std::string phoneMmi;
  std::vector<std::string> options;
  int box;
  std::uint8_t setupMode;  // 1: the whole image, 0: without the bootloader area
};

void PrintTo(const MidRunBoxCase& c, std::ostream* os) { *os << c.name; }

class ZrtoolMidRunBoxTest : public ZrtoolEngineTest, public ::testing::WithParamInterface<MidRunBoxCase> {};

TEST_P(ZrtoolMidRunBoxTest, UpgradeGoesOnAfterTheBoxAndCompletes) {
  zr::sim::ZrMaxPhoneOptions phoneOptions;
  phoneOptions.bootString = GetParam().phoneBoot;
  phoneOptions.mmiVersion = GetParam().phoneMmi;
  zr::sim::ZrMaxPhone& phone = AddUpgradablePhone("COM7", phoneOptions);
  std::vector<std::string> args = {"upgrade", "--image", WriteImage(1 << 19), "--no"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  const ProgramResult result = Zrtool(args);

  EXPECT_EQ(result.exitCode, 0) << result.out;
  const std::string box = Box(GetParam().box);
  const std::size_t shown = result.out.find(box);
  EXPECT_NE(shown, std::string::npos) << result.out;
  EXPECT_GT(result.out.find(Box(149)), shown) << result.out;
  EXPECT_EQ(result.out.find("did not complete"), std::string::npos) << result.out;

  EXPECT_EQ(phone.FinishedDownloads(), 1);
  std::optional<zr::upgrader::SetupRequest> setup;
  phone.Agent().Inspect([&](const zr::sim::DownloadAgent& agent) { setup = agent.Setup(); });
  ASSERT_TRUE(setup.has_value());
  EXPECT_EQ(setup->mode, GetParam().setupMode);
  const std::size_t from = GetParam().setupMode == 1 ? 0 : zr::upgrader::kBootloaderAreaSize;
  EXPECT_TRUE(phone.DownloadedArea() ==
              std::vector<std::uint8_t>(image_.begin() + static_cast<std::ptrdiff_t>(from), image_.end()));
}

const std::vector<std::string> kForceBootloaderOnCom7 = {"--force-bootloader", "--port", "COM7", "--baud", "115200"};

INSTANTIATE_TEST_SUITE_P(
    Boxes, ZrtoolMidRunBoxTest,
    ::testing::Values(
        // The phone is found by the port search, as a user would run it.
        MidRunBoxCase{"HardwareCodeDiffers", "SA0A1234568 V1.2.3", "ZRM_v2.14_ML_KQ", {"--force-bootloader"}, 171, 1},
        MidRunBoxCase{"HardwareCodeDiffersInDevelopmentMode",
                      "SA0A1234568 V1.2.3",
                      "ZRM_v2.14_ML_KQ",
                      {"--force-bootloader", "--dev", "--port", "COM7", "--baud", "115200"},
                      171,
                      1},
        MidRunBoxCase{"BootTypeDiffers", "SA1A1234567 V1.2.3", "ZRM_v2.14_ML_KQ", kForceBootloaderOnCom7, 158, 1},
        MidRunBoxCase{"PhoneBootloaderNewer", "SA0A1234567 V2.0.0", "ZRM_v2.14_ML_KQ", kForceBootloaderOnCom7, 160, 1},
        MidRunBoxCase{"PhoneBootVersionUnknown", "garbled", "ZRM_v2.14_ML_KQ", kForceBootloaderOnCom7, 164, 1},
        MidRunBoxCase{"PhoneMmiNewer",
                      "SA0A1234567 V1.2.3",
                      "ZRM_v2.16_ML_KQ",
                      {"--allow-downgrade", "--port", "COM7", "--baud", "115200"},
                      151,
                      0},
        MidRunBoxCase{"PhoneMmiOfAnotherEdition",
                      "SA0A1234567 V1.2.3",
                      "ZRM_v2.14_GL_KQ",
                      {"--allow-downgrade", "--port", "COM7", "--baud", "115200"},
                      152,
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused version rule without its force option still ends the upgrade.
TEST_F(ZrtoolEngineTest, HardwareCodeMismatchWithoutForceEndsTheUpgrade) {
  zr::sim::ZrMaxPhoneOptions phoneOptions;
  phoneOptions.bootString = "SA0A1234568 V1.2.3";
  zr::sim::ZrMaxPhone& phone = AddUpgradablePhone("COM7", phoneOptions);
  const ProgramResult result =
      Zrtool({"upgrade", "--image", WriteImage(1 << 19), "--port", "COM7", "--baud", "115200"});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find(Box(171)), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("the upgrade did not complete"), std::string::npos) << result.out;
  EXPECT_EQ(phone.DownloadResets(), 0);
}

struct UsageCase {
  std::vector<std::string> args;
  const char* complaint;
};

class ZrtoolUpgradeUsageTest : public ZrtoolEngineTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ZrtoolUpgradeUsageTest, BadUsageExitsWithTwo) {
  std::vector<std::string> args = {"upgrade"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const ProgramResult result = Zrtool(args);
  EXPECT_EQ(result.exitCode, 2) << result.out;
  EXPECT_NE(result.out.find(GetParam().complaint), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ZrtoolUpgradeUsageTest,
    ::testing::Values(
        UsageCase{{}, "--image is required"},
        UsageCase{{"--image", "x.bin", "--port", "COM7"}, "--port and --baud go together"},
        UsageCase{{"--image", "x.bin", "--port", "COM7", "--baud", "9600"}, "--baud takes"},
        UsageCase{{"--image", "x.bin", "--baud", "115200x"}, "--baud takes"},
        UsageCase{{"--image"}, "unexpected argument '--image'"},
        UsageCase{{"--image", "x.bin", "--bogus"}, "unexpected argument '--bogus'"},
        UsageCase{{"--image", "x.bin", "--all", "--baud", "115200"}, "--baud takes one phone"},
        UsageCase{{"--image", "x.bin", "--port", "A", "--port", "B", "--at-log", "l"}, "--at-log takes one phone"},
        UsageCase{{"--image", "a.bin", "--image", "b.bin"}, "--image is given once for one phone"},
        UsageCase{{"--image", "a", "--image", "b", "--image", "c", "--all"}, "--image is given once per kind"}));

TEST_F(ZrtoolEngineTest, CheckTakesNoArguments) { EXPECT_EQ(Zrtool({"check", "--now"}).exitCode, 2); }

// The older ZR phone upgraded through zrtool: the whole legacy path (about
// 50 s of the path's own waits) on a clock five times as fast; the phone's
// own times are shortened to match.
TEST_F(ZrtoolEngineTest, LegacyImageUpgradesTheOlderPhoneAndLeavesTheImageInItsFlash) {
  zr::sim::LegacyPhone& kept = AddFastLegacyPhone("ttyACM0");
  std::vector<std::uint8_t> image;
  const std::string path = WriteLegacyImage(image);

  const ProgramResult result = Zrtool({"upgrade", "--image", path, "--yes"}, {LegacyClockRate()});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Do NOT disconnect the cable"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("[text"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Upgrade completed"), std::string::npos) << result.out;
  EXPECT_TRUE(kept.Flash(0, image.size()) == image);
  EXPECT_EQ(kept.UnerasedWrites(), 0);
  EXPECT_FALSE(kept.Bricked());
}

TEST_F(ZrtoolEngineTest, LegacyImageWithoutAnOlderPhoneSaysSo) {
  zr::tool::LegacyImageSpec spec;
  spec.size = 0x9000;
  const auto image = zr::tool::MakeLegacyImage(spec);
  const std::string path = dir_.path() + "/ZR_1.23_legacy.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const ProgramResult result = Zrtool({"upgrade", "--image", path, "--yes"});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("ZR-MAX is not connected."), std::string::npos) << result.out;
}

// ---------------------------------------------------------------- several phones at once

// A flat JSON object as zrtool prints one per line: string, number and
// boolean members. Anything else, or a malformed line, gives nullopt.
using JsonObject = std::map<std::string, std::string>;

std::optional<JsonObject> ParseFlatJson(const std::string& line) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && line[i] == ' ') ++i;
  };
  auto string = [&]() -> std::optional<std::string> {
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    std::string out;
    for (++i; i < line.size(); ++i) {
      if (line[i] == '"') {
        ++i;
        return out;
      }
      if (static_cast<unsigned char>(line[i]) < 0x20) return std::nullopt;
      if (line[i] != '\\') {
        out += line[i];
        continue;
      }
      if (++i >= line.size()) return std::nullopt;
      switch (line[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          if (i + 4 >= line.size()) return std::nullopt;
          out += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
          i += 4;
          break;
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  };
  JsonObject object;
  skip();
  if (i >= line.size() || line[i++] != '{') return std::nullopt;
  for (;;) {
    skip();
    const auto key = string();
    skip();
    if (!key || i >= line.size() || line[i++] != ':') return std::nullopt;
    skip();
    std::string value;
    if (line[i] == '"') {
      const auto text = string();
      if (!text) return std::nullopt;
      value = *text;
    } else {
      const std::size_t end = line.find_first_of(",}", i);
      if (end == std::string::npos) return std::nullopt;
      value = line.substr(i, end - i);
      const bool number = !value.empty() && value.find_first_not_of("-0123456789.") == std::string::npos;
      if (!number && value != "true" && value != "false") return std::nullopt;
      i = end;
    }
    object[*key] = value;
    skip();
    if (i >= line.size()) return std::nullopt;
    if (line[i] == '}') return ++i == line.size() ? std::optional<JsonObject>(object) : std::nullopt;
    if (line[i++] != ',') return std::nullopt;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether the phone's last download wrote the image byte for byte: the
// whole image, or all of it after the bootloader area when the phone's
// bootloader is kept.
bool DownloadedTheImage(const zr::sim::ZrMaxPhone& phone, const std::vector<std::uint8_t>& image) {
  const std::vector<std::uint8_t> area = phone.DownloadedArea();
  if (area.size() != image.size() && area.size() + zr::upgrader::kBootloaderAreaSize != image.size()) return false;
  return std::equal(area.begin(), area.end(), image.end() - static_cast<std::ptrdiff_t>(area.size()));
}

// The closing table's line of `port` ("" when there is none).
std::string TableLine(const std::string& out, const std::string& port) {
  const std::size_t table = out.rfind("\nport ");
  if (table == std::string::npos) return {};
  for (const std::string& line : Lines(out.substr(table + 1)))
    if (line.rfind(port + " ", 0) == 0) return line;
  return {};
}

// Four phones upgraded by one command; the second hangs up half-way through
// the download. Only it fails, the exit code says so, and the other three
// hold the image byte for byte.
TEST_F(ZrtoolEngineTest, UpgradeAllKeepsGoingWhenOnePhoneFailsMidWay) {
  const std::vector<std::string> ports = {"COM7", "COM8", "COM9", "COM10"};
  std::vector<zr::sim::ZrMaxPhone*> phones;
  for (const std::string& port : ports) {
    zr::sim::ZrMaxPhoneOptions options;
    if (port == "COM8") options.agent.faults.hangUpAt = 5;  // after the setup and three segments
    phones.push_back(&AddUpgradablePhone(port, options));
  }
  const ProgramResult result = Zrtool({"upgrade", "--image", WriteImage(1 << 19), "--all", "--no"});

  EXPECT_EQ(result.exitCode, 1) << result.out;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    SCOPED_TRACE(ports[i]);
    const std::string line = TableLine(result.out, ports[i]);
    if (ports[i] == "COM8") {
      EXPECT_NE(line.find("FAILED"), std::string::npos) << result.out;
      EXPECT_EQ(phones[i]->FinishedDownloads(), 0);
      continue;
    }
    EXPECT_NE(line.find("ok Upgrade has been completed!"), std::string::npos) << result.out;
    EXPECT_EQ(line.find("[text"), std::string::npos) << result.out;
    // The versions before (the phone's) and after (the image's).
    EXPECT_NE(line.find("ZRM_v2.14_ML_KQ"), std::string::npos) << line;
    EXPECT_EQ(phones[i]->FinishedDownloads(), 1);
    EXPECT_TRUE(DownloadedTheImage(*phones[i], image_)) << "flash differs from the image";
  }
}

// --json: every line is one JSON object; a script can follow each phone and
// match every result to its port.
TEST_F(ZrtoolEngineTest, JsonEventsParseBackAndNameTheirPhones) {
  zr::sim::ZrMaxPhone& good = AddUpgradablePhone("COM7", {});
  zr::sim::ZrMaxPhoneOptions failing;
  failing.agent.faults.hangUpAt = 3;
  AddUpgradablePhone("COM8", failing);
  const ProgramResult result =
      Zrtool({"upgrade", "--image", WriteImage(1 << 19), "--port", "COM7", "--port", "COM8", "--json", "--no"}, {},
             RunOptions{false, {}});
  EXPECT_EQ(result.exitCode, 1) << result.out;

  std::map<std::string, JsonObject> results;
  std::map<std::string, int> progress;
  std::vector<JsonObject> summaries;
  for (const std::string& line : Lines(result.out)) {
    const auto object = ParseFlatJson(line);
    ASSERT_TRUE(object.has_value()) << "not one JSON object: " << line;
    ASSERT_TRUE(object->count("event")) << line;
    const std::string& event = object->at("event");
    if (event == "summary") {
      summaries.push_back(*object);
      continue;
    }
    ASSERT_TRUE(object->count("port")) << line;
    if (event == "result") results[object->at("port")] = *object;
    if (event == "progress") ++progress[object->at("port")];
  }
  ASSERT_EQ(results.size(), 2u) << result.out;
  EXPECT_EQ(results["COM7"]["ok"], "true");
  EXPECT_EQ(results["COM7"]["text"], "149");
  EXPECT_EQ(results["COM7"]["before"], "ZRM_v2.14_ML_KQ");
  EXPECT_EQ(results["COM8"]["ok"], "false");
  EXPECT_GT(progress["COM7"], 0) << result.out;
  ASSERT_EQ(summaries.size(), 1u) << result.out;
  EXPECT_EQ(summaries[0]["succeeded"], "1");
  EXPECT_EQ(summaries[0]["failed"], "1");
  EXPECT_EQ(summaries[0]["ok"], "false");
  EXPECT_TRUE(DownloadedTheImage(good, image_));
}

// --all upgrades the phones that answer; a port without a phone behind it
// is no phone and fails nothing.
TEST_F(ZrtoolEngineTest, UpgradeAllPassesOverPortsWithoutAPhone) {
  zr::sim::ZrMaxPhone& phone = AddUpgradablePhone("COM7", {});
  AddPhone("COM8", {"SA0A1234567 V1.2.3", {115200, 460800}, true});  // never answers
  const ProgramResult result = Zrtool({"upgrade", "--image", WriteImage(1 << 19), "--all", "--no"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(TableLine(result.out, "COM7").find("ok"), std::string::npos) << result.out;
  EXPECT_EQ(TableLine(result.out, "COM8"), "") << result.out;
  EXPECT_EQ(phone.FinishedDownloads(), 1);
}

// --all hands each engine the port and speed its search found, as a port the
// user chose: the phone hears as many commands as in a plain upgrade of the
// one phone, not a second search's probes (3 s more for every phone).
TEST_F(ZrtoolEngineTest, UpgradeAllSearchesEachPhoneOnce) {
  std::vector<std::vector<std::string>> heard;
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all" : "plain");
    for (auto& phone : phones_) phone.transport->Stop();
    phones_.clear();
    std::filesystem::remove(registry_);
    zr::sim::ZrMaxPhone& phone = AddUpgradablePhone("COM7", {});
    std::vector<std::string> args = {"upgrade", "--image", WriteImage(1 << 19), "--no"};
    if (all) args.push_back("--all");
    const ProgramResult result = Zrtool(args);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(phone.FinishedDownloads(), 1);
    heard.push_back(phone.NormalLines());
  }
  EXPECT_EQ(heard[1].size(), heard[0].size()) << ::testing::PrintToString(heard[1]);
}

// An older ZR phone beside a ZR-MAX: each takes the image of its kind, by
// its own path, in the same run (the legacy path's waits on a clock five
// times as fast, the phone's times shortened to match).
TEST_F(ZrtoolEngineTest, UpgradeAllTakesAnOlderPhoneByItsOwnPath) {
  zr::sim::LegacyPhone& older = AddFastLegacyPhone("ttyACM0");
  zr::sim::ZrMaxPhone& zrMax = AddUpgradablePhone("COM7", {});
  std::vector<std::uint8_t> legacyImage;
  const std::string legacyPath = WriteLegacyImage(legacyImage);

  const ProgramResult result =
      Zrtool({"upgrade", "--image", WriteImage(1 << 19), "--image", legacyPath, "--all", "--yes"}, {LegacyClockRate()});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(TableLine(result.out, "ttyACM0").find("ok"), std::string::npos) << result.out;
  EXPECT_NE(TableLine(result.out, "COM7").find("ok"), std::string::npos) << result.out;
  EXPECT_TRUE(older.Flash(0, legacyImage.size()) == legacyImage);
  EXPECT_FALSE(older.Bricked());
  EXPECT_TRUE(DownloadedTheImage(zrMax, image_));
}

// Without an image of its kind a phone is not touched, and the run says it
// did not upgrade every phone.
TEST_F(ZrtoolEngineTest, UpgradeAllFailsAPhoneWithoutAnImageOfItsKind) {
  AddLegacyPhone("ttyACM0");
  zr::sim::ZrMaxPhone& zrMax = AddUpgradablePhone("COM7", {});
  const ProgramResult result = Zrtool({"upgrade", "--image", WriteImage(1 << 19), "--all", "--no"});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(TableLine(result.out, "ttyACM0").find("FAILED no image for the older ZR phone"), std::string::npos)
      << result.out;
  EXPECT_TRUE(DownloadedTheImage(zrMax, image_));
}

// Ctrl+C while the phones are being written ends nothing half-way: both
// finish and hold the image, and the program ends as it would have.
TEST_F(ZrtoolEngineTest, CtrlCLetsThePhonesBeingWrittenFinish) {
  zr::sim::ZrMaxPhone& first = AddUpgradablePhone("COM7", {});
  zr::sim::ZrMaxPhone& second = AddUpgradablePhone("COM8", {});
  // Once both phones are being written.
  const RunOptions both{
      true,
      {"\"port\":\"COM7\",\"kind\":\"zr-max\",\"segment\":1,", "\"port\":\"COM8\",\"kind\":\"zr-max\",\"segment\":1,"}};
  const ProgramResult result = Zrtool({"upgrade", "--image", WriteImage(2 << 20), "--all", "--json", "--no"}, {}, both);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("the upgrade stops at its next step"), std::string::npos) << result.out;
  EXPECT_TRUE(DownloadedTheImage(first, image_));
  EXPECT_TRUE(DownloadedTheImage(second, image_));
}

// zrtool running in the background while the test plugs phones in: its
// standard output collected as it comes.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int output = -1;
    child_ = Spawn(argv, env, false, output);
    if (child_ < 0) return;
    reader_ = std::thread([this, fd = output] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        std::lock_guard lock(mutex_);
        out_.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }
  ~BackgroundProgram() {
    if (child_ > 0 && !stopped_) (void)Stop(SIGKILL);
  }

  std::string Output() const {
    std::lock_guard lock(mutex_);
    return out_;
  }
  // Waits until the output holds `text` `count` times.
  bool WaitFor(const std::string& text, int count = 1) const {
    return zr::testing::Eventually(
        [&] {
          const std::string out = Output();
          int found = 0;
          for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
          return found >= count;
        },
        90s);
  }
  ProgramResult Stop(int signal) {
    stopped_ = true;
    ::kill(child_, signal);
    ProgramResult result;
    int status = 0;
    ::waitpid(child_, &status, 0);
    if (reader_.joinable()) reader_.join();
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = Output();
    return result;
  }

 private:
  pid_t child_ = -1;
  bool stopped_ = false;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string out_;
};

// The counter workflow: phones plugged in one after another are each
// upgraded once, in the order they came, although every one of them goes
// away and comes back twice (into download mode, and with its new software).
TEST_F(ZrtoolEngineTest, WatchUpgradesEachPhoneOnceInArrivalOrder) {
  const std::string image = WriteImage(1 << 19);
  Zrtool({"check"});  // an empty machine's registry file
  BackgroundProgram watch({ZRTOOL_PATH, "upgrade", "--image", image, "--watch", "--json", "--no"},
                          {"ZR_REGISTRY=" + registry_, "ZR_DEVICE_DIR=" + dir_.path(), "HOME=" + dir_.path(),
                           "XDG_CONFIG_HOME=" + dir_.path() + "/config"});
  ASSERT_TRUE(watch.WaitFor("waiting for phones")) << watch.Output();

  const std::vector<std::string> ports = {"COM7", "COM8", "COM9"};
  std::vector<zr::sim::ZrMaxPhone*> phones;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    phones.push_back(&AddUpgradablePhone(ports[i], {}));
    ASSERT_TRUE(watch.WaitFor("\"event\":\"phone\",\"port\":\"" + ports[i] + "\"")) << watch.Output();
  }
  ASSERT_TRUE(watch.WaitFor("\"event\":\"result\"", 3)) << watch.Output();
  // Each phone back with its new software (its third appearance), then one
  // more phone: by the time it is taken up, every earlier arrival has been.
  for (std::size_t i = 0; i < ports.size(); ++i)
    ASSERT_TRUE(zr::testing::Eventually([&] { return phones_[i].transport->Connections() >= 3; }, 60s)) << ports[i];
  AddUpgradablePhone("COM10", {});
  ASSERT_TRUE(watch.WaitFor("\"event\":\"result\"", 4)) << watch.Output();
  const ProgramResult result = watch.Stop(SIGTERM);
  EXPECT_EQ(result.exitCode, 0) << result.out;

  std::vector<std::string> arrivals;
  for (const std::string& line : Lines(result.out)) {
    const auto object = ParseFlatJson(line);
    ASSERT_TRUE(object.has_value()) << line;
    if (object->at("event") == "phone") arrivals.push_back(object->at("port"));
    if (object->at("event") == "result") {
      EXPECT_EQ(object->at("ok"), "true") << line;
    }
  }
  EXPECT_EQ(arrivals, (std::vector<std::string>{"COM7", "COM8", "COM9", "COM10"})) << result.out;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(phones[i]->FinishedDownloads(), 1) << ports[i];
    EXPECT_TRUE(DownloadedTheImage(*phones[i], image_)) << ports[i];
  }
}

// Every phone's address book and groups, each pair of files named after
// the phone's port and its adapter's serial number.
TEST_F(ZrtoolEngineTest, ContactsSaveAllWritesOnePairOfFilesPerPhone) {
  zr::sim::AddressBook second = zr::sim::AddressBook::Sample();
  second.contacts.resize(1);
  const std::vector<std::tuple<std::string, std::string, zr::sim::AddressBook>> phones = {
      {"COM5", "PHONEA", zr::sim::AddressBook::Sample()}, {"COM6", "PHONEB", second}};
  for (const auto& [port, serial, book] : phones) {
    zr::sim::EditorPhoneOptions options;
    options.resetDelay = 200ms;
    SimulatedPhone phone;
    phone.software = std::make_unique<zr::sim::EditorPhone>(options, book);
    phone.transport = std::make_unique<zr::sim::PtyTransport>(zr::sim::TransportOptions{dir_.path(), port, 115200, 0},
                                                              phone.software.get());
    std::string error;
    ASSERT_TRUE(phone.transport->Start(error)) << error;
    zr::sim::RegisteredPort entry;
    entry.portName = port;
    entry.usbSerial = serial;
    ASSERT_TRUE(zr::sim::RegistryPublisher(registry_, entry).Publish(error)) << error;
    phones_.push_back(std::move(phone));
  }
  const std::string folder = dir_.path() + "/saved";
  std::filesystem::create_directory(folder);
  const ProgramResult result =
      Zrtool({"contacts", "save", "--all", "--dir", folder, "--lang", "en"}, {"ZR_USB_VENDOR_ID=0403"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("2 phones saved, 0 failed"), std::string::npos) << result.out;
  std::vector<std::size_t> contactLines;
  for (const auto& [port, serial, book] : phones) {
    const std::string base = folder + "/" + port + "_" + serial + "A";
    const std::string contacts = ReadFile(base + "_addrbook.csv");
    EXPECT_FALSE(ReadFile(base + "_groups.csv").empty()) << base;
    contactLines.push_back(static_cast<std::size_t>(std::count(contacts.begin(), contacts.end(), '\n')));
  }
  // Each file holds its own phone's book.
  ASSERT_EQ(contactLines.size(), 2u);
  EXPECT_EQ(contactLines[0] - contactLines[1], zr::sim::AddressBook::Sample().contacts.size() - 1) << result.out;
  // Nothing else is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 4);
}

// A phone that refuses "AT+PWR=0" (busy) is not written: the refusal ends
// the overwrite, and no later start (the six-second fallback) overrides it.
TEST_F(ZrtoolEngineTest, ContactsOverwriteOfABusyPhoneKeepsTheRefusal) {
  zr::sim::EditorPhoneOptions options;
  options.busyPowerOff = 1000;
  auto software = std::make_unique<zr::sim::EditorPhone>(options, zr::sim::AddressBook::Sample());
  const zr::sim::EditorPhone& phone = *software;
  SimulatedPhone served;
  served.software = std::move(software);
  served.transport = std::make_unique<zr::sim::PtyTransport>(zr::sim::TransportOptions{dir_.path(), "COM5", 115200, 0},
                                                             served.software.get());
  std::string error;
  ASSERT_TRUE(served.transport->Start(error)) << error;
  zr::sim::RegisteredPort entry;
  entry.portName = "COM5";
  ASSERT_TRUE(zr::sim::RegistryPublisher(registry_, entry).Publish(error)) << error;
  phones_.push_back(std::move(served));
  const std::string mine = dir_.path() + "/mine.csv";
  std::ofstream(mine, std::ios::binary) << zr::contactdeck::testing::kUserContacts;

  const ProgramResult result = Zrtool({"contacts", "overwrite", "--addrbook", mine, "--yes", "--lang", "en"},
                                      {"ZR_USB_VENDOR_ID=0403", "XDG_DATA_HOME=" + dir_.path() + "/data"});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("phone is busy, please try it later!"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("phone overwritten"), std::string::npos) << result.out;
  phones_.front().transport->Stop();
  EXPECT_EQ(phone.Book().contacts.size(), zr::sim::AddressBook::Sample().contacts.size());
  EXPECT_EQ(phone.Resets(), 0);
}

// The image is checked once, before any phone is touched: a refused image
// ends the run with its box and leaves every phone as it was.
TEST_F(ZrtoolEngineTest, UpgradeAllWithARefusedImageTouchesNoPhone) {
  zr::sim::ZrMaxPhone& phone = AddUpgradablePhone("COM7", {});
  const ProgramResult result = Zrtool({"upgrade", "--image", dir_.path() + "/missing.bin", "--all"});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("Failed to open the file\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("[text"), std::string::npos) << result.out;
  EXPECT_TRUE(phone.NormalLines().empty());
}

TEST_F(ZrtoolEngineTest, UpgradeAllWithoutAnyPhoneFails) {
  const ProgramResult result = Zrtool({"upgrade", "--image", WriteImage(1 << 19), "--all"});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("no phone found"), std::string::npos) << result.out;
}

// The line after the first line holding `marker` in `out`; empty when none.
std::string LineAfter(const std::string& out, const std::string& marker) {
  const auto at = out.find(marker);
  if (at == std::string::npos) return {};
  const auto start = out.find('\n', at);
  if (start == std::string::npos) return {};
  const auto end = out.find('\n', start + 1);
  return out.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// `zrtool contacts overwrite` on a phone that empties its address book at
// "start-c" and stores each record as it arrives, stopped half-way (the
// phone falls silent, as a pulled cable is for zrtool), then run again on
// the phone plugged in again: the output named the backup of the original
// list, the retry warned, and that backup still holds the original list.
TEST_F(ZrtoolEngineTest, RetriedContactsOverwriteKeepsTheOriginalListInABackup) {
  auto servePhone = [&](zr::sim::EditorPhoneOptions options, zr::sim::AddressBook book) -> zr::sim::EditorPhone& {
    options.resetDelay = 200ms;
    auto phone = std::make_unique<zr::sim::EditorPhone>(options, std::move(book));
    zr::sim::EditorPhone& kept = *phone;
    SimulatedPhone simulated;
    simulated.software = std::move(phone);
    simulated.transport = std::make_unique<zr::sim::PtyTransport>(
        zr::sim::TransportOptions{dir_.path(), "COM5", 115200, 0}, simulated.software.get());
    std::string error;
    EXPECT_TRUE(simulated.transport->Start(error)) << error;
    zr::sim::RegisteredPort entry;
    entry.portName = "COM5";
    EXPECT_TRUE(zr::sim::RegistryPublisher(registry_, entry).Publish(error)) << error;
    phones_.push_back(std::move(simulated));
    return kept;
  };
  zr::sim::EditorPhoneOptions options;
  options.applyEachRecord = true;
  options.silentAfterRecords = 2;
  zr::sim::EditorPhone& first = servePhone(options, zr::sim::AddressBook::Sample());
  const std::string mine = dir_.path() + "/mine.csv";
  {
    std::ofstream csv(mine, std::ios::binary);
    csv << "Index,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Pager,Group\r\n";
    for (int i = 1; i <= 6; ++i) csv << i << ",User" << i << ",,Home,03-1111-2222,,,,,,\r\n";
  }
  const std::vector<std::string> args = {"contacts", "overwrite", "--addrbook", mine, "--lang", "en", "--yes"};
  const std::vector<std::string> env = {"ZR_USB_VENDOR_ID=0403", "XDG_DATA_HOME=" + dir_.path() + "/data"};

  const ProgramResult stopped = Zrtool(args, env);
  EXPECT_EQ(stopped.exitCode, 1) << stopped.out;
  EXPECT_NE(stopped.out.find("The AddrBook on the phone may be incomplete."), std::string::npos) << stopped.out;
  const std::string named = LineAfter(stopped.out, "The phone's earlier AddrBook is kept in:");
  ASSERT_NE(named.find("backup_addrbook-"), std::string::npos) << stopped.out;
  const std::string fixed = LineAfter(stopped.out, "The phone's current data is backed up first");
  ASSERT_NE(fixed.find("backup_addrbook.csv"), std::string::npos) << stopped.out;
  const std::string folder = std::filesystem::path(fixed.substr(fixed.find('/'))).parent_path().string();

  // Pulled out and plugged in again, holding the two records it took.
  phones_.back().transport->Stop();
  ASSERT_EQ(first.Book().contacts.size(), 2u);
  zr::sim::EditorPhoneOptions plain;
  plain.applyEachRecord = true;
  zr::sim::EditorPhone& second = servePhone(plain, first.Book());

  const ProgramResult retried = Zrtool(args, env);
  EXPECT_EQ(retried.exitCode, 0) << retried.out;
  EXPECT_NE(retried.out.find("The last overwrite did not complete."), std::string::npos) << retried.out;
  EXPECT_EQ(LineAfter(retried.out, "The phone's earlier AddrBook is kept in:"), named) << retried.out;
  EXPECT_NE(retried.out.find("phone overwritten"), std::string::npos) << retried.out;

  // The backup named holds the phone's original three contacts ("Taro",
  // "Hanako", "Astrova"); the fixed file the two the phone had kept.
  const std::string original = ReadFile(named);
  EXPECT_EQ(std::count(original.begin(), original.end(), '\n'), 1 + 3) << original;
  for (const char* name : {"Taro", "Hanako", "Astrova"}) EXPECT_NE(original.find(name), std::string::npos) << name;
  const std::string latest = ReadFile(folder + "/backup_addrbook.csv");
  EXPECT_EQ(std::count(latest.begin(), latest.end(), '\n'), 1 + 2) << latest;
  EXPECT_FALSE(std::filesystem::exists(folder + "/overwrite_incomplete.txt"));
  phones_.back().transport->Stop();
  EXPECT_EQ(second.Book().contacts.size(), 6u);
}

TEST_F(ZrtoolEngineTest, VersionNamesTheProgramAndItsVersion) {
  const ProgramResult result = Zrtool({"--version"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out.rfind("zrtool ", 0), 0u) << result.out;
  EXPECT_TRUE(result.out.size() > 7 && std::isdigit(static_cast<unsigned char>(result.out[7]))) << result.out;
}

// Without --lang the contacts commands speak the locale's language (the
// window's Japanese default is not theirs); --lang wins over the locale.
TEST_F(ZrtoolEngineTest, ContactsSpeakTheLocalesLanguageUnlessTold) {
  struct Case {
    std::vector<std::string> lang;
    std::string locale;
    bool japanese;
  };
  const auto hasJapanese = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE3; });
  };
  for (const Case& c :
       {Case{{}, "LC_ALL=ja_JP.UTF-8", true}, Case{{}, "LC_ALL=C.UTF-8", false}, Case{{}, "LC_ALL=en_GB.UTF-8", false},
        Case{{"--lang", "ja"}, "LC_ALL=C.UTF-8", true}, Case{{"--lang", "en"}, "LC_ALL=ja_JP.UTF-8", false}}) {
    std::vector<std::string> args = {"contacts", "save", "--addrbook", dir_.path() + "/book.csv"};
    args.insert(args.end(), c.lang.begin(), c.lang.end());
    const ProgramResult result = Zrtool(args, {c.locale});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(hasJapanese(result.out), c.japanese) << c.locale << ": " << result.out;
  }
}

// Into a pipe the transfer's progress comes as plain lines, not as a bar
// redrawn with carriage returns.
TEST_F(ZrtoolEngineTest, ContactsProgressIntoAPipeIsPlainLines) {
  zr::sim::EditorPhoneOptions options;
  options.resetDelay = 200ms;
  SimulatedPhone phone;
  phone.software = std::make_unique<zr::sim::EditorPhone>(options, zr::sim::AddressBook::Sample());
  phone.transport = std::make_unique<zr::sim::PtyTransport>(zr::sim::TransportOptions{dir_.path(), "COM5", 115200, 0},
                                                            phone.software.get());
  std::string error;
  ASSERT_TRUE(phone.transport->Start(error)) << error;
  zr::sim::RegisteredPort entry;
  entry.portName = "COM5";
  entry.usbSerial = "PHONEA";
  ASSERT_TRUE(zr::sim::RegistryPublisher(registry_, entry).Publish(error)) << error;
  phones_.push_back(std::move(phone));
  const ProgramResult result =
      Zrtool({"contacts", "save", "--addrbook", dir_.path() + "/book.csv", "--lang", "en"}, {"ZR_USB_VENDOR_ID=0403"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out.find('\r'), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("] 100% ("), std::string::npos) << result.out;
}

}  // namespace
