#pragma once
// ContactDeck as main() builds it (ContactDeckProgram), on the test's (GUI)
// thread with its message pump, the real channel and data-exchange thread,
// against the simulator's editor phones on pseudo-terminals, all registered
// in one .reg file. Device changes are told by the test through a fake
// watcher; the window's timers run on a manual clock (the test moves it),
// the channel's and the transfer's on the real one (or the clock in the
// options). By default the dialogs, message boxes and desktop are stand-ins
// that record what the window asked of them; the options put the real ones
// back, down to Qt's own file dialog.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contactdeck/base/Paths.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/data/HexText.h"
#include "contactdeck/shell/dialogs/DlgMessageBox.h"
#include "contactdeck/shell/dialogs/EditorDialogs.h"
#include "contactdeck/shell/dialogs/IFileChooser.h"
#include "contactdeck/shell/dialogs/QtMessageBox.h"
#include "contactdeck/shell/window/ContactDeckDlg.h"
#include "contactdeck/shell/window/ContactDeckProgram.h"
#include "contactdeck/transfer/PhoneLines.h"
#include "contactdeck/transfer/PhonePort.h"
#include "platform/codepage/CodePage.h"
#include "platform/devicewatch/DeviceWatcher.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "platform/registry/RegFileRegistry.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/RegistryPublisher.h"

namespace zr::contactdeck::window_test {

using namespace std::chrono_literals;

// Answers every box (OK unless told otherwise) and records it.
class RecordingBoxes final : public MessageBoxUi {
 public:
  std::function<int(const std::u16string& text, int type)> answer = [](const std::u16string&, int) {
    return kMessageBoxResultOk;
  };
  int Show(const std::u16string& text, int type) override {
    texts.push_back(text);
    types.push_back(type);
    return answer(text, type);
  }
  void EndShown(int result) override { ended.push_back(result); }
  bool Showed(const std::u16string& text) const {
    for (const auto& shown : texts)
      if (shown == text) return true;
    return false;
  }
  std::vector<std::u16string> texts;
  std::vector<int> types;
  std::vector<int> ended;
};

// The file selection, language and about dialogs. By default the file
// selection chooses `contactsFile` / `groupsFile` (an overwrite checks them
// as the dialog does) and confirms.
class FakeDialogs final : public IEditorDialogs {
 public:
  explicit FakeDialogs(CEditorContext& context) : context_(context) {}

  std::function<int(int mode)> directorySetting = [this](int mode) { return ChooseAndConfirm(mode); };
  int languageResult = 2;
  std::u16string contactsFile;
  std::u16string groupsFile;
  std::vector<int> modes;
  int languageRuns = 0;
  int aboutRuns = 0;

  DirectoryChoice RunDirectorySetting(Operation operation) override {
    const int mode = operation == Operation::kOverwrite ? 1 : 0;
    modes.push_back(mode);
    DirectoryChoice choice;
    choice.result = DirectoryResultOf(directorySetting(mode));
    choice.records = std::exchange(checked_, {});
    return choice;
  }
  LanguageChoice RunLanguageSetting() override {
    ++languageRuns;
    return static_cast<LanguageChoice>(languageResult);
  }
  void RunAbout() override { ++aboutRuns; }

  int ChooseAndConfirm(int mode) {
    context_.SetAddrBookPath(contactsFile);
    context_.SetGroupsPath(groupsFile);
    if (mode == 0) return 1;
    context_.ClearCsvLoadStop();
    CsvLoad load = context_.LoadCsvFiles(msg::HWND());
    if (!load.Ok()) {
      context_.ReportCsvError(load);
      return 2;
    }
    checked_ = std::move(load);
    return 1;
  }

