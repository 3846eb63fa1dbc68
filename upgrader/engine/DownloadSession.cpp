// The download protocol on the engine's side: the setup, write and finish
// requests, the checks of the phone's responses, retransmission and the
// response timers.

#include "upgrader/engine/UpgradeWorker.h"

#include "upgrader/engine/Format.h"
#include "upgrader/engine/protocol/DownloadLog.h"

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

// ---------------------------------------------------------------- requests

void CUpgradeWorker::SendRequest(std::size_t length) {
  transmitLength_ = length;
  DecodeWireHeader(std::span(transmitFrame_).first(length), txHeader_);
  if (seams_.port) seams_.port->Write(transmitFrame_.data(), transmitLength_);
  LogLine(FormatHeaderLine(txHeader_), kColourTransmit, LogKind::Transmitted);
}

void CUpgradeWorker::SendSetup() {
  if (transmitFrame_.size() < kTransmitFrameCapacity) transmitFrame_.resize(kTransmitFrameCapacity);
  // A new download: nothing of an earlier one counts.
  curDataCount_ = 0;
  retransmissionCount_ = 0;
  const auto frame = BuildSetupRequest(static_cast<std::uint8_t>(download_.setupMode), download_.size);
  std::copy(frame.begin(), frame.end(), transmitFrame_.begin());
  SendRequest(frame.size());
  ArmTimer(IDT_SETUP_RESPONSE, kSetupResponseMs);
}

void CUpgradeWorker::SendNextWrite() {
  switch (ClassifyNextWrite(curDataCount_, download_.segments)) {
    case NextWrite::kFinish:
      SendFinish();
      return;
    case NextWrite::kOverflow:
      curDataCount_ = 0;
      Info(download_log::kOverflow, kColourRed);
      EndStalledDownload();
      return;
    case NextWrite::kWrite:
      break;
  }
  const std::uint64_t offset = download_.start + std::uint64_t{curDataCount_} * kSegmentSize;
  const std::uint32_t length = SegmentLength(download_.size, curDataCount_);
  const std::uint8_t* image = seams_.image ? seams_.image->Data() : nullptr;
  const bool inImage = image && seams_.image->Size() >= offset && seams_.image->Size() - offset >= length;
  const auto raw = inImage ? std::span(image + offset, length) : std::span<const std::uint8_t>();
  const auto frameLength = BuildWriteRequest(curDataCount_, raw, transmitFrame_);
  if (!frameLength) {
    Info(download_log::kCompressError);
    EndStalledDownload();
    return;
  }
  if (dumpFlag_) DumpSegment(raw, std::span(transmitFrame_).subspan(kFrameHeaderLength, *frameLength - kFrameOverhead));
  SendRequest(*frameLength);
  ArmTimer(IDT_WRITE_RESPONSE, WriteResponseTimeoutMs(static_cast<std::uint32_t>(baudRate_)));
}

void CUpgradeWorker::SendFinish() {
  const std::string& stack = seams_.image ? seams_.image->StackRecord().text : std::string();
  const auto newVersion = std::span(reinterpret_cast<const std::uint8_t*>(stack.data()), stack.size());
  const auto frame = BuildFinishRequest(ComposeFinishBody(setupResponse_, newVersion, LocalNow()));
  std::copy(frame.begin(), frame.end(), transmitFrame_.begin());
  SendRequest(frame.size());
  ArmTimer(IDT_FINISH_RESPONSE, kFinishResponseMs);
}

// Nothing was sent, so no response and no timer will come: the upgrade ends
// here rather than waiting for ever.
void CUpgradeWorker::EndStalledDownload() { Disconnect(text::kUpgradeFailed); }

void CUpgradeWorker::DumpSegment(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> compressed) const {
  const auto [compName, rawName] = DumpFileNames(curDataCount_, LocalNow());
  WriteFile(compName, compressed);
  WriteFile(rawName, raw);
}

// ---------------------------------------------------------------- retransmission

void CUpgradeWorker::ArmResponseTimer(std::uint8_t cmd) {
  const msg::UINT_PTR id = ResponseTimerOf(cmd);
  ArmTimer(id, id == IDT_WRITE_RESPONSE ? WriteResponseTimeoutMs(static_cast<std::uint32_t>(baudRate_))
                                        : kSetupResponseMs);
}

void CUpgradeWorker::KillResponseTimer(std::uint8_t cmd) { KillTimerLogged(ResponseTimerOf(cmd)); }

