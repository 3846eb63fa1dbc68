// Whole transfers against the simulated phone: the port found in a .reg
// file, the channel over a real pseudo-terminal, the data-exchange thread
// and the headless main window together.
#include "SampleFiles.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/data/HexText.h"
#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardFile.h"
#include "contactdeck/data/VCardWriter.h"
#include "contactdeck/transfer/TransferHost.h"
#include "contactdeck/transfer/TransferTexts.h"
#include "platform/codepage/CodePage.h"
#include "platform/registry/RegFileRegistry.h"
#include "tests/contactdeck_data/CodePageScope.h"
#include "tests/contactdeck_data/RecordingMessageBox.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/RegistryPublisher.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace zr::contactdeck {
namespace {

using namespace zr::contactdeck::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Event = std::pair<int, int>;

// Drops the leading VID_ and reads the rest as hexadecimal, so VID_00FF would give 255.
std::uint16_t VendorId() {
  return static_cast<std::uint16_t>(std::stoul(platform::Utf16ToUtf8(UsbVendorIdText().substr(4)), nullptr, 16));
}

class TransferOverPty : public ::testing::Test {
 protected:
  // Builds the chain from the far end: phone, pseudo-terminal, registry file, then exchange,
  // connection and host. Connect comes last because it needs the port published and the device
  // present. The function returns void because the ASSERT macros demand it.
  void StartPhone(sim::EditorPhoneOptions options = {}, sim::AddressBook book = sim::AddressBook::Sample(),
                  msg::Duration stallLimit = seconds(30)) {
    context.SetBackupFolderDir((std::filesystem::path(dir.path()) / "backup").string());
    context.SetLanguage("en");
    context.SetMessageBoxUi(&boxes);
    options.resetDelay = milliseconds(200);
    phone = std::make_unique<sim::EditorPhone>(std::move(options), std::move(book));
    // The transport gets a plain pointer to the phone, so the phone must exist first and outlive
    // it. The member order below takes care of that on destruction.
    transport = std::make_unique<sim::PtyTransport>(sim::TransportOptions{dir.path(), "COM5", 115200, 0}, phone.get());
    std::string error;
    ASSERT_TRUE(transport->Start(error)) << error;
    sim::RegisteredPort port;
    port.portName = "COM5";
    port.vendorId = VendorId();
    sim::RegistryPublisher publisher(registryFile, port);
    ASSERT_TRUE(publisher.Publish(error)) << error;

    exchange = std::make_unique<CDataExchange>(context, DataExchangeOptions{nullptr, stallLimit, 5, true});
    // The opener works in the same directory as the transport, which is how the name COM5 from the
    // registry leads to the simulated phone's terminal.
    connection = std::make_unique<CPhoneConnection>(
        registry, *exchange, PhoneConnectionOptions{nullptr, platform::SerialOpenerIn(dir.path())});
    host = std::make_unique<CTransferHost>(loop, *exchange, *connection);
    host->SetProgressHandler([this](std::int32_t kind, std::int32_t value) {
      // Port-open results are left out, so that connecting and reconnecting add nothing to the
      // event lists the tests compare.
      if (kind != MSG_PORT_OPEN) events.emplace_back(kind, value);
    });
    ASSERT_TRUE(host->Connect());
    EXPECT_EQ(connection->PortName(), u"COM5");
  }
  void TearDown() override { StopPhone(); }
  // Afterwards the phone's book may be read.
  void StopPhone() {
    // The host uses the connection and the exchange, so it goes first; the transport stops once
    // nobody holds its port. The phone object stays, which lets tests read its book and reset
    // count. TearDown calls this again after a test has done so, and the resets then do nothing.
    host.reset();
    connection.reset();
    exchange.reset();
    if (transport) transport->Stop();
  }

  // Handles queued messages on the test's thread until the condition holds, and returns false at
  // the limit. The limit runs on real time, not on hostClock, because the phone and the exchange
  // thread work in real time.
  bool Pump(const std::function<bool()>& done, milliseconds limit = seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      loop.ProcessPending();
      if (done()) return true;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return false;
  }

