// The channel's vocabulary: command texts and time-outs, the last-command
// key, the reply rules and the stored replies.
#include "modemlink/LineText.h"
#include "modemlink/ModemLink.h"
#include "modemlink/ModemLinkImpl.h"

#include <array>
#include <string_view>

namespace {

// Milliseconds, handed by the Send methods through QueueCommand to SendDataToBuffer. Dialling gets
// 300000, which is five minutes.
constexpr std::uint32_t kDefaultTimeoutMs = 2000;
constexpr std::uint32_t kDialTimeoutMs = 300000;
constexpr std::uint32_t kCfunTimeoutMs = 10000;

// A command goes on the line one byte per character.
constexpr std::size_t kMaxCommandChars = 4095;

// These keys have names because ParseRcvData compares the last key against them and MmiPrefix
// builds commands from some of them, so both must use the same text. kKeySysReset includes its CR,
// so "AT+SYSReset" without one gets no key.
constexpr std::u16string_view kKeyGgmr = u"AT+GGMR";
constexpr std::u16string_view kKeyAbDown = u"AT+MMI=\"CONTACT_LIST_DOWN\"";
constexpr std::u16string_view kKeyAbUp = u"AT+MMI=\"C_UP,";
constexpr std::u16string_view kKeyGpDown = u"AT+MMI=\"CONTACT_G_DOWN\"";
constexpr std::u16string_view kKeyGpUp = u"AT+MMI=\"G_UP,";
constexpr std::u16string_view kKeySysReset = u"AT+SYSReset\r";
constexpr std::u16string_view kKeyPwrOff = u"AT+PWR=0";
constexpr std::u16string_view kKeySysVer = u"AT+SYSVer";
constexpr std::u16string_view kKeySysBoot = u"AT+SYSBoot";

// Searched in this order; the first text found anywhere in a command is its
// key ("ATE0" before "ATH", "AT+MMI=..." before "AT+SYSReset\r").
constexpr std::array<std::u16string_view, 20> kCommandKeys = {
    u"ATE0",    u"AT+KGSN=0", u"AT+CIND=,,,,,1,,,,", u"AT+CMER=2,0,0,2,0", u"AT+CREG?", u"AT+CLCC",  u"ATH",
    u"ATD123;", u"AT+COPS=0", u"AT+COPS=2",          u"AT+CFUN=1,1",       kKeyGgmr,    kKeyAbDown,  kKeyAbUp,
    kKeyGpDown, kKeyGpUp,     kKeySysReset,          kKeyPwrOff,           kKeySysVer,  kKeySysBoot,
};

// An empty key means no known text was found. "AT+GGMR\r" gives "AT+GGMR", while "AT\r" gives an
// empty key and its replies fall to the last branch of ParseRcvData.
std::u16string CommandKeyOf(std::u16string_view command) {
  for (const auto key : kCommandKeys)
    if (command.find(key) != std::u16string_view::npos) return std::u16string(key);
  return {};
}

using zr::modemlink::Contains;
using zr::modemlink::RemoveAll;

// The prefix is also the command's key, so SendDataToModem can recognise the finished command by
// searching for it. An unknown kind gives an empty prefix, leaving only the payload and the
// closing characters.
std::u16string MmiPrefix(std::int32_t kind) {
  switch (kind) {
    case MMI_AB_DOWN: return std::u16string(kKeyAbDown);
    case MMI_AB_UP: return std::u16string(kKeyAbUp);
    case MMI_GP_DOWN: return std::u16string(kKeyGpDown);
    case MMI_GP_UP: return std::u16string(kKeyGpUp);
    case MMI_SYS_RESET: return std::u16string(kKeySysReset);
    default: return {};
  }
}

}  // namespace

// --- Commands ---------------------------------------------------------------

std::u16string CModemLink::QueueCommand(std::u16string command, std::uint32_t timeoutMs) {
  SendDataToBuffer(command, timeoutMs);
  return command;
}

