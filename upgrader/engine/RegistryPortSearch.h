#pragma once
// The engine's candidate-port search over the real port discovery: reads
// the registry at every run and writes the discovery's lines into the
// engine's log.

#include "upgrader/engine/EngineSeams.h"

#include "platform/registry/Registry.h"

namespace zr::upgrader {

using PortSearch = decltype(EngineSeams::searchPorts);

// `registry` must outlive the engine; null gives no candidate port.
PortSearch RegistryPortSearch(platform::IRegistry* registry);

}  // namespace zr::upgrader