void CUpgradeWorker::Retransmit() {
  if (transmitLength_ == 0) return;
  if (retransmissionCount_ < kMaxRetransmissions) {
    if (seams_.port) seams_.port->Write(transmitFrame_.data(), transmitLength_);
    ++retransmissionCount_;
    LogLine(FormatHeaderLine(txHeader_), kColourTransmit, LogKind::Transmitted);
    Info(download_log::Retransmission(retransmissionCount_, txHeader_.seg));
    ArmResponseTimer(txHeader_.cmd);
    return;
  }
  Info(download_log::RetransmissionFull(retransmissionCount_, txHeader_.seg), kColourRed);
  retransmissionCount_ = 0;
  KillResponseTimer(txHeader_.cmd);
  Disconnect(text::kUpgradeFailed);
}

// ---------------------------------------------------------------- responses

void CUpgradeWorker::OnFrame(const std::uint8_t* frame, int length) {
  const std::span<const std::uint8_t> bytes(frame, static_cast<std::size_t>(length));
  const ReceivedFrameCheck check = CheckReceivedFrame(bytes);
  rxHeader_ = check.header;
  LogLine(FormatHeaderLine(rxHeader_), kColourBlue, LogKind::Received);
  if (HasReasonLine(rxHeader_.rc)) Info(platform::Utf16ToUtf8(FormatReasonLine(rxHeader_.rc)), kColourRed);
  if (check.status != RC_OK) {
    OnRefusedFrame(check);
    return;
  }
  if (!AnswersOutstandingRequest(rxHeader_)) {
    Info("response to no outstanding request: ignored\n", kColourRed);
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
bool CUpgradeWorker::AnswersOutstandingRequest(const FrameHeader& header) const {
  switch (header.cmd) {
    case kCmdSetupResponse: return txHeader_.cmd == kCmdSetup;
    case kCmdWriteResponse: return txHeader_.cmd == kCmdWrite && header.seg == txHeader_.seg;
    case kCmdFinishResponse: return txHeader_.cmd == kCmdFinish;
    default: return true;
  }
}

void CUpgradeWorker::OnRefusedFrame(const ReceivedFrameCheck& check) {
  const bool segmentAsked = check.status == RC_SEG_ERROR && check.header.cmd == kCmdWriteResponse &&
                            txHeader_.cmd == kCmdWrite;
  if (!segmentAsked) {
    Retransmit();
    return;
  }
  // The phone names the segment it wants next. Past the resend budget the
  // write-response timer, still armed, ends the upgrade.
  if (retransmissionCount_ >= kMaxRetransmissions) return;
  curDataCount_ = check.header.seg;
  SendNextWrite();
  ++retransmissionCount_;
}

void CUpgradeWorker::OnSetupResponse(std::span<const std::uint8_t> frame) {
  KillTimerLogged(IDT_SETUP_RESPONSE);
  const SetupResponseParse parse = ParseSetupResponse(frame, phone_.boot.valid);
  if (parse.status != RC_OK) {
    Retransmit();
    return;
  }
  setupResponse_ = parse.response;
  if (setupResponse_.mode != static_cast<std::uint8_t>(download_.setupMode)) {
    Info(download_log::kSetupModeDiffers, kColourRed);
    Disconnect(0);
    return;
  }
  Info(download_log::SetupAccepted(download_.segments));
  PostToDialog(WM_USER_PROG_SETUP, download_.segments, UPGRADE_PART);
  Info(download_log::kSetupComplete);
  Info(download_log::kBinaryReadComplete);
  KillTimerLogged(IDT_SETUP_RESPONSE);
  retransmissionCount_ = 0;
  SendNextWrite();
}

void CUpgradeWorker::OnWriteResponse() {
  KillTimerLogged(IDT_WRITE_RESPONSE);
  ++curDataCount_;
  Info(download_log::WriteAccepted(curDataCount_));
  PostToDialog(WM_USER_PROG_PROC, 0, curDataCount_);
  retransmissionCount_ = 0;
  SendNextWrite();
}

void CUpgradeWorker::OnFinishResponse() {
  Disconnect(0);
  Info(download_log::kFinishReceived);
  KillTimerLogged(IDT_FINISH_RESPONSE);
  Info(download_log::kUpgradeComplete);
  PostToDialog(WM_USER_END, 0, text::kUpgradeComplete);
  Info(download_log::kFinished);
  if (seams_.port) seams_.port->SetReceiveMode(0);
}

}  // namespace zr::upgrader
