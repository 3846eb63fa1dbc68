/*
 * Checks the pure steps between a port name and an open device: adding the Windows device prefix,
 * mapping the device path to a file in the device folder, and turning errno values into Windows
 * error codes. No device is opened. The folder is either passed in or taken from ZR_DEVICE_DIR.
 */
#include "platform/serial/SerialDevice.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

using namespace zr::platform;

namespace {

// Just the first character decides. \COM3 therefore stays as it is, and ResolveDevicePath later
// refuses such a name because it lacks the device prefix.
TEST(DevicePathOfPort, PrefixesOnlyNamesWithoutALeadingBackslash) {
  const struct {
    std::u16string port, path;
  } cases[] = {
      {u"COM12", u"\\\\.\\COM12"},
      {u"COM7", u"\\\\.\\COM7"},
      {u"\\\\.\\COM3", u"\\\\.\\COM3"},
      {u"\\COM3", u"\\COM3"},
  };
  for (const auto& c : cases) EXPECT_EQ(DevicePathOfPort(c.port), c.path);
}

TEST(ResolveDevicePath, KeepsDeviceNamesInsideTheFolder) {
  const struct {
    std::u16string devicePath;
    std::string resolved;
  } cases[] = {
      {u"\\\\.\\COM7", "/tmp/devs/COM7"},
      {u"\\\\.\\COM12", "/tmp/devs/COM12"},
      {u"\\COM7", ""},     // not a device path
      {u"COM7", ""},       // prefix missing
      {u"\\\\.\\", ""},    // no name
      {u"\\\\.\\..", ""},  // would leave the folder
      {u"\\\\.\\../etc/passwd", ""},
      {u"\\\\.\\a\\b", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveDevicePath(c.devicePath, "/tmp/devs"), c.resolved);
    // A trailing slash on the folder must not lead to a double slash in the result.
    EXPECT_EQ(ResolveDevicePath(c.devicePath, "/tmp/devs/"), c.resolved);
  }
}

TEST(DeviceDirEnv, FolderComesFromZrDeviceDirElseDev) {
  // Starts with the variable unset, so that a setting in the tester's own environment cannot hide
  // the /dev default.
  const zr::testing::ScopedEnvironment deviceDir("ZR_DEVICE_DIR", std::nullopt);
  EXPECT_EQ(ResolveDevicePath(u"\\\\.\\COM7"), "/dev/COM7");
  // An empty value counts as no setting; otherwise the ports would resolve against an empty folder
  // name.
  deviceDir.Set("");
  EXPECT_EQ(DeviceFolder(), "/dev");
  deviceDir.Set("/tmp/sim/");
  // The whole path of a name: COM7 becomes \\.\COM7, which becomes /tmp/sim/COM7.
  EXPECT_EQ(ResolveDevicePath(DevicePathOfPort(u"COM7")), "/tmp/sim/COM7");
}

// Several errno values share one code. EBUSY and EWOULDBLOCK, which a port or lock held elsewhere
// produces, join EACCES as access denied, the code Windows gives for a port that is already open.
TEST(ErrnoToWinError, MapsToTheCodesWindowsCallersExpect) {
  const struct {
    int err;
    std::uint32_t code;
  } cases[] = {
      {0, kErrorSuccess},
      {ENOENT, kErrorFileNotFound},
      {ENOTDIR, kErrorPathNotFound},
      {EMFILE, kErrorTooManyOpenFiles},
      {EACCES, kErrorAccessDenied},
      {EPERM, kErrorAccessDenied},
      {EBUSY, kErrorAccessDenied},
      {EWOULDBLOCK, kErrorAccessDenied},
      {EBADF, kErrorInvalidHandle},
      {ENOMEM, kErrorNotEnoughMemory},
      {ENOTTY, kErrorInvalidFunction},
      {EINVAL, kErrorInvalidParameter},
      {EPIPE, kErrorBrokenPipe},
      {ETIMEDOUT, kErrorSemTimeout},
      {ECANCELED, kErrorOperationAborted},
      {ENXIO, kErrorDeviceNotConnected},
      {ENODEV, kErrorDeviceNotConnected},
      {EIO, kErrorGenFailure},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrnoToWinError(c.err), c.code) << "errno " << c.err;
}

}  // namespace