std::u16string CModemLink::SendSetAte0() { return QueueCommand(u"ATE0\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendSetCind() { return QueueCommand(u"AT+CIND=,,,,,1,,,,\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendSetCmer() { return QueueCommand(u"AT+CMER=2,0,0,2,0\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendExecutionAtd() { return QueueCommand(u"ATD123;\r", kDialTimeoutMs); }
std::u16string CModemLink::SendQueryCreg() { return QueueCommand(u"AT+CREG?\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendExecutionAth() { return QueueCommand(u"ATH\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendExecutionClcc() { return QueueCommand(u"AT+CLCC\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendExecutionCgsn() { return QueueCommand(u"AT+KGSN=0\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendSetCops0() { return QueueCommand(u"AT+COPS=0\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendSetCops2() { return QueueCommand(u"AT+COPS=2\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendWriteCfun() { return QueueCommand(u"AT+CFUN=1,1\r", kCfunTimeoutMs); }
std::u16string CModemLink::SendExecutionGgmr() { return QueueCommand(u"AT+GGMR\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendSetNetworkOff() {
  // On before queuing, so the reply is never judged with the flag still off.
  impl_->networkFeedbackFlag = 1;
  return QueueCommand(u"AT+PWR=0\r", kDefaultTimeoutMs);
}
std::u16string CModemLink::SendExecutionSysVer() { return QueueCommand(u"AT+SYSVer\r", kDefaultTimeoutMs); }
std::u16string CModemLink::SendExecutionSysBoot() {
  // Set before queuing, as in SendSetNetworkOff: ParseRcvData posts EXECUTION_AT_SYSBOOT only
  // while the flag is not 0.
  impl_->networkFeedbackFlag = 1;
  return QueueCommand(u"AT+SYSBoot\r", kDefaultTimeoutMs);
}

std::u16string CModemLink::SendExecutionMmi(std::int32_t kind, std::u16string payload) {
  // Both downloads collect their lines in the same queue. Lines left from an earlier download must
  // go before the new command is queued, or GetAddrBookData would hand them out as part of the new
  // one.
  if (kind == MMI_AB_DOWN || kind == MMI_GP_DOWN) {
    impl_->ClearReceivedData();
  }
  // The phone expects the closing quote after the first CR, for every kind.
  std::u16string command = MmiPrefix(kind) + payload + u"\r\"" + u"\r";
  // With MMI_AB_DOWN and an empty payload the text is AT+MMI="CONTACT_LIST_DOWN", CR, quote, CR.
  return QueueCommand(std::move(command), kDefaultTimeoutMs);
}

void CModemLink::SendDataToModem(std::u16string command) {
  // ParseRcvData takes the same lock, so the key cannot change while a line is being judged, and a
  // reply that arrives during the write is judged only after it.
  std::lock_guard lock(impl_->lineMutex);
  // The key is replaced before the checks below, so a command that is then refused still decides
  // how later lines are judged. A command of 4095 characters passes the length check, one of 4096
  // does not.
  impl_->lastCommandKey = CommandKeyOf(command);
  if (command.size() > kMaxCommandChars) return;
  std::basic_string<std::uint8_t> bytes;
  bytes.reserve(command.size());
  for (const char16_t c : command) {
    // One byte per character: anything else would not be the command asked
    // for, so it is not written at all (the wait then times out).
    if (c == 0 || c > 0xFF) return;
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  // A failed or short write is not retried: no reply comes, and the reply
  // wait ends in AT_RESPONSE_TIMEOUT, which is how the owner learns of it.
  static_cast<void>(WriteComm(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

// --- Replies ----------------------------------------------------------------

void CModemLink::ParseRcvData(std::u16string line) {
  // Held for the whole judgement. The setters called below take slotsMutex while this lock is
  // held, so code that needs both must take lineMutex first or risk a deadlock.
  std::lock_guard lock(impl_->lineMutex);
  const std::u16string& key = impl_->lastCommandKey;
  if (key == kKeyGgmr) {
    if (Contains(line, u"OK")) {
      impl_->PostResponse(EXECUTION_AT_GGMR, RESULT_OK);
    } else if (Contains(line, u"ERROR")) {
      impl_->PostResponse(EXECUTION_AT_GGMR, RESULT_ERROR);
    } else {
      // The value is stored before the notification goes out, so an owner reacting to RESULT_GGMR
      // finds it with GetGgmr. The line "+GGMR: X1" stores "X1"; a following "OK" line is posted
      // separately as RESULT_OK.
      SetGgmr(RemoveAll(line, u"+GGMR: "));
      impl_->PostResponse(EXECUTION_AT_GGMR, RESULT_GGMR);
    }
  } else if (key == kKeySysVer) {
    // Only "ERROR" is tested, because here "OK" is part of the value's own prefix: "OK+SYSVer:X1"
    // stores "X1" and posts RESULT_SYSVER.
    if (Contains(line, u"ERROR")) {
      impl_->PostResponse(EXECUTION_AT_SYSVER, RESULT_ERROR);
    } else {
      SetSYSVer(RemoveAll(line, u"OK+SYSVer:"));
      impl_->PostResponse(EXECUTION_AT_SYSVER, RESULT_SYSVER);
    }
  } else if (key == kKeyAbDown) {
    // The line is moved away here, so it must not be read afterwards. The notification carries
    // only the kind and result; the text waits in the queue for GetAddrBookData.
    impl_->AppendReceivedData(std::move(line));
    impl_->PostResponse(EXECUTION_AT_MMI_AB_DOWN, RESULT_AB_DATA);
  } else if (key == kKeyAbUp) {
    // An upload is confirmed only by "ACK". A line with a plain "OK" counts as RESULT_ERROR.
    impl_->PostResponse(EXECUTION_AT_MMI_AB_UP, Contains(line, u"ACK") ? RESULT_OK : RESULT_ERROR);
  } else if (key == kKeyGpDown) {
    impl_->AppendReceivedData(std::move(line));
    impl_->PostResponse(EXECUTION_AT_MMI_GP_DOWN, RESULT_GP_DATA);
  } else if (key == kKeyGpUp) {
    impl_->PostResponse(EXECUTION_AT_MMI_GP_UP, Contains(line, u"ACK") ? RESULT_OK : RESULT_ERROR);
  } else if (key == kKeyPwrOff) {
    // Network reports ("+CGEV:") while the radio goes down are not replies.
    const std::int32_t result = Contains(line, u"OK") ? RESULT_OK : Contains(line, u"+CGEV:") ? 0 : RESULT_ERROR;
    // A result of 0 marks a line that is no reply. "OK" is tested first, so a line holding both
    // "OK" and "+CGEV:" still posts RESULT_OK.
    if (result != 0 && impl_->networkFeedbackFlag != 0) impl_->PostResponse(SET_NETWORK_OFF, result);
  } else if (key == kKeySysBoot) {
    const std::int32_t result = Contains(line, u"OK") ? RESULT_OK : RESULT_ERROR;
    if (impl_->networkFeedbackFlag != 0) impl_->PostResponse(EXECUTION_AT_SYSBOOT, result);
  } else {
    // Reached with an empty key, but also with keys that have no rule above, such as "ATE0" or
    // "ATH".
    impl_->PostResponse(AT_RESPONSE_OTHER, 0);
  }
  // Every path ends here, after storing and posting, so a thread woken by the event finds the
  // reply's effects in place.
  impl_->replyEvent.Set();
}

void CModemLink::SetNetworkFeedbackFlag(std::int32_t flag) {
  impl_->networkFeedbackFlag = flag;
  // With the flag off, replies to the power-off and boot commands are no longer posted, so a
  // pending reply wait is released at once.
  if (flag == 0) impl_->replyEvent.Set();
}

// --- Stored replies ---------------------------------------------------------

std::u16string CModemLink::GetImei() {
  // The caller gets a copy made under the lock, so a reply stored later does not change it.
  std::lock_guard lock(impl_->slotsMutex);
  return impl_->imei;
}
std::u16string CModemLink::GetGgmr() {
  std::lock_guard lock(impl_->slotsMutex);
  return impl_->ggmr;
}
std::u16string CModemLink::GetSYSVer() {
  std::lock_guard lock(impl_->slotsMutex);
  return impl_->sysVer;
}
// Clearing stores an empty string through the setter and so takes the same lock.
void CModemLink::ClearImei() { SetImei({}); }
void CModemLink::ClearGgmr() { SetGgmr({}); }
void CModemLink::ClearSYSVer() { SetSYSVer({}); }
void CModemLink::SetImei(std::u16string imei) {
  std::lock_guard lock(impl_->slotsMutex);
  impl_->imei = std::move(imei);
}
void CModemLink::SetGgmr(std::u16string ggmr) {
  std::lock_guard lock(impl_->slotsMutex);
  impl_->ggmr = std::move(ggmr);
}
void CModemLink::SetSYSVer(std::u16string sysVer) {
  std::lock_guard lock(impl_->slotsMutex);
  impl_->sysVer = std::move(sysVer);
}
void CModemLink::SetAddrBookData(std::u16string data) {
  std::lock_guard lock(impl_->slotsMutex);
  // This slot is separate from the receivedData queue, so GetAddrBookData does not return what is
  // set here.
  impl_->addrBookData = std::move(data);
}

std::u16string CModemLink::GetAddrBookData() {
  std::lock_guard lock(impl_->slotsMutex);
  // An empty string means that no line is waiting, so callers can read in a loop until they get
  // one.
  if (impl_->receivedData.empty()) return {};
  // The text is moved out before pop_front destroys its element. Each line is handed out once,
  // oldest first.
  std::u16string line = std::move(impl_->receivedData.front());
  impl_->receivedData.pop_front();
  return line;
}

// Takes from the same queue, so a line read here is gone for GetAddrBookData too.
std::u16string CModemLink::GetPhoneData() { return GetAddrBookData(); }

void CModemLink::GetSndRcvData(std::vector<std::u16string>&) {}
