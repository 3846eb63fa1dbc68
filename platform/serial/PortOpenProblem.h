#pragma once
// What to tell the user when a port cannot be opened, beyond the error
// code: who holds it, or what gives this user the right to open it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zr::platform {

// For an opening of `devicePath` ("\\.\ttyUSB0") that failed with `error`:
//   "/dev/ttyUSB0 is in use by ModemManager (pid 812)"
//   "/dev/ttyACM0 is in use by another program"     (holder not visible)
//   "no permission to open /dev/ttyACM0 (group dialout): install the
//    package's udev rule, or join the dialout group ..., then unplug ..."
// Empty when neither applies (the port is missing, or failed otherwise).
// `procRoot` is the process folder searched for holders.
std::string DescribePortOpenFailure(std::u16string_view devicePath, std::uint32_t error,
                                    const std::filesystem::path& procRoot = "/proc");

// The advice for a device node this user may not open, naming its group.
std::string PermissionAdvice(const std::string& group);

}  // namespace zr::platform