  std::filesystem::path File(const std::string& name) const { return std::filesystem::path(dir.path()) / name; }
  // An empty path leaves that list out of the transfer.
  void Choose(const std::filesystem::path& contacts, const std::filesystem::path& groups) {
    context.SetAddrBookPath(contacts.empty() ? u"" : WideFromNativePath(contacts.string()));
    context.SetGroupsPath(groups.empty() ? u"" : WideFromNativePath(groups.string()));
  }

  // One whole transfer, up to the phone's answer to the reset.
  void Transfer(std::int32_t action, CsvLoad records = {}) {
    events.clear();
    ASSERT_TRUE(host->Start(action, std::move(records)));
    ASSERT_TRUE(Pump([&] { return host->Finished(); }));
    ASSERT_TRUE(Pump([&] { return host->ResetAnswered(); }));
  }
  void Save(const std::filesystem::path& contacts, const std::filesystem::path& groups) {
    Choose(contacts, groups);
    Transfer(kActionSave);
  }
  void Overwrite(const std::filesystem::path& contacts, const std::filesystem::path& groups) {
    Choose(contacts, groups);
    CsvLoad load = context.LoadCsvFiles(msg::HWND());
    ASSERT_EQ(load.code, 0);
    lastVCard = load.vcard;
    Transfer(kActionOverwrite, std::move(load));
  }
  VCardReport lastVCard;  // of the last Overwrite's load
  // The reset makes the port vanish; connect again once it is back.
  void Reconnect() {
    const int before = transport->Connections();
    ASSERT_TRUE(Pump([&] { return transport->Connections() > before; }));
    ASSERT_TRUE(Pump([&] {
      if (host->Connect()) return true;
      std::this_thread::sleep_for(milliseconds(20));
      return false;
    }));
  }

