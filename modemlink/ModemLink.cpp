// CModemLink: port, threads, line cutting. The command texts and the reply
// rules live in AtCommands.cpp.
#include "modemlink/ModemLink.h"

#include "modemlink/AtLogDlg.h"
#include "modemlink/ChannelSetup.h"
#include "modemlink/ModemLinkImpl.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/DebugOutput.h"
#include "platform/serial/PortOpenProblem.h"

#include <algorithm>
#include <system_error>
#include <utility>

using zr::msg::Event;
using zr::platform::SerialDevice;

namespace {

// One read takes at most this much, and at most this much of a chunk is
// looked at (the driver queues are of the same size).
constexpr std::uint32_t kChunkBytes = 4096;

std::u16string Widen(const std::uint8_t* bytes, std::size_t length) {
  std::u16string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(bytes[i]));
  return text;
}

// The line as the channel sets it up: 115200 8N1, DTR and RTS on, no flow
// control. Every field is set, so nothing of the device's previous settings
// survives.
void ApplyChannelSettings(zr::platform::LineSettings& settings) {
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
}

}  // namespace

CModemLink::CModemLink(IModemLinkNotify* notify) : CModemLink(zr::modemlink::ChannelSetup(notify, nullptr, {})) {}

CModemLink::CModemLink(const zr::modemlink::ChannelSetup& setup)
    : impl_(std::make_unique<Impl>(setup.owner, setup.notify, setup.clock, setup.opener)) {
  impl_->senderThread = std::thread(&CModemLink::SenderThread, this);
}

CModemLink::~CModemLink() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.sendQueueMutex);
    d.sendQueue.clear();
  }
  d.senderRun = 0;
  d.closeEvent.Set();
  // A write stuck on a stalled line would keep the sender from seeing the
  // close event.
  if (auto port = d.Port()) port->CancelIo();
  if (d.senderThread.joinable()) d.senderThread.join();

  CloseAtLogDlg();
  ClosePort();
  // ClosePort released the reader's wait; it ends without touching the port.
  if (d.readerThread.joinable()) d.readerThread.join();
}

CModemLink::BOOL CModemLink::OpenPort(std::u16string devicePath) {
  Impl& d = *impl_;
  const auto fail = [&d](std::uint32_t error) -> BOOL {
    // A failure must never read as success, whatever an opener reported.
    d.lastOpenError = error != zr::platform::kErrorSuccess ? error : zr::platform::kErrorGenFailure;
    return 0;
  };
  // Who holds the port, or the fix for a permission problem: in the AT log
  // and the trace, where the owner's log looks.
  const auto failOpening = [&](std::uint32_t error) -> BOOL {
    const std::string problem = zr::platform::DescribePortOpenFailure(devicePath, error);
    if (!problem.empty()) {
      const std::u16string text = zr::platform::Utf8ToUtf16(problem);
      {
        std::lock_guard lock(d.lineMutex);
        if (d.logDlg) d.logDlg->AddLog(text);
      }
      zr::platform::OutputDebugString(u"[ModemLink] " + text + u"\n");
    }
    return fail(error);
  };
  std::shared_ptr<SerialDevice> port;
  std::uint32_t openError = zr::platform::kErrorSuccess;
  {
    std::lock_guard lock(d.portMutex);
    // Reopening a channel is not supported: a held device (open, or kept
    // after refused settings) must be closed first.
    if (d.port) return fail(zr::platform::kErrorNotSupported);
    d.portPath = devicePath;
    port = d.opener(devicePath, openError);
    if (port) d.port = port;
  }
  if (!port) return failOpening(openError);
  // A previous reader has been released by ClosePort; collect it.
  if (d.readerThread.joinable()) d.readerThread.join();

  // The reader sets the mask again and ends if that fails; a purge that
  // fails leaves only stale bytes, which the reply rules take as any line.
  static_cast<void>(port->SetEventMask(zr::platform::kEventRxChar));
  static_cast<void>(port->Purge());

  zr::platform::LineSettings settings;
  // Every field is set below, so a failed read changes nothing.
  static_cast<void>(port->GetSettings(settings));
  ApplyChannelSettings(settings);
  // Refused settings leave the device held, with the port-open flag 0,
  // until ClosePort.
  if (const std::uint32_t error = port->SetSettings(settings); error != zr::platform::kErrorSuccess) return fail(error);

  d.portOpen = 1;
  try {
    d.readerThread = std::thread(&CModemLink::ReaderThread, this, port);
  } catch (const std::system_error&) {
    ClosePort();
    return fail(zr::platform::kErrorNotEnoughMemory);
  }
  d.lastOpenError = zr::platform::kErrorSuccess;
  return 1;
}

std::uint32_t CModemLink::GetLastOpenError() const { return impl_->lastOpenError; }

