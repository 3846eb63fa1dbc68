#pragma once
// A whole overwrite of a full address book (255 contacts, 9 groups) against
// the simulated editor phone over a pseudo-terminal: the port found in a .reg
// file, the channel's reader and sender threads, the headless main window on
// the caller's thread and the data-exchange thread, as in the editor. The
// line can be paced and an FTDI adapter put between phone and host.

#include "contactdeck/base/MessageBoxUi.h"
#include "contactdeck/base/Paths.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/data/HexText.h"
#include "contactdeck/transfer/PhonePort.h"
#include "contactdeck/transfer/TransferHost.h"
#include "platform/codepage/CodePage.h"
#include "platform/registry/RegFileRegistry.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/RegistryPublisher.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace zr::contactdeck::bench {

using std::chrono::milliseconds;
using std::chrono::seconds;

inline constexpr int kContacts = 255;
inline constexpr int kGroups = 9;
inline constexpr double kSettleSeconds = 1.0;  // the wait before the final reset

class SilentMessageBox final : public MessageBoxUi {
 public:
  int Show(const std::u16string& text, int) override {
    shown = text;
    return kMessageBoxResultOk;
  }
  std::u16string shown;
};

inline std::string Hex(std::u16string_view text) {
  std::string out;
  for (char16_t c : EncodeHexText(text)) out.push_back(static_cast<char>(c));
  return "\"" + out + "\"";
}

inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A full book as the phone keeps it.
inline sim::AddressBook FullBook() {
  sim::AddressBook book;
  for (int i = 1; i <= kContacts; ++i)
    book.contacts.push_back(Hex(u"Phone" + Wide(std::to_string(i))) + ",\"\",0,0311112222,,,,,,1");
  book.groups = sim::AddressBook::Sample().groups;
  return book;
}

// The user's files for the overwrite.
inline void WriteUserFiles(const std::filesystem::path& contacts, const std::filesystem::path& groups) {
  std::ofstream c(contacts, std::ios::binary);
  c << "Index,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Pager,Group\r\n";
  for (int i = 1; i <= kContacts; ++i) c << i << ",User" << i << ",,Home,03-1111-2222,,,,,,\r\n";
  std::ofstream g(groups, std::ios::binary);
  g << "Index,Name,Ringtone\r\n";
  for (int i = 1; i <= kGroups; ++i) g << i << ",G" << i << "," << (i % 4 + 1) << "\r\n";
}

inline std::uint16_t VendorId() {
  return static_cast<std::uint16_t>(std::stoul(platform::Utf16ToUtf8(UsbVendorIdText().substr(4)), nullptr, 16));
}

// The line between phone and host.
struct LineOptions {
  std::uint32_t paceBitsPerSecond = 0;      // 0: unpaced
  std::chrono::milliseconds usbLatency{0};  // 0: no adapter in between
};

class OverwriteRig {
 public:
  explicit OverwriteRig(LineOptions line = {}) : line_(line) {}

  bool Start(std::string& error) {
    const std::filesystem::path root(dir_.path());
    context_.SetBackupFolderDir((root / "backup").string());
    context_.SetLanguage("en");
    context_.SetMessageBoxUi(&boxes_);
    WriteUserFiles(root / "mine.csv", root / "groups.csv");
    sim::EditorPhoneOptions options;
    options.resetDelay = milliseconds(100);
    phone_ = std::make_unique<sim::EditorPhone>(options, FullBook());
    transport_ = std::make_unique<sim::PtyTransport>(
        sim::TransportOptions{dir_.path(), "COM5", 115200, line_.paceBitsPerSecond, false, line_.usbLatency},
        phone_.get());
    if (!transport_->Start(error)) return false;
    sim::RegisteredPort port;
    port.portName = "COM5";
    port.vendorId = VendorId();
    sim::RegistryPublisher publisher(registryFile_, port);
    if (!publisher.Publish(error)) return false;
    exchange_ = std::make_unique<CDataExchange>(context_);
    connection_ = std::make_unique<CPhoneConnection>(
        registry_, *exchange_, PhoneConnectionOptions{nullptr, platform::SerialOpenerIn(dir_.path())});
    host_ = std::make_unique<CTransferHost>(loop_, *exchange_, *connection_);
    if (!host_->Connect()) {
      error = "cannot connect to the simulated phone";
      return false;
    }
    return true;
  }

  ~OverwriteRig() {
    host_.reset();
    connection_.reset();
    exchange_.reset();
    if (transport_) transport_->Stop();
  }

  // Checks the user's files as the file dialog does.
  bool Load() {
    const std::filesystem::path root(dir_.path());
    context_.SetAddrBookPath(WideFromNativePath((root / "mine.csv").string()));
    context_.SetGroupsPath(WideFromNativePath((root / "groups.csv").string()));
    loaded_ = context_.LoadCsvFiles(msg::HWND());
    return loaded_.Ok() && loaded_.RecordCount() == kContacts + kGroups;
  }

  // The overwrite, from the request to the end of the data exchange.
  bool Overwrite() {
    connectionsBefore_ = transport_->Connections();
    if (!host_->Start(kActionOverwrite, std::move(loaded_))) return false;
    return Run([&] { return host_->Finished(); }, seconds(120)) && exchange_->Problem().empty() && boxes_.shown.empty();
  }

  // The phone's reset answered, its port gone and back, connected again.
  bool Reconnect() {
    if (!Run([&] { return host_->ResetAnswered(); }, seconds(10))) return false;
    const auto until = std::chrono::steady_clock::now() + seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (transport_->Connections() > connectionsBefore_ && host_->Connect()) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }

 private:
  bool Run(const std::function<bool()>& done, msg::Duration limit) {
    return loop_.RunUntil(done, loop_.clock().Now() + limit);
  }

  LineOptions line_;
  zr::testing::TempDeviceDir dir_;
  std::string registryFile_ = dir_.path() + "/machine.reg";
  platform::RegFileRegistry registry_{registryFile_};
  SilentMessageBox boxes_;
  CEditorContext context_;
  CsvLoad loaded_;  // the checked files, until the overwrite takes them
  msg::MessageLoop loop_;
  std::unique_ptr<sim::EditorPhone> phone_;
  std::unique_ptr<sim::PtyTransport> transport_;
  std::unique_ptr<CDataExchange> exchange_;
  std::unique_ptr<CPhoneConnection> connection_;
  std::unique_ptr<CTransferHost> host_;
  int connectionsBefore_ = 0;
};

}  // namespace zr::contactdeck::bench
