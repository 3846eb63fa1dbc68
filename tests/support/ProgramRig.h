#pragma once
// The upgrader program as main() runs it (UpgraderProgram: the real dialog,
// boxes, AT log window, engine thread and serial port) against the
// simulator's ZR-MAX phones on pseudo-terminals. Only where the phones are
// differs from the program on a desk: the candidate ports are the rig's,
// and the per-user profile is one of the rig's own, which it fills.

#include <QSettings>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/registry/RegFileRegistry.h"
#include "tests/support/PrivateProfile.h"
#include "tests/support/SimulatedPhones.h"
#include "tests/support/TempDeviceDir.h"
#include "tests/support/UpgradeRig.h"
#include "tools/mkimage/ImageMaker.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/ZrMaxPhone.h"
#include "upgrader/engine/ProfileSettings.h"
#include "upgrader/ui/ATLog.h"
#include "upgrader/ui/UpgraderDlg.h"
#include "upgrader/ui/UpgraderProgram.h"

namespace zr::testing {

struct ProgramRigOptions {
  std::vector<std::string> phones = {"COM7"};  // simulated phones, by port
  sim::ZrMaxPhoneOptions phone;
  int development = 0;  // the profile's DEVELOPMENT/DEV
};

class ProgramRig {
 public:
  explicit ProgramRig(ProgramRigOptions options) : options_(std::move(options)) {
    // The engine saves the port in the profile: keep it out of the user's.
    UsePrivateProfile(dir_.path());
    phones_.Add(dir_.path(), options_.phones, options_.phone);
  }
  ~ProgramRig() {
    program_.reset();
    phones_.StopAll();
    Profile().clear();
  }

  // Starts the phones, writes the profile and builds the program (not yet
  // run). `arguments` follow the program's name.
  bool Prepare(std::string& error, const QStringList& arguments = {}) {
    if (!phones_.StartAll(error)) return false;
    {
      QSettings profile = Profile();
      profile.clear();
      profile.setValue(QStringLiteral("DEVELOPMENT/DEV"), options_.development);
    }
    upgrader::UpgraderProgramOptions program;
    program.world.registry = std::make_unique<platform::RegFileRegistry>(dir_.path() + "/machine.reg");
    program.world.opener = platform::SerialOpenerIn(dir_.path());
    const auto ports = options_.phones;
    program.world.searchPorts = [ports](upgrader::ILogSink&) {
      std::vector<upgrader::port_info_s> candidates;
      for (const auto& name : ports) {
        upgrader::port_info_s port;
        port.port_name = platform::Utf8ToUtf16(name);
        candidates.push_back(port);
      }
      return candidates;
    };
    program_ = std::make_unique<upgrader::UpgraderProgram>(QStringList{QStringLiteral("upgrader")} + arguments,
                                                           std::move(program));
    return true;
  }

  std::string WriteImage(const tool::ImageSpec& spec, const std::string& name = "ZRM_v2.15_test.bin") {
    image_ = tool::MakeImage(spec);
    const std::string path = dir_.path() + "/" + name;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
      std::fwrite(image_.data(), 1, image_.size(), file);
      std::fclose(file);
    }
    return path;
  }

  // The folder of the simulated phones' device nodes.
  std::string DeviceFolder() const { return dir_.path(); }
  upgrader::UpgraderProgram& Program() { return *program_; }
  upgrader::CORBLINK_UPGRADERDlg& Dialog() { return program_->Dialog(); }
  upgrader::CATLog& AtLog() { return program_->AtLogWindow(); }
  sim::ZrMaxPhone& Phone(std::size_t i = 0) { return phones_.PhoneAt(i); }
  const std::vector<std::uint8_t>& Image() const { return image_; }
  template <typename W = QWidget>
  W* Control(upgrader::ControlId id) {
    return Dialog().findChild<W*>(QString::number(static_cast<int>(id)));
  }
  // The engine's state, taken on its thread.
  upgrader::EngineState EngineState() {
    upgrader::EngineState state;
    if (upgrader::CUpgradeWorker* engine = Dialog().Engine())
      engine->Loop().InvokeSync([&] { state = engine->State(); });
    return state;
  }

  static QSettings Profile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(upgrader::kProfileOrganisation),
                     QString::fromLatin1(upgrader::kProfileApplication));
  }

 private:
  ProgramRigOptions options_;
  TempDeviceDir dir_;
  SimulatedPhones<sim::ZrMaxPhone> phones_;
  std::unique_ptr<upgrader::UpgraderProgram> program_;
  std::vector<std::uint8_t> image_;
};

}  // namespace zr::testing
