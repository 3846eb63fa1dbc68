// The simulator's device folder watched through inotify, the changes
// delivered to a window on a real message loop.

#include "platform/devicewatch/DeviceFolderWatcher.h"

#include "ChangeWindow.h"
#include "platform/codepage/CodePage.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDeviceDir.h"
#include "tools/phonesim/PtyTransport.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace zr::platform;
using namespace zr::platform::testing;
using namespace std::chrono_literals;
using zr::testing::Eventually;

namespace {

namespace fs = std::filesystem;

class FolderWatch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
  void TearDown() override { watcher.Stop(); }

  void StartWatching() { ASSERT_TRUE(watcher.Start(window.Handle())) << watcher.LastError(); }
  std::string PathOf(const std::string& name) const { return dir.path() + "/" + name; }
  // A port link as the simulator makes it (the target need not exist).
  void Link(const std::string& name) { ASSERT_EQ(::symlink("/dev/pts/999", PathOf(name).c_str()), 0) << name; }
  void Remove(const std::string& name) { ASSERT_EQ(::unlink(PathOf(name).c_str()), 0) << name; }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename(PathOf(from).c_str(), PathOf(to).c_str()), 0) << from << " -> " << to;
  }
  void WriteFile(const std::string& name) { std::ofstream(PathOf(name)) << "x"; }

  zr::testing::TempDeviceDir dir;
  zr::msg::MessageLoop loop;
  DeviceFolderWatcher watcher{dir.path()};
  ChangeWindow window{loop, watcher};
};

TEST_F(FolderWatch, LinksMadeRemovedAndRenamedArriveInOrderUnderTheirPortNames) {
  Link("COM3");  // present before: not announced
  StartWatching();
  struct Step {
    std::function<void()> act;
    std::vector<SeenChange> then;
  };
  const Step steps[] = {
      {[&] { Link("COM7"); }, {Arrival(u"COM7")}},
      {[&] { Rename("COM7", "COM8"); }, {Removal(u"COM7"), Arrival(u"COM8")}},
      {[&] { Remove("COM3"); }, {Removal(u"COM3")}},
      {[&] { Link("ttyUSB0"); }, {Arrival(u"ttyUSB0")}},
      {[&] { Rename("ttyUSB0", "COM8"); }, {Removal(u"ttyUSB0"), Removal(u"COM8"), Arrival(u"COM8")}},
      {[&] { Remove("COM8"); }, {Removal(u"COM8")}},
  };
  std::vector<SeenChange> expected;
  for (const Step& step : steps) {
    step.act();
    expected.insert(expected.end(), step.then.begin(), step.then.end());
    // Each step is seen before the next: the kind of an entry is looked up
    // when its event is read.
    ASSERT_TRUE(window.WaitFor(expected.size()));
  }
  loop.ProcessPending();
  EXPECT_EQ(window.seen, expected);
  EXPECT_EQ(window.mismatches, 0);
}

TEST_F(FolderWatch, EntriesThatAreNoPortsGiveNoMessages) {
  StartWatching();
  WriteFile("machine.reg.lock");
  WriteFile("machine.reg.tmp.42");
  Rename("machine.reg.tmp.42", "machine.reg");
  fs::create_directory(PathOf("COM5"));
  fs::remove(PathOf("COM5"));
  Link(".COM9.new42");
  Remove(".COM9.new42");
  Remove("machine.reg");
  // A port made last: when it arrives, everything before it was seen.
  Link("COM9");
  ASSERT_TRUE(window.WaitFor(1));
  loop.ProcessPending();
  EXPECT_EQ(window.seen, std::vector<SeenChange>{Arrival(u"COM9")});
}

TEST_F(FolderWatch, ABurstWhileTheWindowIsBusyLosesNothing) {
  constexpr int kPorts = 40;
  auto name = [](int i) { return "COM" + std::to_string(100 + i); };
  auto wide = [&](int i) { return Utf8ToUtf16(name(i)); };
  for (int i = 0; i < kPorts; ++i) Link(name(i));
  StartWatching();
  bool first = true;
  window.onMessage = [&] {
    if (!std::exchange(first, false)) return;
    // The window is held up (as by a modal box) while every old port goes
    // and a new one comes in its place.
    for (int i = 0; i < kPorts; ++i) {
      Remove(name(i));
      Link(name(kPorts + i));
    }
  };
  Link("COM1");
  ASSERT_TRUE(window.WaitFor(1 + 2 * kPorts));
  loop.ProcessPending();
  std::vector<SeenChange> expected = {Arrival(u"COM1")};
  for (int i = 0; i < kPorts; ++i) {
    expected.push_back(Removal(wide(i)));
    expected.push_back(Arrival(wide(kPorts + i)));
  }
  EXPECT_EQ(window.seen, expected);
  EXPECT_EQ(window.mismatches, 0);
  EXPECT_EQ(watcher.PendingChanges(), 0u);
}

TEST_F(FolderWatch, ASimulatedPhoneHangingUpAndComingBackIsOneRemovalThenOneArrival) {
  zr::sim::PtyTransport phone(zr::sim::TransportOptions{dir.path(), "COM7"});
  std::string error;
  ASSERT_TRUE(phone.Start(error)) << error;
  StartWatching();
  phone.HangUp(50ms);
  ASSERT_TRUE(Eventually([&] { return phone.Connections() == 2 && phone.Present(); }));
  ASSERT_TRUE(window.WaitFor(2));
  // The next port shows that nothing else was queued behind the two.
  Link("COM8");
  ASSERT_TRUE(window.WaitFor(3));
  EXPECT_EQ(window.seen, (std::vector<SeenChange>{Removal(u"COM7"), Arrival(u"COM7"), Arrival(u"COM8")}));
  phone.Stop();
}

