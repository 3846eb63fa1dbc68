/*
 * Holds the phone kinds in one map, filled by registrars.
 */
#include "tools/phonesim/PhoneRegistry.h"

namespace zr::sim {
namespace {

// Built on first use, so static registrars may run in any order.
std::map<std::string, PhoneKind>& Registry() {
  static std::map<std::string, PhoneKind> registry;
  return registry;
}

}  // namespace

PhoneRegistrar::PhoneRegistrar(PhoneKind kind) {
  auto& registry = Registry();
  registry[kind.name] = std::move(kind);
}

const std::map<std::string, PhoneKind>& PhoneRegistrar::All() { return Registry(); }

}  // namespace zr::sim
