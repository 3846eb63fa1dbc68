/*
 * Checks whether this machine lets its user work with a phone on USB, and words a fix for what
 * stands in the way. FindPhoneDevices collects the phones and their ports from sysfs, and LoadRule
 * finds the udev rule file; both run in Doctor's constructor, before a check looks at them. Run
 * then calls the checks in report order, each adding to the shared findings_. Where a fix depends
 * on the udev rule, RuleStateFor judges the rule for one port and RuleFix words the advice.
 * Folders, environment and access tests come from DoctorSetup, which MachineDoctorSetup fills for
 * the real machine.
 */
#include "Doctor.h"

#include "UdevRules.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/PortHolders.h"
#include "platform/serial/PortOpenProblem.h"
#include "upgrader/device/LegacyPhones.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zr::tool {
namespace fs = std::filesystem;

namespace {

// sysfs attributes and udev database entries are small; more is not one.
constexpr std::size_t kMaxSmallFile = 64 * 1024;
// The adapter's default latency timer; the rule and the flag make it 1.
constexpr int kLowLatencyMs = 1;

// An Adapter is known by its USB ids, a Legacy phone by its product name. The kind also decides
// which driver CheckUsb advises to load and whether CheckLatency looks at the ports.
enum class PhoneKind { Adapter, Legacy };

struct PortNode {
  std::string tty;        // "ttyUSB0"
  fs::path classDir;      // the tty class device
  // Parent of the "tty" folder, where the latency timer or the interface class is read and where
  // the walk up to the parents starts.
  fs::path portDir;       // its "device": the usb-serial port or the ACM interface
  // Also the key into udev's database, whose entry for this port is the file "c188:0".
  std::string devNumber;  // "188:0"
};

// One connected phone. A bound driver together with an empty `ports` is a case of its own, which
// CheckUsb reports and CheckBrltty may explain.
struct PhoneDevice {
  PhoneKind kind = PhoneKind::Adapter;
  fs::path usbDir;
  std::uint16_t vendor = 0, product = 0;
  std::string productName;
  std::string driver;  // of its interfaces; empty when none is bound
  std::vector<PortNode> ports;
};

struct Process {
  int pid = 0;
  std::string name;
};

// Where the package's rule stands, for one port: each fix follows from it.
enum class RuleState {
  Missing,  // in none of udev's folders
  Masked,   // a link to /dev/null (or an empty file) in an earlier folder
  Broken,   // there, but not a rule file udev understands
  Misses,   // there, but made for other USB ids
  // As the state of one port this means the rule was tried on it; in Doctor::ruleState_ it means
  // only that the file was parsed.
  Covers,   // there, and it gives the port what it needs
};

// What ModemManager's filter may do with a port.
struct ModemManagerView {
  bool mayTake = false;
  std::string why;  // "ID_MM_DEVICE_IGNORE=1", "its strict filter leaves USB serial adapters alone"
};

// Gives nullopt when the file cannot be opened or is too large; an empty file gives an empty
// string.
std::optional<std::string> ReadSmallFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is asked for, so that an oversized file shows itself: 65536 bytes
  // are accepted, a 65537th makes the result nullopt. The size comes from gcount because the sizes
  // that sysfs and proc files report do not tell their content's length.
  std::string text(kMaxSmallFile + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto size = static_cast<std::size_t>(in.gcount());
  if (size > kMaxSmallFile) return std::nullopt;
  text.resize(size);
  return text;
}

// Drops the line feed that sysfs and proc put after a value, so that callers can compare text
// directly. A missing, unreadable or oversized file gives "" just like an empty one.
std::string ReadAttribute(const fs::path& file) {
  std::string text = ReadSmallFile(file).value_or("");
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// Only the link's own target text is used, so the target need not exist. Something that is not a
// link gives "".
std::string LinkName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

// Lower case, the way lsusb prints ids, so that the user can compare the two.
std::string IdsText(std::uint16_t vendor, std::uint16_t product) {
  std::string text = platform::UsbIdText(vendor) + ":" + platform::UsbIdText(product);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string KindName(PhoneKind kind) { return kind == PhoneKind::Adapter ? "the phone adapter" : "the older ZR phone"; }

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// ---------------------------------------------------------------- sysfs

std::vector<fs::path> UsbDevices(const fs::path& sysfsRoot) {
  // Holds the folders of whole USB devices; their interfaces have no idVendor and are left out.
  std::vector<fs::path> devices;
  std::error_code ec;
  const fs::path bus = sysfsRoot / "bus" / "usb" / "devices";
  if (fs::is_directory(bus, ec)) {
    for (fs::directory_iterator it(bus, ec), end; !ec && it != end; it.increment(ec)) {
      // The bus entries are links. Resolving them gives the real place in the device tree, which
      // EventOf needs to climb through the parents. A link that cannot be resolved is skipped
      // without ending the loop, since increment sets `ec` anew.
      const fs::path device = fs::canonical(it->path(), ec);
      if (!ec && fs::exists(device / "idVendor")) devices.push_back(device);
    }
  } else {
    // A tree without the bus listing: look for the devices themselves.
    for (fs::recursive_directory_iterator it(sysfsRoot / "devices", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec) && fs::exists(it->path() / "idVendor", ec))
        devices.push_back(it->path());
    }
  }
  // Directory order is arbitrary; sorting keeps the report the same from run to run.
  std::sort(devices.begin(), devices.end());
  return devices;
}

// Finds the ports by shape: a real folder whose parent is called "tty". This fits both layouts,
// "1-2:1.0/ttyUSB0/tty/ttyUSB0" for a usb-serial port and "1-2:1.0/tty/ttyACM0" for an ACM one.
std::vector<PortNode> PortsBelow(const fs::path& usbDir) {
  std::vector<PortNode> ports;
  std::error_code ec;
  // The iterator does not follow folder links by default, so sysfs links that lead back up the
  // tree cannot make it loop.
  for (fs::recursive_directory_iterator it(usbDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_directory(ec) || it->path().parent_path().filename() != "tty") continue;
    PortNode port;
    port.tty = it->path().filename().string();
    port.classDir = it->path();
    // Two levels up: "1-2:1.0/ttyUSB0/tty/ttyUSB0" gives the usb-serial port "1-2:1.0/ttyUSB0",
    // and "1-2:1.0/tty/ttyACM0" gives the interface "1-2:1.0".
    port.portDir = it->path().parent_path().parent_path();
    port.devNumber = ReadAttribute(it->path() / "dev");
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const PortNode& a, const PortNode& b) { return a.tty < b.tty; });
  return ports;
}

// Drivers bind to a device's interfaces, the subfolders with a bInterfaceNumber. When several
// drivers are bound, the first by name is returned, whatever the folder order; with none the
// result is empty, which CheckUsb reports.
std::string InterfaceDriver(const fs::path& usbDir) {
  std::error_code ec;
  std::vector<std::string> drivers;
  for (fs::directory_iterator it(usbDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!fs::exists(it->path() / "bInterfaceNumber", ec)) continue;
    const std::string driver = LinkName(it->path() / "driver");
    if (!driver.empty()) drivers.push_back(driver);
  }
  std::sort(drivers.begin(), drivers.end());
  return drivers.empty() ? std::string() : drivers.front();
}

std::vector<PhoneDevice> FindPhoneDevices(const DoctorSetup& setup) {
  std::vector<PhoneDevice> phones;
  for (const fs::path& dir : UsbDevices(setup.sysfsRoot)) {
    const auto vendor = platform::ParseUsbId(ReadAttribute(dir / "idVendor"));
    const auto product = platform::ParseUsbId(ReadAttribute(dir / "idProduct"));
    // A device whose ids are missing or do not parse cannot be told apart from others, so it is
    // passed over.
    if (!vendor || !product) continue;
    PhoneDevice phone;
    phone.usbDir = dir;
    phone.vendor = *vendor;
    phone.product = *product;
    phone.productName = ReadAttribute(dir / "product");
    // The ids are tested before the name, so a device that fits both counts as an adapter.
    if (setup.ids.Matches(*vendor, *product))
      phone.kind = PhoneKind::Adapter;
    else if (upgrader::IsLegacyDriverDescription(platform::Utf8ToUtf16(phone.productName)))
      phone.kind = PhoneKind::Legacy;
    else
      continue;
    phone.driver = InterfaceDriver(dir);
    phone.ports = PortsBelow(dir);
    phones.push_back(std::move(phone));
  }
  return phones;
}

// The subsystem of a sysfs device: its link when there is one, otherwise
// what its attributes and driver tell (laid-out trees have no such link).
std::string Subsystem(const fs::path& dir, UdevDevice& device) {
  // Also fills in the DEVTYPE property when the type has to be worked out from the attributes,
  // which is why the device is passed by reference.
  if (std::string name = LinkName(dir / "subsystem"); !name.empty()) return name;
  std::error_code ec;
  if (fs::exists(dir / "idVendor", ec)) {
    device.properties["DEVTYPE"] = "usb_device";
    return "usb";
  }
  if (fs::exists(dir / "bInterfaceNumber", ec)) {
    device.properties["DEVTYPE"] = "usb_interface";
    return "usb";
  }
  const fs::path driver = fs::read_symlink(dir / "driver", ec);  // .../bus/<bus>/drivers/<driver>
  // For "../../bus/usb-serial/drivers/ftdi_sio" the two parent steps lead to
  // "../../bus/usb-serial", whose last part is the subsystem.
  return ec ? std::string() : driver.parent_path().parent_path().filename().string();
}

// Describes one sysfs folder the way udev rules see a device. Only the attributes listed here are
// loaded, so a rule that tests another one needs it added to this list.
UdevDevice SysfsDevice(const fs::path& dir) {
  UdevDevice device;
  device.kernel = dir.filename().string();
  device.subsystem = Subsystem(dir, device);
  device.driver = LinkName(dir / "driver");
  for (const char* name :
       {"idVendor", "idProduct", "product", "manufacturer", "serial", "bInterfaceNumber", "latency_timer"}) {
    std::error_code ec;
    // A missing attribute stays out of the map instead of becoming an empty value, which a rule
    // could match.
    if (fs::exists(dir / name, ec)) device.attributes[name] = ReadAttribute(dir / name);
  }
  return device;
}

// The event of a device at `dir` (its parents up to the devices folder).
UdevEvent EventOf(const fs::path& dir, const fs::path& sysfsRoot, std::optional<UdevDevice> self = std::nullopt) {
  // The device of the event comes first and its parents follow, nearest first. For a ttyUSB0 port
  // this gives the tty, the usb-serial port, the interface "1-2:1.0", the device "1-2" and so on
  // upwards.
  UdevEvent event;
  if (self) event.devices.push_back(std::move(*self));
  std::error_code ec;
  // Both ends of the walk are canonical; otherwise a link inside sysfsRoot would keep `p` from
  // ever equalling `top`.
  const fs::path top = fs::weakly_canonical(sysfsRoot / "devices", ec);
  // The has_relative_path test ends the walk at "/" when `dir` does not lie below the devices
  // folder.
  for (fs::path p = fs::weakly_canonical(dir, ec); !ec && p.has_relative_path() && p != top; p = p.parent_path())
    event.devices.push_back(SysfsDevice(p));
  return event;
}

// The tty device is built by hand from its name and carries no attributes; those a rule asks for
// are found on the parents, starting at portDir.
UdevEvent TtyEvent(const PortNode& port, const fs::path& sysfsRoot) {
  UdevDevice tty;
  tty.kernel = port.tty;
  tty.subsystem = "tty";
  return EventOf(port.portDir, sysfsRoot, tty);
}

// ---------------------------------------------------------------- processes

std::vector<Process> ProcessesNamed(const fs::path& procRoot, const std::string& name) {
  std::vector<Process> found;
  std::error_code ec;
  for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    // Other entries of proc are not processes. At most nine digits are accepted, so std::stoi
    // cannot overflow: 999999999 still fits an int.
    if (pid.empty() || pid.size() > 9 || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    // The kernel cuts this name to 15 characters, so a longer `name` would never match.
    // "ModemManager" has 12 and "brltty" 6.
    if (ReadAttribute(it->path() / "comm") == name) found.push_back({std::stoi(pid), name});
  }
  std::sort(found.begin(), found.end(), [](const Process& a, const Process& b) { return a.pid < b.pid; });
  return found;
}

// The process's arguments (<proc>/PID/cmdline, readable for every process).
std::vector<std::string> CommandLine(const fs::path& procRoot, int pid) {
  std::vector<std::string> args;
  const std::string text = ReadSmallFile(procRoot / std::to_string(pid) / "cmdline").value_or("");
  // Each argument ends with a zero byte: "a\0b\0" gives "a" and "b". The min also takes a last
  // argument that lacks its zero. An unreadable or empty file gives no arguments.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// ModemManager's filter policy in lower case: its --filter-policy option
// ("STRICT", "ALLOWLIST-ONLY"; older releases also "DEFAULT", "PARANOID",
// "WHITELIST-ONLY"), else strict, the default of ModemManager 1.20
// (Debian 12). The older names are told as their newer equivalents.
std::string FilterPolicy(const std::vector<std::string>& args) {
  constexpr std::string_view kOption = "--filter-policy";
  std::string policy = "strict";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Matches the option's 15 characters as a prefix, and the next two lines sort out the forms.
    // "--filter-policy=STRICT" has its '=' at index 15 and the value from 16; without '=' the
    // value is the next argument. A longer option name fits neither form, and a later option
    // replaces an earlier one.
    if (arg.compare(0, kOption.size(), kOption) != 0) continue;
    if (arg.size() > kOption.size() && arg[kOption.size()] == '=') policy = arg.substr(kOption.size() + 1);
    if (arg.size() == kOption.size() && i + 1 < args.size()) policy = args[i + 1];
  }
  for (char& c : policy) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (policy == "whitelist-only") return "allowlist-only";
  if (policy == "paranoid") return "strict";
  return policy;
}

// Whether a process's open files can be listed: EACCES for another user's
// process unless root; a process that ended meanwhile hides nothing.
bool CanListOpenFiles(const fs::path& processDir) {
  // Opening the fd folder is the test itself; its entries are not read.
  DIR* dir = ::opendir((processDir / "fd").c_str());
  if (dir) {
    ::closedir(dir);
    return true;
  }
  return errno != EACCES && errno != EPERM;
}

bool IsProgramOnPath(const std::string& path, const std::string& program) {
  // The <= lets an empty last entry count. "/bin:" has size 5, so after "/bin" the loop runs once
  // more at start 5 and yields "".
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const fs::path dir = path.substr(start, end - start);
    std::error_code ec;
    // An empty entry in PATH stands for the current directory.
    const auto status = fs::status(dir.empty() ? fs::path(".") / program : dir / program, ec);
    // An execute bit for anyone is enough here, because the answer only chooses the wording of a
    // hint.
    if (!ec && fs::is_regular_file(status) &&
        (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
            fs::perms::none)
      return true;
    start = end + 1;
  }
  return false;
}

std::string PidsText(const std::vector<Process>& processes) {
  std::vector<std::string> pids;
  for (const auto& p : processes) pids.push_back(std::to_string(p.pid));
  return (pids.size() == 1 ? "pid " : "pids ") + Join(pids, ", ");
}

// ---------------------------------------------------------------- the checks

class Doctor {
 public:
  // The phones must be found after setup_ is bound, which the order of the members ensures.
  // LoadRule runs last, once the rule fields have their initial values.
  explicit Doctor(const DoctorSetup& setup) : setup_(setup), phones_(FindPhoneDevices(setup)) { LoadRule(); }