TEST_F(FolderWatch, StopWithChangesNotTakenFreesThemAndPostsNoMore) {
  StartWatching();
  Link("COM7");
  Link("COM8");
  ASSERT_TRUE(Eventually([&] { return watcher.PendingChanges() == 2; }));
  watcher.Stop();
  Link("COM9");
  // The two posted before Stop can still be taken; nothing follows them.
  ASSERT_TRUE(window.WaitFor(2));
  loop.ProcessPending();
  EXPECT_EQ(window.seen, (std::vector<SeenChange>{Arrival(u"COM7"), Arrival(u"COM8")}));
}

TEST_F(FolderWatch, ChangesNeverTakenGoWithTheWatcher) {
  auto own = std::make_unique<DeviceFolderWatcher>(dir.path());
  ASSERT_TRUE(own->Start(window.Handle()));
  Link("COM7");
  ASSERT_TRUE(Eventually([&] { return own->PendingChanges() == 1; }));
  own.reset();  // not stopped first: the destructor stops and frees
  // The message still queued is left unhandled: the sanitizers check that
  // the change went with the watcher.
}

TEST_F(FolderWatch, PostingToAWindowThatIsGoneIsHarmless) {
  auto gone = std::make_unique<ChangeWindow>(loop, watcher);
  ASSERT_TRUE(watcher.Start(gone->Handle()));
  gone.reset();
  Link("COM7");
  Remove("COM7");
  // Each change is dropped as its post fails.
  EXPECT_TRUE(Eventually([&] { return watcher.PendingChanges() == 0; }));
  watcher.Stop();
  EXPECT_EQ(watcher.LastError(), "");
}

TEST_F(FolderWatch, StartTwiceIsRefusedAndAfterStopItStartsAgain) {
  StartWatching();
  EXPECT_FALSE(watcher.Start(window.Handle()));
  EXPECT_NE(watcher.LastError().find("already"), std::string::npos) << watcher.LastError();
  watcher.Stop();
  watcher.Stop();  // twice is harmless
  StartWatching();
  EXPECT_EQ(watcher.LastError(), "");
  Link("COM7");
  ASSERT_TRUE(window.WaitFor(1));
  EXPECT_EQ(window.seen, std::vector<SeenChange>{Arrival(u"COM7")});
}

TEST_F(FolderWatch, AMissingFolderFailsStartAndSaysWhich) {
  DeviceFolderWatcher missing(dir.path() + "/nowhere");
  EXPECT_FALSE(missing.Start(window.Handle()));
  EXPECT_NE(missing.LastError().find(dir.path() + "/nowhere"), std::string::npos) << missing.LastError();
  missing.Stop();
}

TEST_F(FolderWatch, TheFolderRemovedRemovesItsPortsAndSaysWhyWatchingEnded) {
  const std::string folder = dir.path() + "/devices";
  fs::create_directory(folder);
  ASSERT_EQ(::symlink("/dev/pts/999", (folder + "/COM7").c_str()), 0);
  DeviceFolderWatcher inner(folder);
  ChangeWindow innerWindow(loop, inner);
  ASSERT_TRUE(inner.Start(innerWindow.Handle()));
  fs::remove_all(folder);
  ASSERT_TRUE(innerWindow.WaitFor(1));
  EXPECT_EQ(innerWindow.seen, std::vector<SeenChange>{Removal(u"COM7")});
  EXPECT_TRUE(Eventually([&] { return !inner.LastError().empty(); }));
  EXPECT_NE(inner.LastError().find(folder), std::string::npos) << inner.LastError();
  // Once the folder is back, watching starts again without a Stop.
  fs::create_directory(folder);
  ASSERT_TRUE(inner.Start(innerWindow.Handle())) << inner.LastError();
  ASSERT_EQ(::symlink("/dev/pts/999", (folder + "/COM8").c_str()), 0);
  ASSERT_TRUE(innerWindow.WaitFor(2));
  EXPECT_EQ(innerWindow.seen, (std::vector<SeenChange>{Removal(u"COM7"), Arrival(u"COM8")}));
  inner.Stop();
}

// ZR_DEVICE_DIR chooses the watcher, and its folder.
TEST(ChosenWatcher, TheDeviceFolderIsWatchedWhenSet) {
  zr::testing::TempDeviceDir dir;
  const zr::testing::ScopedEnvironment deviceDir("ZR_DEVICE_DIR", dir.path() + "/");
  zr::msg::MessageLoop loop;
  auto watcher = MakeDeviceWatcher();
  ChangeWindow window(loop, *watcher);
  ASSERT_TRUE(watcher->Start(window.Handle())) << watcher->LastError();
  ASSERT_EQ(::symlink("/dev/pts/999", (dir.path() + "/COM7").c_str()), 0);
  ASSERT_TRUE(window.WaitFor(1));
  EXPECT_EQ(window.seen, std::vector<SeenChange>{Arrival(u"COM7")});
  watcher->Stop();
}

}  // namespace
