#pragma once
// CCom: the upgrader's serial port. A reader thread opens and configures the
// port, drains every received byte into a 300,000-byte ring and notifies the
// owner window (WM_COM_NOTIFY). The owner takes the bytes as text lines
// (ReadLine) or download frames (ReadFrame). Writes run on short-lived write
// threads; Close runs on a close thread with a bounded wait.
//
// Threads: the owner calls every operation from its own thread. The reader
// only appends (write index, unread count up); the owner only takes (read
// index, unread count down), after a COM_RX_DATA notification.

#include "platform/messages/Clock.h"
#include "platform/messages/Event.h"
#include "platform/messages/Messages.h"
#include "platform/serial/SerialDevice.h"
#include "upgrader/device/ComRing.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zr::upgrader {

class CCom {
 public:
  static constexpr int kRingSize = ComRing::kSize;
  static constexpr int kMaxChunk = 299900;  // largest single read from the driver
  static constexpr int kOverflowThreshold = ComRing::kOverflowThreshold;
  static constexpr int kMaxUnread = ComRing::kMaxUnread;
  static constexpr msg::Milliseconds kReaderPause{100};
  static constexpr msg::Milliseconds kCloseWait{2000};
  static constexpr msg::Milliseconds kBaudRetryDelay{500};

  explicit CCom(platform::SerialOpener opener = platform::DefaultSerialOpener(),
                msg::Clock& clock = msg::SystemClock());
  ~CCom();
  CCom(const CCom&) = delete;
  CCom& operator=(const CCom&) = delete;

  // Forgets the port and empties the ring; receive mode 0, line terminator 10.
  void Reset();

  // The window that receives every notification and log line.
  void SetOwnerWindow(const msg::HWND& owner);

  // Starts the reader thread, which opens and configures the port; the
  // outcome arrives as WM_PORT_OPEN_CONTROL. Parity is "NONE", "EVEN" or
  // "ODD"; stop bits 1 or 2 (other values leave the driver's setting).
  [[nodiscard]] bool Open(std::u16string_view portName, std::uint32_t baudRate, std::uint8_t byteSize,
                          std::u16string_view parity, int stopBits);

  // Closes the port within kCloseWait even when the device blocks; the
  // object is reset afterwards. False when the close thread cannot start.
  [[nodiscard]] bool Close();

  // Starts a write thread for the whole buffer and returns at once (nonzero
  // when started). The caller keeps `buffer` and `written` alive until the
  // thread has ended (WaitWriteThread). The count is stored when the write
  // completes; an aborted write stores nothing.
  [[nodiscard]] int Write(const void* buffer, int length, std::uint32_t* written);

  // Waits for the latest write thread; true when it has ended (or there is
  // none). Its result: 1 if every byte was written, else 0.
  [[nodiscard]] bool WaitWriteThread(msg::Duration timeout = msg::Event::kInfinite);
  [[nodiscard]] int WriteThreadResult() const;

  // Set by the owner to make a waiting write give up.
  msg::Event& WriteAbortEvent();

  // Changes the line speed only; retries once after kBaudRetryDelay. After a
  // second refusal the port is closed, a log line sent and false returned.
  [[nodiscard]] bool PortModifyBaudrate(std::uint32_t baudRate);

  // Takes one text line. 0: ring empty; -1: no complete line yet, or the
  // ring overflowed (it is then emptied); else the bytes placed in
  // `destination` (a NUL follows). `destination` holds kRingSize bytes.
  [[nodiscard]] int ReadLine(char* destination);

  // Takes one download frame. 0: not complete yet; -1: the ring overflowed;
  // else the bytes placed in `destination` (kRingSize bytes).
  [[nodiscard]] int ReadFrame(unsigned char* destination);

  // 0: the owner takes lines; 1: frames. Every reset puts it back to 0.
  void SetReceiveMode(int mode);
  int ReceiveMode() const;

  // The second end-of-line byte of ReadLine (10 after every reset).
  void SetLineTerminator(char terminator);

  // Stops the latest reader for good: it appends and posts nothing more.
  // Used when the phone's line drops and at shutdown.
  void SuspendReader();

  bool IsOpen() const;
  int UnreadCount() const;

 private:
  struct State;
  struct ReaderControl;
  struct CloseJob;
  struct WriteJob;

  static void ReaderMain(const std::shared_ptr<State>& state, const std::shared_ptr<ReaderControl>& reader);

  std::shared_ptr<State> state_;
};

// What stands in the way of a port that could not be opened, as the log
// also says it ("/dev/ttyUSB0 is in use by ModemManager (pid 812)", or the
// fix for a permission problem): a front end without the log window (zrtool)
// shows it to the user. Called on the port's reader thread.
using PortProblemSink = std::function<void(const std::string& problem)>;
void SetPortProblemSink(PortProblemSink sink);
// Hands `problem` (when not empty) to the sink; for openings outside CCom.
void ReportPortProblem(const std::string& problem);

// Shows "Cable connection lost!..." with caption "Warning" on a thread of
// its own and returns at once.
void ShowCableLostWarning();

// How the warning box is shown: a GUI plugs in a real box; by default the
// text is printed to standard error.
using MessageBoxFunction = std::function<void(const std::u16string& text, const std::u16string& caption)>;
void SetMessageBoxFunction(MessageBoxFunction box);

}  // namespace zr::upgrader
