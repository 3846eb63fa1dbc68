// The receive ring fed arbitrary bytes in arbitrary chunks, taken out as
// text lines or download frames after every chunk the way the engine does.
// Whatever arrives, each take must hand out a well-formed line or a frame
// whose size matches its header, and the cost must stay linear in the bytes
// received: the per-input time limit in fuzz_com_ring.options turns a
// superlinear scan into a finding.
//
// Input: flags, terminator, chunk count, chunk sizes, payload.
//   flags: bit 0 frames (else lines), bit 1 the terminator byte is ReadLine's
//          second end-of-line byte (else 10), bit 2 chunk sizes count in
//          units of 64 bytes, bit 3 in units of 4096 bytes (both: 64 times
//          4096), bits 4-6 the payload is received 2^n times over (so that
//          small inputs can fill the ring many times over), bit 7 the
//          owner takes only after every second chunk (it fell behind the
//          reader, and a chunk may find the ring full).
//   chunk count: 1 + byte % 16 sizes follow, each 1 + byte; what is
//   received (the payload, again and again) is cut into chunks of these
//   sizes in turn. A chunk may span repetitions and be larger than the
//   ring, as one read of a driver that was not drained for a while: only
//   such a read leaves a full ring behind a frame that is taken, the
//   ring's overflow in download mode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "upgrader/device/ComRing.h"

namespace {

using zr::upgrader::ComRing;

// Bytes received per input at most, whatever the repetition asks for: many
// ring fills, and still quick when every take is linear.
constexpr std::size_t kMaxReceived = 4u << 20;

struct Plan {
  bool frames = false;
  unsigned char terminator = 10;
  std::vector<std::size_t> chunkSizes;
  int repetitions = 1;
  std::size_t chunksPerTake = 1;
  std::span<const std::uint8_t> payload;
};

bool ReadPlan(const std::uint8_t* data, std::size_t size, Plan& plan) {
  if (size < 3) return false;
  const std::uint8_t flags = data[0];
  plan.frames = flags & 1;
  if (flags & 2) plan.terminator = data[1];
  const std::size_t unit = ((flags & 4) ? 64 : 1) * ((flags & 8) ? 4096 : 1);
  plan.repetitions = 1 << ((flags >> 4) & 7);
  plan.chunksPerTake = (flags & 0x80) ? 2 : 1;
  const std::size_t count = 1 + data[2] % 16;
  if (size < 3 + count) return false;
  for (std::size_t i = 0; i < count; ++i) plan.chunkSizes.push_back((1 + static_cast<std::size_t>(data[3 + i])) * unit);
  plan.payload = std::span(data + 3 + count, size - 3 - count);
  return !plan.payload.empty();
}

void CheckLine(const unsigned char* line, int length, unsigned char terminator) {
  if (length == 0 || length == -1) return;
  if (length < 0 || length >= ComRing::kSize || line[length] != 0) std::abort();
  const bool crLf = length >= 2 && line[length - 2] == 13 && line[length - 1] == 10;
  const int body = crLf ? length - 2 : length - 1;
  if (!crLf && line[length - 1] != terminator) std::abort();
  for (int i = 0; i < body; ++i)
    if (line[i] == 0 || line[i] == 10 || line[i] == 13 || line[i] == terminator) std::abort();
}

void CheckFrame(const unsigned char* frame, int length) {
  if (length == 0 || length == -1) return;
  if (length < ComRing::kFrameOverhead || length > ComRing::kMaxUnread) std::abort();
  const std::uint32_t body = static_cast<std::uint32_t>(frame[6]) | static_cast<std::uint32_t>(frame[7]) << 8 |
                             static_cast<std::uint32_t>(frame[8]) << 16 | static_cast<std::uint32_t>(frame[9]) << 24;
  if (static_cast<std::uint64_t>(body) + ComRing::kFrameOverhead != static_cast<std::uint64_t>(length)) std::abort();
}

// Bytes [at, at + n) of what is received: the payload over and over.
void CopyReceived(std::span<const std::uint8_t> payload, std::size_t at, std::size_t n,
                  std::vector<std::uint8_t>& out) {
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = payload[(at + i) % payload.size()];
}

// Takes until nothing more is ready; every successful take consumes bytes,
// so this ends.
void TakeAll(ComRing& ring, const Plan& plan, unsigned char* destination) {
  for (;;) {
    int length;
    if (plan.frames) {
      length = ring.ReadFrame(destination);
      CheckFrame(destination, length);
    } else {
      length = ring.ReadLine(reinterpret_cast<char*>(destination), plan.terminator);
      CheckLine(destination, length, plan.terminator);
    }
    if (ring.Unread() < 0 || ring.Unread() > ComRing::kMaxUnread) std::abort();
    if (length <= 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Plan plan;
  if (!ReadPlan(data, size, plan)) return 0;
  static const std::unique_ptr<unsigned char[]> destination(new unsigned char[ComRing::kSize]);
  ComRing ring;
  const std::size_t total = std::min(plan.payload.size() * static_cast<std::size_t>(plan.repetitions), kMaxReceived);
  std::vector<std::uint8_t> bytes;
  std::size_t chunk = 0;
  for (std::size_t at = 0; at < total;) {
    const std::size_t n = std::min(plan.chunkSizes[chunk++ % plan.chunkSizes.size()], total - at);
    CopyReceived(plan.payload, at, n, bytes);
    const int appended = ring.Append(bytes.data(), static_cast<int>(n));
    if (appended < 0 || appended > static_cast<int>(n)) std::abort();
    at += n;
    if (chunk % plan.chunksPerTake == 0 || at == total) TakeAll(ring, plan, destination.get());
  }
  return 0;
}
