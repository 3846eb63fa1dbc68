// Received frames are the phone's bytes: every check and parser must stay
// within them, whatever lengths they claim.

#include <cstddef>
#include <cstdint>
#include <span>

#include "upgrader/protocol/DownloadRequests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::upgrader;
  const std::span<const std::uint8_t> bytes(data, size);
  const ReceivedFrameCheck check = CheckReceivedFrame(bytes);
  if (check.status == RC_OK && check.header.cmd == kCmdSetupResponse) (void)ParseSetupResponse(bytes, size % 2 == 0);
  (void)ParseSetupResponse(bytes, true);
  (void)DecodeSetupBody(bytes);
  (void)DecodeFinishBody(bytes);
  (void)DecompressSegment(bytes, static_cast<std::uint32_t>(size * 3 % (kSegmentSize + 2)));
  return 0;
}
