#pragma once
// The real world of the upgrade engine, shared by every program that hosts
// it (the desktop dialog, zrtool): the machine registry, the serial port,
// the image file and the per-user profile, and the seams built from them.
// Each host adds what only it knows: its AT log and how it shows boxes.

#include "upgrader/device/LegacyPhones.h"
#include "upgrader/engine/ComPortAdapter.h"
#include "upgrader/engine/EngineSeams.h"
#include "upgrader/engine/ImageSource.h"
#include "upgrader/engine/ProfileSettings.h"

#include "platform/messages/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialDevice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zr::upgrader {

// Where the world comes from. The defaults are the machine's: the registry
// of OpenLocalMachineRegistry and the serial devices of DefaultSerialOpener.
struct EngineWorldOptions {
  std::unique_ptr<platform::IRegistry> registry;  // null: the machine's
  platform::SerialOpener opener;                  // empty: the machine's
  msg::Clock* clock = nullptr;                    // null: the system clock
  // Replaces the registry's candidate-port search (tests name their ports).
  decltype(EngineSeams::searchPorts) searchPorts;
  // An image the engine reads instead of the world's own file (one image
  // shared by several engines); it must outlive the engine.
  IImageSource* image = nullptr;
};

// How a host shows the engine's own boxes (see EngineSeams).
struct EngineBoxes {
  std::function<void()> cableLostWarning;
  std::function<void(std::u16string_view)> messageBox;
  decltype(EngineSeams::portDialog) portDialog;
};

class EngineWorld {
 public:
  explicit EngineWorld(EngineWorldOptions options = {});
  ~EngineWorld();
  EngineWorld(const EngineWorld&) = delete;
  EngineWorld& operator=(const EngineWorld&) = delete;

  // Every seam of the engine; `atLog` and the world must outlive the engine.
  EngineSeams Seams(IAtLog& atLog, EngineBoxes boxes);

  // Counts the older phones into `host` as the main dialog does before a
  // device check; returns the count.
  int CountLegacyPhones(ILegacyPhoneHost& host);
  // The device paths of every older phone that answers, one per phone.
  std::vector<std::u16string> LegacyPhonePaths();
  // Opens an older phone's port (a device path of the count) with the legacy
  // port settings; null when it cannot be opened or set up. Any thread.
  std::unique_ptr<platform::SerialDevice> OpenLegacyPort(const std::u16string& devicePath);

  ImageSource& Image() { return image_; }
  // The image the engine reads: the shared one when given, else Image().
  IImageSource& EngineImage() { return sharedImage_ ? *sharedImage_ : image_; }
  ProfileSettings& Profile() { return profile_; }
  IComPort& Port() { return port_; }
  msg::Clock& Clock() { return clock_; }
  // The registry the ports are looked up in (the port dialog lists its map).
  platform::IRegistry* Registry() { return registry_.get(); }

 private:
  msg::Clock& clock_;
  std::unique_ptr<platform::IRegistry> registry_;
  platform::SerialOpener opener_;
  decltype(EngineSeams::searchPorts) searchPorts_;
  ComPortAdapter port_;
  ImageSource image_;
  IImageSource* sharedImage_;
  ProfileSettings profile_;
};

}  // namespace zr::upgrader