 private:
  CEditorContext& context_;
  CsvLoad checked_;  // the records ChooseAndConfirm checked, handed over with its result
};

class RecordingShell final : public IDesktopShell {
 public:
  bool StartProgram(const std::string& path) override {
    started.push_back(path);
    return startSucceeds;
  }
  bool startSucceeds = true;
  bool OpenFolder(const std::string& folder) override {
    opened.push_back(folder);
    return true;
  }
  std::vector<std::string> started;
  std::vector<std::string> opened;
};

// Answers the system file dialog with the queued paths in turn; nothing
// (cancelled) when the queue is empty.
class QueuedFileChooser final : public IFileChooser {
 public:
  std::optional<std::u16string> ChooseCsvFile(bool, const std::u16string&, QWidget*) override {
    if (whileOpen) whileOpen();
    if (answers.empty()) return std::nullopt;
    std::u16string answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  std::vector<std::u16string> answers;
  std::function<void()> whileOpen;  // runs while the "system dialog" is open
};

// Tells the window of port devices as the platform's watcher does: a posted
// WM_DEVICECHANGE carrying a ticket.
class FakeDeviceWatcher final : public platform::IDeviceWatcher {
 public:
  bool Start(const msg::HWND& target) override {
    target_ = target;
    return true;
  }
  void Stop() override { target_ = msg::HWND(); }
  std::optional<platform::DeviceChange> Take(msg::LPARAM ticket) override {
    std::lock_guard lock(mutex_);
    const auto found = changes_.find(ticket);
    if (found == changes_.end()) return std::nullopt;
    platform::DeviceChange change = found->second;
    changes_.erase(found);
    return change;
  }
  std::string LastError() const override { return {}; }

  void Tell(msg::WPARAM event, const std::string& port, std::int32_t type = platform::DBT_DEVTYP_PORT) {
    msg::LPARAM ticket = 0;
    {
      std::lock_guard lock(mutex_);
      ticket = nextTicket_++;
      changes_[ticket] = platform::DeviceChange{event, type, platform::Utf8ToUtf16(port)};
    }
    msg::PostMessage(target_, platform::WM_DEVICECHANGE, event, ticket);
  }

