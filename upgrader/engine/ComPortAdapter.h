/*
 * Forwards the engine's port calls to one CCom and orders them around its write thread: a new
 * write, an abort and a shutdown each wait, without limit, for the running write to end.
 */
#pragma once
// The engine's serial port seam over CCom, the upgrader's serial port.

#include "upgrader/device/Com.h"
#include "upgrader/engine/EngineSeams.h"

namespace zr::upgrader {

class ComPortAdapter final : public IComPort {
 public:
  explicit ComPortAdapter(platform::SerialOpener opener = platform::DefaultSerialOpener(),
                          msg::Clock& clock = msg::SystemClock());
  ~ComPortAdapter() override;

  void Reset() override;
  void SetOwner(const msg::HWND& owner) override;
  [[nodiscard]] bool Open(const std::u16string& portName, std::uint32_t baudRate, std::uint8_t byteSize,
                          const std::u16string& parity, int stopBits) override;
  [[nodiscard]] bool Close() override;
  bool IsOpen() const override;
  // False for a length above the int maximum, as CCom takes an int count. Waiting for the previous
  // write first keeps two writes from sharing written_.
  [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t length) override;
  void AbortWrite() override;
  [[nodiscard]] bool PortModifyBaudrate(std::uint32_t baudRate) override;
  [[nodiscard]] int ReadLine(std::uint8_t* destination) override;
  [[nodiscard]] int ReadFrame(std::uint8_t* destination) override;
  void SetReceiveMode(int mode) override;
  int ReceiveMode() const override;
  void SuspendReader() override;
  // Signals the abort before waiting, then suspends the reader and closes the port if open; the
  // destructor runs this again.
  void Shutdown() override;

  CCom& Com() { return com_; }

 private:
  CCom com_;
  std::uint32_t written_ = 0;  // the write thread stores its count here
};

}  // namespace zr::upgrader
