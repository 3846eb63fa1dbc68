#include "platform/registry/SysfsRegistry.h"

#include "platform/codepage/CodePage.h"
#include "platform/registry/DeviceKeys.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

namespace zr::platform {

namespace fs = std::filesystem;

namespace {

// sysfs attributes are at most a page; the strings read here (USB string
// descriptors, ids) are far shorter, so anything longer is not one of them.
constexpr std::size_t kMaxAttributeBytes = 4096;
constexpr std::size_t kMaxTtyNameLength = 64;
constexpr int kUsbDeviceSearchDepth = 4;

struct Tty {
  std::string name;
  std::string driver;
  fs::path usbDevice;      // empty when the tty is not on USB
  std::string portLetter;  // "A" + interface number of the USB interface
};

// A sysfs attribute, whole, without its trailing line break; nullopt when
// it is not there (or vanished meanwhile) or longer than an attribute can be.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit tells an over-long file from a full one;
  // the stream keeps reading until it has them all or the file ends.
  std::string text(kMaxAttributeBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto size = static_cast<std::size_t>(in.gcount());
  if (size > kMaxAttributeBytes) return std::nullopt;
  text.resize(size);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// idVendor and idProduct: four hexadecimal digits.
std::optional<std::uint16_t> ReadUsbId(const fs::path& file) {
  const auto text = ReadAttribute(file);
  return text ? ParseUsbId(*text) : std::nullopt;
}

// bInterfaceNumber is written in hexadecimal ("0a" is interface 10).
int ReadInterfaceNumber(const fs::path& file) {
  const auto text = ReadAttribute(file);
  if (!text || text->empty() || text->size() > 2) return 0;
  char* end = nullptr;
  const long n = std::strtol(text->c_str(), &end, 16);
  return end && *end == '\0' && n >= 0 ? static_cast<int>(n) : 0;
}

// Names that are safe as a file name below the device folder.
bool IsPlainDeviceName(const std::string& name) {
  if (name.empty() || name.size() > kMaxTtyNameLength || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

// "ttyS2" before "ttyS10": digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      std::string_view da(a.data() + i, ei - i), db(b.data() + j, ej - j);
      while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
      while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return (a.size() - i) < (b.size() - j);
}

// Looks for the tty's hardware; nullopt for virtual ttys, ttys without a
// device and 8250 slots with no UART behind them.
std::optional<Tty> InspectTty(const fs::path& classEntry, const std::string& name) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(classEntry, ec);
  if (!ec && target.generic_string().find("/virtual/") != std::string::npos) return std::nullopt;
  const fs::path device = fs::canonical(classEntry / "device", ec);
  if (ec) return std::nullopt;
  if (const auto type = ReadAttribute(classEntry / "type"); type && *type == "0") return std::nullopt;

  Tty tty;
  tty.name = name;
  const fs::path driver = fs::read_symlink(device / "driver", ec);
  if (!ec) tty.driver = driver.filename().string();

  // The USB device that carries the ids sits a few levels above; the level
  // below it is the interface.
  fs::path dir = device;
  fs::path below;
  for (int level = 0; level <= kUsbDeviceSearchDepth && dir.has_relative_path(); ++level) {
    if (fs::exists(dir / "idVendor", ec)) {
      tty.usbDevice = dir;
      const int n = below.empty() ? 0 : ReadInterfaceNumber(below / "bInterfaceNumber");
      tty.portLetter = std::string(1, static_cast<char>('A' + std::clamp(n, 0, 25)));
      break;
    }
    below = dir;
    dir = dir.parent_path();
  }
  return tty;
}

std::vector<Tty> ListHardwareTtys(const fs::path& root, std::vector<std::string>& problems) {
  std::vector<Tty> ttys;
  const fs::path classDir = root / "class" / "tty";
  std::error_code ec;
  fs::directory_iterator it(classDir, ec);
  if (ec) {
    problems.push_back("cannot list " + classDir.string() + ": " + ec.message());
    return ttys;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsPlainDeviceName(name)) continue;
    if (auto tty = InspectTty(it->path(), name)) ttys.push_back(std::move(*tty));
  }
  if (ec) problems.push_back("listing " + classDir.string() + " stopped: " + ec.message());
  std::sort(ttys.begin(), ttys.end(), [](const Tty& a, const Tty& b) { return NaturalLess(a.name, b.name); });
  return ttys;
}

std::u16string Wide(const std::string& s) { return Utf8ToUtf16(s); }

// The USB serial number as it may appear inside an instance path.
std::u16string InstanceSerial(const Tty& tty) {
  std::string serial = ReadAttribute(tty.usbDevice / "serial").value_or(tty.usbDevice.filename().string());
  for (char& c : serial)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return Wide(serial.substr(0, 64));
}

// Only the adapter's own ids are filed under its service, as its driver on
// Windows binds no other device; other FTDI chips stay plain serial ports.
void AddAdapters(RegKeyNode& hive, const fs::path& root, const std::vector<Tty>& ttys, const AdapterUsbIds& ids) {
  std::error_code ec;
  const bool driverLoaded = fs::exists(root / "bus" / "usb-serial" / "drivers" / "ftdi_sio", ec);
  std::vector<std::u16string> paths;
  for (const Tty& tty : ttys) {
    if (tty.driver != "ftdi_sio" || tty.usbDevice.empty()) continue;
    const auto vid = ReadUsbId(tty.usbDevice / "idVendor");
    const auto pid = ReadUsbId(tty.usbDevice / "idProduct");
    if (!vid || !pid) continue;  // unplugged meanwhile
    if (!ids.Matches(*vid, *pid)) continue;
    // Two adapters with the same serial number get instances 0000, 0001.
    std::u16string path;
    for (unsigned instance = 0;; ++instance) {
      path = AdapterInstancePath(*vid, *pid, InstanceSerial(tty), static_cast<char16_t>(tty.portLetter[0]), instance);
      if (std::find(paths.begin(), paths.end(), path) == paths.end()) break;
    }
    paths.push_back(path);
    RegKeyNode& device = hive.SubkeyAt(std::u16string(kEnumKeyPrefix) + path);
    device.SetString(u"DeviceDesc", Wide(ReadAttribute(tty.usbDevice / "product").value_or("USB Serial Port")));
    device.SetString(u"Service", kAdapterServiceName);
    device.Subkey(kDeviceParametersKey).SetString(u"PortName", Wide(tty.name));
  }
  if (paths.empty() && !driverLoaded) return;

  RegKeyNode& service = hive.SubkeyAt(kAdapterServiceKey);
  service.SetString(u"DisplayName", u"USB serial adapter (ftdi_sio)");
  RegKeyNode& enumKey = service.Subkey(u"Enum");
  for (std::size_t i = 0; i < paths.size(); ++i) enumKey.SetString(Wide(std::to_string(i)), paths[i]);
  enumKey.SetDword(u"Count", static_cast<std::uint32_t>(paths.size()));
  enumKey.SetDword(u"NextInstance", static_cast<std::uint32_t>(paths.size()));
}

void AddModems(RegKeyNode& hive, const std::vector<Tty>& ttys) {
  unsigned index = 0;
  for (const Tty& tty : ttys) {
    if (tty.driver != "cdc_acm" || tty.usbDevice.empty()) continue;
    RegKeyNode& modem = hive.SubkeyAt(std::u16string(kModemClassKey) + u"\\" + ClassDeviceKeyName(index++));
    if (const auto product = ReadAttribute(tty.usbDevice / "product")) modem.SetString(u"DriverDesc", Wide(*product));
    modem.SetString(u"AttachedTo", Wide(tty.name));
    // A phone with several ACM interfaces is one phone: its modems share
    // the USB device (named by its place on the bus).
    modem.SetString(kContainerIdValue, Wide(tty.usbDevice.filename().string()));
  }
}

}  // namespace

std::shared_ptr<RegKeyNode> BuildSysfsHive(const fs::path& root, const AdapterUsbIds& ids,
                                           std::vector<std::string>& problems) {
  auto hive = std::make_shared<RegKeyNode>(u"HKEY_LOCAL_MACHINE");
  const std::vector<Tty> ttys = ListHardwareTtys(root, problems);
  RegKeyNode& map = hive->SubkeyAt(kSerialCommKey);
  for (const Tty& tty : ttys) map.SetString(u"\\Device\\" + Wide(tty.name), Wide(tty.name));
  AddAdapters(*hive, root, ttys, ids);
  AddModems(*hive, ttys);
  return hive;
}

SysfsRegistry::SysfsRegistry(fs::path root, std::optional<AdapterUsbIds> ids)
    : root_(std::move(root)), ids_(std::move(ids)) {}

std::uint32_t SysfsRegistry::OpenKey(std::u16string_view path, RegistryKey& key) {
  std::vector<std::string> problems;
  const AdapterUsbIds ids = ids_ ? *ids_ : ConfiguredAdapterUsbIds(problems);
  std::shared_ptr<const RegKeyNode> hive = BuildSysfsHive(root_, ids, problems);
  {
    std::lock_guard lock(mutex_);
    problems_ = std::move(problems);
  }
  return OpenKeyInHive(hive, path, key);
}

std::vector<std::string> SysfsRegistry::Problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

}  // namespace zr::platform
