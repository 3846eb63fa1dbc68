// Which changes of the device folder's entries are port changes.

#include "platform/devicewatch/FolderPorts.h"

#include "ChangeWindow.h"

#include <gtest/gtest.h>

#include <variant>

using namespace zr::platform;
using zr::platform::testing::Arrival;
using zr::platform::testing::Removal;
using zr::platform::testing::SeenChange;

namespace {

constexpr auto kPort = FolderEntryKind::Port;
constexpr auto kOther = FolderEntryKind::Other;

// An entry made in place. If its name is already a known port, nothing is reported, unlike
// MovedIn, which then gives a removal followed by an arrival.
struct Created {
  std::string name;
  FolderEntryKind kind;
};
struct MovedIn {
  std::string name;
  FolderEntryKind kind;
};
// Carries no kind, because an entry that has gone can no longer be looked at: whether it was a
// port depends on the names FolderPorts already knows.
struct Gone {
  std::string name;
};
// A full listing of the folder, not a list of additions: a known port missing from it counts as
// removed.
struct Relisted {
  std::vector<FolderEntry> entries;
};
struct FolderRemoved {};
using Step = std::variant<Created, MovedIn, Gone, Relisted, FolderRemoved>;

struct Case {
  const char* what;
  std::vector<FolderEntry> atStart;
  std::vector<Step> steps;
  std::vector<SeenChange> expected;
};

// Feeds one step to the FolderPorts method that handles it and returns the changes it reports.
// Each Step alternative needs its own overload in Visitor, or std::visit does not compile.
std::vector<DeviceChange> Apply(FolderPorts& ports, const Step& step) {
  struct Visitor {
    // Held by reference, so the names learned in one step are still known in the next.
    FolderPorts& ports;
    std::vector<DeviceChange> operator()(const Created& s) {
      return ports.Appeared({s.name, s.kind}, FolderAppearance::Created);
    }
    std::vector<DeviceChange> operator()(const MovedIn& s) {
      return ports.Appeared({s.name, s.kind}, FolderAppearance::MovedIn);
    }
    std::vector<DeviceChange> operator()(const Gone& s) { return ports.Vanished(s.name); }
    std::vector<DeviceChange> operator()(const Relisted& s) { return ports.Resync(s.entries); }
    std::vector<DeviceChange> operator()(const FolderRemoved&) { return ports.FolderGone(); }
  };
  return std::visit(Visitor{ports}, step);
}

// Each row runs from atStart through its steps to the full list of changes. In the row about lost
// events, COM3 and COM4 are known and the listing holds COM4, COM5 and notes.txt: COM3 is reported
// removed, COM5 arrived, COM4 stays silent and notes.txt is no port. The later Gone for COM3 adds
// nothing, since that name was already dropped.
const Case kCases[] = {
    {"a link made and deleted", {}, {Created{"COM7", kPort}, Gone{"COM7"}}, {Arrival(u"COM7"), Removal(u"COM7")}},
    {"ports present at start are not announced, only their removal",
     {{"COM3", kPort}, {"COM4", kPort}},
     {Gone{"COM4"}},
     {Removal(u"COM4")}},
    {"the simulator's hang-up and come-back: delete, hidden temporary link renamed in",
     {{"COM7", kPort}},
     {Gone{"COM7"}, Created{".COM7.new42", kPort}, Gone{".COM7.new42"}, MovedIn{"COM7", kPort}},
     {Removal(u"COM7"), Arrival(u"COM7")}},
    {"a port renamed to another name",
     {{"COM7", kPort}},
     {Gone{"COM7"}, MovedIn{"COM8", kPort}},
     {Removal(u"COM7"), Arrival(u"COM8")}},
    {"a port renamed over a present one is a new device there",
     {{"COM7", kPort}},
     {MovedIn{"COM7", kPort}},
     {Removal(u"COM7"), Arrival(u"COM7")}},
    {"a port made again under a known name is the same port", {{"COM7", kPort}}, {Created{"COM7", kPort}}, {}},
    {"files that are not ports: registry, its lock and temporary files",
     {},
     {Created{"machine.reg.lock", kOther}, Created{"machine.reg.tmp.99", kOther}, MovedIn{"machine.reg", kOther},
      Gone{"machine.reg"}, Gone{"machine.reg.lock"}},
     {}},
    {"names a port cannot have",
     {},
     {Created{".hidden", kPort}, Created{"a\\b", kPort}, Created{"\xff\xfe", kPort}},
     {}},
    {"a file replacing a port ends the port", {{"COM7", kPort}}, {MovedIn{"COM7", kOther}}, {Removal(u"COM7")}},
    {"a removal of a name never known", {}, {Gone{"COM7"}}, {}},
    {"names keep their letters",
     {},
     {Created{"ttyUSB0", kPort}, Created{"ポート", kPort}},
     {Arrival(u"ttyUSB0"), Arrival(u"ポート")}},
    {"after lost events the listing tells what changed",
     {{"COM3", kPort}, {"COM4", kPort}},
     {Relisted{{{"COM4", kPort}, {"COM5", kPort}, {"notes.txt", kOther}}}, Gone{"COM3"}},
     {Removal(u"COM3"), Arrival(u"COM5")}},
    {"the folder removed takes every port with it",
     {{"COM3", kPort}, {"COM4", kPort}},
     {FolderRemoved{}, Gone{"COM3"}},
     {Removal(u"COM3"), Removal(u"COM4")}},
};

TEST(FolderPorts, EntryChangesGiveTheRightPortChanges) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FolderPorts ports;
    // The starting entries go in before the first step, and what they bring is not collected in
    // seen.
    ports.Reset(c.atStart);
    std::vector<SeenChange> seen;
    for (const Step& step : c.steps)
      for (const DeviceChange& change : Apply(ports, step)) {
        // Checked here because SeenChange is filled with the event and name only, so the
        // comparison below would miss a wrong type.
        EXPECT_EQ(change.deviceType, DBT_DEVTYP_PORT);
        seen.push_back({change.event, change.name});
      }
    // Compares the whole sequence, so order counts too: a removal must come before the arrival
    // that replaces it.
    EXPECT_EQ(seen, c.expected);
  }
}

}  // namespace
