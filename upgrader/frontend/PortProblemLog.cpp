#include "upgrader/frontend/PortProblemLog.h"

#include "platform/codepage/CodePage.h"
#include "upgrader/device/Com.h"

#include <algorithm>

namespace zr::upgrader {

PortProblemLog::PortProblemLog() {
  SetPortProblemSink([this](const std::string& problem) {
    std::lock_guard lock(mutex_);
    if (std::find(problems_.begin(), problems_.end(), problem) == problems_.end()) problems_.push_back(problem);
  });
}

PortProblemLog::~PortProblemLog() { SetPortProblemSink({}); }

void PortProblemLog::Clear() {
  std::lock_guard lock(mutex_);
  problems_.clear();
}

std::vector<std::string> PortProblemLog::Problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

std::u16string WithPortProblems(std::u16string_view text, const std::vector<std::string>& problems) {
  std::u16string result(text);
  for (const auto& problem : problems) result.append(u"\r\n").append(platform::Utf8ToUtf16(problem));
  return result;
}

}  // namespace zr::upgrader
