// The channel's line cutter and reply rules on arbitrary received bytes, in
// arbitrary chunks, under every command key: each complete line is judged
// once, held lines stay bounded, and every notification is one the owner
// window knows.
//
// Input: flags, chunk count, chunk sizes, payload.
//   flags: bits 0-4 the command written last (see kCommands), bit 5 the
//          network-feedback flag on, bit 6 chunk sizes count in units of
//          32 bytes, bit 7 the payload is received 16 times (so that lines
//          without an end outgrow the channel's bound).
//   chunk count: 1 + byte % 16 sizes follow, each 1 + byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "modemlink/ChannelSetup.h"
#include "modemlink/ModemLink.h"
#include "platform/messages/MessageLoop.h"
#include "platform/messages/MessageRecorder.h"

namespace {

// Commands as the channel writes them; the last one has no reply rule.
const std::u16string kCommands[] = {
    u"ATE0\r",
    u"AT+KGSN=0\r",
    u"AT+CIND=,,,,,1,,,,\r",
    u"AT+CMER=2,0,0,2,0\r",
    u"AT+CREG?\r",
    u"AT+CLCC\r",
    u"ATH\r",
    u"ATD123;\r",
    u"AT+COPS=0\r",
    u"AT+COPS=2\r",
    u"AT+CFUN=1,1\r",
    u"AT+GGMR\r",
    u"AT+MMI=\"CONTACT_LIST_DOWN\"\r\"\r",
    u"AT+MMI=\"C_UP,1,\"0041\",\"\",2,0312345678,,,,,,,1\r\"\r",
    u"AT+MMI=\"CONTACT_G_DOWN\"\r\"\r",
    u"AT+MMI=\"G_UP,0,\"0041\",0\r\"\r",
    u"AT+SYSReset\r\"\r",
    u"AT+PWR=0\r",
    u"AT+SYSVer\r",
    u"AT+SYSBoot\r",
    u"AT\r",
};
constexpr std::size_t kCommandCount = std::size(kCommands);

// The cutter keeps at most 8192 characters of an unfinished line and looks
// at 4096 bytes of a chunk, so no complete line can be longer.
constexpr std::size_t kLongestLine = 8192 + 4096;

void CheckHeldLines(CModemLink& link) {
  for (auto line = link.GetAddrBookData(); !line.empty(); line = link.GetAddrBookData()) {
    if (line.size() > kLongestLine) std::abort();
    if (line.find(u"\r\n") != std::u16string::npos) std::abort();
    for (const char16_t c : line)
      if (c == 0 || c > 0xFF) std::abort();
  }
}

void CheckNotifications(zr::msg::MessageLoop& loop, zr::msg::MessageRecorder& owner) {
  loop.ProcessPending();
  for (const auto& m : owner.MessagesOf(WM_AT_RESPONSE)) {
    if (*AtResponseKindName(static_cast<std::int32_t>(m.wParam)) == '\0') std::abort();
    if (m.lParam != 0 && *AtResponseResultName(static_cast<std::int32_t>(m.lParam)) == '\0') std::abort();
  }
  owner.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t count = 1 + data[1] % 16;
  if (size < 2 + count) return 0;
  const std::size_t unit = (flags & 0x40) ? 32 : 1;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count; ++i) sizes.push_back((1 + static_cast<std::size_t>(data[2 + i])) * unit);
  const std::span<const std::uint8_t> payload(data + 2 + count, size - 2 - count);
  const int repetitions = (flags & 0x80) ? 16 : 1;

  zr::msg::MessageLoop loop;
  zr::msg::MessageRecorder owner{loop};
  CModemLink link(owner.Handle());
  link.SendDataToModem(kCommands[(flags & 0x1F) % kCommandCount]);  // port closed: only the key is set
  if (flags & 0x20) link.SetNetworkFeedbackFlag(1);

  std::size_t chunk = 0;
  for (int r = 0; r < repetitions; ++r) {
    for (std::size_t at = 0; at < payload.size();) {
      const std::size_t n = std::min(sizes[chunk++ % sizes.size()], payload.size() - at);
      link.CollectRcvData(payload.data() + at, static_cast<std::uint32_t>(n));
      at += n;
      CheckHeldLines(link);
    }
    CheckNotifications(loop, owner);
  }
  return 0;
}
