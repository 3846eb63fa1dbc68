#pragma once
// The legacy path's view of the phone's port: opened and closed around each
// step, written whole, read either for what has arrived or for an answer.

#include "platform/messages/Clock.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zr::upgrader {

class ILegacyLine {
 public:
  virtual ~ILegacyLine() = default;

  // Opens the phone's port with the legacy settings; false when it cannot
  // be opened or set up.
  [[nodiscard]] virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Writes every byte; false when not all of them went out (the phone has
  // gone, the port is not open, the write timed out).
  [[nodiscard]] virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
  [[nodiscard]] bool Write(std::string_view text) {
    return Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // What has arrived so far, up to `limit` bytes, without waiting.
  virtual std::string ReadArrived(std::size_t limit) = 0;
  // Waits for an answer of up to `limit` bytes: returns once `limit` bytes
  // are there, once the line has been quiet for a moment after the first
  // byte, or after `timeout` with whatever came.
  virtual std::string WaitForAnswer(std::size_t limit, msg::Duration timeout) = 0;
  // The same within the read time-out of the legacy port settings.
  std::string ReadAnswer(std::size_t limit) { return WaitForAnswer(limit, kAnswerTimeout); }

  // A phone that sends nothing holds a read for at most the settings'
  // constant part, never the per-byte part (65 s for a 64-byte answer).
  static constexpr msg::Milliseconds kAnswerTimeout{1000};

  // Clears the port's error state after a failed write.
  virtual void ClearErrors() = 0;
};

}  // namespace zr::upgrader
