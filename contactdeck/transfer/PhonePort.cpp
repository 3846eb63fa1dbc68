/*
 * Finds the serial port name of the attached phone adapter by walking the registry in two steps.
 * SearchPhonePort goes through the subkeys of the driver's service key, and AddCandidates gathers
 * from their values the instance paths that contain the vendor id text. Only when exactly one path
 * was gathered does PortNameOf open that device's own key and read its port name. Registry
 * failures are not reported as errors: they show up as fewer candidates or an empty name.
 */
#include "contactdeck/transfer/PhonePort.h"

#include "contactdeck/base/WriteLog.h"
#include "platform/codepage/CodePage.h"
#include "platform/registry/AdapterUsbIds.h"
#include "platform/registry/DeviceKeys.h"

namespace zr::contactdeck {
namespace {

using platform::RegistryKey;
using platform::RegValue;

// The buffers the search reads names and data into.
constexpr std::size_t kMaxNameChars = 260;
constexpr std::size_t kMaxDataBytes = 256;

bool IsText(const RegValue& value) { return value.type == platform::kRegSz || value.type == platform::kRegExpandSz; }

// The data of a text value as stored: UTF-16 with its terminating null.
std::size_t TextDataBytes(const RegValue& value) { return (value.text.size() + 1) * sizeof(char16_t); }

// Appends to `paths` without looking for duplicates, so a path listed under two subkeys counts as
// two candidates.
void AddCandidates(const RegistryKey& list, std::u16string_view vendorIdText, std::vector<std::u16string>& paths) {
  RegValue value;
  for (std::uint32_t i = 0; list.EnumValue(i, value) == platform::kErrorSuccess; ++i) {
    if (value.name.size() > kMaxNameChars) continue;
    if (platform::NamesEqual(value.name, u"Count") || platform::NamesEqual(value.name, u"NextInstance")) continue;
    // The terminating null counts towards the limit: 127 UTF-16 units make (127 + 1) * 2 = 256
    // bytes and pass, 128 make 258 and are skipped.
    if (!IsText(value) || TextDataBytes(value) > kMaxDataBytes) continue;
    if (value.text.find(vendorIdText) != std::u16string::npos) paths.push_back(value.text);
  }
}

// Returns an empty name when the device key does not open, has no parameters subkey or holds no
// readable "PortName".
std::u16string PortNameOf(platform::IRegistry& registry, const std::u16string& instancePath) {
  RegistryKey device;
  if (registry.OpenKey(std::u16string(platform::kEnumKeyPrefix) + instancePath, device) != platform::kErrorSuccess)
    return {};
  std::u16string name;
  for (std::uint32_t i = 0; device.EnumKey(i, name) == platform::kErrorSuccess; ++i) {
    // The subkey's exact name: registry names otherwise ignore letter case.
    if (name != platform::kDeviceParametersKey) continue;
    RegistryKey parameters;
    std::u16string portName;
    if (device.OpenSubKey(name, parameters) == platform::kErrorSuccess &&
        parameters.QueryString(u"PortName", portName) == platform::kErrorSuccess)
      return portName;
    // The one matching subkey decides, so the loop ends here even when its port name could not be
    // read.
    return {};
  }
  return {};
}

}  // namespace

std::u16string UsbVendorIdText() {
  std::vector<std::string> problems;
  const platform::AdapterUsbIds ids = platform::ConfiguredAdapterUsbIds(problems);
  for (const auto& problem : problems) WriteLog(u"## " + platform::Utf8ToUtf16(problem) + u"\n");
  return u"VID_" + platform::Utf8ToUtf16(platform::UsbIdText(ids.vendorId));
}

PhonePortSearch SearchPhonePort(platform::IRegistry& registry, std::u16string_view vendorIdText) {
  PhonePortSearch search;
  RegistryKey service;
  if (registry.OpenKey(platform::kAdapterServiceKey, service) != platform::kErrorSuccess) return search;
  std::u16string subkeyName;
  for (std::uint32_t i = 0; service.EnumKey(i, subkeyName) == platform::kErrorSuccess; ++i) {
    if (subkeyName.size() > kMaxNameChars) continue;
    RegistryKey list;
    if (service.OpenSubKey(subkeyName, list) != platform::kErrorSuccess) continue;
    AddCandidates(list, vendorIdText, search.candidates);
  }
  // With several candidates nothing tells which one is the phone, so the name stays empty and the
  // caller can tell the cases apart by Count().
  if (search.candidates.size() == 1) {
    search.portName = PortNameOf(registry, search.candidates.front());
    WriteLog(u"## Port Name: " + search.portName + u"\n");
  }
  return search;
}

}  // namespace zr::contactdeck
