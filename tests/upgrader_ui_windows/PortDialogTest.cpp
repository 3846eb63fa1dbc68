/*
 * Checks the ordering and lookup of port names, then the port dialog built on them, then the
 * reading of those names from a registry. The dialog is run for real with exec(), and its buttons
 * are pressed by timers set beforehand. Controls are found by object names that are their numbers:
 * "1" is OK, "2" Cancel, "1001" the ports and "1002" the baud rates.
 */
#include "platform/registry/RegFileParser.h"
#include "upgrader/ui/AdmComSetup.h"
#include "upgrader/ui/PortNameOrder.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace zr::upgrader {
namespace {

using Names = std::vector<std::u16string>;

TEST(PortNameOrder, SortsByTheNumberAfterTheFirstThreeCharacters) {
  struct Case {
    Names in;
    Names sorted;
  };
  // Plain text order would put COM10 before COM3; by number it is 3, 4, 10. Names too short to
  // have a number come first, and one with too many digits goes last.
  const Case cases[] = {
      {{u"COM3", u"COM10", u"COM4"}, {u"COM3", u"COM4", u"COM10"}},
      {{u"COM2", u"COM10", u"COM1", u"COM20"}, {u"COM1", u"COM2", u"COM10", u"COM20"}},
      // The number decides, not the letters before it.
      {{u"XYZ9", u"COM3", u"ABC12"}, {u"COM3", u"XYZ9", u"ABC12"}},
      // Linux tty names: no number after three characters; grouped by their
      // stem, then by their trailing number.
      {{u"ttyUSB10", u"ttyS1", u"ttyUSB2", u"ttyACM0", u"ttyS0"},
       {u"ttyACM0", u"ttyS0", u"ttyS1", u"ttyUSB2", u"ttyUSB10"}},
      // Odd names neither crash nor overflow.
      {{u"COM99999999999999999999999", u"COM5", u"CO", u"", u"COM"},
       {u"", u"CO", u"COM", u"COM5", u"COM99999999999999999999999"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // Sorted in place, so the case itself is left alone.
    Names names = c.in;
    SortPortNames(names);
    EXPECT_EQ(names, c.sorted);
  }
}

TEST(PortNameOrder, CurrentPortSelectsItsEntry) {
  const Names names{u"COM3", u"COM4", u"COM10"};
  struct Case {
    std::u16string_view current;
    std::optional<std::size_t> index;
  };
  // The comparison is case-sensitive: "com4" does not match COM4 and falls back to index 0. Index
  // 0 thus means either a match with the first name or no match.
  const Case cases[] = {
      {u"COM4", 1}, {u"\\\\.\\COM10", 2},  // the device prefix is removed before comparing
      {u"COM7", 0},                        // nothing matching: the first entry
      {u"com4", 0}, {u"", 0},
      {u"\\", 0},   {u"\\\\.\\", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PortIndexOf(names, c.current), c.index) << std::string(c.current.begin(), c.current.end());
  // Only an empty list gives no index, as there is no first entry to fall back on.
  EXPECT_EQ(PortIndexOf({}, u"COM3"), std::nullopt);
}

QStringList Items(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

template <typename T>
T& Find(const QWidget& parent, const char* id) {
  // A missing control throws, so the test fails with its number instead of using a null pointer.
  T* child = parent.findChild<T*>(id);
  if (!child) throw std::runtime_error(std::string("no control ") + id);
  return *child;
}

// Runs the dialog and presses one of its buttons once it is shown.
int ExecAndPress(CAdmComSetup& dialog, const char* button) {
  // Has to be set before exec(), which blocks until the dialog closes. The timer fires only once
  // exec() runs its event loop.
  QTimer::singleShot(0, &dialog, [&] { Find<QPushButton>(dialog, button).click(); });
  return dialog.exec();
}

TEST(CAdmComSetup, ListsThePortsSortedAndTheBaudRatesHidden) {
  CAdmComSetup dialog({u"COM3", u"COM10", u"COM4"});
  EXPECT_EQ(Items(Find<QComboBox>(dialog, "1001")), (QStringList{"COM3", "COM4", "COM10"}));
  const auto& bauds = Find<QComboBox>(dialog, "1002");
  EXPECT_EQ(Items(bauds), (QStringList{"115200", "460800"}));
  // isHidden() is true only for a widget hidden by itself; isVisible() would be false for every
  // control here, since the dialog has not been shown.
  EXPECT_TRUE(bauds.isHidden());
  EXPECT_EQ(Find<QPushButton>(dialog, "1").text(), QString::fromUtf8("확인"));
  EXPECT_EQ(Find<QPushButton>(dialog, "2").text(), QString::fromUtf8("취소"));
  EXPECT_TRUE(Find<QPushButton>(dialog, "1").isDefault());
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
}

TEST(CAdmComSetup, OkTakesTheSelectedEntries) {
  struct Case {
    std::u16string_view currentPort;
    std::u16string_view currentBaud;
    std::u16string port;
    std::u16string baud;
  };
  const Case cases[] = {
      {u"\\\\.\\COM10", u"460800", u"COM10", u"460800"},
      {u"COM4", u"115200", u"COM4", u"115200"},
      {u"COM9", u"9600", u"COM3", u"115200"},  // nothing matching: the first entries
  };
  for (const auto& c : cases) {
    CAdmComSetup dialog({u"COM3", u"COM10", u"COM4"});
    // Also selects in the hidden baud box, whose entry OK takes along with the port.
    dialog.SetCurrent(c.currentPort, c.currentBaud);
    EXPECT_EQ(ExecAndPress(dialog, "1"), QDialog::Accepted);
    EXPECT_EQ(dialog.PortName(), c.port);
    EXPECT_EQ(dialog.BaudText(), c.baud);
  }
}

TEST(CAdmComSetup, CancelTakesNothing) {
  CAdmComSetup dialog({u"COM3"});
  // Both values match an entry, so the empty results below come from Cancel and not from a lack of
  // selection.
  dialog.SetCurrent(u"COM3", u"460800");
  EXPECT_EQ(ExecAndPress(dialog, "2"), QDialog::Rejected);
  EXPECT_TRUE(dialog.PortName().empty());
  EXPECT_TRUE(dialog.BaudText().empty());
}

TEST(CAdmComSetup, WithoutPortsOnlyCancelCloses) {
  CAdmComSetup dialog({});
  dialog.SetCurrent(u"COM3", u"115200");
  EXPECT_FALSE(Find<QPushButton>(dialog, "1").isEnabled());
  bool stillOpenAfterOk = false;
  QTimer::singleShot(0, &dialog, [&] {
    // Called directly because a click on the disabled button would do nothing; the dialog itself
    // must refuse to accept without a port.
    dialog.accept();  // what Enter on the default button would do
    // Noted while exec() is still running, since afterwards the dialog is closed in either case.
    stillOpenAfterOk = dialog.isVisible();
    Find<QPushButton>(dialog, "2").click();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_TRUE(stillOpenAfterOk);
  EXPECT_TRUE(dialog.PortName().empty());
}

// A registry held in memory: the text of a .reg file is parsed once on construction, and keys are
// then opened in the resulting hive.
class TextRegistry final : public platform::IRegistry {
 public:
  explicit TextRegistry(std::string_view regFile) : content_(platform::ParseRegFile(regFile)) {}
  std::uint32_t OpenKey(std::u16string_view path, platform::RegistryKey& key) override {
    return platform::OpenKeyInHive(content_.hive, path, key);
  }
  std::vector<std::string> Problems() const override { return content_.problems; }

 private:
  platform::RegFileContent content_;
};

TEST(CAdmComSetup, ReadsTheNamesOfTheSerialPortMap) {
  TextRegistry registry(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
      "\"\\\\Device\\\\VCP0\"=\"COM10\"\n"
      "\"\\\\Device\\\\Serial0\"=\"COM3\"\n"
      "\"\\\\Device\\\\Odd\"=dword:00000001\n"
      "\"\\\\Device\\\\Long\"=\"COM123456789012\"\n");
  // The names keep the order of the values, COM10 before COM3; sorting is left to the dialog. The
  // dword is skipped, and the 15 characters of COM123456789012 are cut to 11.
  EXPECT_EQ(CAdmComSetup::ReadPortNames(registry), (Names{u"COM10", u"COM3", u"COM12345678"}));
  // Without the SERIALCOMM key the list is simply empty.
  TextRegistry empty("Windows Registry Editor Version 5.00\n\n");
  EXPECT_TRUE(CAdmComSetup::ReadPortNames(empty).empty());
}

}  // namespace
}  // namespace zr::upgrader
