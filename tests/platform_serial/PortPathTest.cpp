#include "platform/serial/SerialDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

using namespace zr::platform;

namespace {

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
    EXPECT_EQ(ResolveDevicePath(c.devicePath, "/tmp/devs/"), c.resolved);
  }
}

class DeviceDirEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("ZR_DEVICE_DIR")) saved_ = v;
  }
  void TearDown() override {
    if (saved_)
      ::setenv("ZR_DEVICE_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("ZR_DEVICE_DIR");
  }
  std::optional<std::string> saved_;
};

TEST_F(DeviceDirEnv, FolderComesFromZrDeviceDirElseDev) {
  ::unsetenv("ZR_DEVICE_DIR");
  EXPECT_EQ(ResolveDevicePath(u"\\\\.\\COM7"), "/dev/COM7");
  ::setenv("ZR_DEVICE_DIR", "", 1);
  EXPECT_EQ(DeviceFolder(), "/dev");
  ::setenv("ZR_DEVICE_DIR", "/tmp/sim/", 1);
  EXPECT_EQ(ResolveDevicePath(DevicePathOfPort(u"COM7")), "/tmp/sim/COM7");
}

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