 private:
  std::mutex mutex_;
  msg::HWND target_;
  std::map<msg::LPARAM, platform::DeviceChange> changes_;
  msg::LPARAM nextTicket_ = 1;
};

inline std::string Hex(std::u16string_view text) {
  std::string out;
  for (char16_t c : EncodeHexText(text)) out.push_back(static_cast<char>(c));
  return "\"" + out + "\"";
}

// A book of `contacts` contacts as the phone keeps it, with the sample groups.
inline sim::AddressBook PhoneBook(int contacts) {
  sim::AddressBook book;
  for (int i = 1; i <= contacts; ++i) {
    const std::string name = "Phone" + std::to_string(i);
    book.contacts.push_back(Hex(std::u16string(name.begin(), name.end())) + ",\"\",0,0311112222,,,,,,1");
  }
  book.groups = sim::AddressBook::Sample().groups;
  return book;
}

// A user's files of `contacts` contacts and nine groups.
inline void WriteUserFiles(const std::filesystem::path& contacts, const std::filesystem::path& groups, int count) {
  std::ofstream c(contacts, std::ios::binary);
  c << "Index,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Pager,Group\r\n";
  for (int i = 1; i <= count; ++i) c << i << ",User" << i << ",,Home,03-1111-2222,,,,,,\r\n";
  std::ofstream g(groups, std::ios::binary);
  g << "Index,Name,Ringtone\r\n";
  for (int i = 1; i <= 9; ++i) g << i << ",G" << i << "," << (i % 4 + 1) << "\r\n";
}

// `text` with each line ending in CR LF, as the CSV files are written.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}
// The bytes a save writes for the phone's lists (as `zrtool contacts save`
// writes them too).
inline std::string SavedContacts(const sim::AddressBook& book) {
  std::string text = std::string(kContactCsvHeader) + "\n";
  for (std::size_t i = 0; i < book.contacts.size(); ++i)
    text += ContactRowText(static_cast<std::int32_t>(i + 1),
                           std::u16string(book.contacts[i].begin(), book.contacts[i].end()));
  return Crlf(text);
}
inline std::string SavedGroups(const sim::AddressBook& book) {
  std::string text = std::string(kGroupCsvHeader) + "\n";
  for (std::size_t i = 0; i < book.groups.size(); ++i)
    text +=
        GroupRowText(static_cast<std::int32_t>(i + 1), std::u16string(book.groups[i].begin(), book.groups[i].end()));
  return Crlf(text);
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RigPhone {
  std::string port = "COM5";
  sim::EditorPhoneOptions options;
  sim::AddressBook book = sim::AddressBook::Sample();
  // The line's pace (bits per second, 10 a byte); 0: bytes pass at once.
  std::uint32_t paceBitsPerSecond = 0;
};

struct ContactDeckRigOptions {
  std::vector<RigPhone> phones = {RigPhone{}};
  std::string language = "en";
  bool upgraderInstalled = true;
  // The real file selection, language and about dialogs (the system file
  // dialog answered by `chooser`) instead of FakeDialogs.
  bool realDialogs = false;
  // The real message box (QtMessageBox) instead of RecordingBoxes.
  bool realBoxes = false;
  // The real system file dialog (Qt's) instead of `chooser`; with realDialogs.
  bool realFileDialog = false;
  // The real desktop (starting the upgrader) instead of RecordingShell.
  bool realShell = false;
  // The data exchange's clock and limits.
  DataExchangeOptions exchange;
};

inline RigPhone OnPort(std::string port) {
  RigPhone phone;
  phone.port = std::move(port);
  return phone;
}
inline ContactDeckRigOptions WithPhones(std::vector<RigPhone> phones) {
  ContactDeckRigOptions options;
  options.phones = std::move(phones);
  return options;
}

class ContactDeckRig {
 public:
  explicit ContactDeckRig(ContactDeckRigOptions options = {}) : options_(std::move(options)) {
    context.SetMessageBoxUi(&boxes);
  }
  ~ContactDeckRig() {
    program_.reset();
    for (auto& phone : phones_) phone->transport->Stop();
  }

  // Phones up, the settings file written, the program made as main() makes
  // it (with the rig's registry, device folder, clock and watcher, and the
  // stand-ins the options ask for), not yet opened.
  bool Prepare(std::string& error) {
    WriteSettings();
    context.SetProgramLocation(dir_.path(), (Root() / "ContactDeck.ini").string());
    for (const auto& spec : options_.phones)
      if (!AddPhone(spec, error)) return false;
    ContactDeckProgramOptions program;
    program.context = &context;
    program.windowClock = &clock;
    program.exchange = options_.exchange;
    program.registry = &registry_;
    program.connection = PhoneConnectionOptions{nullptr, platform::SerialOpenerIn(dir_.path())};
    program.watcher = &watcher;
    program.shell = options_.realShell ? nullptr : &shell;
    program.dialogs = options_.realDialogs ? nullptr : &dialogs;
    program.fileChooser = options_.realFileDialog ? nullptr : &chooser;
    program.messageBox = options_.realBoxes ? nullptr : &boxes;
    program_ = std::make_unique<ContactDeckProgram>(program);
    return true;
  }

  // Prepared and opened, the window shown (not modal).
  bool Start(std::string& error) {
    if (!Prepare(error)) return false;
    if (!program_->Open()) {
      error = "the device watch did not start";
      return false;
    }
    program_->Window().show();
    // The connection result posted by the opening is handled now, so that
    // the boot timer runs from the clock's present.
    QCoreApplication::processEvents();
    return true;
  }

  // A phone plugged in (simulated, registered); the window is not told.
  bool AddPhone(const RigPhone& spec, std::string& error) {
    auto phone = std::make_unique<SimPhone>();
    phone->phone = std::make_unique<sim::EditorPhone>(spec.options, spec.book);
    phone->transport = std::make_unique<sim::PtyTransport>(
        sim::TransportOptions{dir_.path(), spec.port, 115200, spec.paceBitsPerSecond}, phone->phone.get());
    if (!phone->transport->Start(error)) return false;
    sim::RegisteredPort port;
    port.portName = spec.port;
    port.vendorId = VendorId();
    phone->publisher = std::make_unique<sim::RegistryPublisher>(registryFile_, port);
    if (!phone->publisher->Publish(error)) return false;
    phones_.push_back(std::move(phone));
    return true;
  }
  // The phone pulled out: its port vanishes, and the driver no longer
  // lists its device (the editor counts the driver's present devices).
  void Unplug(std::size_t i) {
    phones_[i]->transport->Stop();
    std::string error;
    (void)phones_[i]->publisher->Forget(error);
  }

  // Runs Qt's event loop (and with it the window's messages) until `done`.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return zr::testing::RunEventsUntil(done, limit, std::chrono::milliseconds(5));
  }
  // The window page (tutorial or operations) reached.
  bool WaitForPage(Page page) {
    return WaitFor([&] { return program_->Window().CurrentPage() == page; });
  }
  // Moves the window's clock (its timers fire) and handles what follows.
  void Advance(std::chrono::milliseconds time) {
    clock.Advance(time);
    QCoreApplication::processEvents();
  }
  // Polls the boot state until the phone answers "OK" and 1003 is enabled.
  bool WaitForBoot(int polls = 20) {
    auto booted = [&] { return Control<QWidget>(IDC_OK_HELP)->isEnabled(); };
    for (int i = 0; i < polls; ++i) {
      Advance(std::chrono::milliseconds(CContactDeckDlg::kBootPollMs));
      if (WaitFor(booted, 300ms)) return true;
    }
    return false;
  }
  // Connected and booted, then "OK": the operation page (firmware permitting).
  bool ToOperations() {
    if (!WaitForBoot()) return false;
    Control<QAbstractButton>(IDC_OK_HELP)->click();
    return WaitForPage(Page::kOperations);
  }

  template <typename Widget>
  Widget* Control(int id) {
    return program_->Window().findChild<Widget*>(QString::number(id));
  }

  std::filesystem::path Root() const { return dir_.path(); }
  std::filesystem::path BackupFolder() const { return Root() / "backup"; }
  std::filesystem::path UpgraderPath() const { return Root() / "Upgrader"; }
  ContactDeckProgram& Program() { return *program_; }
  CContactDeckDlg& Window() { return program_->Window(); }
  CDataExchange& Exchange() { return program_->Exchange(); }
  CPhoneConnection& Connection() { return program_->Connection(); }
  sim::EditorPhone& Phone(std::size_t i = 0) { return *phones_[i]->phone; }
  std::size_t PhoneCount() const { return phones_.size(); }
  sim::PtyTransport& Transport(std::size_t i = 0) { return *phones_[i]->transport; }
  // Stops a phone's simulation so that its book may be read.
  void StopPhone(std::size_t i = 0) { phones_[i]->transport->Stop(); }
  msg::MessageLoop& Loop() { return program_->Loop(); }

  static std::uint16_t VendorId() {
    return static_cast<std::uint16_t>(std::stoul(platform::Utf16ToUtf8(UsbVendorIdText().substr(4)), nullptr, 16));
  }

 private:
  void WriteSettings() {
    if (options_.upgraderInstalled) {
      std::ofstream(UpgraderPath()) << "#!/bin/sh\n";
      std::filesystem::permissions(UpgraderPath(), std::filesystem::perms::owner_exec,
                                   std::filesystem::perm_options::add);
    }
    std::ofstream ini(Root() / "ContactDeck.ini", std::ios::binary);
    ini << "[Properties]\n"
        << "UpgradeToolDir=" << UpgraderPath().string() << "\n"
        << "BackupFolderDir=" << BackupFolder().string() << "\n"
        << "LastAccessDir=" << Root().string() << "\n"
        << "Language=" << options_.language << "\n"
        << "DebugLogFileDir=" << (Root() / "debug.log").string() << "\n\n";
  }

  struct SimPhone {
    std::unique_ptr<sim::EditorPhone> phone;
    std::unique_ptr<sim::PtyTransport> transport;
    std::unique_ptr<sim::RegistryPublisher> publisher;
  };

  ContactDeckRigOptions options_;
  zr::testing::TempDeviceDir dir_;
  std::string registryFile_ = dir_.path() + "/machine.reg";
  platform::RegFileRegistry registry_{registryFile_};
  std::vector<std::unique_ptr<SimPhone>> phones_;

 public:
  msg::ManualClock clock;
  RecordingBoxes boxes;
  CEditorContext context;
  FakeDialogs dialogs{context};
  RecordingShell shell;
  FakeDeviceWatcher watcher;
  QueuedFileChooser chooser;

 private:
  std::unique_ptr<ContactDeckProgram> program_;
};

}  // namespace zr::contactdeck::window_test
