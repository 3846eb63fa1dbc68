#pragma once
// Finds the older ZR phone, which installs as a USB modem: walks the modem
// devices 0000..0099, keeps those whose driver description begins with one
// of the phone's, and probes their ports with AT commands.

#include "platform/messages/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialDevice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::upgrader {

// Text numbers of the upgrader's string table used here.
constexpr std::uint32_t kTextMultiplePhones = 143;
constexpr std::uint32_t kTextUnableToReadComport = 57356;
constexpr std::uint32_t kTextUnableToWriteComport = 57357;
constexpr std::uint32_t kTextNotConnected = 57358;

// The box shown when the legacy port settings cannot be applied.
inline constexpr std::u16string_view kCheckConnectionText = u"Please check your connection.";

// Driver descriptions of the legacy phone, in the order they are tried.
inline constexpr std::array<std::u16string_view, 5> kLegacyDriverDescriptions = {
    u"DVRA_GLOBAL USB Modem", u"Dvra Mobile USB Modem", u"Dvra ZL_4100 USB Modem", u"Astrova ZR USB Modem",
    u"Astrova ZL-4100 USB Modem"};

constexpr int kModemDeviceSlots = 100;
constexpr int kDriverDescReadAttempts = 1000;

// True when `description` begins with one of the rows, case included.
bool IsLegacyDriverDescription(std::u16string_view description);

// The main dialog's side of the legacy search.
class ILegacyPhoneHost {
 public:
  virtual ~ILegacyPhoneHost() = default;

  virtual void SetProgressPos(int position) = 0;
  // The text the dialog shows once the search is over (143, 57358).
  virtual void SetPendingMessage(std::uint32_t textId) = 0;
  virtual void SetLegacyPhoneCount(int count) = 0;
  virtual int LegacyPhoneCount() const = 0;
  virtual void SetLegacyPortPath(const std::u16string& devicePath) = 0;
  virtual std::u16string LegacyPortPath() const = 0;
  virtual bool LegacyUpgradeHasRun() const = 0;

  // The two events of the legacy channel: 0 when both exist, else 1 or 2
  // for the one that could not be created.
  [[nodiscard]] virtual int CreateLegacyEvents() = 0;
  virtual void CloseLegacyEvents() = 0;
  // Shows the text in a box and closes the dialog, which ends the program.
  virtual void ShowBoxAndClose(std::uint32_t textId) = 0;
  // The legacy port settings could not be applied: the box
  // kCheckConnectionText, and the program ends with exit code 1. When this
  // returns (a headless caller), the search treats the port as no phone.
  virtual void ConnectionLost() = 0;
};

class LegacyPhones {
 public:
  LegacyPhones(platform::IRegistry& registry, ILegacyPhoneHost& host, platform::SerialOpener opener, msg::Clock& clock);

  // Counts the legacy phones into the host; true when exactly one was found,
  // or none after a legacy upgrade has run since start-up.
  [[nodiscard]] bool CountLegacyPhones();

  // The first legacy phone's port, open with the legacy settings; without a
  // phone now, the port of the last count when the count allows it. Null
  // when there is none to open.
  [[nodiscard]] std::unique_ptr<platform::SerialDevice> OpenLegacyPhone();

  // The device path of every legacy phone that answers, one per phone, in
  // the order of the modem slots; the host is told nothing but failures.
  [[nodiscard]] std::vector<std::u16string> ListLegacyPhones();

  // True when a legacy phone answered on `port`; the port is closed on
  // return.
  [[nodiscard]] bool ProbeLegacyPort(platform::SerialDevice& port);

  // Applies the legacy port settings; false when the device refused them.
  [[nodiscard]] static bool ApplyLegacyPortSettings(platform::SerialDevice& port);

  // Opens a device path with the legacy settings; on refused settings the
  // port is closed and the host told (ConnectionLost).
  [[nodiscard]] std::unique_ptr<platform::SerialDevice> OpenWithLegacySettings(const std::u16string& devicePath);

 private:
  enum class Walk { CountAll, StopAtFirst };
  // A modem slot holding a legacy phone's description.
  struct LegacyModem {
    std::u16string devicePath;   // "\\.\" + port name
    std::u16string containerId;  // the physical device; empty when unknown
  };
  // Walks the modem slots; returns the number of phones that answered and
  // leaves the last one's device path in `lastPath`. A phone with several
  // modem interfaces counts once: after one of them answered, the others of
  // its container are not probed.
  [[nodiscard]] int WalkModems(Walk walk, std::u16string& lastPath, std::vector<std::u16string>* every = nullptr);
  std::optional<LegacyModem> LegacyModemOfSlot(int slot);
  [[nodiscard]] bool ProbeDevicePath(const std::u16string& devicePath);
  [[nodiscard]] bool CountAllows(int count);

  std::size_t WriteCommand(platform::SerialDevice& port, std::string_view command);
  std::size_t ReadEverything(platform::SerialDevice& port);

  platform::IRegistry& registry_;
  ILegacyPhoneHost& host_;
  platform::SerialOpener opener_;
  msg::Clock& clock_;
};

}  // namespace zr::upgrader