  // These three phrases are the `effect` that RuleFix puts into its sentences, so they must read
  // well in the middle of one.
  static constexpr const char* kGivesAccess = "it gives the user at the seat the phone's ports";
  static constexpr const char* kSetsLatency = "it sets the timer to 1 ms";
  static constexpr const char* kKeepsModemManagerOff = "it sets ID_MM_DEVICE_IGNORE=1";

  // The order is part of the report: CheckUsb points to brltty "below" and CheckHolders to
  // ModemManager "above". The findings are moved out at the end, so a Doctor serves one run.
  std::vector<Finding> Run() {
    CheckUsb();
    CheckNodes();
    CheckRule();
    CheckLatency();
    CheckModemManager();
    CheckBrltty();
    CheckHolders();
    CheckLocale();
    CheckDisplay();
    return std::move(findings_);
  }

 private:
  void Add(const char* check, Verdict verdict, std::string text, std::string fix = {}) {
    // An Ok finding drops its fix, so callers may pass one without first looking at the verdict.
    findings_.push_back({check, verdict, std::move(text), verdict == Verdict::Ok ? std::string() : std::move(fix)});
  }

  std::string AdapterIdsText() const {
    std::vector<std::string> ids;
    for (const auto product : setup_.ids.productIds) ids.push_back(IdsText(setup_.ids.vendorId, product));
    return Join(ids, " or ");
  }

