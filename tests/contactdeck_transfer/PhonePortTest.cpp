/*
 * Runs the phone search and the connection attempt against registry text written to a temporary
 * .reg file. Small builders assemble the driver service's instance list and the device keys, and a
 * fixture owns the file. The search cases compare the candidate count and port name found in each
 * text. The connecting tests add an opener that reports a failure, so they get as far as opening
 * the port without a device and read the outcome from recorded messages. Phone paths take their
 * vendor id from UsbVendorIdText(), so the cases follow the id the build uses.
 */
#include "contactdeck/transfer/PhoneConnection.h"
#include "contactdeck/transfer/PhonePort.h"

#include "platform/codepage/CodePage.h"
#include "platform/messages/MessageRecorder.h"
#include "platform/registry/RegFileRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zr::contactdeck {
namespace {

std::string Vid() { return platform::Utf16ToUtf8(UsbVendorIdText()); }

// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// .reg text: the driver service's instance list and the device keys.
const std::string kServiceKey = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\FTSER2K_DV_ZR_MAX\\Enum]\n";

// Doubles each backslash, as .reg string data requires: the path a\b is written as a\\b.
std::string Instance(const std::string& name, const std::string& path) {
  std::string escaped;
  for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return "\"" + name + "\"=\"" + escaped + "\"\n";
}

std::string DeviceKey(const std::string& path, const std::string& port, const std::string& subkey = "Device Parameters",
                      const std::string& valueName = "PortName") {
  // The path goes in unescaped here: key names in brackets keep single backslashes, unlike the
  // value data that Instance writes.
  return "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\" + path + "\\" + subkey + "]\n\"" + valueName +
         "\"=\"" + port + "\"\n";
}

// Serial AB12 ends up as +AB12A before the \0000 part. Instance and DeviceKey must get the same
// path, or the search finds the phone but no port name.
std::string PhonePath(const std::string& serial) { return "FTDIBUS\\" + Vid() + "+PID_6001+" + serial + "A\\0000"; }

class RegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-phoneport-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    file = (dir / "machine.reg").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Each call replaces the whole file. The temporary stream closes at the end of the statement, so
  // the text is on disk before a registry reads it.
  void Write(const std::string& body) { std::ofstream(file, std::ios::binary) << "REGEDIT4\n" << body; }

  std::filesystem::path dir;
  std::string file;
};

struct SearchCase {
  const char* what;
  std::string registry;
  int count;
  // Empty when there is not exactly one candidate, or when the one candidate has no readable port
  // name.
  std::string port;
};

// RegistryFile already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PhonePortSearchTest : public RegistryFile, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(PhonePortSearchTest, CountsCandidatesAndReadsTheOnePortName) {
  Write(GetParam().registry);
  platform::RegFileRegistry registry(file);
  const PhonePortSearch search = SearchPhonePort(registry);
  EXPECT_EQ(search.Count(), GetParam().count) << GetParam().what;
  EXPECT_EQ(platform::Utf16ToUtf8(search.portName), GetParam().port) << GetParam().what;
}

std::vector<SearchCase> SearchCases() {
  const std::string otherDevice = "USB\\VID_1A86+PID_7523\\5&1234&0&1";
  // In the 256-byte case the long path has 8 + 8 + 10 + 120 + 6 = 152 characters. That is 304
  // bytes as UTF-16 and over the limit, though it would fit if counted in characters. The skipped
  // instance does not end the search: the next one still gives COM5.
  return {
      {"one of two instances carries the vendor id",
       kServiceKey + Instance("0", otherDevice) + Instance("1", PhonePath("AB12")) +
           DeviceKey(PhonePath("AB12"), "COM5") + DeviceKey(otherDevice, "COM3"),
       1, "COM5"},
      {"two phones",
       kServiceKey + Instance("0", PhonePath("AB12")) + Instance("1", PhonePath("CD34")) +
           DeviceKey(PhonePath("AB12"), "COM5") + DeviceKey(PhonePath("CD34"), "COM6"),
       2, ""},
      {"Count and NextInstance are never paths",
       kServiceKey + Instance("count", PhonePath("X")) + Instance("NEXTINSTANCE", PhonePath("Y")) +
           Instance("0", PhonePath("AB12")) + DeviceKey(PhonePath("AB12"), "COM5"),
       1, "COM5"},
      {"vendor id in lower case", kServiceKey + Instance("0", Lower(PhonePath("AB12"))), 0, ""},
      {"driver not installed", "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\X]\n", 0, ""},
      {"instances under several subkeys",
       kServiceKey + Instance("0", PhonePath("AB12")) +
           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\FTSER2K_DV_ZR_MAX\\Other]\n" +
           Instance("0", PhonePath("CD34")),
       2, ""},
      {"Device Parameters in other letter case is not the key",
       kServiceKey + Instance("0", PhonePath("AB12")) + DeviceKey(PhonePath("AB12"), "COM5", "device parameters"), 1,
       ""},
      {"PortName in any letter case",
       kServiceKey + Instance("0", PhonePath("AB12")) +
           DeviceKey(PhonePath("AB12"), "COM5", "Device Parameters", "PORTNAME"),
       1, "COM5"},
      {"data beyond 256 bytes is skipped",
       kServiceKey + Instance("0", PhonePath(std::string(120, 'S'))) + Instance("1", PhonePath("AB12")) +
           DeviceKey(PhonePath("AB12"), "COM5"),
       1, "COM5"},
      {"no port name", kServiceKey + Instance("0", PhonePath("AB12")), 1, ""},
  };
}

