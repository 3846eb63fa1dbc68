/*
 * Calls the port dialog seam from a second thread while the test thread runs the Qt events and so
 * plays the GUI thread. The seam opens the dialog over there and holds its caller until it is
 * answered. A timer stands in for the user, and the choice comes back as the seam's return value,
 * empty for Cancel.
 */
#include "platform/messages/qt/QtMessagePump.h"
#include "tests/support/QtEvents.h"
#include "upgrader/ui/AdmComSetup.h"
#include "upgrader/ui/PortDialogSeam.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zr::upgrader {
namespace {

using zr::testing::RunEventsUntil;

// Presses `button` in the port dialog as soon as one is open.
class Presser {
 public:
  explicit Presser(const char* button) : button_(button) {
    // The timer keeps firing inside the dialog's own event loop, which is how the click gets in
    // while the dialog blocks. Until a modal dialog is open the cast gives null and nothing
    // happens.
    timer_.callOnTimeout([this] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (auto* b = dialog->findChild<QPushButton*>(button_)) {
          shown_ = true;
          b->click();
        }
      }
    });
    timer_.start(5);
  }
  bool Shown() const { return shown_; }

 private:
  const char* button_;
  QTimer timer_;
  bool shown_ = false;
};

TEST(PortDialogSeam, TheEngineThreadWaitsForTheUsersChoice) {
  struct Case {
    const char* name;
    const char* button;
    std::u16string_view currentPort;
    std::int32_t currentBaud;
    std::optional<PortChoice> choice;
  };
  // Port 9 and 9600 baud are not on offer, so OK yields the first entries of the sorted lists.
  const Case cases[] = {
      {"OK", "1", u"\\\\.\\COM10", 460800, PortChoice{u"COM10", u"460800"}},
      {"OK, nothing matching", "1", u"COM9", 9600, PortChoice{u"COM3", u"115200"}},
      {"Cancel", "2", u"COM3", 115200, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    msg::MessageLoop gui;
    msg::QtMessagePump pump(gui);
    QWidget owner;
    const auto seam = MakePortDialogSeam(gui, &owner, [] {
      return std::vector<std::u16string>{u"COM3", u"COM10", u"COM4"};
    });
    Presser presser(c.button);
    // Only the flag is read while the thread runs; `choice` is read after the join.
    std::atomic<bool> answered{false};
    std::optional<PortChoice> choice;
    std::thread engine([&] {
      choice = seam(c.currentPort, c.currentBaud);
      answered = true;
    });
    ASSERT_TRUE(RunEventsUntil([&] { return answered.load(); }));
    engine.join();
    EXPECT_TRUE(presser.Shown());
    ASSERT_EQ(choice.has_value(), c.choice.has_value());
    if (choice) {
      EXPECT_EQ(choice->portName, c.choice->portName);
      EXPECT_EQ(choice->baudText, c.choice->baudText);
    }
  }
}

TEST(PortDialogSeam, AGoneOwnerAnswersCancel) {
  msg::MessageLoop gui;
  msg::QtMessagePump pump(gui);
  auto owner = std::make_unique<QWidget>();
  const auto seam = MakePortDialogSeam(gui, owner.get(), [] { return std::vector<std::u16string>{u"COM3"}; });
  owner.reset();
  std::atomic<bool> answered{false};
  // Starts out holding a value, so that the empty result must come from the seam.
  std::optional<PortChoice> choice{PortChoice{}};
  std::thread engine([&] {
    choice = seam(u"COM3", 115200);
    answered = true;
  });
  ASSERT_TRUE(RunEventsUntil([&] { return answered.load(); }));
  engine.join();
  EXPECT_FALSE(choice.has_value());
}

}  // namespace
}  // namespace zr::upgrader
