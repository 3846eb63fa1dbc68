// zrtool modem: drives the phone's AT channel (libModemLink) from the
// command line and prints every notification the channel posts, with the
// text it stored. A diagnostic for users and an end-to-end check.

#include "Command.h"
#include "modemlink/AtResponse.h"
#include "modemlink/ChannelSetup.h"
#include "modemlink/ModemLink.h"
#include "platform/codepage/CodePage.h"
#include "platform/messages/MessageLoop.h"
#include "platform/messages/MessageRecorder.h"
#include "platform/serial/PortOpenProblem.h"
#include "platform/serial/SerialDevice.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zr::tool {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Carries out a list of AT operations in order over one modem channel and turns the notifications
// posted back into an exit code. Run reads the options and words into Operation values, opens a
// ModemSession and hands it each operation. The session sends the command through link_ and then
// waits in Await, which takes the messages recorded by owner_ in order, with seen_ marking how far
// it has read. The link is replaced when the port is reopened, while the recorder and seen_ carry
// on across the change.
struct Operation {
  std::string name;  // sysver, sysboot, ggmr, pwr-off, ab-down, gp-down, reset, mmi
  // Stays -1 for the named operations; the mmi form sets it from its KIND word.
  int mmiKind = -1;
  std::u16string payload;
};

// An empty name falls back to the decimal number, so value 42 without a name prints as "42".
std::string Name(const char* name, int value) { return *name ? name : std::to_string(value); }

// Holds the channel of one port and the loop its notifications arrive through. Open has to succeed
// before Run, which uses link_ directly.
class ModemSession {
 public:
  // `showLog`: every channel opens its AT log window; the caller has made
  // the QApplication on this thread.
  ModemSession(std::string port, milliseconds patience, bool showLog)
      : port_(std::move(port)),
        devicePath_(platform::DevicePathOfPort(platform::Utf8ToUtf16(port_))),
        patience_(patience),
        showLog_(showLog) {}

  bool Open() {
    if (OpenLink()) return true;
    std::fprintf(stderr, "zrtool modem: cannot open port %s\n", port_.c_str());
    return false;
  }

  // Each branch sends one command and gives Await a judge that recognises the notification
  // answering it. True means the phone answered as that operation expects.
  bool Run(const Operation& op) {
    std::printf("> %s\n", op.name.c_str());
    if (op.name == "sysver") {
      link_->SendExecutionSysVer();
      return Await([](int kind, int result) {
        return Is(kind, EXECUTION_AT_SYSVER) ? Ok(result == RESULT_SYSVER) : Other(kind);
      });
    }
    if (op.name == "ggmr") {
      link_->SendExecutionGgmr();
      return Await([](int kind, int result) {
        // RESULT_GGMR brings the text and does not end the wait: it is printed, and a later
        // notification of this kind decides, with RESULT_OK as success.
        return Is(kind, EXECUTION_AT_GGMR) && result != RESULT_GGMR ? Ok(result == RESULT_OK) : Other(kind);
      });
    }
    if (op.name == "pwr-off") {
      link_->SendSetNetworkOff();
      const bool ok =
          Await([](int kind, int result) { return Is(kind, SET_NETWORK_OFF) ? Ok(result == RESULT_OK) : Other(kind); });
      link_->SetNetworkFeedbackFlag(0);  // as the editor does once it has the answer
      return ok;
    }
    if (op.name == "sysboot") return BootState();
    if (op.name == "ab-down") return Download(MMI_AB_DOWN, EXECUTION_AT_MMI_AB_DOWN, u"end-c");
    if (op.name == "gp-down") return Download(MMI_GP_DOWN, EXECUTION_AT_MMI_GP_DOWN, u"end-g");
    if (op.name == "reset") return Reset();
    // mmi KIND PAYLOAD
    if (op.mmiKind == MMI_AB_DOWN || op.mmiKind == MMI_GP_DOWN)
      return Download(op.mmiKind, op.mmiKind == MMI_AB_DOWN ? EXECUTION_AT_MMI_AB_DOWN : EXECUTION_AT_MMI_GP_DOWN,
                      op.mmiKind == MMI_AB_DOWN ? u"end-c" : u"end-g", op.payload);
    // A reset given by number takes the same route as the reset word, so it too waits for the port
    // to go and come back.
    if (op.mmiKind == MMI_SYS_RESET) return Reset(op.payload);
    link_->SendExecutionMmi(op.mmiKind, op.payload);
    // For the two UP kinds only RESULT_OK is success. For the rest, the first notification that is
    // not a timeout counts as success whatever its result.
    return Await([](int kind, int result) {
      if (kind == EXECUTION_AT_MMI_AB_UP || kind == EXECUTION_AT_MMI_GP_UP) return Ok(result == RESULT_OK);
      return kind == AT_RESPONSE_TIMEOUT ? Failed() : Ok(true);
    });
  }