void CModemLink::ClosePort() {
  std::shared_ptr<SerialDevice> port;
  {
    std::lock_guard lock(impl_->portMutex);
    port = std::move(impl_->port);
    impl_->port.reset();
  }
  impl_->portOpen = 0;
  if (!port) return;
  // The port goes whatever the driver says: Close() ends the reader's wait
  // as well.
  static_cast<void>(port->SetEventMask(0));  // releases the reader's wait
  static_cast<void>(port->Purge());
  port->Close();
}

std::uint32_t CModemLink::WriteComm(const std::uint8_t* buffer, std::uint32_t length) {
  Impl& d = *impl_;
  if (!d.portOpen) return 0;
  std::lock_guard lock(d.lineMutex);
  const auto port = d.Port();
  if (!port) return 0;
  std::size_t written = 0;
  const std::uint32_t error =
      port->Write(buffer, length, written, [&d] { return d.portOpen == 0 || d.senderRun == 0; });
  if (error != zr::platform::kErrorSuccess) written = 0;
  if (d.logDlg) d.logDlg->AddLog(Widen(buffer, length));
  return static_cast<std::uint32_t>(written);
}

std::uint32_t CModemLink::ReadComm(std::uint8_t* buffer, std::uint32_t length) {
  const auto port = impl_->Port();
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
  std::u16string text = Widen(buffer, static_cast<std::size_t>(end - buffer));
  ParseCompleteLines(text);
}

// `text` is the chunk just received; the lines it completes are parsed.
void CModemLink::ParseCompleteLines(std::u16string& text) {
  impl_->receivedLines.Add(text, [this](std::u16string line) {
    std::lock_guard lock(impl_->lineMutex);
    ParseRcvData(line);
    if (impl_->logDlg) impl_->logDlg->AddLog(line);
  });
}

void CModemLink::SendDataToBuffer(std::u16string command, std::uint32_t timeoutMs) {
  {
    std::lock_guard lock(impl_->sendQueueMutex);
    impl_->sendQueue.push_back({std::move(command), timeoutMs});
  }
  impl_->sendEvent.Set();
}

void CModemLink::SenderThread() {
  Impl& d = *impl_;
  while (d.senderRun) {
    if (Event::WaitAny({&d.sendEvent, &d.closeEvent}, Event::kInfinite) != 0) break;
    std::vector<Impl::SendingInfo> batch;
    {
      std::lock_guard lock(d.sendQueueMutex);
      batch.swap(d.sendQueue);
      d.sendEvent.ResetEvent();
    }
    for (const Impl::SendingInfo& info : batch) {
      if (!d.senderRun) break;
      SendDataToModem(info.command);
      // The close event ends a long reply wait (a dial waits five minutes).
      const int woken = Event::WaitAny({&d.replyEvent, &d.closeEvent}, std::chrono::milliseconds(info.timeoutMs));
      if (woken == 1) {
        d.senderRun = 0;
        break;
      }
      if (woken < 0) d.PostResponse(AT_RESPONSE_TIMEOUT, 0);
      d.replyEvent.ResetEvent();
    }
  }
  d.senderRun = 0;
}

void CModemLink::ReaderThread(std::shared_ptr<SerialDevice> port) {
  if (port->SetEventMask(zr::platform::kEventRxChar) != zr::platform::kErrorSuccess) return;
  std::uint8_t buffer[kChunkBytes];
  while (impl_->portOpen) {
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

std::uint32_t CModemLink::DispatchNotifications(std::uint32_t waitMs) {
  IModemLinkNotify* const notify = impl_->notify;
  if (!notify) return 0;
  const std::deque<Impl::Notification> batch = impl_->TakeNotifications(waitMs);
  for (const Impl::Notification& n : batch) notify->OnAtResponse(n.kind, n.result);
  return static_cast<std::uint32_t>(batch.size());
}

void CModemLink::CreateAtLogDlg() {
  {
    std::lock_guard lock(impl_->lineMutex);
    if (impl_->logDlg) return;
  }
  // Only the GUI thread gets a window, so no other call can create one
  // meanwhile; the lock is not held while the window is built.
  CAtLogDlg* dlg = CAtLogDlg::CreateShown();
  if (!dlg) return;
  std::lock_guard lock(impl_->lineMutex);
  impl_->logDlg = dlg;
}

void CModemLink::CloseAtLogDlg() {
  CAtLogDlg* dlg = nullptr;
  {
    // Once it is out of the member, neither thread of the line reaches it.
    std::lock_guard lock(impl_->lineMutex);
    dlg = std::exchange(impl_->logDlg, nullptr);
  }
  CAtLogDlg::Dispose(dlg);
}

CModemLink::BOOL CModemLink::IsShowAtLogDlg() {
  std::lock_guard lock(impl_->lineMutex);
  return impl_->logDlg != nullptr ? 1 : 0;
}
