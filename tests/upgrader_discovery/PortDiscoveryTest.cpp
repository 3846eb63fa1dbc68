/*
 * Checks SearchPorts against registries written as .reg text. The search joins three places: the
 * serial map with the ports present now, the adapter service's Enum key with its device instances,
 * and the PortName stored below each instance. A port is listed when its name occurs both in the
 * map and under an instance, and the result follows the map's order. The helpers each write one of
 * these places, so a case is built by joining their texts after the header and leaving out or
 * bending one part. Separate tests cover the log, the limit on map names, and cut or unreadable
 * files.
 */
#include "upgrader/device/PortDiscovery.h"

#include "platform/registry/RegFileRegistry.h"
#include "tests/upgrader_discovery/DiscoveryFakes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zr::upgrader {
namespace {

using testing::RecordingLog;
using testing::TextRegistry;

// Registry fragments in .reg syntax (raw strings: one backslash is one).
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Values are numbered, so the same port may be given twice without one entry replacing the other.
// Backslashes are doubled once for C++ and once for .reg strings: the first entry for COM7 is
// written as "\\Device\\VCP0"="COM7" and read back with single backslashes.
std::string SerialMap(std::initializer_list<const char*> ports) {
  std::string s = R"([HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM])"
                  "\n";
  int n = 0;
  for (const char* p : ports) s += "\"\\\\Device\\\\VCP" + std::to_string(n++) + "\"=\"" + p + "\"\n";
  return s + "\n";
}

// The service's Enum key with the instance paths as values "0", "1", ...
std::string ServiceEnum(std::initializer_list<const char*> instances) {
  std::string s = R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\FTSER2K_DV_ZR_MAX\Enum])"
                  "\n";
  int n = 0;
  for (const char* i : instances) s += "\"" + std::to_string(n++) + "\"=\"" + std::string(i) + "\"\n";
  // Seven zeros and one digit make the eight hex digits of a dword, so two instances give
  // dword:00000002. This holds for up to nine instances.
  s += "\"Count\"=dword:" + std::string(7, '0') + std::to_string(n) + "\n";
  s += "\"NextInstance\"=dword:" + std::string(7, '0') + std::to_string(n) + "\n\n";
  return s;
}

// "FTDIBUS\\VID_0403+PID_6001+<id>\\0000" as it is written inside a .reg string.
std::string Instance(const std::string& id) { return R"(FTDIBUS\\VID_0403+PID_6001+)" + id + R"(\\0000)"; }

// The id goes into a key path here, where .reg syntax takes single backslashes, unlike the quoted
// value that Instance writes. The port is a quoted value, so a backslash in it must arrive already
// doubled.
std::string DeviceWithPort(const std::string& id, const std::string& port) {
  return "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+" + id +
         "\\0000\\Device Parameters]\n\"PortName\"=\"" + port + "\"\n\n";
}

std::vector<std::u16string> Names(const std::vector<port_info_s>& ports) {
  std::vector<std::u16string> names;
  for (const auto& p : ports) names.push_back(p.port_name);
  return names;
}

struct SearchCase {
  const char* what;
  std::string reg;
  std::vector<std::u16string> expected;
};

class SearchPortsCases : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchPortsCases, ListsPresentAdapterPortsInMapOrder) {
  TextRegistry registry(kHeader + GetParam().reg);
  RecordingLog log;
  const auto ports = SearchPorts(registry, log);
  EXPECT_EQ(Names(ports), GetParam().expected);
  for (const auto& p : ports) {
    // The search fills in the name only; the remaining fields checked here must come back cleared.
    EXPECT_FALSE(p.found);
    EXPECT_EQ(p.baud_rate, 0);
    EXPECT_EQ(p.reserved, (std::array<std::uint32_t, 31>{}));
  }
}

// Two PortName values below one instance. COM9 lies under Properties, which the search must not
// enter. COM5 lies several keys down and its value name is in lower case, so finding it needs both
// a deep walk and a comparison of value names that ignores case. The case using this puts both
// ports in the map, so that only the Properties rule can keep COM9 out.
const std::string kDeepDevice =
    R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+DEEP\0000\Properties\{a}\0002])"
    "\n\"PortName\"=\"COM9\"\n\n"
    R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+DEEP\0000\Control\Device Parameters\Inner])"
    "\n\"portname\"=\"COM5\"\n\n";

