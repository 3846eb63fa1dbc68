#pragma once
// Runs a program through the shell and collects what it printed, for the
// suites that run the built tools as a user would.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zr::testing {

struct ProgramResult {
  int exitCode = -1;  // -1: not started, or ended by a signal
  std::string out;
};

// `command` is a shell command line (the caller quotes its parts); add
// "2>&1" to collect the error output too.
inline ProgramResult RunShellCommand(const std::string& command) {
  ProgramResult result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace zr::testing
