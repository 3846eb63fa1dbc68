#pragma once
// The editor's trace: one timestamped line per call, to the debugger output.

#include <string>
#include <string_view>

namespace zr::contactdeck {

// Local date and time broken down to the millisecond.
struct LogTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  long millisecond = 0;
};

LogTime LocalLogTime();

// "[YYYY-MM-DD hh:mm:ss.mmm] " for the given time.
std::u16string FormatLogPrefix(const LogTime& time);

// Sends prefix + message to the debugger output in one call. The message is
// passed unchanged; no line feed is added.
void WriteLog(std::u16string_view message);

}  // namespace zr::contactdeck