  fs::path Node(const PortNode& port) const { return setup_.deviceDir / port.tty; }

  // Each phone gets one finding, from the first step that fails: no driver bound, then driver but
  // no port, then Ok. The later steps make sense only once the earlier ones hold.
  void CheckUsb() {
    // With no phone connected, the checks that go port by port have nothing to look at, so this is
    // where the user learns why.
    if (phones_.empty()) {
      Add("usb", Verdict::Problem,
          "neither the phone adapter (USB " + AdapterIdsText() + ") nor an older ZR phone is connected",
          std::string("connect the phone with its USB cable and switch it on; ") +
              (IsProgramOnPath(Env("PATH"), "lsusb") ? "`lsusb` lists what the machine sees "
                                                     : "/sys/bus/usb/devices lists what the machine sees ") +
              "(an adapter with other ids is named with ZR_USB_VENDOR_ID and ZR_USB_PRODUCT_IDS)");
      return;
    }
    for (const auto& phone : phones_) {
      std::string text = KindName(phone.kind) + " (USB " + IdsText(phone.vendor, phone.product) +
                         (phone.productName.empty() ? "" : ", \"" + phone.productName + "\"") + ") at " +
                         phone.usbDir.filename().string();
      // Used for the modprobe advice when nothing is bound; a driver that is bound is named in the
      // text but not compared with this.
      const char* expected = phone.kind == PhoneKind::Adapter ? "ftdi_sio" : "cdc_acm";
      if (phone.driver.empty()) {
        Add("usb", Verdict::Problem, text + ": no driver is bound",
            std::string("load the driver (sudo modprobe ") + expected +
                "), then unplug the phone and plug it in again");
        continue;
      }
      std::vector<std::string> ttys;
      for (const auto& port : phone.ports) ttys.push_back(port.tty);
      if (ttys.empty()) {
        // A running brltty changes the advice, since it can take an adapter away from its serial
        // driver.
        const bool brlttyRunning = !ProcessesNamed(setup_.procRoot, "brltty").empty();
        Add("usb", Verdict::Problem, text + ", driver " + phone.driver + ", but no serial port",
            brlttyRunning ? "brltty has claimed the device (see brltty below); unplug the phone and plug it in again"
                          : "unplug the phone and plug it in again; if the port stays missing, `sudo dmesg` tells why");
        continue;
      }
      Add("usb", Verdict::Ok, text + ", driver " + phone.driver + ", port " + Join(ttys, ", "));
    }
  }

