/*
 * Finds the adapter's ports by reading three places in the registry and joining the results.
 * SearchPorts reads the serial-port map, then the instance paths under the adapter's service key,
 * then the PortName values below those instances, and keeps the map names that occur in the last
 * list. AdapterInstanceOfPort goes the other way, from a port name back to its instance path,
 * using the same two readers and a log that drops every line. A key that cannot be opened shortens
 * a list but does not fail the search.
 */
#include "upgrader/device/PortDiscovery.h"

#include "platform/codepage/CodePage.h"
#include "platform/registry/DeviceKeys.h"

#include <algorithm>

namespace zr::upgrader {

using platform::NamesEqual;
using platform::RegistryKey;
using platform::RegValue;

namespace {

std::u16string Num(std::size_t n) { return platform::Utf8ToUtf16(std::to_string(n)); }

// Port and path names are UTF-16 as the registry gives them: each line is
// converted once, here.
void Write(ILogSink& log, COLORREF colour, std::u16string_view line) { log.Log({platform::Utf16ToUtf8(line), colour}); }

// Reads the text values of `key` in index order until reading fails.
template <typename Visit>
void ForEachValue(const RegistryKey& key, Visit visit) {
  // Values of every type reach the visitor, which has to test IsText itself and ends the walk by
  // returning false. The one buffer is refilled for each index, so a visitor must copy what it
  // keeps.
  RegValue value;
  for (std::uint32_t i = 0; key.EnumValue(i, value) == platform::kErrorSuccess; ++i)
    if (!visit(value)) return;
}

template <typename Visit>
void ForEachSubkey(const RegistryKey& key, Visit visit) {
  std::u16string name;
  for (std::uint32_t i = 0; key.EnumKey(i, name) == platform::kErrorSuccess; ++i)
    if (!visit(name)) return;
}

bool IsText(const RegValue& v) { return v.type == platform::kRegSz || v.type == platform::kRegExpandSz; }

void LogProblems(const platform::IRegistry& registry, ILogSink& log) {
  for (const auto& problem : registry.Problems())
    Write(log, kColourRed, u"registry: " + platform::Utf8ToUtf16(problem) + u"\n");
}

}  // namespace

std::vector<std::u16string> ReadSerialCommMap(platform::IRegistry& registry, ILogSink& log) {
  std::vector<std::u16string> names;
  RegistryKey map;
  const std::uint32_t error = registry.OpenKey(platform::kSerialCommKey, map);
  // Comes before the error check so that the registry's problems are logged even when the map
  // cannot be opened.
  LogProblems(registry, log);
  if (error != platform::kErrorSuccess) return names;
  ForEachValue(map, [&](const RegValue& v) {
    if (!IsText(v)) return true;
    const std::u16string name = v.text.substr(0, kMaxPortNameLength);
    names.push_back(name);
    Write(log, kColourBlack, u"found " + name + u" port\n");
    // Tested after the push, so the name that brings the list to kMaxSerialMapNames is kept and
    // ends the walk.
    return names.size() < kMaxSerialMapNames;
  });
  return names;
}

namespace {

std::vector<std::u16string> ReadInstancePaths(platform::IRegistry& registry, ILogSink& log) {
  std::vector<std::u16string> paths;
  RegistryKey service;
  if (registry.OpenKey(platform::kAdapterServiceKey, service) != platform::kErrorSuccess) return paths;
  ForEachSubkey(service, [&](const std::u16string& subkeyName) {
    Write(log, kColourBlack, u"FTSER2K_DV_ZR\\" + subkeyName + u" : \n");
    RegistryKey subkey;
    if (service.OpenSubKey(subkeyName, subkey) != platform::kErrorSuccess) return true;
    ForEachValue(subkey, [&](const RegValue& v) {
      // Windows keeps counters named Count and NextInstance beside the numbered values that hold
      // the paths.
      if (NamesEqual(v.name, u"Count") || NamesEqual(v.name, u"NextInstance") || !IsText(v)) return true;
      // A path of 260 characters is taken, one of 261 is skipped. An empty one would leave
      // SearchFTDI with only the Enum prefix to open.
      if (v.text.empty() || v.text.size() > kMaxInstancePathLength) {
        Write(log, kColourRed, u"skipped device path of " + Num(v.text.size()) + u" characters\n");
        return true;
      }
      paths.push_back(v.text);
      Write(log, kColourBlack, u"ADD FTDIPortPathInfo list - " + v.text + u"\n");
      return true;
    });
    return true;
  });
  return paths;
}

// Looks for "PortName" in `key`, then depth first in its subkeys.
bool FindPortName(const RegistryKey& key, std::vector<std::u16string>& names, ILogSink& log) {
  bool found = false;
  ForEachValue(key, [&](const RegValue& v) {
    if (!NamesEqual(v.name, u"PortName")) return true;
    if (IsText(v)) {
      names.push_back(v.text);
      Write(log, kColourRed, u"@@ADD FTDI list - " + v.text + u"\n");
      found = true;
    }
    // Value names are unique within a key, so the walk ends here even when PortName is not text;
    // found then stays false and the subkeys are searched.
    return false;
  });
  if (found) return true;
  ForEachSubkey(key, [&](const std::u16string& name) {
    if (NamesEqual(name, u"Properties")) {
      Write(log, kColourBlack, name + u"\n");
      return true;
    }
    RegistryKey subkey;
    // The first hit below ends the walk, so one call adds at most one name however many subkeys
    // hold a PortName.
    if (key.OpenSubKey(name, subkey) == platform::kErrorSuccess) found = FindPortName(subkey, names, log);
    return !found;
  });
  return found;
}

void LogList(ILogSink& log, const std::vector<std::u16string>& items) {
  for (const auto& item : items) Write(log, kColourBlack, item + u"\n");
}

}  // namespace

// A NUL inside the name is refused because an interface taking C strings would see only the part
// before it. "COM5" passes, ".." and "a/b" do not.
bool IsUsablePortName(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"/\\") == std::u16string_view::npos &&
         name.find(u'\0') == std::u16string_view::npos;
}