  // Does nothing without a link, so the final Close in Run may follow one already made by Reset.
  void Close() {
    if (!link_) return;
    link_->ClosePort();
    link_.reset();
  }

  // Whether the log window asked for is there.
  bool LogShown() const { return !showLog_ || (link_ && link_->IsShowAtLogDlg()); }

 private:
  // What one notification means for the operation waiting on it.
  enum class Step { Continue, Succeeded, Failed };
  static Step Ok(bool ok) { return ok ? Step::Succeeded : Step::Failed; }
  static Step Failed() { return Step::Failed; }
  static bool Is(int kind, int expected) { return kind == expected; }
  // Notifications of other kinds leave the wait running, but a timeout ends it as a failure.
  static Step Other(int kind) { return kind == AT_RESPONSE_TIMEOUT ? Step::Failed : Step::Continue; }

  // Pumps notifications, printing each, until `judge` decides or nothing
  // arrives for the patience time.
  bool Await(const std::function<Step(int kind, int result)>& judge) {
    for (;;) {
      // Set anew each round, so patience_ limits the silence and not the whole operation: with
      // 10000 ms, a download that posts something every 8 s can go on for minutes.
      const auto deadline = loop_.clock().Now() + patience_;
      if (!RunUntil([&] { return owner_.Messages().size() > seen_; }, deadline)) {
        std::printf("  (nothing from the phone for %lld ms)\n", static_cast<long long>(patience_.count()));
        return false;
      }
      const auto messages = owner_.Messages();
      for (; seen_ < messages.size(); ++seen_) {
        const auto& m = messages[seen_];
        // Other messages to the window count as seen but are neither printed nor judged.
        if (m.msg != WM_AT_RESPONSE) continue;
        const int kind = static_cast<int>(m.wParam);
        const int result = static_cast<int>(m.lParam);
        // Stored before the judge runs, because Download's judge looks for the end marker in it.
        lastLine_ = Print(kind, result);
        const Step step = judge(kind, result);
        if (step != Step::Continue) {
          // Returning skips the loop's own increment, so the deciding message is counted here;
          // otherwise the next operation would take it for its own answer. Messages behind it stay
          // unseen for the next Await.
          ++seen_;
          return step == Step::Succeeded;
        }
      }
    }
  }

  // The message carries just a kind and a result, so the text is fetched from the link here.
  // Results that bring no text give an empty string, which keeps an earlier line out of lastLine_.
  std::u16string Print(int kind, int result) {
    std::u16string text;
    if (result == RESULT_SYSVER)
      text = link_->GetSYSVer();
    else if (result == RESULT_GGMR)
      text = link_->GetGgmr();
    else if (result == RESULT_AB_DATA || result == RESULT_GP_DATA)
      text = link_->GetAddrBookData();
    std::printf("  %s %s%s%s\n", Name(AtResponseKindName(kind), kind).c_str(),
                Name(AtResponseResultName(result), result).c_str(), text.empty() ? "" : " ",
                platform::Utf16ToUtf8(text).c_str());
    // Flushed so that a program reading through a pipe sees each notification as it comes.
    std::fflush(stdout);
    return text;
  }

  // Each notification of notifyKind is printed, and the wait goes on until one text contains the
  // end marker, anywhere in it. The result value plays no part in the decision.
  bool Download(int mmiKind, int notifyKind, std::u16string_view endMarker, std::u16string payload = {}) {
    link_->SendExecutionMmi(mmiKind, std::move(payload));
    return Await([&](int kind, int) {
      if (kind == notifyKind)
        return lastLine_.find(endMarker) != std::u16string::npos ? Step::Succeeded : Step::Continue;
      return Other(kind);
    });
  }

