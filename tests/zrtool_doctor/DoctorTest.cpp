// `zrtool doctor` on the desk machine's sysfs tree (the phone adapter among
// other USB serial devices, the older phone with two modem interfaces),
// with a process folder, device folder and udev folders of its own: each
// thing that stands between the user and the phone is found and comes with
// its fix, and a machine where everything is in place has no problem.

#include "Doctor.h"

#include "platform/codepage/CodePage.h"

#include "tests/support/DeskMachine.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempDeviceDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <ostream>

namespace zr::tool {
namespace {

namespace fs = std::filesystem;
using zr::testing::SysfsTree;

// The sysfs name of the phone adapter's USB device. Its first interface folder is built from the
// same string, "1-1.2:1.0", so the two cannot drift apart.
constexpr const char* kAdapterUsb = "1-1.2";

// Fixture whose SetUp leaves a machine with nothing wrong. Each test then changes what it needs
// through the files under root_ and sysfs_, or through setup_ and the two sets, and calls Run(),
// which reads the state as it is at that moment.
class DoctorTest : public ::testing::Test {
 protected:
  // The sysfs tree has to exist before EverythingInPlace writes the latency into it, and the
  // folders under root_ before the rule file is copied there, since copy_file does not create its
  // target folder.
  void SetUp() override {
    zr::testing::BuildDeskMachine(sysfs_);
    root_ = dir_.path();
    setup_.sysfsRoot = sysfs_.root;
    setup_.procRoot = root_ / "proc";
    setup_.deviceDir = root_ / "dev";
    setup_.ruleDirs = {root_ / "etc/udev/rules.d", root_ / "lib/udev/rules.d"};
    setup_.udevDataDir = root_ / "run/udev/data";
    setup_.ids = platform::BuildAdapterUsbIds();
    setup_.environment = {{"LANG", "ja_JP.UTF-8"}, {"DISPLAY", ":0"}};
    setup_.ansiCodePage = platform::kCodePageUtf8;
    // Both hooks look into the fixture's sets at call time, so a case may add names after SetUp.
    // They match on the last path component alone, "ttyUSB0" for a node and "990" for a process,
    // and the answer does not depend on which user runs the tests.
    setup_.canOpen = [this](const fs::path& node) { return !lockedOut_.count(node.filename().string()); };
    setup_.canListFiles = [this](const fs::path& process) { return !otherUsers_.count(process.filename().string()); };
    for (const auto* dir : {"proc", "dev", "etc/udev/rules.d", "lib/udev/rules.d", "run/udev/data"})
      fs::create_directories(root_ / dir);
    EverythingInPlace();
  }

  // The rule installed, the nodes made, the latency at 1 ms, ModemManager
  // running but told by udev to ignore the ports.
  void EverythingInPlace() {
    // The rule file the project ships is the one put in place, so the clean machine also checks
    // that this file covers the USB ids the doctor looks for.
    fs::copy_file(ZR_UDEV_RULES_FILE, root_ / "lib/udev/rules.d" / setup_.ruleFileName,
                  fs::copy_options::overwrite_existing);
    // Empty regular files stand for the device nodes. The cases never open a port, they need only
    // its path to exist.
    for (const char* tty : {"ttyUSB0", "ttyACM1", "ttyACM2"}) SysfsTree::Write(root_ / "dev" / tty, "");
    SysfsTree::Write(AdapterPortDir() / "latency_timer", "1\n");
    AddProcess(812, "ModemManager");
    // All three ports take their verdict from this one record: cases that rewrite or remove it
    // alone see ttyACM1, ttyACM2 and ttyUSB0 change together.
    SysfsTree::Write(root_ / "run/udev/data/c188:0", "E:ID_MM_DEVICE_IGNORE=1\nG:uaccess\n");
  }

  // The folder of the adapter's serial port in sysfs, <device folder>/1-1.2:1.0/ttyUSB0. It holds
  // latency_timer and the tty folder that RemoveAdapterTty takes away.
  fs::path AdapterPortDir() {
    const fs::path usb = sysfs_.UsbDeviceDir(kAdapterUsb);
    return usb / (std::string(kAdapterUsb) + ":1.0") / "ttyUSB0";
  }

