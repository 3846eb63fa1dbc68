#pragma once
// One line of the upgrader's AT log, its colour table and the one interface
// every part of the upgrader logs through (port discovery, image and version
// code, version rules, the engine and the log window or file behind it).
//
// The text is UTF-8: nearly every line is made from ASCII format strings and
// the Korean literals of the rules, and the file log writes UTF-8, so only the
// few lines built from UTF-16 names (ports, registry paths) are converted,
// once, where they are made.

#include <cstdint>
#include <string>

namespace zr::upgrader {

// Windows colour values: red in the lowest byte, then green, then blue.
using COLORREF = std::uint32_t;
constexpr COLORREF Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF kColourBlack = Rgb(0, 0, 0);
constexpr COLORREF kColourRed = Rgb(255, 0, 0);
constexpr COLORREF kColourBlue = Rgb(0, 0, 255);
constexpr COLORREF kColourReceive = kColourBlue;
constexpr COLORREF kColourTransmit = Rgb(153, 51, 0);
constexpr COLORREF kColourTimer = Rgb(204, 153, 0);

// Kinds of AT log line.
enum class LogKind : int { Transmitted = 1, Received = 2, Information = 3 };

struct LogLine {
  std::string text;  // UTF-8, with its line break as written ("found COM5 port\n")
  COLORREF colour = kColourBlack;
  LogKind kind = LogKind::Information;
};

class ILogSink {
 public:
  virtual ~ILogSink() = default;
  virtual void Log(const LogLine& line) = 0;
};

}  // namespace zr::upgrader
