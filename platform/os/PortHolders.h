#pragma once
// Which processes hold a device open: the answer to "the port is busy" that
// sends the user to the program in the way (ModemManager, a terminal
// program, another instance of ours) instead of to the cable.
//
// Found through the process folder: every <proc>/PID/fd/N that leads to the
// same device, and, for processes whose descriptors this user may not read
// (a system service), the locks in <proc>/locks on the device's file. The
// process's name is its <proc>/PID/comm. The root is a parameter so that
// tests can lay out a process folder of their own.

#include <filesystem>
#include <string>
#include <vector>

namespace zr::platform {

struct PortHolder {
  int pid = 0;
  std::string name;  // the process's command name; "?" when it cannot be read

  bool operator==(const PortHolder&) const = default;
};

// The processes holding `devicePath` open (after symbolic links), in the
// order of their ids; none when the device does not exist.
std::vector<PortHolder> FindPortHolders(const std::filesystem::path& devicePath,
                                        const std::filesystem::path& procRoot = "/proc");

// "ModemManager (pid 812)", several joined by ", ".
std::string DescribePortHolders(const std::vector<PortHolder>& holders);

}  // namespace zr::platform
