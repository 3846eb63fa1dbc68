// The download protocol on the engine's side: the setup, write and finish
// requests, the checks of the phone's responses, retransmission and the
// response timers.

#include "upgrader/engine/DownloadSession.h"

#include "upgrader/engine/Format.h"
#include "upgrader/protocol/DownloadLog.h"

#include "platform/codepage/CodePage.h"

#include <ctime>
#include <fstream>

namespace zr::upgrader {

namespace {

constexpr std::uint32_t kMaxRetransmissions = 5;

msg::UINT_PTR ResponseTimerOf(std::uint8_t cmd) {
  switch (cmd) {
    case kCmdSetup: return IDT_SETUP_RESPONSE;
    case kCmdWrite: return IDT_WRITE_RESPONSE;
    default: return IDT_FINISH_RESPONSE;
  }
}

DownloadDate LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DownloadDate{static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
                      static_cast<std::uint8_t>(local.tm_mday),         static_cast<std::uint8_t>(local.tm_hour),
                      static_cast<std::uint8_t>(local.tm_min),          static_cast<std::uint8_t>(local.tm_sec)};
}

void WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::ofstream file("./" + name, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

DownloadSession::DownloadSession(EngineContext& engine, IComPort& port, IImageSource& image)
    : engine_(engine), port_(port), image_(image) {}

void DownloadSession::Reset() {
  writes_.Stop();
  plan_ = DownloadPlan{};
  dump_ = false;
  m_nCurDataCount = 0;
  retransmissionCount_ = 0;
}

void DownloadSession::Start(bool phoneBootKnown) {
  phoneBootKnown_ = phoneBootKnown;
  SendSetup();
}

// ---------------------------------------------------------------- requests

// Sends the request built in the spare buffer, which becomes the current one.
void DownloadSession::SendRequest(std::size_t length) {
  current_ = 1 - current_;
  transmitLength_ = length;
  // The frame was built here with a whole header.
  (void)DecodeWireHeader(std::span(CurrentFrame()).first(length), txHeader_);
  // A frame that is not sent shows as a missing answer: the response timer retransmits.
  (void)port_.Write(CurrentFrame().data(), transmitLength_);
  engine_.Log(FormatHeaderLine(txHeader_), kColourTransmit, LogKind::Transmitted);
}

void DownloadSession::SendSetup() {
  // A new download: nothing of an earlier one counts.
  m_nCurDataCount = 0;
  retransmissionCount_ = 0;
  // The first write requests are built while the phone answers the setup.
  writes_.Start(Source(), 0);
  SpareFrame() = BuildSetupRequest(static_cast<std::uint8_t>(plan_.setupMode), plan_.size);
  SendRequest(SpareFrame().size());
  engine_.ArmTimer(IDT_SETUP_RESPONSE, kSetupResponseMs);
}

DownloadSource DownloadSession::Source() const {
  DownloadSource source{{}, plan_.size, plan_.segments};
  const std::uint8_t* image = image_.Data();
  if (image && image_.Size() >= plan_.start)
    source.bytes = std::span(image + plan_.start, static_cast<std::size_t>(image_.Size() - plan_.start));
  return source;
}

void DownloadSession::SendNextWrite() {
  switch (ClassifyNextWrite(m_nCurDataCount, plan_.segments)) {
    case NextWrite::kFinish: SendFinish(); return;
    case NextWrite::kOverflow:
      m_nCurDataCount = 0;
      engine_.Info(download_log::kOverflow, kColourRed);
      EndStalledDownload();
      return;
    case NextWrite::kWrite: break;
  }
  PreparedWrite prepared = writes_.Take(m_nCurDataCount);
  if (!prepared.Built()) {
    engine_.Info(download_log::kCompressError);
    EndStalledDownload();
    return;
  }
  if (dump_) DumpSegment(prepared.raw, prepared.Body());
  // The spare buffer is not being sent: the worker may build in it again.
  std::swap(SpareFrame(), prepared.frame);
  writes_.Recycle(std::move(prepared.frame));
  SendRequest(prepared.length);
  engine_.ArmTimer(IDT_WRITE_RESPONSE, WriteResponseTimeoutMs(static_cast<std::uint32_t>(engine_.BaudRate())));
}

void DownloadSession::SendFinish() {
  const std::string& stack = image_.StackRecord().text;
  const auto newVersion = std::span(reinterpret_cast<const std::uint8_t*>(stack.data()), stack.size());
  SpareFrame() = BuildFinishRequest(ComposeFinishBody(setupResponse_, newVersion, LocalNow()));
  SendRequest(SpareFrame().size());
  engine_.ArmTimer(IDT_FINISH_RESPONSE, kFinishResponseMs);
}

// Nothing was sent, so no response and no timer will come: the upgrade ends
// here rather than waiting for ever.
void DownloadSession::EndStalledDownload() { engine_.Disconnect(text::kUpgradeFailed); }

void DownloadSession::DumpSegment(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> compressed) const {
  const auto [compName, rawName] = DumpFileNames(m_nCurDataCount, LocalNow());
  WriteFile(compName, compressed);
  WriteFile(rawName, raw);
}

// ---------------------------------------------------------------- retransmission

void DownloadSession::ArmResponseTimer(std::uint8_t cmd) {
  const msg::UINT_PTR id = ResponseTimerOf(cmd);
  engine_.ArmTimer(id, id == IDT_WRITE_RESPONSE ? WriteResponseTimeoutMs(static_cast<std::uint32_t>(engine_.BaudRate()))
                                                : kSetupResponseMs);
}

void DownloadSession::KillResponseTimer(std::uint8_t cmd) { engine_.KillTimer(ResponseTimerOf(cmd)); }

void DownloadSession::Retransmit() {
  if (transmitLength_ == 0) return;
  if (retransmissionCount_ < kMaxRetransmissions) {
    (void)port_.Write(CurrentFrame().data(), transmitLength_);  // as in SendRequest
    ++retransmissionCount_;
    engine_.Log(FormatHeaderLine(txHeader_), kColourTransmit, LogKind::Transmitted);
    engine_.Info(download_log::Retransmission(retransmissionCount_, txHeader_.seg));
    ArmResponseTimer(txHeader_.cmd);
    return;
  }
  engine_.Info(download_log::RetransmissionFull(retransmissionCount_, txHeader_.seg), kColourRed);
  retransmissionCount_ = 0;
  KillResponseTimer(txHeader_.cmd);
  engine_.Disconnect(text::kUpgradeFailed);
}

// ---------------------------------------------------------------- responses

void DownloadSession::OnFrame(std::span<const std::uint8_t> bytes) {
  const ReceivedFrameCheck check = CheckReceivedFrame(bytes);
  rxHeader_ = check.header;
  engine_.Log(FormatHeaderLine(rxHeader_), kColourBlue, LogKind::Received);
  if (HasReasonLine(rxHeader_.rc)) engine_.Info(platform::Utf16ToUtf8(FormatReasonLine(rxHeader_.rc)), kColourRed);
  if (check.status != RC_OK) {
    OnRefusedFrame(check);
    return;
  }
  if (!AnswersOutstandingRequest(rxHeader_)) {
    engine_.Info("response to no outstanding request: ignored\n", kColourRed);
    return;
  }
  switch (rxHeader_.cmd) {
    case kCmdSetupResponse: OnSetupResponse(bytes); return;
    case kCmdWriteResponse: OnWriteResponse(); return;
    case kCmdFinishResponse: OnFinishResponse(); return;
    default: Retransmit(); return;  // 'D' asks for the last request again; 'd' too
  }
}

// A late copy of an answer (the phone answered both a request and its
// retransmission) must not advance the download a second time.
bool DownloadSession::AnswersOutstandingRequest(const FrameHeader& header) const {
  switch (header.cmd) {
    case kCmdSetupResponse: return txHeader_.cmd == kCmdSetup;
    case kCmdWriteResponse: return txHeader_.cmd == kCmdWrite && header.seg == txHeader_.seg;
    case kCmdFinishResponse: return txHeader_.cmd == kCmdFinish;
    default: return true;
  }
}

void DownloadSession::OnRefusedFrame(const ReceivedFrameCheck& check) {
  const bool segmentAsked =
      check.status == RC_SEG_ERROR && check.header.cmd == kCmdWriteResponse && txHeader_.cmd == kCmdWrite;
  if (!segmentAsked) {
    Retransmit();
    return;
  }
  // The phone names the segment it wants next. Past the resend budget the
  // write-response timer, still armed, ends the upgrade.
  if (retransmissionCount_ >= kMaxRetransmissions) return;
  m_nCurDataCount = check.header.seg;
  SendNextWrite();
  ++retransmissionCount_;
}

void DownloadSession::OnSetupResponse(std::span<const std::uint8_t> frame) {
  engine_.KillTimer(IDT_SETUP_RESPONSE);
  const SetupResponseParse parse = ParseSetupResponse(frame, phoneBootKnown_);
  if (parse.status != RC_OK) {
    Retransmit();
    return;
  }
  setupResponse_ = parse.response;
  if (setupResponse_.mode != static_cast<std::uint8_t>(plan_.setupMode)) {
    engine_.Info(download_log::kSetupModeDiffers, kColourRed);
    engine_.Disconnect(0);
    return;
  }
  engine_.Info(download_log::SetupAccepted(plan_.segments));
  engine_.PostToDialog(WM_USER_PROG_SETUP, plan_.segments, UPGRADE_PART);
  engine_.Info(download_log::kSetupComplete);
  engine_.Info(download_log::kBinaryReadComplete);
  engine_.KillTimer(IDT_SETUP_RESPONSE);
  retransmissionCount_ = 0;
  SendNextWrite();
}

void DownloadSession::OnWriteResponse() {
  engine_.KillTimer(IDT_WRITE_RESPONSE);
  ++m_nCurDataCount;
  engine_.Info(download_log::WriteAccepted(m_nCurDataCount));
  engine_.PostToDialog(WM_USER_PROG_PROC, 0, m_nCurDataCount);
  retransmissionCount_ = 0;
  SendNextWrite();
}

void DownloadSession::OnFinishResponse() {
  engine_.Disconnect(0);
  engine_.Info(download_log::kFinishReceived);
  engine_.KillTimer(IDT_FINISH_RESPONSE);
  engine_.Info(download_log::kUpgradeComplete);
  engine_.PostToDialog(WM_USER_END, 0, text::kUpgradeComplete);
  engine_.Info(download_log::kFinished);
  port_.SetReceiveMode(0);
}

}  // namespace zr::upgrader
