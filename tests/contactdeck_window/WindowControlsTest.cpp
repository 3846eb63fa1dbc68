// The main window's controls as its state makes them.
#include "contactdeck/shell/window/WindowControls.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

// One row of the table: four inputs and the controls they must give. `name` becomes part of the
// test's name, so it has to be unique and made of letters and digits only.
struct ControlsCase {
  const char* name;
  Page page;
  TransferState transfer;
  BootState boot;
  ChannelState channel;
  // The values are given by position, so a change in the order of the struct's fields changes what
  // each row means. In "NoPhone", {true, false, false, true, true} shows the tutorial with OK and
  // the operations disabled, and the backup folder and the language usable.
  WindowControls expected;  // tutorialShown, okHelp, operations, backupFolder, language
};

class ControlsForTest : public ::testing::TestWithParam<ControlsCase> {};

TEST_P(ControlsForTest, FollowTheState) {
  const ControlsCase& c = GetParam();
  // The four states are all that goes in, so no window or phone is needed, and the whole result is
  // compared at once.
  EXPECT_EQ(ControlsFor(c.page, c.transfer, c.boot, c.channel), c.expected);
}

// Short names for the values that fill most rows, so that what differs between two rows stands
// out.
constexpr auto kTutorial = Page::kTutorial;
constexpr auto kOperations = Page::kOperations;
constexpr auto kIdle = TransferState::kIdle;
constexpr auto kOpen = ChannelState::kOpen;
constexpr auto kNone = ChannelState::kNone;

// Rows are best read in pairs. Polling with an open channel disables OK on the tutorial page but
// leaves the same button enabled on the operations page. The lambda at the end names each case
// after its row, so a failure shows "NoPhone" and not an index.
INSTANTIATE_TEST_SUITE_P(
    Window, ControlsForTest,
    ::testing::Values(
        // The tutorial page: OK waits for the phone's boot reply, the rest works.
        ControlsCase{"NoPhone", kTutorial, kIdle, BootState::kNoPhone, kNone, {true, false, false, true, true}},
        ControlsCase{"Polling", kTutorial, kIdle, BootState::kPolling, kOpen, {true, false, true, true, true}},
        ControlsCase{"Booted", kTutorial, kIdle, BootState::kBooted, kOpen, {true, true, true, true, true}},
        ControlsCase{"GaveUp", kTutorial, kIdle, BootState::kGaveUp, kOpen, {true, false, true, true, true}},
        ControlsCase{
            "BootedButChannelGone", kTutorial, kIdle, BootState::kBooted, kNone, {true, false, false, true, true}},
        // The operations page: Help and the operations need the channel, not the boot reply.
        ControlsCase{"OperationsIdle", kOperations, kIdle, BootState::kBooted, kOpen, {false, true, true, true, true}},
        ControlsCase{"OperationsNewChannelPolling",
                     kOperations,
                     kIdle,
                     BootState::kPolling,
                     kOpen,
                     {false, true, true, true, true}},
        ControlsCase{
            "OperationsChannelGone", kOperations, kIdle, BootState::kNoPhone, kNone, {false, false, false, true, true}},
        // A transfer under way holds every button, from its request to its end.
        ControlsCase{"Requested",
                     kOperations,
                     TransferState::kRequested,
                     BootState::kBooted,
                     kOpen,
                     {false, false, false, false, false}},
        ControlsCase{"WaitingForNetworkOff",
                     kOperations,
                     TransferState::kWaitingForNetworkOff,
                     BootState::kBooted,
                     kOpen,
                     {false, false, false, false, false}},
        ControlsCase{"Running",
                     kOperations,
                     TransferState::kRunning,
                     BootState::kBooted,
                     kOpen,
                     {false, false, false, false, false}},
        ControlsCase{"RunningOnTheTutorialPage",
                     kTutorial,
                     TransferState::kRunning,
                     BootState::kBooted,
                     kOpen,
                     {true, false, false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::contactdeck
