// CModemLink: port, threads, line cutting. The command texts and the reply
// rules live in AtCommands.cpp.
#include "modemlink/ModemLink.h"

#include "modemlink/AtLogDlg.h"

#include <algorithm>
#include <system_error>

using zr::msg::Event;
using zr::platform::SerialDevice;

namespace {

// One read takes at most this much, and at most this much of a chunk is
// looked at (the driver queues are of the same size).
constexpr std::uint32_t kChunkBytes = 4096;

// A line from the phone is a few hundred characters at most. Text that grows
// beyond this without a CR LF is garbage; it is dropped up to the next CR LF
// so that the remainder cannot grow without bound.
constexpr std::size_t kMaxPendingLine = 8192;

std::u16string Widen(const std::uint8_t* bytes, std::size_t length) {
  std::u16string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(bytes[i]));
  return text;
}

}  // namespace

CModemLink::CModemLink(zr::msg::HWND owner, zr::msg::Clock* clock, zr::platform::SerialOpener opener)
    : owner_(std::move(owner)),
      clock_(clock ? *clock : zr::msg::SystemClock()),
      sendEvent_(Event::Reset::Manual, false, clock_),
      closeEvent_(Event::Reset::Auto, false, clock_),
      replyEvent_(Event::Reset::Manual, false, clock_),
      opener_(opener ? std::move(opener) : zr::platform::DefaultSerialOpener()) {
  senderThread_ = std::thread(&CModemLink::SenderThread, this);
}

CModemLink::~CModemLink() {
  {
    std::lock_guard lock(sendQueueMutex_);
    sendQueue_.clear();
  }
  senderRun_ = 0;
  closeEvent_.Set();
  // A write stuck on a stalled line would keep the sender from seeing the
  // close event.
  if (auto port = Port()) port->CancelIo();
  if (senderThread_.joinable()) senderThread_.join();

  CloseAtLogDlg();
  ClosePort();
  // ClosePort released the reader's wait; it ends without touching the port.
  if (readerThread_.joinable()) readerThread_.join();
}

std::shared_ptr<SerialDevice> CModemLink::Port() {
  std::lock_guard lock(portMutex_);
  return port_;
}

CModemLink::BOOL CModemLink::OpenPort(std::u16string devicePath) {
  std::shared_ptr<SerialDevice> port;
  {
    std::lock_guard lock(portMutex_);
    // Reopening a channel is not supported: a held device (open, or kept
    // after refused settings) must be closed first.
    if (port_) return 0;
    portPath_ = devicePath;
    std::uint32_t error = 0;
    port = opener_(devicePath, error);
    if (!port) return 0;
    port_ = port;
  }
  // A previous reader has been released by ClosePort; collect it.
  if (readerThread_.joinable()) readerThread_.join();

  port->SetEventMask(zr::platform::kEventRxChar);
  port->Purge();

  zr::platform::LineSettings settings;
  port->GetSettings(settings);
  settings.baudRate = 115200;
  settings.byteSize = 8;
  settings.parity = zr::platform::Parity::None;
  settings.parityCheck = false;
  settings.stopBits = 1;
  settings.dtrOn = true;
  settings.rtsOn = true;
  settings.rtsHandshake = false;
  settings.ctsOutputFlow = false;
  settings.xonXoffOut = false;
  settings.xonXoffIn = false;
  // Refused settings leave the device held, with the port-open flag 0,
  // until ClosePort.
  if (port->SetSettings(settings) != zr::platform::kErrorSuccess) return 0;

  portOpen_ = 1;
  try {
    readerThread_ = std::thread(&CModemLink::ReaderThread, this, port);
  } catch (const std::system_error&) {
    ClosePort();
    return 0;
  }
  return 1;
}

void CModemLink::ClosePort() {
  std::shared_ptr<SerialDevice> port;
  {
    std::lock_guard lock(portMutex_);
    port = std::move(port_);
    port_.reset();
  }
  portOpen_ = 0;
  if (!port) return;
  port->SetEventMask(0);  // releases the reader's wait
  port->Purge();
  port->Close();
}

std::uint32_t CModemLink::WriteComm(const std::uint8_t* buffer, std::uint32_t length) {
  if (!portOpen_) return 0;
  std::lock_guard lock(lineMutex_);
  const auto port = Port();
  if (!port) return 0;
  std::size_t written = 0;
  const std::uint32_t error =
      port->Write(buffer, length, written, [this] { return portOpen_ == 0 || senderRun_ == 0; });
  if (error != zr::platform::kErrorSuccess) written = 0;
  if (logDlg_) logDlg_->AddLog(Widen(buffer, length));
  return static_cast<std::uint32_t>(written);
}

