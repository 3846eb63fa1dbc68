#pragma once
// The upgrader's per-user profile: company key "DVRA", one application
// section per program. On Linux it is the user's Qt settings file
// (~/.config/DVRA/<application>.conf).

#include "upgrader/engine/EngineSeams.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zr::upgrader {

constexpr const char* kProfileOrganisation = "DVRA";
constexpr const char* kProfileApplication = "Astrova ZR-MAX Upgrader (v1.0)";

class ProfileSettings final : public ISettingsStore {
 public:
  explicit ProfileSettings(std::string application = kProfileApplication);

  // "COMPORT": "PORT" (text) and "BAUDRATE" (integer).
  void SavePort(const std::u16string& portName, std::int32_t baudRate) override;
  std::optional<std::u16string> Port() const;
  std::optional<std::int32_t> BaudRate() const;
  // "DEVELOPMENT": "DEV" (integer, default 0).
  std::int32_t DevelopmentMode() const;

 private:
  std::string application_;
};

}  // namespace zr::upgrader
