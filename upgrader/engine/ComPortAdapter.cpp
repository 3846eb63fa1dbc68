#include "upgrader/engine/ComPortAdapter.h"

#include <limits>

namespace zr::upgrader {

ComPortAdapter::ComPortAdapter(platform::SerialOpener opener, msg::Clock& clock) : com_(std::move(opener), clock) {}

ComPortAdapter::~ComPortAdapter() { Shutdown(); }

void ComPortAdapter::Reset() { com_.Reset(); }

void ComPortAdapter::SetOwner(const msg::HWND& owner) { com_.SetOwnerWindow(owner); }

bool ComPortAdapter::Open(const std::u16string& portName, std::uint32_t baudRate, std::uint8_t byteSize,
                          const std::u16string& parity, int stopBits) {
  return com_.Open(portName, baudRate, byteSize, parity, stopBits);
}

bool ComPortAdapter::Close() { return com_.Close(); }

bool ComPortAdapter::IsOpen() const { return com_.IsOpen(); }

bool ComPortAdapter::Write(const std::uint8_t* data, std::size_t length) {
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  // One write at a time: the previous one has ended before its answer came.
  // An unbounded wait returns only once the thread has ended.
  (void)com_.WaitWriteThread();
  return com_.Write(data, static_cast<int>(length), &written_) != 0;
}

void ComPortAdapter::AbortWrite() {
  com_.WriteAbortEvent().Set();
  (void)com_.WaitWriteThread();  // unbounded: returns once the thread has ended
}

bool ComPortAdapter::PortModifyBaudrate(std::uint32_t baudRate) { return com_.PortModifyBaudrate(baudRate); }

int ComPortAdapter::ReadLine(std::uint8_t* destination) { return com_.ReadLine(reinterpret_cast<char*>(destination)); }

int ComPortAdapter::ReadFrame(std::uint8_t* destination) { return com_.ReadFrame(destination); }

void ComPortAdapter::SetReceiveMode(int mode) { com_.SetReceiveMode(mode); }

int ComPortAdapter::ReceiveMode() const { return com_.ReceiveMode(); }

void ComPortAdapter::SuspendReader() { com_.SuspendReader(); }

void ComPortAdapter::Shutdown() {
  com_.WriteAbortEvent().Set();
  (void)com_.WaitWriteThread();  // unbounded: returns once the thread has ended
  com_.SuspendReader();
  // Shutting down: a port that will not close is left to the process's end.
  if (com_.IsOpen()) (void)com_.Close();
}

}  // namespace zr::upgrader