// Each case bends one rule. In the map order case COM7 comes before COM3 although the instance
// with COM3 is listed first. In the cut case "ttyUSB123456789" becomes "ttyUSB12345" and matches
// its device, while "COM123456789" has twelve characters, becomes "COM12345678" and no longer
// equals the uncut name of its device. The counter case stores a good instance path under COUNT
// and nextinstance, so it would list COM5 if those names were not skipped regardless of case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchPortsCases,
    ::testing::Values(
        SearchCase{"empty registry", "", {}}, SearchCase{"no adapter driver", SerialMap({"COM1", "COM5"}), {}},
        SearchCase{"no serial map", ServiceEnum({Instance("A1A").c_str()}) + DeviceWithPort("A1A", "COM5"), {}},
        SearchCase{"unplugged adapter not listed",
                   SerialMap({"COM1", "COM5"}) + ServiceEnum({Instance("A1A").c_str(), Instance("B2A").c_str()}) +
                       DeviceWithPort("A1A", "COM6") + DeviceWithPort("B2A", "COM5"),
                   {u"COM5"}},
        SearchCase{"two adapters in map order",
                   SerialMap({"COM7", "COM1", "COM3"}) +
                       ServiceEnum({Instance("A1A").c_str(), Instance("B2A").c_str()}) + DeviceWithPort("A1A", "COM3") +
                       DeviceWithPort("B2A", "COM7"),
                   {u"COM7", u"COM3"}},
        SearchCase{
            "port names compare exactly",
            SerialMap({"com5", "COM5 "}) + ServiceEnum({Instance("A1A").c_str()}) + DeviceWithPort("A1A", "COM5"),
            {}},
        SearchCase{"PortName deep, Properties not entered",
                   SerialMap({"COM9", "COM5"}) + ServiceEnum({Instance("DEEP").c_str()}) + kDeepDevice,
                   {u"COM5"}},
        SearchCase{"counters are not paths",
                   SerialMap({"COM5"}) +
                       R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\FTSER2K_DV_ZR_MAX\Enum])"
                       "\n"
                       "\"COUNT\"=\"" +
                       Instance("A1A") + "\"\n\"nextinstance\"=\"" + Instance("A1A") + "\"\n\n" +
                       DeviceWithPort("A1A", "COM5"),
                   {}},
        SearchCase{"one port under two instances is listed once",
                   SerialMap({"COM5", "COM5"}) + ServiceEnum({Instance("A1A").c_str(), Instance("B2A").c_str()}) +
                       DeviceWithPort("A1A", "COM5") + DeviceWithPort("B2A", "COM5"),
                   {u"COM5"}},
        SearchCase{"map names are cut to eleven characters",
                   SerialMap({"ttyUSB123456789", "COM123456789"}) +
                       ServiceEnum({Instance("A1A").c_str(), Instance("B2A").c_str()}) +
                       DeviceWithPort("A1A", "ttyUSB12345") + DeviceWithPort("B2A", "COM123456789"),
                   {u"ttyUSB12345"}},
        SearchCase{"names leaving the device folder are refused",
                   SerialMap({"..", "..\\\\x", "../x", "COM5"}) +
                       ServiceEnum({Instance("A").c_str(), Instance("B").c_str(), Instance("C").c_str(),
                                    Instance("D").c_str()}) +
                       DeviceWithPort("A", "..") + DeviceWithPort("B", "..\\\\x") + DeviceWithPort("C", "../x") +
                       DeviceWithPort("D", "COM5"),
                   {u"COM5"}},
        SearchCase{"over-long instance path skipped",
                   SerialMap({"COM5"}) + ServiceEnum({Instance(std::string(300, 'L')).c_str()}) +
                       DeviceWithPort(std::string(300, 'L'), "COM5"),
                   {}},
        SearchCase{
            "value of another type ignored",
            SerialMap({"COM5"}) +
                R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\FTSER2K_DV_ZR_MAX\Enum])"
                "\n"
                "\"0\"=dword:00000001\n\"1\"=\"" +
                Instance("A1A") + "\"\n\n" +
                R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1A\0000\Device Parameters])"
                "\n\"PortName\"=dword:00000005\n\n",
            {}}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in a test name, so "empty registry"
      // becomes empty_registry. Two descriptions that differ only in punctuation would collide.
      // The cast is needed because isalnum is undefined for negative char values.
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(SearchPorts, LogsEveryStep) {
  TextRegistry registry(
      kHeader + SerialMap({"COM5", "COM1"}) + ServiceEnum({Instance("A1A").c_str()}) + DeviceWithPort("A1A", "COM5") +
      R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1A\0000\Properties])"
      "\n\"PortName\"=\"COM1\"\n");
  RecordingLog log;
  SearchPorts(registry, log);
  const std::u16string path = u"FTDIBUS\\VID_0403+PID_6001+A1A\\0000";
  // The whole list is compared, so wording, colour and order are all fixed. The Properties key is
  // logged when it is met, but its PortName is not: COM1 is in the map and would otherwise be
  // added as a second port. The path appears twice, first when the instance is collected from the
  // Enum key and again when its device key is searched.
  const std::vector<std::pair<COLORREF, std::u16string>> expected = {
      {kColourBlack, u"found COM5 port\n"},
      {kColourBlack, u"found COM1 port\n"},
      {kColourBlack, u"FTSER2K_DV_ZR\\Enum : \n"},
      {kColourBlack, u"ADD FTDIPortPathInfo list - " + path + u"\n"},
      {kColourBlack, u"found in Registry, FTDI 1 port\n"},
      {kColourBlack, path + u"\n"},
      {kColourRed, u"@@ADD FTDI list - COM5\n"},
      {kColourBlack, u"Properties\n"},
      {kColourBlack, u"found FTDI 1 port\n"},
      {kColourBlack, u"COM5\n"},
      {kColourBlack, u"found match FTDI-current port COM5 port\n"},
      {kColourBlack, u"search complete 1 port\n"},
      {kColourBlack, u"COM5\n"},
  };
  EXPECT_EQ(log.lines, expected);
}

