#pragma once
// zrtool doctor: what stands between this user and the phone on this
// machine, checked in order, each finding with what to do about it.
//
// Everything the checks read comes through DoctorSetup: the sysfs tree, the
// process folder, the device folder, the udev rule folders and database,
// the environment and the test of whether a device node can be opened, so
// that the checks run as well on a laid-out tree as on the machine.

#include "platform/registry/AdapterUsbIds.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zr::tool {

// The name of the package's udev rule file ("60-zr-tools.rules").
std::string DefaultUdevRuleName();

struct DoctorSetup {
  std::filesystem::path sysfsRoot = "/sys";
  std::filesystem::path procRoot = "/proc";
  std::filesystem::path deviceDir = "/dev";
  // In the order udev reads them: a file in an earlier folder wins.
  std::vector<std::filesystem::path> ruleDirs = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                                 "/lib/udev/rules.d"};
  std::filesystem::path udevDataDir = "/run/udev/data";
  std::string ruleFileName = DefaultUdevRuleName();
  platform::AdapterUsbIds ids;
  // LANG, LC_ALL, LC_CTYPE, ZR_ANSI_CODEPAGE, DISPLAY, WAYLAND_DISPLAY, PATH.
  std::map<std::string, std::string> environment;
  std::uint32_t ansiCodePage = 0;
  // Whether this user can open the node for reading and writing.
  std::function<bool(const std::filesystem::path& node)> canOpen;
  // Whether this user may list a process's open files (<proc>/PID/fd):
  // not those of other users' processes, unless root. Empty: ask the
  // process folder.
  std::function<bool(const std::filesystem::path& processDir)> canListFiles;
};

// The machine's setup: the real roots (ZR_SYSFS_ROOT, ZR_PROC_ROOT,
// ZR_DEVICE_DIR and ZR_UDEV_ROOT, a folder that stands for / where udev's
// folders are looked up, replace them), the configured ids, the
// environment and access(2).
DoctorSetup MachineDoctorSetup(std::vector<std::string>& problems);

enum class Verdict {
  Ok,       // in place
  Advice,   // works, but slower or with a limit worth knowing
  Problem,  // stands in the way
};

struct Finding {
  std::string check;  // "usb", "node", "udev-rule", "latency", "modemmanager", "brltty", "holders", "locale", "display"
  Verdict verdict = Verdict::Ok;
  std::string text;
  std::string fix;  // empty for Ok
};

// Runs every check, in the order above.
std::vector<Finding> RunDoctor(const DoctorSetup& setup);

const char* VerdictName(Verdict verdict);  // "ok", "advice", "problem"

}  // namespace zr::tool
