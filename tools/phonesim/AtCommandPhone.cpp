/*
 * Turns a byte stream into command lines and passes each to a registered handler, whose replies go
 * back through Answer. The mutex covers the handler table, the line log and the fault settings;
 * the partly received line is touched only by OnReceived, without the lock.
 */
#include "tools/phonesim/AtCommandPhone.h"

namespace zr::sim {

void AtCommandPhone::On(const std::string& prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[prefix] = std::move(handler);
}

void AtCommandPhone::OnUnknown(Handler handler) {
  std::lock_guard lock(mutex_);
  unknown_ = std::move(handler);
}

void AtCommandPhone::DropAnswers(int count) {
  std::lock_guard lock(mutex_);
  dropAnswers_ = count;
}

void AtCommandPhone::SplitAnswers(std::size_t pieceSize, Millis gap) {
  std::lock_guard lock(mutex_);
  pieceSize_ = pieceSize;
  gap_ = gap;
}

std::vector<std::string> AtCommandPhone::ReceivedLines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void AtCommandPhone::Answer(PortIo& io, const std::string& text) {
  std::size_t piece;
  Millis gap;
  {
    std::lock_guard lock(mutex_);
    if (dropAnswers_ > 0) {
      --dropAnswers_;
      return;
    }
    piece = pieceSize_;
    gap = gap_;
  }
  if (piece == 0 || text.size() <= piece) {
    io.Send(text);
    return;
  }
  // The first piece leaves at once and the rest are scheduled. Ten bytes in pieces of 4 with a 5
  // ms gap go out as 4 now, 4 after 5 ms and 2 after 10 ms.
  io.Send(text.substr(0, piece));
  Millis delay{0};
  for (std::size_t at = piece; at < text.size(); at += piece) {
    delay += gap;
    io.After(delay, [&io, rest = text.substr(at, piece)] { io.Send(rest); });
  }
}

void AtCommandPhone::OnReceived(PortIo& io, std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\n') continue;
    if (c != '\r') {
      if (partial_.size() >= kMaxLine) {
        // The flag lasts until the next CR, so the tail of an overlong line is not taken for a
        // command.
        overlong_ = true;
        partial_.clear();
      }
      partial_ += c;
      continue;
    }
    std::string line;
    line.swap(partial_);
    const bool overlong = overlong_;
    overlong_ = false;
    if (!line.empty() && !overlong) Dispatch(io, line);
  }
}

void AtCommandPhone::Dispatch(PortIo& io, const std::string& line) {
  // The handler is copied and run after the lock is released, because Answer takes the same
  // non-recursive mutex.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    // Longest prefix first: the map is ordered, so scan back from the line.
    for (auto it = handlers_.upper_bound(line); it != handlers_.begin();) {
      --it;
      if (line.compare(0, it->first.size(), it->first) == 0) {
        handler = it->second;
        break;
      }
    }
    if (!handler) handler = unknown_;
  }
  if (handler)
    handler(*this, io, line);
  else
    Answer(io, "\r\nERROR\r\n");
}

}  // namespace zr::sim