TEST(SearchPorts, MapNamesBeyondTheLimitAreIgnored) {
  std::string reg = kHeader + R"([HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM])"
                              "\n";
  // The bound is inclusive, so the map gets one name more than the limit. Entry i holds COM(i+1),
  // which makes COM511 the name from entry 510.
  for (std::size_t i = 0; i <= kMaxSerialMapNames; ++i)
    reg += "\"p" + std::to_string(i) + "\"=\"COM" + std::to_string(i + 1) + "\"\n";
  // Both devices have their port in the map text, COM510 as the last name within the limit and
  // COM511 as the first beyond it. The numbers are written out for a limit of 510 and have to move
  // with kMaxSerialMapNames.
  reg += "\n" + ServiceEnum({Instance("A").c_str(), Instance("B").c_str()}) + DeviceWithPort("A", "COM510") +
         DeviceWithPort("B", "COM511");
  TextRegistry registry(reg);
  RecordingLog log;
  EXPECT_EQ(Names(SearchPorts(registry, log)), std::vector<std::u16string>{u"COM510"});
}

TEST(SearchPorts, EveryTruncationOfAGoodFileIsHandled) {
  const std::string full = kHeader + SerialMap({"COM7", "COM3"}) +
                           ServiceEnum({Instance("A1A").c_str(), Instance("B2A").c_str()}) +
                           DeviceWithPort("A1A", "COM3") + DeviceWithPort("B2A", "COM7");
  // Cuts the text at each length from nothing to the full file, so the end falls inside headers,
  // key names, quoted strings and numbers.
  for (std::size_t length = 0; length <= full.size(); ++length) {
    TextRegistry registry(full.substr(0, length));
    RecordingLog log;
    const auto names = Names(SearchPorts(registry, log));
    // Only an upper bound is checked, because how many ports survive depends on where the cut
    // falls. The length is printed so that a failing cut can be repeated.
    ASSERT_LE(names.size(), 2u) << length;
    // A name cut in the middle must not turn into a port: "COM" or an empty name would fail here.
    for (const auto& n : names) EXPECT_TRUE(n == u"COM7" || n == u"COM3") << length;
  }
}

TEST(SearchPorts, UnreadableRegistryFileGivesALogLineAndNoPorts) {
  const std::string file = ::testing::TempDir() + "zr-discovery-broken.reg";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the registry object is given the file.
  std::ofstream(file, std::ios::binary) << "this is not a registry file\n";
  platform::RegFileRegistry registry(file);
  RecordingLog log;
  EXPECT_TRUE(SearchPorts(registry, log).empty());
  // An assertion and not an expectation, since the next lines index the first entry.
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0].first, kColourRed);
  // Looks for part of the message, so the text around it may change without breaking the test.
  EXPECT_NE(log.lines[0].second.find(u"not a registry file"), std::u16string::npos);
  std::remove(file.c_str());
}

}  // namespace
}  // namespace zr::upgrader
