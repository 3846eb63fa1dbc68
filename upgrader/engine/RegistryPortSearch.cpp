/*
 * Wraps the port search of one registry as a function that takes just a log.
 */
#include "upgrader/engine/RegistryPortSearch.h"

#include "upgrader/device/LogLine.h"
#include "upgrader/device/PortDiscovery.h"

namespace zr::upgrader {

PortSearch RegistryPortSearch(platform::IRegistry* registry) {
  // Captures the raw pointer, so the registry must outlive the returned function; null gives an
  // empty list.
  return [registry](ILogSink& log) {
    if (!registry) return std::vector<port_info_s>();
    return SearchPorts(*registry, log);
  };
}

}  // namespace zr::upgrader