  // Makes proc/<pid> with an empty fd folder and a comm file, and returns the folder so that a
  // case can add open files or a command line. Calling it again for a pid that exists is fine: the
  // folders stay, comm is rewritten. No cmdline is written, so a plain ModemManager shows no
  // filter policy.
  fs::path AddProcess(int pid, const std::string& name) {
    const fs::path dir = root_ / "proc" / std::to_string(pid);
    fs::create_directories(dir / "fd");
    SysfsTree::Write(dir / "comm", name + "\n");
    return dir;
  }

  std::vector<Finding> Run() const { return RunDoctor(setup_); }

  // Only Verdict::Problem counts as standing in the way; Advice is left out, as it does not change
  // the exit code.
  static std::vector<Finding> Problems(const std::vector<Finding>& findings) {
    std::vector<Finding> problems;
    std::copy_if(findings.begin(), findings.end(), std::back_inserter(problems),
                 [](const Finding& f) { return f.verdict == Verdict::Problem; });
    return problems;
  }

  // One line per finding, "<verdict> <check>: <text>", without the fix. It serves as the failure
  // message and as the text the first test searches.
  static std::string Describe(const std::vector<Finding>& findings) {
    std::string text;
    for (const auto& f : findings) text += std::string(VerdictName(f.verdict)) + " " + f.check + ": " + f.text + "\n";
    return text;
  }

