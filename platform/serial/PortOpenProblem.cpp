/*
 * Turns a failed port open into a sentence for the user by examining the device node afterwards.
 * DescribePortOpenFailure resolves the path, looks for processes that hold it, then tests this
 * user's rights, and falls back on the error code last, so the first cause found wins. An empty
 * result means there is nothing to add to the code.
 */
#include "platform/serial/PortOpenProblem.h"

#include "platform/core/WinError.h"
#include "platform/os/PortHolders.h"
#include "platform/serial/SerialDevice.h"

#include <cerrno>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zr::platform {

namespace {

// A gid without a group entry is shown as its number.
std::string GroupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry && entry->gr_name ? entry->gr_name : std::to_string(gid);
}

}  // namespace

std::string PermissionAdvice(const std::string& group) {
  return "install the package's udev rule (it gives the user at the seat the phone's ports), or join the " + group +
         " group (sudo adduser $USER " + group + ", then log in again); then unplug the phone and plug it in again";
}

std::string DescribePortOpenFailure(std::u16string_view devicePath, std::uint32_t error,
                                    const std::filesystem::path& procRoot) {
  if (error == kErrorSuccess) return {};
  const std::string path = ResolveDevicePath(devicePath);
  struct stat node {};
  if (path.empty() || ::stat(path.c_str(), &node) != 0) return {};
  // A holder explains a refusal whatever its code; look for one first.
  if (const auto holders = FindPortHolders(path, procRoot); !holders.empty())
    return path + " is in use by " + DescribePortHolders(holders);
  // Only EACCES counts as missing rights; another failure of access falls through to the error
  // code.
  if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
    const std::string group = GroupName(node.st_gid);
    return "no permission to open " + path + " (group " + group + "): " + PermissionAdvice(group);
  }
  if (error == kErrorAccessDenied || error == kErrorSharingViolation) return path + " is in use by another program";
  return {};
}

}  // namespace zr::platform