std::uint32_t CModemLink::ReadComm(std::uint8_t* buffer, std::uint32_t length) {
  const auto port = Port();
  if (!port || length == 0) return 0;
  std::size_t queued = 0;
  if (port->QueuedBytes(queued) != zr::platform::kErrorSuccess || queued == 0) return 0;
  std::size_t read = 0;
  if (port->Read(buffer, length, read) != zr::platform::kErrorSuccess) return 0;
  return static_cast<std::uint32_t>(std::min<std::size_t>(read, length));
}

void CModemLink::CollectRcvData(const std::uint8_t* buffer, std::uint32_t length) {
  if (!buffer) return;
  const std::uint32_t limit = std::min(length, kChunkBytes);
  const std::uint8_t* end = std::find(buffer, buffer + limit, std::uint8_t{0});
  std::u16string text = std::move(receiveRemainder_);
  receiveRemainder_.clear();
  text += Widen(buffer, static_cast<std::size_t>(end - buffer));
  ParseCompleteLines(text);
}

void CModemLink::ParseCompleteLines(std::u16string& text) {
  static constexpr std::u16string_view kLineEnd = u"\r\n";
  std::size_t pos = 0;
  if (discardingLongLine_) {
    const std::size_t lineEnd = text.find(kLineEnd);
    if (lineEnd == std::u16string::npos) {
      // Keep a trailing CR: its LF may come with the next chunk. (Filled by
      // count: assigning a short literal trips GCC 12's bogus -Wrestrict,
      // GCC bug 105329.)
      receiveRemainder_.assign(!text.empty() && text.back() == u'\r' ? 1 : 0, u'\r');
      return;
    }
    pos = lineEnd + kLineEnd.size();
    discardingLongLine_ = false;
  }
  for (;;) {
    const std::size_t lineEnd = text.find(kLineEnd, pos);
    if (lineEnd == std::u16string::npos) break;
    if (lineEnd > pos) {
      std::u16string line = text.substr(pos, lineEnd - pos);
      std::lock_guard lock(lineMutex_);
      ParseRcvData(line);
      if (logDlg_) logDlg_->AddLog(line);
    }
    pos = lineEnd + kLineEnd.size();
  }
  if (text.size() - pos > kMaxPendingLine) {
    discardingLongLine_ = true;
    receiveRemainder_.assign(text.back() == u'\r' ? 1 : 0, u'\r');
    return;
  }
  receiveRemainder_ = text.substr(pos);
}

void CModemLink::SendDataToBuffer(std::u16string command, std::uint32_t timeoutMs) {
  {
    std::lock_guard lock(sendQueueMutex_);
    sendQueue_.push_back({std::move(command), timeoutMs});
  }
  sendEvent_.Set();
}

void CModemLink::PostResponse(std::int32_t kind, std::int32_t result) {
  zr::msg::PostMessage(owner_, WM_AT_RESPONSE, static_cast<zr::msg::WPARAM>(kind),
                       static_cast<zr::msg::LPARAM>(result));
}

void CModemLink::SenderThread() {
  while (senderRun_) {
    if (Event::WaitAny({&sendEvent_, &closeEvent_}, Event::kInfinite) != 0) break;
    std::vector<SendingInfo> batch;
    {
      std::lock_guard lock(sendQueueMutex_);
      batch.swap(sendQueue_);
      sendEvent_.ResetEvent();
    }
    for (const SendingInfo& info : batch) {
      if (!senderRun_) break;
      SendDataToModem(info.command);
      // The close event ends a long reply wait (a dial waits five minutes).
      const int woken =
          Event::WaitAny({&replyEvent_, &closeEvent_}, std::chrono::milliseconds(info.timeoutMs));
      if (woken == 1) {
        senderRun_ = 0;
        break;
      }
      if (woken < 0) PostResponse(AT_RESPONSE_TIMEOUT, 0);
      replyEvent_.ResetEvent();
    }
  }
  senderRun_ = 0;
}

void CModemLink::ReaderThread(std::shared_ptr<SerialDevice> port) {
  if (port->SetEventMask(zr::platform::kEventRxChar) != zr::platform::kErrorSuccess) return;
  std::uint8_t buffer[kChunkBytes];
  while (portOpen_) {
    std::uint32_t events = 0;
    // A failed wait means the port was closed or the device went away; either
    // way nothing more will arrive on this handle.
    if (port->WaitEvent(events) != zr::platform::kErrorSuccess) break;
    if (!(events & zr::platform::kEventRxChar)) continue;
    for (;;) {
      const std::uint32_t read = ReadComm(buffer, kChunkBytes);
      if (read == 0) break;
      CollectRcvData(buffer, read);
    }
  }
}

void CModemLink::CreateAtLogDlg() {
  // No log window in this build; see AtLogDlg.h.
}

void CModemLink::CloseAtLogDlg() {
  std::lock_guard lock(lineMutex_);
  delete logDlg_;
  logDlg_ = nullptr;
}

CModemLink::BOOL CModemLink::IsShowAtLogDlg() {
  std::lock_guard lock(lineMutex_);
  return logDlg_ != nullptr ? 1 : 0;
}
