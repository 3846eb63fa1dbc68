#include "PortProblems.h"

#include "upgrader/device/Com.h"

#include <algorithm>
#include <cstdio>

namespace zr::tool {

PortProblems::PortProblems() {
  upgrader::SetPortProblemSink([this](const std::string& problem) {
    std::lock_guard lock(mutex_);
    if (std::find(problems_.begin(), problems_.end(), problem) == problems_.end()) problems_.push_back(problem);
  });
}

PortProblems::~PortProblems() { upgrader::SetPortProblemSink({}); }

void PortProblems::Print() const {
  std::lock_guard lock(mutex_);
  for (const auto& problem : problems_) std::printf("%s\n", problem.c_str());
  if (!problems_.empty()) std::printf("(zrtool doctor checks everything that stands between you and the phone)\n");
  std::fflush(stdout);
}

void PrintPortProblem(const std::string& problem) {
  if (problem.empty()) return;
  std::printf("%s\n(zrtool doctor checks everything that stands between you and the phone)\n", problem.c_str());
  std::fflush(stdout);
}

}  // namespace zr::tool
