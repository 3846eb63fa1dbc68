#pragma once
// The serial port's 300,000-byte receive ring: one thread appends received
// bytes, another takes them out as text lines or download frames. The
// unread count is the only field both sides change (atomically); the append
// side never writes where the take side may be reading.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zr::upgrader {

class ComRing {
 public:
  static constexpr int kSize = 300000;
  static constexpr int kOverflowThreshold = 299900;  // unread bytes left after a take
  // Appends stop short of the two slots behind the read index (the byte
  // before it takes part in frame synchronisation).
  static constexpr int kMaxUnread = kSize - 2;
  static constexpr int kFrameOverhead = 19;    // frame bytes besides the body
  static constexpr int kFrameHeaderSize = 14;  // enough to hold the body length
  static constexpr int kReceivedHeaderSize = 18;

  ComRing();

  // Append side. Bytes that would overwrite unread data are dropped (the
  // ring is full; the next take reports the overflow). Returns the number
  // appended.
  int Append(const unsigned char* bytes, int count);

  // Take side. See CCom::ReadLine / CCom::ReadFrame. `destination` holds kSize bytes.
  [[nodiscard]] int ReadLine(char* destination, unsigned char terminator);
  [[nodiscard]] int ReadFrame(unsigned char* destination);

  // Both sides' indices, the unread count and the pending frame length to 0.
  // The caller makes sure no take runs meanwhile.
  void Reset();

  int Unread() const { return unread_.load(std::memory_order_acquire); }

  // Candidate frame-start positions compared so far, for the cost tests.
  std::uint64_t SyncComparisons() const { return syncComparisons_; }
  // Unread bytes looked at for a line end so far, likewise.
  std::uint64_t LineComparisons() const { return lineComparisons_; }

 private:
  unsigned char At(int offset) const { return ring_[static_cast<std::size_t>((readIndex_ + offset) % kSize)]; }
  void Consume(int count);
  void CopyOut(unsigned char* destination, int count) const;
  bool HeaderCrcMatches() const;
  bool SyncStartsAt(int offset) const;
  int FindLineEnd(int unread, unsigned char terminator);
  void Synchronise();
  void Empty();

  const std::unique_ptr<unsigned char[]> ring_;
  std::atomic<int> unread_{0};
  std::mutex appendMutex_;  // appends against emptying and resetting
  int writeIndex_ = 0;      // append side
  int readIndex_ = 0;       // take side
  int pendingFrameLength_ = 0;
  // Unread positions from the read index on already known not to start a
  // frame: their bytes cannot change until taken, so the next scan resumes
  // behind them instead of comparing them again for every byte dropped.
  int syncScanned_ = 0;
  std::uint64_t syncComparisons_ = 0;
  // Likewise for the line-end scan, which holds only for one terminator.
  int lineScanned_ = 0;
  unsigned char lineScanTerminator_ = 10;
  std::uint64_t lineComparisons_ = 0;
};

}  // namespace zr::upgrader