  void CheckNodes() {
    for (const auto& phone : phones_) {
      for (const auto& port : phone.ports) {
        const fs::path node = Node(port);
        struct stat st {};
        // The port is known from sysfs, but its node in the device folder is made separately and
        // may be absent.
        if (::stat(node.c_str(), &st) != 0) {
          Add("node", Verdict::Problem, node.string() + " is missing",
              "unplug the phone and plug it in again; if it stays missing, `sudo dmesg` tells why");
          continue;
        }
        // An owner or group without an entry in the user database gives null; the number is shown
        // instead.
        const passwd* owner = ::getpwuid(st.st_uid);
        const group* grp = ::getgrgid(st.st_gid);
        const std::string groupName = grp && grp->gr_name ? grp->gr_name : std::to_string(st.st_gid);
        char mode[8];
        // The mask leaves at most four octal digits, such as "0660", which fit the buffer with
        // their terminating zero.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        const std::string text = node.string() + ": owner " +
                                 (owner && owner->pw_name ? owner->pw_name : std::to_string(st.st_uid)) + ", group " +
                                 groupName + ", mode " + mode;
        // The verdict comes from trying access, not from the mode shown: udev's uaccess tag grants
        // access through an ACL, which owner and group do not tell. Without a canOpen function the
        // port counts as not accessible.
        if (setup_.canOpen && setup_.canOpen(node))
          Add("node", Verdict::Ok, text + "; you can open it");
        else
          Add("node", Verdict::Problem, text + "; you cannot open it", AccessFix(port, groupName));
      }
    }
  }

