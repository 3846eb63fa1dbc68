#pragma once
// The phones zr-phonesim can play, by name. Each phone_*.cpp registers one:
//   static zr::sim::PhoneRegistrar reg({"name", "summary", &Make});
// Command-line options the main program does not know reach the factory as
// name/value pairs ("--imei 1234" -> {"imei", "1234"}).

#include "tools/phonesim/PortIo.h"

#include <map>
#include <memory>
#include <string>

namespace zr::sim {

class PtyTransport;

using PhoneOptions = std::map<std::string, std::string>;

struct PhoneKind {
  std::string name;
  std::string summary;
  // Builds the phone; may use the transport (speed, pacing) it will serve on.
  std::unique_ptr<PhoneBehaviour> (*make)(const PhoneOptions& options, PtyTransport& transport);
};

class PhoneRegistrar {
 public:
  explicit PhoneRegistrar(PhoneKind kind);
  static const std::map<std::string, PhoneKind>& All();
};

}  // namespace zr::sim
