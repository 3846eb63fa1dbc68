#pragma once
// Registers the ports the simulator serves in a .reg file, the way Windows
// lists a plugged-in phone: the serial-port map, and either the phone
// adapter's driver service with its device instance (a ZR-MAX phone) or a
// modem device (a legacy ZR phone). The tools read the same file through
// ZR_REGISTRY.
//
// Several simulators may share one file: every change takes a lock, reads
// the file, changes only its own port's entries and replaces the file
// atomically.

#include "platform/registry/RegistryTree.h"

#include <cstdint>
#include <string>

namespace zr::sim {

enum class RegisteredAs { Adapter, Modem };

struct RegisteredPort {
  RegisteredAs kind = RegisteredAs::Adapter;
  std::string portName;     // "COM7": the map's data, PortName, AttachedTo
  std::string description;  // DeviceDesc / DriverDesc; empty: a default per kind
  std::string usbSerial;    // adapter: the serial in its instance path; empty: derived from the port name
  std::uint16_t vendorId = 0x0403;
  std::uint16_t productId = 0x6001;
};

inline constexpr char kDefaultModemDescription[] = "Astrova ZR USB Modem";
inline constexpr char kDefaultAdapterDescription[] = "ZR-MAX USB Serial Port";
constexpr unsigned kModemSlots = 100;

// Edits of a hive (pure logic).
// The port is present: in the map, with its device entries (added once).
[[nodiscard]] bool AddPortKeys(platform::RegKeyNode& hive, const RegisteredPort& port, std::string& error);
// The port vanished: out of the map; its device entries stay, as a
// device's installation outlives its unplugging.
void RemovePortFromMap(platform::RegKeyNode& hive, const std::string& portName);
// Every trace of the port: map value, service instance, Enum tree, modem.
void ForgetPortKeys(platform::RegKeyNode& hive, const std::string& portName);

class RegistryPublisher {
 public:
  RegistryPublisher(std::string file, RegisteredPort port);

  [[nodiscard]] bool Publish(std::string& error);   // the port appeared
  [[nodiscard]] bool Withdraw(std::string& error);  // the port vanished
  [[nodiscard]] bool Forget(std::string& error);    // the simulator ends

  const std::string& File() const { return file_; }

 private:
  template <typename Edit>
  [[nodiscard]] bool Update(Edit edit, std::string& error);

  std::string file_;
  RegisteredPort port_;
};

}  // namespace zr::sim
