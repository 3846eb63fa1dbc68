/*
 * Turns log lines into stamped text and writes them to a file as they come. Open must succeed
 * before anything reaches the disk; until then Log only serves the tap.
 */
#include "AtLogFile.h"

#include <ctime>

namespace zr::tool {

std::string FormatAtLogLine(std::string_view text, upgrader::LogKind kind, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  // The milliseconds within the second: 1700000000123 ms since the epoch gives 123.
  const long millis =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d/%02d/%02d %02d:%02d:%02d.%03ld]", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  std::string line = stamp;
  line += kind == upgrader::LogKind::Transmitted ? "T: " : kind == upgrader::LogKind::Received ? "R: " : " ";
  line += text;
  // Text that brings its own line end gets no second one, which would leave blank lines.
  if (text.find_first_of("\r\n") == std::string_view::npos) line += "\n";
  return line;
}

AtLogFile::~AtLogFile() {
  if (file_) std::fclose(file_);
}

bool AtLogFile::Open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void AtLogFile::Log(const upgrader::LogLine& line) {
  if (tap_) tap_(line);
  if (!file_) return;
  const std::string text = FormatAtLogLine(line.text, line.kind, std::chrono::system_clock::now());
  std::fwrite(text.data(), 1, text.size(), file_);
  // Flushed line by line, so the log survives if the program dies.
  std::fflush(file_);
}

}  // namespace zr::tool
