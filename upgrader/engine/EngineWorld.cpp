/*
 * Assembles the engine's surroundings, falling back to the machine's registry, serial opener and
 * clock, and hands them out as seams. The seams point into the world's own members, while the port
 * search and the boxes travel as function objects. The calls for older phones build a fresh
 * LegacyPhones each time over the same registry, opener and clock, and give an empty result when
 * there is no registry.
 */
#include "upgrader/engine/EngineWorld.h"

#include "upgrader/device/HeadlessLegacyHost.h"
#include "upgrader/engine/RegistryPortSearch.h"

namespace zr::upgrader {

namespace {

platform::SerialOpener OpenerOrDefault(platform::SerialOpener opener) {
  return opener ? std::move(opener) : platform::DefaultSerialOpener();
}

}  // namespace

// Members initialise in their declaration order: registry_ has to come before searchPorts_, whose
// default captures its raw pointer, and clock_ and opener_ before port_.
EngineWorld::EngineWorld(EngineWorldOptions options)
    : clock_(options.clock ? *options.clock : msg::SystemClock()),
      registry_(options.registry ? std::move(options.registry) : platform::OpenLocalMachineRegistry()),
      opener_(OpenerOrDefault(std::move(options.opener))),
      searchPorts_(options.searchPorts ? std::move(options.searchPorts) : RegistryPortSearch(registry_.get())),
      port_(opener_, clock_),
      sharedImage_(options.image) {}

EngineWorld::~EngineWorld() = default;

EngineSeams EngineWorld::Seams(IAtLog& atLog, EngineBoxes boxes) {
  EngineSeams seams;
  seams.port = &port_;
  seams.image = sharedImage_ ? sharedImage_ : &image_;
  seams.settings = &profile_;
  seams.atLog = &atLog;
  // Copied, not moved, so that a later call still gets the search.
  seams.searchPorts = searchPorts_;
  seams.cableLostWarning = std::move(boxes.cableLostWarning);
  seams.messageBox = std::move(boxes.messageBox);
  seams.portDialog = std::move(boxes.portDialog);
  return seams;
}

int EngineWorld::CountLegacyPhones(ILegacyPhoneHost& host) {
  if (!registry_) return 0;
  LegacyPhones legacy(*registry_, host, opener_, clock_);
  // The count and every failure reach the host.
  (void)legacy.CountLegacyPhones();
  return host.LegacyPhoneCount();
}

std::vector<std::u16string> EngineWorld::LegacyPhonePaths() {
  if (!registry_) return {};
  HeadlessLegacyHost host;
  LegacyPhones legacy(*registry_, host, opener_, clock_);
  return legacy.ListLegacyPhones();
}

std::unique_ptr<platform::SerialDevice> EngineWorld::OpenLegacyPort(const std::u16string& devicePath) {
  if (!registry_ || devicePath.empty()) return nullptr;
  // Refused settings end the open; the run reports the port it could not use.
  HeadlessLegacyHost host;
  LegacyPhones legacy(*registry_, host, opener_, clock_);
  return legacy.OpenWithLegacySettings(devicePath);
}

}  // namespace zr::upgrader
