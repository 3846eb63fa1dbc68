#pragma once
// Shared pieces of the CCom suites: download frames and an owner window
// that keeps the log lines it is sent.

#include "platform/codepage/CodePage.h"
#include "platform/messages/MessageRecorder.h"
#include "upgrader/device/ComMessages.h"

#include <zlib.h>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zr::testing {

// A frame as ReadFrame hands it out: SYN STX cmd rc seg(2) Body(4) R_Body(4)
// crc(4) (CRC-32 of the 13 bytes from STX on), the body and ETX.
inline std::string Frame(std::uint32_t bodyLength, char fill = 'b') {
  std::string frame(18, '\0');
  frame[0] = static_cast<char>(0x96);
  frame[1] = static_cast<char>(0x82);
  frame[2] = 'w';
  frame[3] = static_cast<char>(0xC0);
  for (int i = 0; i < 4; ++i) {
    frame[static_cast<std::size_t>(6 + i)] = static_cast<char>((bodyLength >> (8 * i)) & 0xFF);
    frame[static_cast<std::size_t>(10 + i)] = frame[static_cast<std::size_t>(6 + i)];
  }
  const auto crc =
      static_cast<std::uint32_t>(::crc32(0L, reinterpret_cast<const unsigned char*>(frame.data()) + 1, 13));
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(14 + i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  frame += std::string(bodyLength, fill);
  frame += '\x83';
  return frame;
}

// On the line the frame is preceded by the first 0x96 of the sync sequence.
inline std::string OnWire(const std::string& frame) { return "\x96" + frame; }

class OwnerWindow : public msg::MessageRecorder {
 public:
  explicit OwnerWindow(msg::MessageLoop& loop) : MessageRecorder(loop) {
    SetHandler([this](msg::UINT m, msg::WPARAM w, msg::LPARAM l) -> msg::LRESULT {
      if (m == upgrader::WM_USER_LOG_INFO) {
        std::lock_guard lock(logMutex_);
        logs_.push_back(platform::Utf8ToUtf16(reinterpret_cast<const upgrader::LogLine*>(w)->text));
        colours_.push_back(l);
        return 1;
      }
      return 0;
    });
  }
  ~OwnerWindow() override { DestroyWindow(); }

  std::vector<std::u16string> Logs() const {
    std::lock_guard lock(logMutex_);
    return logs_;
  }
  std::vector<msg::LPARAM> LogColours() const {
    std::lock_guard lock(logMutex_);
    return colours_;
  }
  // Values of the port notifications with this sub-code, in order.
  std::vector<msg::LPARAM> Notes(msg::WPARAM code) const {
    std::vector<msg::LPARAM> values;
    for (const auto& m : MessagesOf(upgrader::WM_COM_NOTIFY))
      if (m.wParam == code) values.push_back(m.lParam);
    return values;
  }

 private:
  mutable std::mutex logMutex_;
  std::vector<std::u16string> logs_;
  std::vector<msg::LPARAM> colours_;
};

}  // namespace zr::testing
