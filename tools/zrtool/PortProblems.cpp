#include "PortProblems.h"

#include <cstdio>
#include <vector>

namespace zr::tool {

namespace {

void PrintProblems(const std::vector<std::string>& problems) {
  for (const auto& problem : problems) std::printf("%s\n", problem.c_str());
  if (!problems.empty()) std::printf("(zrtool doctor checks everything that stands between you and the phone)\n");
  std::fflush(stdout);
}

}  // namespace

void PortProblems::Print() const { PrintProblems(log_.Problems()); }

void PrintPortProblem(const std::string& problem) {
  if (!problem.empty()) PrintProblems({problem});
}

}  // namespace zr::tool
