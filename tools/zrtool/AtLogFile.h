#pragma once
// The AT log window's lines written to a file: each line starts with the
// local time "[YYYY/MM/DD hh:mm:ss.mmm]", then "T: ", "R: " or " " by kind,
// then the text, and a line feed when the text has neither CR nor LF.

#include "upgrader/engine/EngineSeams.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace zr::tool {

std::string FormatAtLogLine(std::string_view text, upgrader::LogKind kind, std::chrono::system_clock::time_point when);

class AtLogFile final : public upgrader::IAtLog {
 public:
  AtLogFile() = default;
  ~AtLogFile() override;
  AtLogFile(const AtLogFile&) = delete;
  AtLogFile& operator=(const AtLogFile&) = delete;

  // False with errno set when the file cannot be created.
  [[nodiscard]] bool Open(const std::string& path);
  void Log(const upgrader::LogLine& line) override;
  void Show(bool) override {}
  // Every line is also handed to `tap` (file open or not), on the thread
  // that logs it.
  void SetTap(std::function<void(const upgrader::LogLine&)> tap) { tap_ = std::move(tap); }

 private:
  std::FILE* file_ = nullptr;
  std::function<void(const upgrader::LogLine&)> tap_;
};

}  // namespace zr::tool