  SysfsTree sysfs_;
  zr::testing::TempDeviceDir dir_;
  fs::path root_;
  DoctorSetup setup_;
  // File names of nodes, such as "ttyUSB0", that canOpen reports as closed to this user.
  std::set<std::string> lockedOut_;
  std::set<std::string> otherUsers_;  // pids whose open files this user cannot list
};

TEST_F(DoctorTest, EverythingInPlaceFindsNothingInTheWayInTheIssuesOrder) {
  const auto findings = Run();
  EXPECT_TRUE(Problems(findings).empty()) << Describe(findings);
  for (const auto& f : findings) {
    // Stricter than the check for problems above: on the clean machine even an Advice fails the
    // test, and an Ok finding must carry no fix.
    EXPECT_EQ(f.verdict, Verdict::Ok) << Describe(findings);
    EXPECT_TRUE(f.fix.empty()) << f.check;
  }
  // Neighbouring findings of the same check are folded into one entry, since a check may report
  // several things: the adapter and the older phone both come under "usb". A check that turned up
  // again later, after another one, would still appear twice and fail the comparison.
  std::vector<std::string> order;
  for (const auto& f : findings)
    if (order.empty() || order.back() != f.check) order.push_back(f.check);
  EXPECT_EQ(order, (std::vector<std::string>{"usb", "node", "udev-rule", "latency", "modemmanager", "brltty", "holders",
                                             "locale", "display"}));
  const std::string text = Describe(findings);
  EXPECT_NE(text.find("the phone adapter (USB 0403:6001, \"FT232R USB UART\") at 1-1.2, driver ftdi_sio, port ttyUSB0"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("the older ZR phone (USB 1a2b:00c0, \"Astrova ZR USB Modem\") at 1-1.1, driver cdc_acm, port "
                      "ttyACM1, ttyACM2"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ModemManager (pid 812) is running and ignores the phone"), std::string::npos) << text;
}

// Declared ahead because BreakCase holds a function taking a DoctorFindings&, while DoctorFindings
// itself derives from an interface over BreakCase.
class DoctorFindings;

// One way to spoil the clean machine and the finding expected from it. The table fills the fields
// by position, so a new field belongs at the end, with a default as notInFix has.
struct BreakCase {
  // Becomes the test's name once other characters are turned into underscores, so it has to stay
  // unique after that.
  const char* name;
  // Runs after SetUp and before the doctor, on the test's own machine, so no case sees another's
  // changes.
  std::function<void(DoctorFindings&)> breakIt;
  const char* check;
  Verdict verdict;
  // A plain substring, compared byte for byte, so the order in which ports are listed matters.
  const char* text;  // part of the finding's text
  // An empty string matches whatever the fix says, because find("") returns 0. The Ok rows use
  // that.
  const char* fix;   // part of its fix
  // What the fix must not say: advice that contradicts another finding.
  const char* notInFix = nullptr;
};

// Test names show the case's name, not its bytes.
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

// Opens the fixture's protected members to the free functions and lambdas in the table, which are
// not members of the class and could not reach them otherwise.
class DoctorFindings : public DoctorTest, public ::testing::WithParamInterface<BreakCase> {
 public:
  // Access for the cases.
  DoctorSetup& Config() { return setup_; }
  SysfsTree& Sysfs() { return sysfs_; }
  fs::path Root() { return root_; }
  std::set<std::string>& LockedOut() { return lockedOut_; }
  std::set<std::string>& OtherUsers() { return otherUsers_; }
  fs::path Port() { return AdapterPortDir(); }
  fs::path Process(int pid, const std::string& name) { return AddProcess(pid, name); }
};

TEST_P(DoctorFindings, NamesTheObstacleAndItsFix) {
  const BreakCase& c = GetParam();
  c.breakIt(*this);
  const auto findings = Run();
  // Check, verdict and text must all match in the same finding. Several findings can share a
  // check, so matching on the check alone could stop at the wrong one.
  const auto found = std::find_if(findings.begin(), findings.end(), [&](const Finding& f) {
    return f.check == c.check && f.verdict == c.verdict && f.text.find(c.text) != std::string::npos;
  });
  // ASSERT rather than EXPECT, because the lines below dereference the iterator and must not run
  // when nothing was found.
  ASSERT_NE(found, findings.end()) << c.name << ":\n" << Describe(findings);
  EXPECT_NE(found->fix.find(c.fix), std::string::npos) << c.name << ": " << found->fix;
  if (c.notInFix) {
    EXPECT_EQ(found->fix.find(c.notInFix), std::string::npos) << c.name << ": " << found->fix;
  }
  // A finding that does not stand in the way leaves the exit at 0.
  if (c.verdict != Verdict::Problem) {
    // Here the whole list is searched, not just the finding that matched. Rows that expect a
    // Problem may produce others beside it: with brltty running and the tty gone, both "usb" and
    // "brltty" report one.
    EXPECT_TRUE(Problems(findings).empty()) << c.name << ":\n" << Describe(findings);
  }
}

// Only the link to the driver goes; the device and its port folder stay, so the adapter is still
// found on USB.
void RemoveDriverLink(DoctorFindings& t) {
  fs::remove(t.Sysfs().UsbDeviceDir(kAdapterUsb) / (std::string(kAdapterUsb) + ":1.0") / "driver");
}

// The driver link is left alone, which gives the state "driver ftdi_sio, but no serial port".
void RemoveAdapterTty(DoctorFindings& t) { fs::remove_all(t.Port() / "tty"); }

// Puts `text` in etc under the shipped rule's name and removes the copy in lib, so that `text` is
// the only rule in the two folders.
void InstallRule(DoctorFindings& t, const std::string& text) {
  fs::remove(t.Root() / "lib/udev/rules.d" / t.Config().ruleFileName);
  SysfsTree::Write(t.Root() / "etc/udev/rules.d" / t.Config().ruleFileName, text);
}

void RemoveRule(DoctorFindings& t) { fs::remove(t.Root() / "lib/udev/rules.d" / t.Config().ruleFileName); }

// ModemManager started with `args` after its name (its --filter-policy).
void RunModemManager(DoctorFindings& t, const std::string& args) {
  // Arguments in /proc/<pid>/cmdline each end with a NUL byte. The bytes are made with
  // std::string(1, '\0') because a "\0" literal added to a string would count as empty.
  const std::string commandLine = "/usr/sbin/ModemManager" + std::string(1, '\0') + args + std::string(1, '\0');
  // Pid 812 is the process EverythingInPlace already made, so this adds a command line to it
  // rather than starting a second ModemManager.
  SysfsTree::Write(t.Process(812, "ModemManager") / "cmdline", commandLine);
}

// Without this file udev has no record of any of the three ports, and the verdict then rests on
// ModemManager's filter policy.
void ForgetUdevRecord(DoctorFindings& t) { fs::remove(t.Root() / "run/udev/data/c188:0"); }

// The older phone's modem interfaces as a phone announces them: CDC-ACM
// with AT commands (V.250).
void AnnounceAtModem(DoctorFindings& t) {
  const fs::path phone = t.Sysfs().UsbDeviceDir("1-1.1");
  for (const char* iface : {"1-1.1:1.0", "1-1.1:1.2"}) {
    SysfsTree::Write(phone / iface / "bInterfaceClass", "02\n");
    SysfsTree::Write(phone / iface / "bInterfaceSubClass", "02\n");
    SysfsTree::Write(phone / iface / "bInterfaceProtocol", "01\n");
  }
}

// A folder on the search path with an `lsusb` in it (or without).
void SearchPath(DoctorFindings& t, bool withLsusb) {
  // PATH is changed only in the environment handed to the doctor and holds this folder alone, so
  // an lsusb installed on the machine running the tests has no influence.
  const fs::path bin = t.Root() / "bin";
  fs::create_directories(bin);
  if (withLsusb) {
    SysfsTree::Write(bin / "lsusb", "#!/bin/sh\n");
    // The execute bit is set so that the file can pass for a program and not just a file of that
    // name.
    fs::permissions(bin / "lsusb", fs::perms::owner_all);
  }
  t.Config().environment["PATH"] = bin.string();
}

// The lock-out comes from the set, not from the file's mode. The group is changed so that the
// finding can name dialout; an owner of -1 tells chown to keep the present one. Where the system
// has no such group, the node stays as it was.
void GiveNodeToDialout(DoctorFindings& t) {
  t.LockedOut().insert("ttyUSB0");
  if (const group* dialout = ::getgrnam("dialout"))
    (void)::chown((t.Root() / "dev/ttyUSB0").c_str(), static_cast<uid_t>(-1), dialout->gr_gid);
}

// Many rows come in pairs that break the same thing in slightly different surroundings, for
// instance with and without the rule installed. The last field then makes sure the advice fitting
// one surrounding does not appear in the other.
const BreakCase kBreakCases[] = {
    {"no phone on USB",
     [](DoctorFindings& t) {
       // Both phones have to go: with either one left, a phone is still connected.
       t.Sysfs().UnplugUsbDevice(kAdapterUsb);
       t.Sysfs().UnplugUsbDevice("1-1.1");
     },
     "usb", Verdict::Problem, "neither the phone adapter (USB 0403:6001) nor an older ZR phone is connected",
     "connect the phone"},
    {"no phone, lsusb installed",
     [](DoctorFindings& t) {
       t.Sysfs().UnplugUsbDevice(kAdapterUsb);
       t.Sysfs().UnplugUsbDevice("1-1.1");
       SearchPath(t, true);
     },
     "usb", Verdict::Problem, "is connected", "`lsusb` lists what the machine sees"},
    {"no phone, no lsusb",
     [](DoctorFindings& t) {
       t.Sysfs().UnplugUsbDevice(kAdapterUsb);
       t.Sysfs().UnplugUsbDevice("1-1.1");
       // An empty search path, so the fix must point to /sys/bus/usb/devices and must not mention
       // a tool the user does not have.
       SearchPath(t, false);
     },
     "usb", Verdict::Problem, "is connected", "/sys/bus/usb/devices lists what the machine sees", "lsusb"},
    {"no driver bound", RemoveDriverLink, "usb", Verdict::Problem, "at 1-1.2: no driver is bound",
     "sudo modprobe ftdi_sio"},
    {"no serial port",
     [](DoctorFindings& t) {
       // With brltty running the fix blames it for the missing port. The next row removes the tty
       // without that process and expects `dmesg` instead, with no word of brltty.
       t.Process(640, "brltty");
       RemoveAdapterTty(t);
     },
     "usb", Verdict::Problem, "driver ftdi_sio, but no serial port", "brltty has claimed the device"},
    {"no serial port without brltty", RemoveAdapterTty, "usb", Verdict::Problem, "driver ftdi_sio, but no serial port",
     "`sudo dmesg` tells why", "brltty"},
    {"node missing", [](DoctorFindings& t) { fs::remove(t.Root() / "dev/ttyUSB0"); }, "node", Verdict::Problem,
     "dev/ttyUSB0 is missing", "plug it in again"},
    {"node not for this user",
     [](DoctorFindings& t) {
       // With no rule installed the fix is to install it. The following row keeps the rule and
       // locks out the same node; there the advice is to plug the phone in again, since the rule
       // acts at that moment.
       RemoveRule(t);
       GiveNodeToDialout(t);
     },
     "node", Verdict::Problem, "ttyUSB0: owner root, group dialout",
     "install the package's udev rule (it gives the user at the seat the phone's ports), or join the dialout group"},
    {"node not for this user under the installed rule", GiveNodeToDialout, "node", Verdict::Problem,
     "ttyUSB0: owner root, group dialout",
     "when the phone is plugged in: unplug the phone and plug it in again; working from elsewhere than the seat "
     "(ssh), join the dialout group",
     "install the package's udev rule"},
    {"no udev rule", [](DoctorFindings& t) { fs::remove(t.Root() / "lib/udev/rules.d" / t.Config().ruleFileName); },
     "udev-rule", Verdict::Advice, "is not installed", "udevadm control --reload"},
    {"rule for other ids",
     [](DoctorFindings& t) {
       // The vendor matches the adapter but the product does not, 6015 against 6001, and the older
       // phone's 1a2b:00c0 is not mentioned at all. All three ports are therefore listed as not
       // covered.
       InstallRule(t,
                   "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6015\", "
                   "ENV{ID_MM_DEVICE_IGNORE}=\"1\", TAG+=\"uaccess\"\n");
     },
     "udev-rule", Verdict::Problem,
     "does not cover ttyACM1 (USB 1a2b:00c0), ttyACM2 (USB 1a2b:00c0), ttyUSB0 (USB 0403:6001)", "ZR_USB_PRODUCT_IDS"},
    {"rule masked",
     [](DoctorFindings& t) {
       // The shipped copy stays in lib. For udev a file in etc hides one of the same name in lib,
       // and a link to /dev/null there switches the rule off, so the fix is to remove the link and
       // not to change USB ids.
       fs::create_symlink("/dev/null", t.Root() / "etc/udev/rules.d" / t.Config().ruleFileName);
     },
     "udev-rule", Verdict::Advice, "60-zr-tools.rules is masked (a link to /dev/null): udev does not read ",
     "remove the mask (sudo rm ", "other USB ids"},
    {"broken rule", [](DoctorFindings& t) { InstallRule(t, "SUBSYSTEM==tty\n"); }, "udev-rule", Verdict::Problem,
     "is not a rule file udev understands: line 1", "install the package's udev rule"},
    {"latency at 16 ms", [](DoctorFindings& t) { SysfsTree::Write(t.Port() / "latency_timer", "16\n"); }, "latency",
     Verdict::Advice, "ttyUSB0: latency timer 16 ms", "latency_timer", "install the package's udev rule"},
    {"latency at 16 ms without the rule",
     [](DoctorFindings& t) {
       // The row before has the same 16 ms with the rule in place and must not advise installing
       // it. Here the rule is gone and that advice is expected.
       RemoveRule(t);
       SysfsTree::Write(t.Port() / "latency_timer", "16\n");
     },
     "latency", Verdict::Advice, "ttyUSB0: latency timer 16 ms", "install the package's udev rule"},
    {"ModemManager not told",
     [](DoctorFindings& t) {
       // The policy alone would change nothing while the record tells ModemManager to ignore the
       // ports, so the record is removed as well. The rule is still installed, hence the fix must
       // not ask for it.
       RunModemManager(t, "--filter-policy=DEFAULT");  // ModemManager before 1.20
       ForgetUdevRecord(t);
     },
     "modemmanager", Verdict::Problem,
     "ModemManager (pid 812) is running and does not ignore ttyACM1, ttyACM2, ttyUSB0: it probes the phone with AT "
     "commands and can hold its port (ttyACM1: udev has no record of it; its default filter probes serial ports",
     "ID_MM_DEVICE_IGNORE=1", "install the package's udev rule"},
    {"ModemManager's strict filter leaves the adapter alone",
     [](DoctorFindings& t) {
       // No command line is written for pid 812, and the expected text speaks of the strict
       // filter: that is the policy the doctor assumes when none is given.
       RemoveRule(t);
       ForgetUdevRecord(t);
       // Leaves ttyUSB0 as the only port, so the verdict is about the USB serial adapter alone.
       t.Sysfs().UnplugUsbDevice("1-1.1");
     },
     "modemmanager", Verdict::Ok,
     "ModemManager (pid 812) is running and ignores the phone (ttyUSB0: udev has no record of it; its strict filter "
     "leaves USB serial adapters alone)",
     ""},
    {"ModemManager's strict filter takes the older phone",
     [](DoctorFindings& t) {
       RemoveRule(t);
       ForgetUdevRecord(t);
       // The interface numbers make the difference under the strict filter: ttyACM1 and ttyACM2
       // are now AT modem interfaces and are taken, while ttyUSB0 stays off the list in the
       // expected text.
       AnnounceAtModem(t);
       RunModemManager(t, "--filter-policy=STRICT");
     },
     "modemmanager", Verdict::Problem,
     "does not ignore ttyACM1, ttyACM2: it probes the phone with AT commands and can hold its port (ttyACM1: udev has "
     "no record of it; an AT modem interface, which its strict filter takes",
     "install the package's udev rule"},
    {"ModemManager: not a candidate",
     [](DoctorFindings& t) {
       RunModemManager(t, "--filter-policy=legacy");
       // This record neither tells ModemManager to ignore the port nor marks it as a candidate.
       // Under the legacy policy the missing ID_MM_CANDIDATE is enough for an Ok.
       SysfsTree::Write(t.Root() / "run/udev/data/c188:0", "E:ID_VENDOR_ID=0403\nG:uaccess\n");
     },
     "modemmanager", Verdict::Ok, "ignores the phone (ttyACM1: not a candidate (no ID_MM_CANDIDATE=1);", ""},
    {"ModemManager told to take the port",
     [](DoctorFindings& t) {
       // Replaces the record that said to ignore the ports. The installed rule would have set
       // that, so the record no longer agrees with the rule and the fix is to plug the phone in
       // again.
       SysfsTree::Write(t.Root() / "run/udev/data/c188:0", "E:ID_MM_CANDIDATE=1\nE:ID_MM_DEVICE_PROCESS=1\n");
     },
     "modemmanager", Verdict::Problem, "does not ignore ttyACM1, ttyACM2, ttyUSB0", "plug it in again",
     "install the package's udev rule"},
    {"brltty running", [](DoctorFindings& t) { t.Process(640, "brltty"); }, "brltty", Verdict::Advice,
     "brltty (pid 640) is running", "sudo apt remove brltty"},
    {"brltty took the adapter",
     [](DoctorFindings& t) {
       // The same machine as in the "no serial port" row, looked at through the brltty check. A
       // running brltty alone is Advice; it becomes a Problem once the adapter has lost its port.
       t.Process(640, "brltty");
       RemoveAdapterTty(t);
     },
     "brltty", Verdict::Problem, "and the phone adapter has no serial port", "brltty-udev.service"},
    {"port perhaps held by another user's program",
     [](DoctorFindings& t) {
       t.Process(990, "minicom");
       // canListFiles now refuses pid 990. ModemManager's files can still be read, so the count in
       // the text is 1.
       t.OtherUsers().insert("990");
     },
     "holders", Verdict::Advice,
     "ttyUSB0 is held by no process this user can look at; the open files of 1 process of other users cannot be read",
     "sudo zrtool doctor"},
    {"port held",
     [](DoctorFindings& t) {
       // A descriptor whose target does not exist, as sockets and pipes have in /proc. The search
       // must pass over it and still find the port behind descriptor 7.
       fs::create_directory_symlink("/nonexistent", t.Process(812, "ModemManager") / "fd" / "2");
       fs::create_symlink(t.Root() / "dev/ttyUSB0", t.Root() / "proc/812/fd/7");
     },
     "holders", Verdict::Problem, "dev/ttyUSB0 is in use by ModemManager (pid 812)", "for ModemManager see above"},
    {"port held by a terminal program",
     [](DoctorFindings& t) { fs::create_symlink(t.Root() / "dev/ttyUSB0", t.Process(4242, "minicom") / "fd/3"); },
     "holders", Verdict::Problem, "dev/ttyUSB0 is in use by minicom (pid 4242)", "end that program", "ModemManager"},
    {"code page without Japanese", [](DoctorFindings& t) { t.Config().ansiCodePage = 1252; }, "locale", Verdict::Advice,
     "ANSI code page 1252: it cannot hold Japanese", "LANG=C.UTF-8"},
    {"no locale at all",
     [](DoctorFindings& t) {
       // With LANG gone the locale is unset, yet the code page is still UTF-8 (65001), which can
       // hold Japanese. The result is Ok, unlike the row with code page 1252.
       t.Config().environment.erase("LANG");
       t.Config().ansiCodePage = platform::kCodePageUtf8;
     },
     "locale", Verdict::Ok, "locale unset (C), ANSI code page 65001", ""},
    {"no display", [](DoctorFindings& t) { t.Config().environment.erase("DISPLAY"); }, "display", Verdict::Advice,
     "no display", "desktop session"},
};

INSTANTIATE_TEST_SUITE_P(Obstacles, DoctorFindings, ::testing::ValuesIn(kBreakCases), [](const auto& info) {
  // GoogleTest accepts only letters, digits and underscores here: "no phone, lsusb installed"
  // becomes "no_phone__lsusb_installed", the comma and the space each giving one underscore.
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// The program: the roots come from the environment; exit 0 with nothing in
// the way, 1 with a problem, and the same findings as JSON.
TEST_F(DoctorTest, ProgramExitsByWhetherAnythingStandsInTheWay) {
  // LC_ALL and LC_CTYPE would override LANG, and the other variables removed here could likewise
  // carry settings of the calling shell into the result. The hooks in setup_ do not reach the
  // child process, so it judges access to the nodes and processes by itself.
  const std::string env =
      "env -u WAYLAND_DISPLAY -u LC_ALL -u LC_CTYPE -u ZR_ANSI_CODEPAGE -u ZR_USB_VENDOR_ID -u ZR_USB_PRODUCT_IDS "
      "ZR_SYSFS_ROOT=" +
      sysfs_.root.string() + " ZR_PROC_ROOT=" + (root_ / "proc").string() +
      " ZR_DEVICE_DIR=" + (root_ / "dev").string() + " ZR_UDEV_ROOT=" + root_.string() + " LANG=C.UTF-8 DISPLAY=:0 ";
  auto result = zr::testing::RunShellCommand(env + ZRTOOL_PATH " doctor 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("nothing stands between you and the phone"), std::string::npos) << result.out;

  // The program has just passed on this same machine, so the held port is the only thing changed
  // between the two runs and the count of problems must be exactly 1.
  fs::create_symlink(root_ / "dev/ttyACM1", AddProcess(4242, "minicom") / "fd" / "3");
  result = zr::testing::RunShellCommand(env + ZRTOOL_PATH " doctor --json 2>&1");
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("{\"check\": \"holders\", \"verdict\": \"problem\", \"text\": \"" +
                            (root_ / "dev").string() + "/ttyACM1 is in use by minicom (pid 4242)\""),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"problems\": 1\n}"), std::string::npos) << result.out;
  // An option the program does not know gives exit code 2, distinct from the 1 that reports a
  // problem.
  EXPECT_EQ(zr::testing::RunShellCommand(env + ZRTOOL_PATH " doctor --verbose 2>&1").exitCode, 2);
}

}  // namespace
}  // namespace zr::tool