  // The first folder that has the file decides, as for udev: a link to
  // /dev/null or an empty file there masks the ones in later folders.
  void LoadRule() {
    for (const auto& dir : setup_.ruleDirs) {
      std::error_code ec;
      const fs::path path = dir / setup_.ruleFileName;
      // symlink_status looks at the link itself, so a link whose target is missing still counts as
      // the file being there.
      if (!fs::exists(fs::symlink_status(path, ec))) continue;
      // Reached only after a mask was found in an earlier folder. The file here is noted for the
      // message, and the state stays Masked.
      if (!rulePath_.empty()) {  // what the mask hides
        maskedRule_ = path;
        return;
      }
      rulePath_ = path;
      struct stat st {};
      // stat follows the link, so a link to /dev/null appears as a character device.
      if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_size == 0))) {
        ruleState_ = RuleState::Masked;
        // The search goes on just to learn which file the mask hides.
        continue;
      }
      const auto text = ReadSmallFile(path);
      std::string error;
      if (text) rules_ = UdevRules::Parse(*text, error);
      ruleError_ = text ? error : "cannot be read";
      // Covers is provisional here: the file parsed, but whether it fits a port is decided later
      // by RuleStateFor.
      ruleState_ = rules_ ? RuleState::Covers : RuleState::Broken;
      return;
    }
  }

  // Whether the installed rule gives the port what it needs.
  bool RuleCovers(const PortNode& port) const {
    // Both effects are required: the uaccess tag for the user's access and the ignore property for
    // ModemManager. The latency timer is not part of this and has RuleSetsLatency.
    if (!rules_) return false;
    const UdevOutcome outcome = rules_->Apply(TtyEvent(port, setup_.sysfsRoot));
    const auto ignore = outcome.properties.find("ID_MM_DEVICE_IGNORE");
    return outcome.tags.count("uaccess") && ignore != outcome.properties.end() && ignore->second == "1";
  }

  // Whether it sets the adapter's latency timer (on the usb-serial device).
  bool RuleSetsLatency(const PortNode& port) const {
    if (!rules_) return false;
    // The event starts at portDir, without the tty in front, because the latency_timer attribute
    // belongs to the usb-serial device.
    const UdevOutcome outcome = rules_->Apply(EventOf(port.portDir, setup_.sysfsRoot));
    const auto latency = outcome.attributes.find("latency_timer");
    return latency != outcome.attributes.end() && latency->second == std::to_string(kLowLatencyMs);
  }

  // Turns the state of the file into the state for one port. Missing, Masked and Broken hold for
  // all ports alike; a parsed file becomes Covers or Misses by applying its rules.
  RuleState RuleStateFor(const PortNode& port) const {
    if (ruleState_ != RuleState::Covers) return ruleState_;
    return RuleCovers(port) ? RuleState::Covers : RuleState::Misses;
  }

  // What brings the rule's `effect` to a port, from where the rule stands.
  std::string RuleFix(RuleState state, const std::string& effect) const {
    // udev applies a changed rule to a device at its next event, hence both the reload and the
    // replugging.
    const std::string reload = ", run `sudo udevadm control --reload`, then unplug the phone and plug it in again";
    switch (state) {
      case RuleState::Missing:
        return "install the package's udev rule (" + setup_.ruleFileName +
               " in /lib/udev/rules.d, or a copy in /etc/udev/rules.d; " + effect + ")" + reload;
      case RuleState::Masked:
        return "remove the mask (sudo rm " + rulePath_.string() + "; the package's rule: " + effect + ")" + reload;
      case RuleState::Broken:
        return "install the package's udev rule in place of " + rulePath_.string() + " (" + effect + ")" + reload;
      case RuleState::Misses:
        return "the rule was made for other USB ids: install the package built for this adapter (ZR_USB_VENDOR_ID, "
               "ZR_USB_PRODUCT_IDS), or copy the rule to /etc/udev/rules.d with these ids (" +
               effect + ")";
      // No reload is advised: the rule is in place, and the phone was perhaps plugged in before it
      // was.
      case RuleState::Covers:
        return "the installed rule does this (" + effect +
               ") when the phone is plugged in: unplug the phone and plug it in again";
    }
    return {};
  }

  std::string AccessFix(const PortNode& port, const std::string& group) const {
    const RuleState state = RuleStateFor(port);
    // Without a rule file the advice is the platform's common one for a port that may not be
    // opened.
    if (state == RuleState::Missing) return platform::PermissionAdvice(group);
    const std::string joinGroup = "join the " + group + " group (sudo adduser $USER " + group + ", then log in again)";
    // The rule fits and the port still cannot be opened. Replugging helps if the rule came later
    // than the phone, but uaccess serves the user at the seat, so a remote session needs the
    // group.
    if (state == RuleState::Covers)
      return RuleFix(state, kGivesAccess) + "; working from elsewhere than the seat (ssh), " + joinGroup;
    return RuleFix(state, kGivesAccess) + "; or " + joinGroup;
  }

  void CheckRule() {
    // Missing and Masked are only advice, since the phone can be used without the rule; a file
    // that is broken or misses a connected port is a Problem.
    if (ruleState_ == RuleState::Missing) {
      Add("udev-rule", Verdict::Advice,
          "the package's udev rule (" + setup_.ruleFileName +
              ") is not installed: the ports need the dialout group, ModemManager is not told to leave the phone "
              "alone and the adapter keeps its 16 ms latency",
          RuleFix(RuleState::Missing, "it does all three"));
      return;
    }
    if (ruleState_ == RuleState::Masked) {
      Add("udev-rule", Verdict::Advice,
          rulePath_.string() + " is masked (a link to /dev/null)" +
              (maskedRule_.empty() ? std::string() : ": udev does not read " + maskedRule_.string()) +
              "; the ports need the dialout group, ModemManager is not told to leave the phone alone and the "
              "adapter keeps its 16 ms latency",
          RuleFix(RuleState::Masked, "it does all three"));
      return;
    }
    if (ruleState_ == RuleState::Broken) {
      Add("udev-rule", Verdict::Problem, rulePath_.string() + " is not a rule file udev understands: " + ruleError_,
          RuleFix(RuleState::Broken, "it gives the ports to the user at the seat"));
      return;
    }
    // With no port connected this stays empty, and a file that parses is reported as installed
    // without its ids having been tested.
    std::vector<std::string> missed;
    for (const auto& phone : phones_)
      for (const auto& port : phone.ports)
        if (!RuleCovers(port)) missed.push_back(port.tty + " (USB " + IdsText(phone.vendor, phone.product) + ")");
    if (!missed.empty()) {
      Add("udev-rule", Verdict::Problem, rulePath_.string() + " does not cover " + Join(missed, ", "),
          RuleFix(RuleState::Misses, "the ids are in its ATTRS{idVendor} and ATTRS{idProduct}"));
      return;
    }
    Add("udev-rule", Verdict::Ok, rulePath_.string() + " is installed");
  }

  void CheckLatency() {
    for (const auto& phone : phones_) {
      // The older phones are CDC-ACM devices, which have no such timer.
      if (phone.kind != PhoneKind::Adapter) continue;
      for (const auto& port : phone.ports) {
        const std::string value = ReadAttribute(port.portDir / "latency_timer");
        if (value.empty()) continue;  // not an FTDI port, or not readable
        // A timer of "16" is above kLowLatencyMs and gives advice, "1" gives Ok. It is never a
        // Problem, because a slow timer delays answers but does not prevent them.
        const int ms = std::atoi(value.c_str());
        const std::string text = port.tty + ": latency timer " + value + " ms";
        if (ms <= kLowLatencyMs)
          Add("latency", Verdict::Ok, text);
        else
          Add("latency", Verdict::Advice,
              text + ": every short answer of the phone waits up to " + value +
                  " ms more (the programs ask for low "
                  "latency when they open the port, which the driver may refuse)",
              LatencyFix(port));
      }
    }
  }

  std::string LatencyFix(const PortNode& port) const {
    RuleState state = RuleStateFor(port);
    // A rule can give access and still leave the timer alone. For this check that counts as
    // missing the port; otherwise the advice would be just to replug, which would change nothing.
    if (state == RuleState::Covers && !RuleSetsLatency(port)) state = RuleState::Misses;
    return RuleFix(state, kSetsLatency) + "; until then: echo 1 | sudo tee " +
           (port.portDir / "latency_timer").string();
  }

  // The port's properties in udev's database (its "E:" lines); nullopt when
  // udev has no entry for it.
  std::optional<std::map<std::string, std::string>> UdevProperties(const PortNode& port) const {
    // For ttyUSB0 with device number "188:0" this reads the entry "c188:0".
    const auto entry = ReadSmallFile(setup_.udevDataDir / ("c" + port.devNumber));
    if (!entry) return std::nullopt;
    std::map<std::string, std::string> properties;
    std::istringstream lines(*entry);
    std::string line;
    while (std::getline(lines, line)) {
      // The first '=' splits the line, so a value may contain more of them. "E:ID_MM_CANDIDATE=1"
      // has it at 17, giving a name of 15 characters from index 2. The "E:" test also ensures that
      // equals - 2 cannot go below zero.
      const std::size_t equals = line.find('=');
      if (line.rfind("E:", 0) == 0 && equals != std::string::npos)
        properties[line.substr(2, equals - 2)] = line.substr(equals + 1);
    }
    return properties;
  }

  // A CDC-ACM interface that speaks AT commands (class 2, subclass 2,
  // protocols 1 to 6), which ModemManager's strict filter takes; one whose
  // class cannot be read counts as one.
  static bool IsAtModemInterface(const PhoneDevice& phone, const PortNode& port) {
    // An adapter on ftdi_sio leaves here; for cdc_acm, portDir is the interface that holds the
    // class files.
    if (phone.driver != "cdc_acm") return false;
    const std::string cls = ReadAttribute(port.portDir / "bInterfaceClass");
    if (cls.empty()) return true;
    const int protocol = std::atoi(ReadAttribute(port.portDir / "bInterfaceProtocol").c_str());
    // sysfs writes the class numbers as two digits, so they are compared as "02".
    return cls == "02" && ReadAttribute(port.portDir / "bInterfaceSubClass") == "02" && protocol >= 1 && protocol <= 6;
  }

  // What ModemManager does with the port: the device's udev properties
  // first (as its filter reads them), then its filter policy.
  ModemManagerView JudgeForModemManager(const PhoneDevice& phone, const PortNode& port,
                                        const std::string& policy) const {
    // The order of the tests below decides: an ignore mark wins over a process mark, and both win
    // over the policy. An adapter marked only ID_MM_CANDIDATE=1 falls through to the policy, where
    // "strict" leaves it alone and "default" lets it be probed.
    const auto properties = UdevProperties(port);
    const auto is = [&](const char* name) {
      if (!properties) return false;
      const auto it = properties->find(name);
      return it != properties->end() && it->second == "1";
    };
    if (is("ID_MM_DEVICE_IGNORE")) return {false, "ID_MM_DEVICE_IGNORE=1"};
    // An entry without the candidate mark settles the question. No entry at all does not, so then
    // the policy decides and the reason says that udev has no record.
    if (properties && !is("ID_MM_CANDIDATE")) return {false, "not a candidate (no ID_MM_CANDIDATE=1)"};
    if (is("ID_MM_DEVICE_PROCESS")) return {true, "ID_MM_DEVICE_PROCESS=1"};
    if (is("ID_MM_TTY_MANUAL_SCAN_ONLY")) return {false, "probed only on a manual scan (ID_MM_TTY_MANUAL_SCAN_ONLY=1)"};
    const std::string known = properties ? "" : "udev has no record of it; ";
    if (policy == "allowlist-only") return {false, known + "its allowlist-only filter takes only marked devices"};
    if (policy == "strict") {
      if (IsAtModemInterface(phone, port))
        return {true, known + "an AT modem interface, which its strict filter takes"};
      return {false, known + "its strict filter leaves USB serial adapters alone"};
    }
    return {true, known + "its " + policy + " filter probes serial ports"};
  }

  void CheckModemManager() {
    const auto running = ProcessesNamed(setup_.procRoot, "ModemManager");
    if (running.empty()) {
      Add("modemmanager", Verdict::Ok, "ModemManager is not running");
      return;
    }
    // When several processes run, the one with the lowest pid supplies the policy.
    const std::string policy = FilterPolicy(CommandLine(setup_.procRoot, running.front().pid));
    const std::string who = "ModemManager (" + PidsText(running) + ") is running";
    std::vector<std::string> exposed, exposedWhy, leftWhy;
    // The fix follows the rule's state on the first exposed port it does
    // not cover, else on any exposed port.
    RuleState exposedRule = RuleState::Covers;
    // Each port's reason goes into one of two lists, so that the finding can explain why ports are
    // exposed or why all are left alone.
    for (const auto& phone : phones_) {
      for (const auto& port : phone.ports) {
        const ModemManagerView view = JudgeForModemManager(phone, port, policy);
        (view.mayTake ? exposedWhy : leftWhy).push_back(port.tty + ": " + view.why);
        if (!view.mayTake) continue;
        exposed.push_back(port.tty);
        if (exposedRule == RuleState::Covers) exposedRule = RuleStateFor(port);
      }
    }
    const std::string stop = "or stop ModemManager while you work with the phone: sudo systemctl stop ModemManager";
    if (!exposed.empty()) {
      Add("modemmanager", Verdict::Problem,
          who + " and does not ignore " + Join(exposed, ", ") +
              ": it probes the phone with AT commands and can hold its port (" + Join(exposedWhy, "; ") + ")",
          RuleFix(exposedRule, kKeepsModemManagerOff) + "; " + stop);
      return;
    }
    // No port can be judged, so the verdict rests on the rule file alone: a parsed one is enough
    // for Ok, anything else gives advice for the time the phone is connected.
    if (phones_.empty()) {
      const bool ruleReady = ruleState_ == RuleState::Covers;
      Add("modemmanager", ruleReady ? Verdict::Ok : Verdict::Advice,
          who + " (filter policy " + policy + ")" +
              (ruleReady ? "; the udev rule makes it ignore the phone"
                         : "; without the udev rule it may probe the phone when it is connected"),
          RuleFix(ruleState_, kKeepsModemManagerOff) + "; " + stop);
      return;
    }
    Add("modemmanager", Verdict::Ok, who + " and ignores the phone (" + Join(leftWhy, "; ") + ")");
  }

  void CheckBrltty() {
    const auto running = ProcessesNamed(setup_.procRoot, "brltty");
    if (running.empty()) {
      Add("brltty", Verdict::Ok, "brltty is not running");
      return;
    }
    // This is the sign that brltty may have taken the adapter, and it raises the finding to a
    // Problem. An older phone without a port does not count, since brltty is reported here for its
    // hold on USB serial adapters.
    const bool adapterWithoutPort = std::any_of(phones_.begin(), phones_.end(), [](const PhoneDevice& p) {
      return p.kind == PhoneKind::Adapter && p.ports.empty();
    });
    const std::string fix =
        "if no braille display is used on this machine: sudo apt remove brltty; otherwise: sudo systemctl mask "
        "brltty-udev.service; then unplug the phone and plug it in again";
    Add("brltty", adapterWithoutPort ? Verdict::Problem : Verdict::Advice,
        "brltty (" + PidsText(running) + ") is running; it claims some USB serial adapters for braille displays" +
            (adapterWithoutPort ? ", and the phone adapter has no serial port" : ""),
        fix);
  }

  // A holder that was found is a Problem. If none was found but some processes could not be looked
  // at, the result is advice; Ok is given only when nothing was hidden.
  void CheckHolders() {
    bool anyPort = false;
    for (const auto& phone : phones_) {
      for (const auto& port : phone.ports) {
        anyPort = true;
        const auto holders = platform::FindPortHolders(Node(port), setup_.procRoot);
        if (!holders.empty()) {
          // Leads the reader back to the ModemManager finding, which has the lasting fix for that
          // program.
          const bool modemManager = std::any_of(holders.begin(), holders.end(),
                                                [](const platform::PortHolder& h) { return h.name == "ModemManager"; });
          Add("holders", Verdict::Problem,
              Node(port).string() + " is in use by " + platform::DescribePortHolders(holders),
              std::string("end that program (or let it close the port)") +
                  (modemManager ? "; for ModemManager see above" : ""));
          continue;
        }
        // Another user's process shows its open files to root only: what
        // was not seen is not reported as free.
        if (const std::size_t unseen = ProcessesNotSeen(); unseen > 0) {
          Add("holders", Verdict::Advice,
              port.tty + " is held by no process this user can look at; the open files of " + std::to_string(unseen) +
                  (unseen == 1 ? " process" : " processes") +
                  " of other users cannot be read, so one of them may hold it",
              "run it as root to look at every process: sudo zrtool doctor");
          continue;
        }
        Add("holders", Verdict::Ok, port.tty + " is not in use");
      }
    }
    if (!anyPort) Add("holders", Verdict::Ok, "no port of the phone to look at");
  }

  std::size_t ProcessesNotSeen() {
    // Counted at the first call and kept, since each port asks and the count walks all of proc.
    // The optional tells "not counted yet" from a count of zero.
    if (!processesNotSeen_) {
      std::size_t count = 0;
      std::error_code ec;
      for (fs::directory_iterator it(setup_.procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        // A canListFiles in the setup replaces the real test.
        if (!(setup_.canListFiles ? setup_.canListFiles(it->path()) : CanListOpenFiles(it->path()))) ++count;
      }
      processesNotSeen_ = count;
    }
    return *processesNotSeen_;
  }

  // Looks in the setup's copy of the environment, not in the process's own. An unset variable
  // reads as empty, and so does one that MachineDoctorSetup does not copy.
  std::string Env(const char* name) const {
    const auto it = setup_.environment.find(name);
    return it == setup_.environment.end() ? std::string() : it->second;
  }

  void CheckLocale() {
    // LC_ALL, LC_CTYPE, LANG is the order in which the C library picks the character type locale.
    // The name is only shown; the verdict depends on whether the ANSI code page can hold Japanese
    // text.
    std::string locale = Env("LC_ALL");
    if (locale.empty()) locale = Env("LC_CTYPE");
    if (locale.empty()) locale = Env("LANG");
    const std::string codePage = std::to_string(setup_.ansiCodePage);
    const std::string setting = Env("ZR_ANSI_CODEPAGE");
    const std::string text = "locale " + (locale.empty() ? std::string("unset (C)") : locale) + ", ANSI code page " +
                             codePage + (setting.empty() ? "" : " (ZR_ANSI_CODEPAGE)");
    // ContactDeck's own texts and the phone's names are Japanese.
    if (!platform::TryWideToAnsi(u"\u3000\u96FB\u8A71\u5E33\u30B0\u30EB\u30FC\u30D7", setup_.ansiCodePage)) {
      Add("locale", Verdict::Advice,
          text +
              ": it cannot hold Japanese; ContactDeck writes its own texts in UTF-8 then, but Japanese names in "
              "CSV files are lost",
          "use a UTF-8 locale (e.g. LANG=C.UTF-8), or set ZR_ANSI_CODEPAGE=65001 (UTF-8) or 932 (Shift-JIS)");
      return;
    }
    Add("locale", Verdict::Ok, text);
  }

  void CheckDisplay() {
    // Tests only that a variable is set; no connection to the display is tried. With both set, the
    // Wayland one is shown.
    if (!Env("WAYLAND_DISPLAY").empty() || !Env("DISPLAY").empty()) {
      Add("display", Verdict::Ok,
          "display " + (Env("WAYLAND_DISPLAY").empty() ? "DISPLAY=" + Env("DISPLAY")
                                                       : "WAYLAND_DISPLAY=" + Env("WAYLAND_DISPLAY")));
      return;
    }
    Add("display", Verdict::Advice,
        "no display (DISPLAY and WAYLAND_DISPLAY are unset): the upgrader and ContactDeck cannot open their windows; "
        "zrtool works without one",
        "start the desktop programs in a desktop session");
  }

  // Held by reference, so the setup must outlive the Doctor.
  const DoctorSetup& setup_;
  std::vector<PhoneDevice> phones_;
  // Empty as long as no folder has the file, which also tells LoadRule whether it is already past
  // a mask.
  fs::path rulePath_;
  fs::path maskedRule_;  // the file a mask at rulePath_ hides
  // The state of the file as a whole. It never holds Misses, which exists only for a port; use
  // RuleStateFor when a port is at hand.
  RuleState ruleState_ = RuleState::Missing;
  // Set only when the file parsed; RuleCovers and RuleSetsLatency answer false without it.
  std::optional<UdevRules> rules_;
  std::optional<std::size_t> processesNotSeen_;
  std::string ruleError_;
  std::vector<Finding> findings_;
};

}  // namespace