// The descriptions contain spaces, which gtest does not allow in test names, so the cases are
// numbered and the description is streamed with each expectation.
INSTANTIATE_TEST_SUITE_P(Registries, PhonePortSearchTest, ::testing::ValuesIn(SearchCases()));

TEST(UsbVendorId, IsFourUpperCaseHexDigitsAfterVid) {
  const std::string text = Vid();
  // Stops the test on a wrong length, since substr(4) throws when the text is shorter than four
  // characters.
  ASSERT_EQ(text.size(), 8u);
  EXPECT_EQ(text.substr(0, 4), "VID_");
  for (char c : text.substr(4)) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
}

class Connecting : public RegistryFile {
 protected:
  Connecting() {
    // Notes the path and fails with a null device. The lambda captures the fixture, so a
    // connection holding these options must be gone before the fixture is; the tests keep theirs
    // as locals.
    options.opener = [this](std::u16string_view path, std::uint32_t& error) {
      openedPaths.emplace_back(path);
      error = platform::kErrorFileNotFound;
      return std::unique_ptr<platform::SerialDevice>();
    };
  }
  std::vector<int> PortOpenValues() {
    // Messages wait in the loop until it is pumped; without this the recorder would miss the
    // latest ones. The result covers all attempts since the test began, in order.
    loop.ProcessPending();
    std::vector<int> values;
    for (const auto& m : owner.MessagesOf(WM_AT_RESPONSE))
      if (m.wParam == MSG_PORT_OPEN) values.push_back(static_cast<int>(m.lParam));
    return values;
  }

  CEditorContext context;
  CDataExchange exchange{context};
  PhoneConnectionOptions options;
  std::vector<std::u16string> openedPaths;
  msg::MessageLoop loop;
  msg::MessageRecorder owner{loop};
};

TEST_F(Connecting, NoPhoneOrSeveralPhonesOpenNothing) {
  platform::RegFileRegistry registry(file);
  CPhoneConnection connection(registry, exchange, options);
  // The registry object was made before the file existed, and the file is rewritten between the
  // attempts, so each ConnectPhone has to search the current contents.
  Write("");
  EXPECT_FALSE(connection.ConnectPhone(owner.Handle()));
  Write(kServiceKey + Instance("0", PhonePath("AB12")) + Instance("1", PhonePath("CD34")) +
        DeviceKey(PhonePath("AB12"), "COM5") + DeviceKey(PhonePath("CD34"), "COM6"));
  EXPECT_FALSE(connection.ConnectPhone(owner.Handle()));
  EXPECT_EQ(PortOpenValues(), (std::vector<int>{kNoPhone, kSeveralPhones}));
  EXPECT_TRUE(openedPaths.empty());
  EXPECT_EQ(connection.Channel(), nullptr);
  EXPECT_TRUE(connection.PortName().empty());
  EXPECT_FALSE(exchange.RequestSave());
}

TEST_F(Connecting, FailedOpenKeepsTheChannelUntilItsPortGoes) {
  Write(kServiceKey + Instance("0", PhonePath("AB12")) + DeviceKey(PhonePath("AB12"), "COM5"));
  platform::RegFileRegistry registry(file);
  CPhoneConnection connection(registry, exchange, options);
  EXPECT_FALSE(connection.ConnectPhone(owner.Handle()));
  EXPECT_EQ(PortOpenValues(), std::vector<int>{kPortOpenFailed});
  // The port name gets the Windows device prefix: COM5 is opened as \\.\COM5.
  EXPECT_EQ(openedPaths, std::vector<std::u16string>{u"\\\\.\\COM5"});
  ASSERT_NE(connection.Channel(), nullptr);

  // Another USB serial device went away: the phone's channel stays.
  EXPECT_TRUE(connection.ReleasePort(u"COM6"));
  EXPECT_NE(connection.Channel(), nullptr);
  // The result tells whether a channel remains: true after another port went, false once the
  // phone's own port is released.
  EXPECT_FALSE(connection.ReleasePort(u"COM5"));
  EXPECT_EQ(connection.Channel(), nullptr);
  EXPECT_FALSE(exchange.RequestSave());
}

}  // namespace
}  // namespace zr::contactdeck
