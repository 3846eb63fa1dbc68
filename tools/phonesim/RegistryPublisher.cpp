/*
 * Enters a simulated port in a registry file as an adapter or a modem, and takes it out again.
 * AddPortKeys, RemovePortFromMap and ForgetPortKeys change a key tree in memory; Update surrounds
 * such an edit with locking, reading, parsing and replacing the file. Publish writes the device
 * keys and the port map entry, Withdraw removes only the map entry so the device stays known, and
 * Forget removes both.
 */
#include "tools/phonesim/RegistryPublisher.h"

#include "platform/codepage/CodePage.h"
#include "platform/registry/DeviceKeys.h"
#include "platform/registry/RegFileParser.h"
#include "platform/registry/RegFileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zr::sim {

using platform::RegKeyNode;
using platform::RegValue;

namespace {

std::u16string Wide(const std::string& s) { return platform::Utf8ToUtf16(s); }

// COM7 gives "\Device\ZRSIM_COM7". Adding and removing both build the name here, so they meet the
// same entry.
std::u16string MapValueName(const std::string& portName) { return u"\\Device\\ZRSIM_" + Wide(portName); }

// Gives null once a part is missing and creates nothing, which suits removal. Empty parts are
// skipped, so a trailing backslash does no harm.
RegKeyNode* FindPath(RegKeyNode& hive, std::u16string_view path) {
  RegKeyNode* node = &hive;
  for (auto part : platform::SplitKeyPath(path))
    if (node && !part.empty()) node = node->FindSubkey(part);
  return node;
}

std::u16string ServiceEnumPath() { return std::u16string(platform::kAdapterServiceKey) + u"\\Enum"; }

std::u16string InstancePath(const RegisteredPort& port) {
  // COM7 without a serial gives "ZRSIMCOM7", and "A-1/2" becomes "A_1_2". A backslash left in the
  // serial would add a level to the key path.
  std::string serial = port.usbSerial.empty() ? "ZRSIM" + port.portName : port.usbSerial;
  for (char& c : serial)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return platform::AdapterInstancePath(port.vendorId, port.productId, Wide(serial));
}

// Rewrites "0", "1", ... in order with "Count" and "NextInstance".
void WriteInstances(RegKeyNode& enumKey, const std::vector<std::u16string>& paths) {
  // Cleared first, or a shorter list would leave old numbers behind. Two paths give "0", "1" and 2
  // for both counters.
  enumKey.values.clear();
  for (std::size_t i = 0; i < paths.size(); ++i) enumKey.SetString(Wide(std::to_string(i)), paths[i]);
  enumKey.SetDword(u"Count", static_cast<std::uint32_t>(paths.size()));
  enumKey.SetDword(u"NextInstance", static_cast<std::uint32_t>(paths.size()));
}

std::vector<std::u16string> Instances(const RegKeyNode& enumKey) {
  std::vector<std::u16string> paths;
  // Picks the paths by type and by leaving out the two counters, not by number, so gaps in the
  // numbering do not matter.
  for (const auto& v : enumKey.values)
    if (v.type == platform::kRegSz && !platform::NamesEqual(v.name, u"Count") &&
        !platform::NamesEqual(v.name, u"NextInstance"))
      paths.push_back(v.text);
  return paths;
}

// False as well when the device's key or its PortName is missing, so ForgetPortKeys keeps such
// instances.
bool HasPortName(RegKeyNode& hive, const std::u16string& instance, const std::u16string& port) {
  RegKeyNode* params = FindPath(hive, std::u16string(platform::kEnumKeyPrefix) + instance + u"\\" +
                                          std::u16string(platform::kDeviceParametersKey));
  const RegValue* name = params ? params->FindValue(u"PortName") : nullptr;
  return name && name->text == port;
}

void AddAdapter(RegKeyNode& hive, const RegisteredPort& port) {
  const std::u16string instance = InstancePath(port);
  RegKeyNode& enumKey = hive.SubkeyAt(ServiceEnumPath());
  auto paths = Instances(enumKey);
  // Publishing the same device again must not list it twice.
  if (std::find(paths.begin(), paths.end(), instance) == paths.end()) paths.push_back(instance);
  WriteInstances(enumKey, paths);
  RegKeyNode& device = hive.SubkeyAt(std::u16string(platform::kEnumKeyPrefix) + instance);
  device.SetString(u"DeviceDesc", Wide(port.description.empty() ? kDefaultAdapterDescription : port.description));
  device.SetString(u"Service", platform::kAdapterServiceName);
  device.Subkey(platform::kDeviceParametersKey).SetString(u"PortName", Wide(port.portName));
  device.Subkey(u"Properties");
}

bool AddModem(RegKeyNode& hive, const RegisteredPort& port, std::string& error) {
  RegKeyNode& modems = hive.SubkeyAt(platform::kModemClassKey);
  RegKeyNode* slot = nullptr;
  // Look for the port's own slot before taking a free one. With COM7 in 0002 and 0001 free, COM7
  // keeps 0002 instead of getting a second entry.
  for (unsigned i = 0; i < kModemSlots && !slot; ++i) {
    RegKeyNode* existing = modems.FindSubkey(platform::ClassDeviceKeyName(i));
    const RegValue* attached = existing ? existing->FindValue(u"AttachedTo") : nullptr;
    if (attached && attached->text == Wide(port.portName)) slot = existing;
  }
  for (unsigned i = 0; i < kModemSlots && !slot; ++i)
    if (!modems.FindSubkey(platform::ClassDeviceKeyName(i))) slot = &modems.Subkey(platform::ClassDeviceKeyName(i));
  if (!slot) {
    error = "all modem slots 0000..0099 are taken";
    return false;
  }
  slot->SetString(u"DriverDesc", Wide(port.description.empty() ? kDefaultModemDescription : port.description));
  slot->SetString(u"AttachedTo", Wide(port.portName));
  return true;
}

// One lock per registry file, held while it is read, changed and replaced.
class FileLock {
 public:
  // The lock sits on a file of its own because Update replaces the registry file by rename: a lock
  // on the old file would not hold back a process that opens the new one. The call waits until the
  // current holder is done.
  explicit FileLock(const std::string& file)
      : fd_(::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    // Closing the descriptor releases the lock; the lock file itself stays.
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

bool AddPortKeys(RegKeyNode& hive, const RegisteredPort& port, std::string& error) {
  if (port.portName.empty()) {
    error = "no port name";
    return false;
  }
  if (port.kind == RegisteredAs::Adapter) {
    AddAdapter(hive, port);
  } else if (!AddModem(hive, port, error)) {
    return false;
  }
  // The map entry comes last, so a port that found no modem slot is not listed.
  hive.SubkeyAt(platform::kSerialCommKey).SetString(MapValueName(port.portName), Wide(port.portName));
  return true;
}

void RemovePortFromMap(RegKeyNode& hive, const std::string& portName) {
  if (RegKeyNode* map = FindPath(hive, platform::kSerialCommKey)) map->RemoveValue(MapValueName(portName));
}

void ForgetPortKeys(RegKeyNode& hive, const std::string& portName) {
  RemovePortFromMap(hive, portName);
  const std::u16string port = Wide(portName);
  if (RegKeyNode* enumKey = FindPath(hive, ServiceEnumPath())) {
    std::vector<std::u16string> kept;
    // Instances returns copies, so keys can be removed during the loop.
    for (const auto& instance : Instances(*enumKey)) {
      if (!HasPortName(hive, instance, port)) {
        kept.push_back(instance);
        continue;
      }
      const auto parts = platform::SplitKeyPath(instance);
      // The parent path is the instance less its last part: "A\B\C" leaves "A\B\", and FindPath
      // ignores the empty end.
      RegKeyNode* parent = FindPath(
          hive, std::u16string(platform::kEnumKeyPrefix) + instance.substr(0, instance.size() - parts.back().size()));
      if (parent) parent->RemoveSubkey(parts.back());
    }
    // Numbers the remaining instances from 0 again, without gaps.
    WriteInstances(*enumKey, kept);
  }
  if (RegKeyNode* modems = FindPath(hive, platform::kModemClassKey)) {
    // Goes through all slots without stopping at the first match, so duplicates for the port go
    // too.
    for (unsigned i = 0; i < kModemSlots; ++i) {
      RegKeyNode* slot = modems->FindSubkey(platform::ClassDeviceKeyName(i));
      const RegValue* attached = slot ? slot->FindValue(u"AttachedTo") : nullptr;
      if (attached && attached->text == port) modems->RemoveSubkey(platform::ClassDeviceKeyName(i));
    }
  }
}

RegistryPublisher::RegistryPublisher(std::string file, RegisteredPort port)
    : file_(std::move(file)), port_(std::move(port)) {}

template <typename Edit>
bool RegistryPublisher::Update(Edit edit, std::string& error) {
  // Held until return, so two processes cannot both read the old file and lose one of the changes.
  FileLock lock(file_);
  if (!lock.Held()) {
    error = "cannot lock " + file_ + ".lock: " + std::strerror(errno);
    return false;
  }
  std::string bytes;
  // A file that cannot be opened counts as empty and passes the check below, so the first Publish
  // can create it. Text that is present but not recognised is refused rather than overwritten.
  if (std::ifstream in(file_, std::ios::binary); in) bytes.assign(std::istreambuf_iterator<char>(in), {});
  platform::RegFileContent content = platform::ParseRegFile(bytes);
  if (!bytes.empty() && !content.recognised) {
    error = file_ + " is not a registry file; left as it is";
    return false;
  }
  // A failed edit may have changed the tree in part, but nothing has been written yet.
  if (!edit(*content.hive, error)) return false;

  // Written beside the target and then renamed over it, so a reader that takes no lock sees either
  // the old content or the new. The inner block closes the stream before the rename.
  const std::string temp = file_ + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << platform::FormatRegFile(*content.hive);
    if (!out.flush()) {
      error = "cannot write " + temp;
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), file_.c_str()) != 0) {
    error = "cannot replace " + file_ + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool RegistryPublisher::Publish(std::string& error) {
  return Update([&](RegKeyNode& hive, std::string& e) { return AddPortKeys(hive, port_, e); }, error);
}

bool RegistryPublisher::Withdraw(std::string& error) {
  return Update(
      [&](RegKeyNode& hive, std::string&) {
        RemovePortFromMap(hive, port_.portName);
        return true;
      },
      error);
}

bool RegistryPublisher::Forget(std::string& error) {
  return Update(
      [&](RegKeyNode& hive, std::string&) {
        ForgetPortKeys(hive, port_.portName);
        return true;
      },
      error);
}

}  // namespace zr::sim