std::string DefaultUdevRuleName() { return ZR_UDEV_RULE_NAME; }

// Each variable that is unset or empty leaves the setup's default in place.
DoctorSetup MachineDoctorSetup(std::vector<std::string>& problems) {
  DoctorSetup setup;
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  if (const std::string root = env("ZR_SYSFS_ROOT"); !root.empty()) setup.sysfsRoot = root;
  if (const std::string root = env("ZR_PROC_ROOT"); !root.empty()) setup.procRoot = root;
  if (const std::string dir = env("ZR_DEVICE_DIR"); !dir.empty()) setup.deviceDir = dir;
  if (const std::string root = env("ZR_UDEV_ROOT"); !root.empty()) {
    // relative_path drops the leading slash. Joining "/tmp/t" with "/etc/udev/rules.d" would give
    // just the second path; with "etc/udev/rules.d" it gives "/tmp/t/etc/udev/rules.d".
    for (auto& dir : setup.ruleDirs) dir = fs::path(root) / dir.relative_path();
    setup.udevDataDir = fs::path(root) / setup.udevDataDir.relative_path();
  }
  setup.ids = platform::ConfiguredAdapterUsbIds(problems);
  // A check that asks Env for a further variable needs its name added here, or it will find it
  // empty.
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "ZR_ANSI_CODEPAGE", "DISPLAY", "WAYLAND_DISPLAY", "PATH"})
    if (const std::string value = env(name); !value.empty()) setup.environment[name] = value;
  setup.ansiCodePage = platform::AnsiCodePage();
  // access() takes ACLs into account and does not open the port, so the phone's line is left
  // undisturbed. It judges by the real user id, not the effective one.
  setup.canOpen = [](const fs::path& node) { return ::access(node.c_str(), R_OK | W_OK) == 0; };
  return setup;
}

std::vector<Finding> RunDoctor(const DoctorSetup& setup) { return Doctor(setup).Run(); }

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::Advice: return "advice";
    case Verdict::Problem: return "problem";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

}  // namespace zr::tool
