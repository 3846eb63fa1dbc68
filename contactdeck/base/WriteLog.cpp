/*
 * Takes the local time, formats it as a bracketed prefix and hands prefix and message on as one
 * string.
 */
#include "contactdeck/base/WriteLog.h"

#include "platform/os/DebugOutput.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace zr::contactdeck {

LogTime LocalLogTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto sinceEpoch = now.time_since_epoch();
  // Taking off the whole seconds leaves the part within the second: 12345 ms less 12 s gives 345.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch) -
                  std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  std::tm local{};
  localtime_r(&seconds, &local);
  return LogTime{
      local.tm_year + 1900,         local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
      static_cast<long>(ms.count())};
}

std::u16string FormatLogPrefix(const LogTime& t) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "[%04d-%02d-%02d %02d:%02d:%02d.%03ld] ", t.year, t.month, t.day,
                              t.hour, t.minute, t.second, t.millisecond);
  std::u16string prefix;
  // snprintf returns the length it wanted, which may exceed the buffer, or a negative value on
  // error; the bounds cover both.
  for (int i = 0; i < n && i < static_cast<int>(sizeof buffer); ++i) prefix += static_cast<char16_t>(buffer[i]);
  return prefix;
}

void WriteLog(std::u16string_view message) {
  std::u16string line = FormatLogPrefix(LocalLogTime());
  line += message;
  platform::OutputDebugString(line);
}

}  // namespace zr::contactdeck
