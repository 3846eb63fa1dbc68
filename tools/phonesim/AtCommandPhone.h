#pragma once
// A phone that speaks AT commands: host input is split into lines at CR
// (line feeds are dropped) and each line goes to the handler registered for
// the longest matching prefix. Answers go out through Answer(), which
// applies the fault hooks (stay silent, split an answer across writes).

#include "tools/phonesim/PortIo.h"

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zr::sim {

class AtCommandPhone : public PhoneBehaviour {
 public:
  using Handler = std::function<void(AtCommandPhone& phone, PortIo& io, const std::string& line)>;

  // Registers the handler of command lines beginning with `prefix`.
  void On(const std::string& prefix, Handler handler);
  // Handler of lines no prefix matches (default: "\r\nERROR\r\n").
  void OnUnknown(Handler handler);

  // Sends `text` to the host, subject to the fault hooks.
  void Answer(PortIo& io, const std::string& text);

  // Fault hooks. The next `count` answers are swallowed.
  void DropAnswers(int count);
  // Every answer goes out in pieces of `pieceSize` bytes, `gap` apart
  // (pieceSize 0 turns it off).
  void SplitAnswers(std::size_t pieceSize, Millis gap);

  // Every command line received so far, in order.
  std::vector<std::string> ReceivedLines() const;

  void OnReceived(PortIo& io, std::string_view bytes) override;

  // A line longer than this is garbage: it is dropped whole.
  static constexpr std::size_t kMaxLine = 64 * 1024;

 private:
  void Dispatch(PortIo& io, const std::string& line);

  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  Handler unknown_;
  std::vector<std::string> lines_;
  std::string partial_;
  bool overlong_ = false;
  int dropAnswers_ = 0;
  std::size_t pieceSize_ = 0;
  Millis gap_{0};
};

}  // namespace zr::sim
