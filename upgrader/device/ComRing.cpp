#include "upgrader/device/ComRing.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace zr::upgrader {

ComRing::ComRing() : ring_(new unsigned char[kSize]()) {}

int ComRing::Append(const unsigned char* bytes, int count) {
  std::lock_guard lock(appendMutex_);
  count = std::min(count, kMaxUnread - unread_.load(std::memory_order_acquire));
  if (count <= 0) return 0;
  const int first = std::min(count, kSize - writeIndex_);
  std::memcpy(ring_.get() + writeIndex_, bytes, static_cast<std::size_t>(first));
  std::memcpy(ring_.get(), bytes + first, static_cast<std::size_t>(count - first));
  writeIndex_ = (writeIndex_ + count) % kSize;
  ring_[static_cast<std::size_t>(writeIndex_)] = 0;
  unread_.fetch_add(count, std::memory_order_release);
  return count;
}

void ComRing::Reset() {
  std::lock_guard lock(appendMutex_);
  unread_.store(0);
  writeIndex_ = 0;
  readIndex_ = 0;
  pendingFrameLength_ = 0;
  syncScanned_ = 0;
  lineScanned_ = 0;
}

void ComRing::Empty() {
  std::lock_guard lock(appendMutex_);
  unread_.store(0);
  readIndex_ = 0;
  writeIndex_ = 0;
  syncScanned_ = 0;
  lineScanned_ = 0;
}

void ComRing::Consume(int count) {
  readIndex_ = (readIndex_ + count) % kSize;
  unread_.fetch_sub(count, std::memory_order_acq_rel);
  syncScanned_ = std::max(0, syncScanned_ - count);
  lineScanned_ = std::max(0, lineScanned_ - count);
}

void ComRing::CopyOut(unsigned char* destination, int count) const {
  const int first = std::min(count, kSize - readIndex_);
  std::memcpy(destination, ring_.get() + readIndex_, static_cast<std::size_t>(first));
  std::memcpy(destination + first, ring_.get(), static_cast<std::size_t>(count - first));
}

// Offset of the first CR or `terminator` among the unread bytes, or -1. The
// scan resumes behind the bytes an earlier scan for the same terminator has
// passed over: they cannot change until taken.
int ComRing::FindLineEnd(int unread, unsigned char terminator) {
  if (terminator != lineScanTerminator_) {
    lineScanTerminator_ = terminator;
    lineScanned_ = 0;
  }
  for (int k = lineScanned_; k < unread; ++k) {
    ++lineComparisons_;
    const unsigned char b = At(k);
    if (b == 13 || b == terminator) return k;
    lineScanned_ = k + 1;
  }
  return -1;
}

int ComRing::ReadLine(char* destination, unsigned char terminator) {
  const int unread = Unread();
  if (unread < 1) return 0;

  const int stop = FindLineEnd(unread, terminator);
  int result = -1;
  if (stop >= 0) {
    // stop < unread <= kMaxUnread: the line, its end and the NUL fit.
    int out = 0;
    for (int k = 0; k < stop; ++k) {
      const unsigned char b = At(k);
      if (b != 0 && b != 10 && b != 13) destination[out++] = static_cast<char>(b);
    }
    if (At(stop) == 13) {
      destination[out++] = 13;
      destination[out++] = 10;
    } else {
      destination[out++] = static_cast<char>(terminator);
    }
    destination[out] = 0;
    Consume(stop + 1);
    result = out;
  }
  if (Unread() >= kOverflowThreshold) {
    Empty();
    return -1;
  }
  return result;
}

// The received header: SYN STX cmd rc seg(2) Body(4) R_Body(4) and the
// CRC-32 of the 13 bytes from STX on.
bool ComRing::HeaderCrcMatches() const {
  unsigned char header[kReceivedHeaderSize];
  CopyOut(header, kReceivedHeaderSize);
  const std::uint32_t stored = static_cast<std::uint32_t>(header[14]) | static_cast<std::uint32_t>(header[15]) << 8 |
                               static_cast<std::uint32_t>(header[16]) << 16 |
                               static_cast<std::uint32_t>(header[17]) << 24;
  return stored == static_cast<std::uint32_t>(::crc32(0L, header + 1, 13));
}

// The sync sequence 0x96 0x96 0x82 around `offset`: the byte before it (for
// the read index itself the last one consumed), the byte at it and the one
// after it.
bool ComRing::SyncStartsAt(int offset) const {
  const unsigned char before = ring_[static_cast<std::size_t>((readIndex_ + offset + kSize - 1) % kSize)];
  return before == 0x96 && At(offset) == 0x96 && At(offset + 1) == 0x82;
}

// Moves the read index onto the first frame start among the unread bytes
// (the second 0x96); without one nothing is consumed. The scan resumes
// where the previous one stopped.
void ComRing::Synchronise() {
  const int unread = Unread();
  if (unread <= 1) return;
  for (int k = syncScanned_; k + 1 < unread; ++k) {
    ++syncComparisons_;
    if (SyncStartsAt(k)) {
      if (k > 0) {
        Consume(k);
        pendingFrameLength_ = 0;  // it described bytes now dropped
      }
      return;
    }
    syncScanned_ = k + 1;
  }
}

int ComRing::ReadFrame(unsigned char* destination) {
  while (true) {
    Synchronise();
    const int unread = Unread();
    if (static_cast<long long>(unread) < static_cast<long long>(pendingFrameLength_) + kFrameOverhead) return 0;

    CopyOut(destination, kFrameHeaderSize);
    const std::uint32_t bodyLength =
        static_cast<std::uint32_t>(destination[6]) | static_cast<std::uint32_t>(destination[7]) << 8 |
        static_cast<std::uint32_t>(destination[8]) << 16 | static_cast<std::uint32_t>(destination[9]) << 24;
    const long long frameSize = static_cast<long long>(bodyLength) + kFrameOverhead;
    if (frameSize > kMaxUnread) {
      // No ring could ever hold this frame: it is not a frame start. Drop a
      // byte and look for the next one, so later frames still get through.
      Consume(1);
      pendingFrameLength_ = 0;
      continue;
    }
    pendingFrameLength_ = static_cast<int>(bodyLength);
    if (unread < frameSize) {
      // Waiting for the body only makes sense behind a sound header: a
      // damaged one could announce any length and hold up every later
      // frame. (At least 19 bytes are here, so the whole header is.)
      if (!HeaderCrcMatches()) {
        Consume(1);
        pendingFrameLength_ = 0;
        continue;
      }
      return 0;
    }

    const int size = static_cast<int>(frameSize);
    CopyOut(destination, size);
    Consume(size);
    pendingFrameLength_ = 0;
    if (Unread() >= kOverflowThreshold) {
      Empty();
      return -1;
    }
    return size;
  }
}

}  // namespace zr::upgrader