  // The phone answers "ERROR" until it has booted: ask once a second.
  bool BootState() {
    // patience_ limits both the asking as a whole and the silence within each Await. With 10 s, a
    // phone that stays silent uses it all up in the first attempt and is asked once.
    const auto until = std::chrono::steady_clock::now() + patience_;
    do {
      link_->SendExecutionSysBoot();
      bool answered = false;
      const bool ok = Await([&](int kind, int result) {
        answered = kind == EXECUTION_AT_SYSBOOT;
        return answered ? Ok(result == RESULT_OK) : Other(kind);
      });
      if (ok) return true;
      std::this_thread::sleep_for(seconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // The phone answers, then its port vanishes while it restarts.
  bool Reset(std::u16string payload = {}) {
    link_->SendExecutionMmi(MMI_SYS_RESET, std::move(payload));
    if (!Await([](int kind, int) { return kind == AT_RESPONSE_TIMEOUT ? Step::Failed : Step::Succeeded; }))
      return false;
    // Closed before the port is watched, because this link belongs to the device that is about to
    // vanish; OpenLink makes a new one later.
    Close();
    // Resolved once, while the port is still there, so that both waits check the same path.
    const std::string file = platform::ResolveDevicePath(devicePath_);
    // Not seeing the port go is no failure: a quick restart can fall between two checks, so the
    // code goes on to wait for the port to be present.
    const bool gone = WaitFor([&] { return !std::filesystem::exists(file); }, seconds(10));
    if (gone) std::printf("  port %s gone: the phone is restarting\n", port_.c_str());
    if (!WaitFor([&] { return std::filesystem::exists(file); }, seconds(30))) {
      std::printf("  port %s did not come back\n", port_.c_str());
      return false;
    }
    std::printf("  port %s back\n", port_.c_str());
    std::fflush(stdout);
    // The device may still be settling: give opening a few tries.
    for (int attempt = 0; attempt < 20; ++attempt) {
      // 20 tries with 100 ms after each allow about 2 s, plus the time the opening itself takes.
      if (OpenLink()) return true;
      Idle(milliseconds(100));
    }
    std::fprintf(stderr, "zrtool modem: cannot reopen port %s\n", port_.c_str());
    return false;
  }

  // The condition is checked before the time, so one that already holds succeeds even with a limit
  // of zero.
  bool WaitFor(const std::function<bool()>& done, milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      Idle(milliseconds(20));
    }
    return true;
  }

  // Leaves link_ empty on failure, so a link that is held means an opened port. Every new link
  // gets the same owner_ window, which is why seen_ stays valid after a reset.
  bool OpenLink() {
    link_ = std::make_unique<CModemLink>(owner_.Handle());
    if (!link_->OpenPort(devicePath_)) {
      // Who holds the port, or the fix for a permission problem.
      const std::string problem = platform::DescribePortOpenFailure(devicePath_, link_->GetLastOpenError());
      if (!problem.empty()) std::fprintf(stderr, "zrtool modem: %s\n", problem.c_str());
      link_.reset();
      return false;
    }
    if (showLog_) link_->CreateAtLogDlg();
    return true;
  }

  // With the log window open, Qt's events are handled between short slices
  // of the message loop, so that the window shows the lines as they come.
  static constexpr milliseconds kGuiSlice{20};

  // With the window, a 50 ms wait is cut at about 20, 40 and 50 ms; the minimum keeps the last
  // slice within the deadline.
  bool RunUntil(const std::function<bool()>& done, msg::TimePoint deadline) {
    if (!showLog_) return loop_.RunUntil(done, deadline);
    for (;;) {
      QCoreApplication::processEvents();
      const auto now = loop_.clock().Now();
      // Asks once more at the deadline, because the condition may have come true since the last
      // slice.
      if (now >= deadline) return done();
      if (loop_.RunUntil(done, std::min<msg::TimePoint>(deadline, now + kGuiSlice))) return true;
    }
  }

  void Idle(milliseconds span) {
    if (!showLog_) {
      std::this_thread::sleep_for(span);
      return;
    }
    // The condition never holds, so the whole span passes while window and loop are served.
    // Notifications recorded meanwhile wait for the next Await.
    RunUntil([] { return false; }, loop_.clock().Now() + span);
  }

  // Must stay declared before devicePath_, which is initialised from it.
  std::string port_;
  std::u16string devicePath_;
  milliseconds patience_;
  bool showLog_;
  // The order matters: members are destroyed in reverse, so the link goes first, then the recorder
  // it posts to, then the loop.
  msg::MessageLoop loop_;
  msg::MessageRecorder owner_{loop_};
  std::unique_ptr<CModemLink> link_;
  std::size_t seen_ = 0;
  std::u16string lastLine_;
};

// Returns false for an unknown word, an incomplete mmi or no operation at all; ops may then
// already hold the words before the bad one.
bool ParseOperations(const std::vector<std::string>& words, std::size_t from, std::vector<Operation>& ops) {
  static const char* const kSimple[] = {"sysver", "sysboot", "ggmr", "pwr-off", "ab-down", "gp-down", "reset"};
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    bool simple = false;
    for (const char* s : kSimple) simple = simple || w == s;
    if (simple) {
      ops.push_back({w, -1, {}});
      continue;
    }
    // The payload sits at i + 2, which must be a valid index: for "mmi 5 x" at i = 0 the size is 3
    // and 2 passes.
    if (w != "mmi" || i + 2 >= words.size()) return false;
    char* end = nullptr;
    const long kind = std::strtol(words[i + 1].c_str(), &end, 10);
    // "12x" stops the conversion early and is refused. An empty word would pass the end test,
    // hence its own check.
    if (words[i + 1].empty() || *end != '\0') return false;
    ops.push_back({"mmi", static_cast<int>(kind), platform::Utf8ToUtf16(words[i + 2])});
    i += 2;
  }
  return !ops.empty();
}

// Whether Qt can show a window here: a display to connect to, or a platform
// named outright (offscreen, for tests and screenshots).
bool DesktopAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty value counts as not set.
    if (value && *value) return true;
  }
  return false;
}

