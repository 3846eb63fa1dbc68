#pragma once
// What the upgrade engine needs from the world, as small interfaces: the
// serial port, the candidate-port search, the image in memory, the per-user
// profile, the AT log window and the few boxes the engine shows itself.
// The programs plug in the real ones; tests plug in fakes.

#include "upgrader/device/ComMessages.h"
#include "upgrader/device/FirmwareImage.h"

#include <memory>
#include "upgrader/device/PortInfo.h"
#include "upgrader/device/VersionParsers.h"
#include "upgrader/engine/UpgraderMessages.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::upgrader {

// The serial port as the engine uses it (the operations of CCom). Results
// arrive as WM_COM_NOTIFY posted to the owner window.
class IComPort {
 public:
  virtual ~IComPort() = default;
  virtual void Reset() = 0;
  virtual void SetOwner(const msg::HWND& owner) = 0;
  // Starts opening; the outcome arrives as WM_PORT_OPEN_CONTROL.
  [[nodiscard]] virtual bool Open(const std::u16string& portName, std::uint32_t baudRate, std::uint8_t byteSize,
                                  const std::u16string& parity, int stopBits) = 0;
  [[nodiscard]] virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  // Returns at once; the data must stay alive until the write has ended.
  [[nodiscard]] virtual bool Write(const std::uint8_t* data, std::size_t length) = 0;
  // Signals the write-abort event and waits for the latest write to end.
  virtual void AbortWrite() = 0;
  [[nodiscard]] virtual bool PortModifyBaudrate(std::uint32_t baudRate) = 0;
  // 0: nothing buffered, -1: no complete item (or overflow), else the length.
  [[nodiscard]] virtual int ReadLine(std::uint8_t* destination) = 0;
  [[nodiscard]] virtual int ReadFrame(std::uint8_t* destination) = 0;
  virtual void SetReceiveMode(int mode) = 0;
  virtual int ReceiveMode() const = 0;
  // Stops the reader of the current opening for good (cable lost).
  virtual void SuspendReader() = 0;
  // Engine destruction: abort and wait for the write thread, stop the reader.
  virtual void Shutdown() = 0;
};

// The AT log window (created hidden by the engine): a log sink that can be
// shown and hidden.
class IAtLog : public ILogSink {
 public:
  virtual void Show(bool visible) = 0;
};

// The image in memory and its version records (image side).
class IImageSource {
 public:
  virtual ~IImageSource() = default;
  // Reads the chosen file into memory and checks it; on refusal it has told
  // the dialog through `reporter` and returns false.
  [[nodiscard]] virtual bool LoadImage(const ImageOptions& options, IImageReporter& reporter) = 0;
  // Takes up an image the front end has read and checked already, for the
  // run that starts: no second read, no second check.
  [[nodiscard]] virtual bool TakeUp(std::shared_ptr<const PreparedImage> image) = 0;
  virtual void ReleaseImage() = 0;
  virtual std::u16string Path() const = 0;
  virtual std::uint64_t FileSize() const = 0;
  virtual const std::uint8_t* Data() const = 0;
  virtual std::uint64_t Size() const = 0;
  virtual std::uint32_t Segments() const = 0;
  virtual const bsp_info_s& BootRecord() const = 0;
  virtual const stack_info_s& StackRecord() const = 0;
  virtual const mmi_info_s& MmiRecord() const = 0;
  virtual std::string NvText() const = 0;
};

// The per-user profile entries the engine writes.
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  virtual void SavePort(const std::u16string& portName, std::int32_t baudRate) = 0;
};

struct PortChoice {
  std::u16string portName;
  std::u16string baudText;
};

// Everything the engine is given; every seam is required.
struct EngineSeams {
  IComPort* port = nullptr;
  IImageSource* image = nullptr;
  ISettingsStore* settings = nullptr;
  IAtLog* atLog = nullptr;
  // Lists the candidate ports (the log lines go through `log`).
  std::function<std::vector<port_info_s>(ILogSink& log)> searchPorts;
  // The cable-lost warning; returns at once.
  std::function<void()> cableLostWarning;
  // A box the engine shows itself ("SendMessage fail").
  std::function<void(std::u16string_view)> messageBox;
  // The port setup dialog; nullopt on cancel.
  std::function<std::optional<PortChoice>(std::u16string_view currentPort, std::int32_t currentBaud)> portDialog;
};

// Throws std::invalid_argument naming the first seam left unset: the engine
// is never built with a part of its world missing.
void RequireComplete(const EngineSeams& seams);

}  // namespace zr::upgrader