std::vector<std::u16string> SearchFTDI(platform::IRegistry& registry, const std::vector<std::u16string>& instancePaths,
                                       ILogSink& log) {
  std::vector<std::u16string> names;
  for (const auto& path : instancePaths) {
    RegistryKey device;
    if (registry.OpenKey(std::u16string(platform::kEnumKeyPrefix) + path, device) != platform::kErrorSuccess) continue;
    ForEachSubkey(device, [&](const std::u16string& name) {
      // FindPortName filters only the children of the key it is given, so Properties has to be
      // kept out at this level too.
      if (NamesEqual(name, u"Properties")) {
        Write(log, kColourBlack, name + u"\n");
        return true;
      }
      RegistryKey subkey;
      // The result is not used: the walk goes on, so an instance can give one name per subkey,
      // repeats included.
      if (device.OpenSubKey(name, subkey) == platform::kErrorSuccess) FindPortName(subkey, names, log);
      return true;
    });
  }
  return names;
}

std::u16string AdapterInstanceOfPort(platform::IRegistry& registry, std::u16string_view portName) {
  class Quiet final : public ILogSink {
   public:
    void Log(const LogLine&) override {}
  } quiet;
  // Paths are searched one at a time because SearchFTDI returns bare names and would not tell
  // which path gave the match. The first path that names the port wins.
  for (const auto& path : ReadInstancePaths(registry, quiet)) {
    const std::vector<std::u16string> names = SearchFTDI(registry, {path}, quiet);
    if (std::find(names.begin(), names.end(), portName) != names.end()) return path;
  }
  return {};
}

std::vector<port_info_s> SearchPorts(platform::IRegistry& registry, ILogSink& log) {
  const std::vector<std::u16string> mapNames = ReadSerialCommMap(registry, log);

  const std::vector<std::u16string> paths = ReadInstancePaths(registry, log);
  Write(log, kColourBlack, u"found in Registry, FTDI " + Num(paths.size()) + u" port\n");
  LogList(log, paths);

  const std::vector<std::u16string> adapterNames = SearchFTDI(registry, paths, log);
  Write(log, kColourBlack, u"found FTDI " + Num(adapterNames.size()) + u" port\n");
  LogList(log, adapterNames);

  // With map names COM3, COM5, COM5 and adapter names COM5, COM7 the result is COM5 alone: COM3
  // has no adapter instance, the second COM5 is already listed, and COM7 is not in the map.
  std::vector<port_info_s> ports;
  for (const auto& mapName : mapNames) {
    const bool listed =
        std::any_of(ports.begin(), ports.end(), [&](const port_info_s& p) { return p.port_name == mapName; });
    // A port served by the adapter under several instances (or named twice
    // in the map) is still one port: listing it twice would count one phone
    // as two.
    if (listed || !IsUsablePortName(mapName)) continue;
    if (std::find(adapterNames.begin(), adapterNames.end(), mapName) == adapterNames.end()) continue;
    Write(log, kColourBlack, u"found match FTDI-current port " + mapName + u" port\n");
    port_info_s port;
    port.port_name = mapName;
    ports.push_back(std::move(port));
  }

  Write(log, kColourBlack, u"search complete " + Num(ports.size()) + u" port\n");
  for (const auto& port : ports) Write(log, kColourBlack, port.port_name + u"\n");
  return ports;
}

}  // namespace zr::upgrader