int Run(const std::vector<std::string>& args) {
  std::string port;
  long waitMs = 10000;
  bool showLog = false;
  std::size_t i = 0;
  // Options end at the first word without "--", so they must come before the operations.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--log") {
      showLog = true;
      continue;
    }
    if (i + 1 >= args.size()) return kExitUsage;
    if (args[i] == "--port")
      port = args[++i];
    else if (args[i] == "--wait")
      waitMs = std::strtol(args[++i].c_str(), nullptr, 10);
    else
      return kExitUsage;
  }
  std::vector<Operation> ops;
  // A --wait value that does not start with a number converts to 0 and is refused here.
  if (port.empty() || waitMs <= 0 || !ParseOperations(args, i, ops)) {
    std::fprintf(stderr,
                 "usage: zrtool modem --port NAME [--wait MS] [--log] OP...\n"
                 "  OP: sysver | sysboot | ggmr | pwr-off | ab-down | gp-down | reset | mmi KIND PAYLOAD\n");
    return kExitUsage;
  }
  // Checked first because QApplication aborts the process when it cannot reach a display.
  if (showLog && !DesktopAvailable()) {
    std::fprintf(stderr,
                 "zrtool modem: --log opens a window and needs a desktop, but no display is set "
                 "(DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)\n");
    return kExitUsage;
  }
  // The window's application outlives the session and its channels.
  std::optional<QApplication> app;
  if (showLog) {
    // QApplication keeps referring to argc and argv as long as it lives, so they are static.
    static int argc = 1;
    static char name[] = "zrtool";
    static char* argv[] = {name, nullptr};
    app.emplace(argc, argv);
  }
  ModemSession session(port, milliseconds(waitMs), showLog);
  if (!session.Open()) return kExitFailed;
  if (!session.LogShown()) {
    std::fprintf(stderr, "zrtool modem: cannot open the AT log window\n");
    session.Close();
    return kExitFailed;
  }
  bool allOk = true;
  for (const auto& op : ops) {
    if (!session.Run(op)) {
      allOk = false;
      std::printf("  %s failed\n", op.name.c_str());
    }
  }
  session.Close();
  return allOk ? kExitOk : kExitFailed;
}

CommandRegistrar reg({"modem", "--port NAME [--wait MS] [--log] OP...",
                      "run AT operations on the phone's channel (sysver, sysboot, ggmr, pwr-off, ab-down, gp-down, "
                      "reset, mmi KIND PAYLOAD) and print every notification; --log shows the channel's AT log window",
                      &Run});

}  // namespace
}  // namespace zr::tool
