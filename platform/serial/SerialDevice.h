#pragma once
// A serial device opened by its Windows port name, behind a narrow interface
// that both the upgrader's port and the modem channel use.
//
// Port names keep their Windows form: "COM7" gets the prefix "\\.\", and
// "\\.\NAME" resolves to NAME inside the device folder (/dev, or the folder
// named by ZR_DEVICE_DIR). Errors are Windows system error codes (see
// platform/core/WinError.h), because that is what the callers test and log.

#include "platform/core/WinError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zr::platform {

enum class Parity : std::uint8_t { None, Even, Odd };

// Line settings, as far as the callers set them.
struct LineSettings {
  std::uint32_t baudRate = 115200;
  std::uint8_t byteSize = 8;
  Parity parity = Parity::None;
  bool parityCheck = false;
  std::uint8_t stopBits = 1;   // 1 or 2
  bool ctsOutputFlow = false;  // transmit only while CTS is on
  bool rtsHandshake = false;   // RTS follows our receive room (hardware flow)
  bool rtsOn = true;           // RTS level when there is no handshake
  bool dtrOn = true;
  bool xonXoffOut = false;
  bool xonXoffIn = false;
};

// Line events a caller can wait for (the EV_* values of Windows).
enum SerialEvent : std::uint32_t {
  kEventRxChar = 0x0001,
  kEventCts = 0x0008,
  kEventDsr = 0x0010,
  kEventTxEmpty = 0x0004,
};

// Modem status bits (MS_* values).
enum ModemStatus : std::uint32_t {
  kModemCtsOn = 0x0010,
  kModemDsrOn = 0x0020,
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Line settings. Set returns 0 or the error code (an unsupported rate is
  // kErrorInvalidParameter).
  [[nodiscard]] virtual std::uint32_t GetSettings(LineSettings& settings) = 0;
  [[nodiscard]] virtual std::uint32_t SetSettings(const LineSettings& settings) = 0;

  // Selects the events WaitEvent reports. Setting the mask (even to the same
  // value, or to 0) ends a wait in progress with no events.
  [[nodiscard]] virtual std::uint32_t SetEventMask(std::uint32_t mask) = 0;

  // Blocks until one of the masked events happens, the mask is changed, or
  // CancelIo()/Close() is called. On success `events` holds what happened (0
  // when the wait was released). A device that went away gives
  // kErrorAccessDenied, like a vanished USB port on Windows.
  [[nodiscard]] virtual std::uint32_t WaitEvent(std::uint32_t& events) = 0;

  // Bytes the driver holds for reading.
  [[nodiscard]] virtual std::uint32_t QueuedBytes(std::size_t& count) = 0;

  // Reads what is there, up to `size` bytes, without waiting.
  [[nodiscard]] virtual std::uint32_t Read(void* buffer, std::size_t size, std::size_t& read) = 0;

  // Writes the whole buffer, waiting while the line drains. Returns early
  // with kErrorOperationAborted when `aborted` becomes true or on CancelIo().
  [[nodiscard]] virtual std::uint32_t Write(const void* buffer, std::size_t size, std::size_t& written,
                                            const std::function<bool()>& aborted = {}) = 0;

  // Throws away unread input and unsent output.
  [[nodiscard]] virtual std::uint32_t Purge() = 0;

  // Ends pending waits and writes of other threads.
  virtual void CancelIo() = 0;

  // Modem lines. A device without them (a pseudo-terminal) reports DSR on
  // while its peer is there and off once the peer has hung up.
  [[nodiscard]] virtual std::uint32_t GetModemStatus(std::uint32_t& status) = 0;
  [[nodiscard]] virtual std::uint32_t SetDtr(bool on) = 0;

  // Closes the device; further calls fail with kErrorInvalidHandle.
  virtual void Close() = 0;
};

// The prefix rule: a name that does not begin with a backslash gets "\\.\".
std::u16string DevicePathOfPort(std::u16string_view portName);

// Where a device path lives on this machine: "\\.\COM7" -> "<dir>/COM7".
// Returns an empty string for a path of another form.
std::string ResolveDevicePath(std::u16string_view devicePath);
// The same inside a given folder instead of DeviceFolder().
std::string ResolveDevicePath(std::u16string_view devicePath, const std::string& folder);

// The device folder (ZR_DEVICE_DIR, else /dev).
std::string DeviceFolder();

// Opens a device path exclusively: a second opener, root included, gets
// kErrorAccessDenied; a missing device kErrorFileNotFound.
using SerialOpener = std::function<std::unique_ptr<SerialDevice>(std::u16string_view devicePath, std::uint32_t& error)>;

[[nodiscard]] std::unique_ptr<SerialDevice> OpenSerialDevice(std::u16string_view devicePath, std::uint32_t& error);

// The opener that OpenSerialDevice uses; tests may plug in fakes.
SerialOpener DefaultSerialOpener();

// An opener that resolves device paths inside `folder` (tests and the
// simulator's own checks use a private folder instead of the environment).
SerialOpener SerialOpenerIn(std::string folder);

// Every port this layer opens is asked for low latency (the serial driver's
// ASYNC_LOW_LATENCY flag): a USB serial adapter otherwise holds short
// answers back until its latency timer runs out, 16 ms on an FTDI chip, on
// every stop-and-wait exchange. A driver that refuses (a pseudo-terminal
// has no such flag) leaves the port as it is: the opening goes on and the
// refusal is said in the debug trace. The request gets the open descriptor
// and returns 0 or a Windows error code.
using LowLatencyRequest = std::function<std::uint32_t(int fd)>;

// The request the openers make: TIOCGSERIAL, the flag set, TIOCSSERIAL.
std::uint32_t RequestLowLatency(int fd);

// Replaces the request for this process (tests watch it); an empty function
// returns to RequestLowLatency.
void SetLowLatencyRequest(LowLatencyRequest request);

}  // namespace zr::platform