  // Declared first, so the directory is there for the members built from its path and is removed
  // after them.
  zr::testing::TempDeviceDir dir;
  std::string registryFile = dir.path() + "/machine.reg";
  platform::RegFileRegistry registry{registryFile};
  testfiles::RecordingMessageBox boxes;
  CEditorContext context;
  // Stands still unless a test advances it. Just the silent-phone test does, so the other
  // transfers cannot be started by the host's tick count.
  msg::ManualClock hostClock;
  msg::MessageLoop loop{hostClock};
  std::unique_ptr<sim::EditorPhone> phone;
  std::unique_ptr<sim::PtyTransport> transport;
  std::unique_ptr<CDataExchange> exchange;
  std::unique_ptr<CPhoneConnection> connection;
  std::unique_ptr<CTransferHost> host;
  std::vector<Event> events;
};

TEST_F(TransferOverPty, SavingBothListsOfThreeContacts) {
  StartPhone();
  Save(File("contacts.csv"), File("groups.csv"));
  // The total counts both lists: 3 contacts and 9 groups make 12 steps.
  std::vector<Event> expected{{MSG_START, 12}};
  for (int i = 1; i <= 12; ++i) expected.emplace_back(MSG_PROGRESS, i);
  expected.emplace_back(MSG_END, 0);
  EXPECT_EQ(events, expected);
  EXPECT_EQ(ReadBytes(File("contacts.csv")), kContactHeader + kSampleContactRows);
  EXPECT_EQ(ReadBytes(File("groups.csv")), kGroupHeader + kSampleGroupRows);
  // Stops the phone before its counters are read, so nothing is still changing them.
  StopPhone();
  EXPECT_EQ(phone->Resets(), 1);
}

TEST_F(TransferOverPty, OverwritingContactsLeavesExactlyTheFilesRecords) {
  sim::EditorPhoneOptions options;
  options.nakRecord = 3;  // start-c, the first record, then the second is refused once
  StartPhone(options);
  std::ofstream(File("mine.csv"), std::ios::binary) << kUserContacts;
  Overwrite(File("mine.csv"), {});
  EXPECT_EQ(ReadBytes(File("backup/backup_addrbook.csv")), kContactHeader + kSampleContactRows);
  EXPECT_EQ(events.back(), Event(MSG_END, 3));
  StopPhone();
  // Without their row numbers; each row keeps the group it had on the phone.
  const std::vector<std::string> expected{kUserContactRecords[0].substr(2) + "1",
                                          kUserContactRecords[1].substr(2) + "2",
                                          kUserContactRecords[2].substr(2) + "0"};
  // Record 1 shows the pattern: substr(2) cuts off "1,", and the appended 1 fills the empty last
  // field with the group of the phone's first contact. The sample rows have groups 1, 2 and 0.
  EXPECT_EQ(phone->Book().contacts, expected);
  // No groups file was chosen, so the phone's groups must be untouched.
  EXPECT_EQ(phone->Book().groups, sim::AddressBook::Sample().groups);
  EXPECT_EQ(phone->Resets(), 1);
}

// Makes a quoted text field as the phone stores it, four hex digits per UTF-16 unit: Ann becomes
// "0041006E006E". Narrowing the digits loses nothing, as they are ASCII.
std::string Hex(std::u16string_view text) {
  std::string out;
  for (char16_t c : EncodeHexText(text)) out.push_back(static_cast<char>(c));
  return "\"" + out + "\"";
}

// Names that neither tested code page covers in full: 932 has no ë or ü, and 1252 has no Japanese
// characters. The numbers add a + prefix and a pager entry with * and #.
sim::AddressBook JapaneseBook() {
  sim::AddressBook book;
  book.contacts = {
      Hex(u"山田太郎") + "," + Hex(u"yamada@zr.jp") + ",2,0312345678,,09012345678,,,,3",
      Hex(u"Zoë Müller") + ",\"\",1,,+81312345678,,,0312340000,,0",
      Hex(u"佐藤ｶﾅ") + "," + Hex(u"") + ",5,,,,,,*31#0312345678,8",
  };
  for (int i = 0; i < 9; ++i)
    book.groups.push_back(Hex(u"友人" + std::u16string(1, u'1' + i)) + "," + std::to_string(i));
  return book;
}

class RoundTrip : public TransferOverPty, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(RoundTrip, SaveOverwriteSaveGivesTheSameFiles) {
  // Set before the phone starts and kept to the end of the test, because the saves, the load and
  // the WideToAnsi check below all depend on the code page.
  testfiles::CodePageScope codePage(GetParam());
  StartPhone({}, JapaneseBook());
  Save(File("first_contacts.csv"), File("first_groups.csv"));
  Reconnect();
  Overwrite(File("first_contacts.csv"), File("first_groups.csv"));
  Reconnect();
  Save(File("second_contacts.csv"), File("second_groups.csv"));

