// What an opening that failed is told with: the holders found in a process
// folder laid out for the test (descriptors and locks), or nothing to add.

#include "platform/core/WinError.h"
#include "platform/os/PortHolders.h"
#include "platform/serial/PortOpenProblem.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDeviceDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zr::platform {
namespace {

namespace fs = std::filesystem;

// Lays out a small imitation of /proc, with comm, fd links and the locks table, next to a device
// folder where a plain file plays ttyUSB0. Holders can then be made up without real processes or
// ports.
class PortOpenProblemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    proc_ = fs::path(dir_.path()) / "proc";
    devices_ = fs::path(dir_.path()) / "dev";
    fs::create_directories(proc_);
    fs::create_directories(devices_);
    std::ofstream(devices_ / "ttyUSB0") << "";
  }

  void AddProcess(int pid, const std::string& name) {
    fs::create_directories(proc_ / std::to_string(pid) / "fd");
    std::ofstream(proc_ / std::to_string(pid) / "comm") << name << "\n";
  }
  // A symbolic link may point at a target that does not exist, as a descriptor here sometimes
  // does.
  void AddDescriptor(int pid, int fd, const fs::path& target) {
    fs::create_symlink(target, proc_ / std::to_string(pid) / "fd" / std::to_string(fd));
  }
  // A lock line as the kernel writes it for the node's file.
  void AddLock(int pid) {
    // The locks table names a file by device and inode and not by path, so both are taken from the
    // node itself.
    struct stat st {};
    ASSERT_EQ(::stat((devices_ / "ttyUSB0").c_str(), &st), 0);
    char line[128];
    // Device numbers are hexadecimal and the inode is decimal, so inode 1234 on device 8:1 reads
    // 08:01:1234.
    std::snprintf(line, sizeof line, "1: FLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n", pid, major(st.st_dev),
                  minor(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    // A lock of process 77 on some other file comes first, so the search has to skip lines that do
    // not match.
    std::ofstream(proc_ / "locks", std::ios::app) << "2: POSIX  ADVISORY  READ 77 00:01:5 0 EOF\n" << line;
  }
  std::string Describe(std::uint32_t error, std::u16string_view port = u"\\\\.\\ttyUSB0") {
    // The port's folder is looked up through ZR_DEVICE_DIR, so the variable has to be set while
    // the description is made.
    const zr::testing::ScopedEnvironment devices("ZR_DEVICE_DIR", devices_.string());
    return DescribePortOpenFailure(port, error, proc_);
  }

  zr::testing::TempDeviceDir dir_;
  fs::path proc_, devices_;
};

// 812 is found through descriptor 9 even though its descriptor 3 leads nowhere. 1500 has an empty
// fd folder and is found by its lock alone. 77 has a descriptor and a lock, both on other files,
// and must be left out.
TEST_F(PortOpenProblemTest, NamesEveryHolderFoundByDescriptorOrLock) {
  AddProcess(812, "ModemManager");
  AddDescriptor(812, 3, "/nonexistent");
  AddDescriptor(812, 9, devices_ / "ttyUSB0");
  AddProcess(77, "unrelated");
  AddDescriptor(77, 1, proc_ / "77" / "comm");
  AddProcess(1500, "minicom");
  AddLock(1500);  // its descriptors are not ours to read
  EXPECT_EQ(FindPortHolders(devices_ / "ttyUSB0", proc_),
            (std::vector<PortHolder>{{812, "ModemManager"}, {1500, "minicom"}}));
  EXPECT_EQ(Describe(kErrorAccessDenied),
            devices_.string() + "/ttyUSB0 is in use by ModemManager (pid 812), minicom (pid 1500)");
}

// An access error without a known holder gets a general sentence. The other errors give an empty
// text, so the caller adds nothing to its message.
TEST_F(PortOpenProblemTest, SaysWhatItKnowsAndNothingMore) {
  EXPECT_EQ(Describe(kErrorAccessDenied), devices_.string() + "/ttyUSB0 is in use by another program");
  EXPECT_EQ(Describe(kErrorInvalidFunction), "");                      // not a serial port
  EXPECT_EQ(Describe(kErrorSuccess), "");                              // nothing failed
  EXPECT_EQ(Describe(kErrorFileNotFound, u"\\\\.\\ttyUSB9"), "");      // no such port
  EXPECT_EQ(Describe(kErrorAccessDenied, u"\\\\.\\..\\ttyUSB0"), "");  // not a port name
  AddProcess(640, "gone");
  std::ofstream(proc_ / "640" / "comm", std::ios::trunc) << std::string(300, 'x');  // not a command name
  AddDescriptor(640, 4, devices_ / "ttyUSB0");
  // The process is still reported by its pid when the name cannot be used; a question mark takes
  // the name's place.
  EXPECT_EQ(Describe(kErrorAccessDenied), devices_.string() + "/ttyUSB0 is in use by ? (pid 640)");
}

// Looks for fragments of the advice and not the full text. The group name passed in has to turn up
// both in the explanation and in the command.
TEST(PermissionAdvice, NamesBothFixesAndThePlugging) {
  const std::string advice = PermissionAdvice("dialout");
  EXPECT_NE(advice.find("install the package's udev rule"), std::string::npos);
  EXPECT_NE(advice.find("join the dialout group (sudo adduser $USER dialout"), std::string::npos);
  EXPECT_NE(advice.find("unplug the phone and plug it in again"), std::string::npos);
}

}  // namespace
}  // namespace zr::platform
