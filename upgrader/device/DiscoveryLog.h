#pragma once
// Where the port discovery writes its diagnostic lines: the upgrade
// engine's AT log, which shows them in colour.

#include <cstdint>
#include <string_view>

namespace zr::upgrader {

enum class LogColor : std::uint8_t { Black, Red };

class ILogSink {
 public:
  virtual ~ILogSink() = default;
  // One line, with its line break as written ("found COM5 port\n").
  virtual void Log(LogColor color, std::u16string_view line) = 0;
};

}  // namespace zr::upgrader