  const std::string contacts = ReadBytes(File("first_contacts.csv"));
  EXPECT_EQ(contacts.substr(0, kContactHeader.size()), kContactHeader);
  // One header line and three contacts; a stray line break inside a name would raise the count.
  EXPECT_EQ(std::count(contacts.begin(), contacts.end(), '\n'), 4);
  EXPECT_EQ(ReadBytes(File("second_contacts.csv")), contacts);
  EXPECT_EQ(ReadBytes(File("second_groups.csv")), ReadBytes(File("first_groups.csv")));
  // The backups hold the phone as it was before the overwrite.
  EXPECT_EQ(ReadBytes(File("backup/backup_addrbook.csv")), contacts);
  // Code page 1252 cannot hold this name, so looking for its bytes makes sense under 932 alone.
  if (GetParam() == 932) {
    EXPECT_NE(contacts.find(platform::WideToAnsi(u"山田太郎")), std::string::npos);
  }
  EXPECT_TRUE(boxes.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(CodePages, RoundTrip, ::testing::Values(932u, 1252u));

TEST_F(TransferOverPty, MissingEndOfContactListEndsTheSave) {
  sim::EditorPhoneOptions options;
  options.omitEnd = "c";
  // The save can end here just by the stall limit. The default of 30 seconds equals Pump's own
  // limit, so a one-second limit is passed to let the save give up first.
  StartPhone(options, sim::AddressBook::Sample(), seconds(1));
  Save(File("contacts.csv"), {});
  // An unfinished list is not saved: no file where there was none.
  EXPECT_FALSE(std::filesystem::exists(File("contacts.csv")));
  EXPECT_EQ(exchange->Problem(), texts::kPhoneSilentEn);
  EXPECT_EQ(events.back(), Event(MSG_END, 0));
}

TEST_F(TransferOverPty, PhoneKeepingSilentOnNetworkOffStartsAtTheSixthTick) {
  sim::EditorPhoneOptions options;
  options.noAnswer = "AT+PWR=0";
  StartPhone(options);
  // Does not go through Transfer, which would wait for the finish without moving hostClock and so
  // never reach the tick that starts this save.
  Choose(File("contacts.csv"), File("groups.csv"));
  ASSERT_TRUE(host->Start(kActionSave));
  loop.ProcessPending();
  // Runs through all ticks but the last one needed, pumping after each so that they are handled
  // one by one.
  for (int tick = 1; tick < CTransferHost::kStartTicks; ++tick) {
    hostClock.Advance(milliseconds(CTransferHost::kStartTickMs));
    loop.ProcessPending();
  }
  // Real time for the phone and the exchange thread: a save started too early would show up in the
  // events now.
  std::this_thread::sleep_for(milliseconds(100));
  loop.ProcessPending();
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(host->Finished());
  hostClock.Advance(milliseconds(CTransferHost::kStartTickMs));
  ASSERT_TRUE(Pump([&] { return host->Finished(); }));
  ASSERT_FALSE(events.empty());
  // The late start still runs the full save, with 3 contacts and 9 groups.
  EXPECT_EQ(events.front(), Event(MSG_START, 12));
  EXPECT_EQ(ReadBytes(File("groups.csv")), kGroupHeader + kSampleGroupRows);
}

// A phone that answers "AT+PWR=0" at once: its reply may reach the host
// before the host's own MSG_STARTING (posted once the request is sent). The
// reply is taken all the same: "OK" starts the transfer without waiting for
// the ticks, and a busy refusal is final (the sixth tick starts nothing).
struct OvertakingReplyCase {
  const char* name;
  std::int32_t reply;
  bool transfers;
};

class OvertakingReply : public TransferOverPty, public ::testing::WithParamInterface<OvertakingReplyCase> {};

TEST_P(OvertakingReply, IsTakenOnceAndDecides) {
  const OvertakingReplyCase& c = GetParam();
  sim::EditorPhoneOptions options;
  options.noAnswer = "AT+PWR=0";  // the only reply is the one queued below
  StartPhone(options);
  Choose(File("contacts.csv"), File("groups.csv"));
  // Queued ahead of MSG_STARTING, as a reply that overtakes it is.
  msg::PostMessage(host->Handle(), WM_AT_RESPONSE, SET_NETWORK_OFF, c.reply);
  ASSERT_TRUE(host->Start(kActionSave));
  loop.ProcessPending();
  EXPECT_EQ(host->PhoneBusy(), !c.transfers);
  if (c.transfers) {
    ASSERT_TRUE(Pump([&] { return host->Finished(); }));
  }
  // The ticks of the network-off wait change nothing now.
  for (int tick = 0; tick <= CTransferHost::kStartTicks; ++tick) {
    hostClock.Advance(milliseconds(CTransferHost::kStartTickMs));
    loop.ProcessPending();
  }
  std::this_thread::sleep_for(milliseconds(100));
  loop.ProcessPending();
  EXPECT_TRUE(host->Finished());
  EXPECT_EQ(host->PhoneBusy(), !c.transfers);
  EXPECT_FALSE(exchange->IsBusy());
  EXPECT_EQ(std::filesystem::exists(File("groups.csv")), c.transfers);
  EXPECT_EQ(events.empty(), !c.transfers);
}

INSTANTIATE_TEST_SUITE_P(Replies, OvertakingReply,
                         ::testing::Values(OvertakingReplyCase{"Ok", RESULT_OK, true},
                                           OvertakingReplyCase{"Busy", RESULT_ERROR, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The address book as a vCard file --------------------------------------------

// A full phone: 255 contacts of every shape the phone keeps (text the ANSI
// code page may lack, commas and quotes in names, '+', '*' and '#', each
// slot as Main, the second mobile alone). A CSV file cannot hold a comma
// in a name (it has no quoting), so a book meant for one has none.
enum class NameCommas { kSome, kNone };
sim::AddressBook FullBook(NameCommas commas = NameCommas::kSome) {
  const std::u16string kNames[] = {
      u"山田太郎",         commas == NameCommas::kSome ? u"Lee, Ann \"Jr\"" : u"Lee Ann \"Jr\"",
      u"Zoë Müller",       u"佐藤ｶﾅ",
      u"\U0001F600 Smile", u"O'Brien; Pat"};
  static const char* const kEmails[] = {"", "a.b@zr.jp", "x_y%z@mail.example.com"};
  sim::AddressBook book = sim::AddressBook::Sample();
  book.contacts.clear();
  for (int i = 0; i < 255; ++i) {
    std::array<std::string, 6> numbers;
    const int main = i % 6;
    numbers[static_cast<std::size_t>(main)] = (i % 4 == 0 ? "+81" : "0") + std::to_string(300000 + i);
    if (i % 3 == 0) numbers[(static_cast<std::size_t>(main) + 2) % 6] = "*31#" + std::to_string(i);
    const std::u16string name = kNames[i % 6] + u" " + platform::Utf8ToUtf16(std::to_string(i));
    std::string line = Hex(name) + "," + Hex(platform::Utf8ToUtf16(kEmails[i % 3])) + "," + std::to_string(main);
    for (const auto& number : numbers) line += "," + number;
    book.contacts.push_back(line + "," + std::to_string(i % 9));
  }
  return book;
}

TEST_F(TransferOverPty, FullBookSavedAsVCardAndWrittenBackLeavesThePhoneUnchanged) {
  const sim::AddressBook book = FullBook();
  StartPhone({}, book, seconds(60));
  Save(File("phone.vcf"), {});
  const std::string vcard = ReadBytes(File("phone.vcf"));
  EXPECT_EQ(vcard.substr(0, 24), "BEGIN:VCARD\r\nVERSION:3.0");
  Reconnect();
  Overwrite(File("phone.vcf"), {});
  EXPECT_TRUE(lastVCard.loaded);
  EXPECT_EQ(lastVCard.contacts, 255u);
  EXPECT_TRUE(lastVCard.outcomes.empty());
  // The backup before the overwrite stays the program's CSV file.
  EXPECT_EQ(ReadBytes(File("backup/backup_addrbook.csv")).substr(0, kContactHeader.size()), kContactHeader);
  StopPhone();
  EXPECT_EQ(phone->Book().contacts, book.contacts);
  EXPECT_TRUE(boxes.texts.empty());
}

// CSV -> vCard -> CSV: the same records, and the vCard the save writes is
// the one converted from the saved CSV file.
TEST_F(TransferOverPty, CsvToVCardToCsvKeepsEveryRecord) {
  testfiles::CodePageScope codePage(platform::kCodePageUtf8);
  StartPhone({}, FullBook(NameCommas::kNone), seconds(60));
  Save(File("phone.csv"), {});
  Reconnect();
  Save(File("phone.vcf"), {});

  const std::atomic<bool> stop{false};
  std::istringstream csv(ReadBytes(File("phone.csv")));
  const CsvLines saved = LoadContactLines(csv, msg::HWND(), stop);
  ASSERT_EQ(saved.code, 0);
  std::vector<PhoneContact> contacts;
  for (const auto& record : saved.records) contacts.push_back(*ContactFromRecord(record));
  EXPECT_EQ(VCardText(contacts), ReadBytes(File("phone.vcf")));

  const VCardLoad load = VCardRecordsOf(VCardText(contacts), platform::kCodePageUtf8);
  ASSERT_EQ(load.code, 0);
  std::string again = kContactHeader;
  for (std::size_t i = 0; i < load.records.size(); ++i)
    again += ContactCsvRowText(static_cast<int>(i + 1), *ContactFromRecord(load.records[i])) + "\r\n";
  std::istringstream againStream(again);
  const CsvLines reread = LoadContactLines(againStream, msg::HWND(), stop);
  ASSERT_EQ(reread.code, 0);
  EXPECT_EQ(reread.records, saved.records);
}

}  // namespace
}  // namespace zr::contactdeck
