// No dead end, as a property: seeded random sequences of the engine's
// messages and the user's actions against the program's main dialog, its
// AT log window and its boxes, with the window's invariants checked after
// every step. A stand-in on the GUI thread answers for the engine thread and
// ends each run in one of the ways the engine ends runs, so that thousands
// of steps take seconds. A failing seed is printed; set
// ZR_NO_DEAD_END_SEED to replay it alone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/messages/Clock.h"
#include "platform/registry/RegFileRegistry.h"
#include "tests/support/PrivateProfile.h"
#include "tests/support/ProgramRig.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDeviceDir.h"
#include "upgrader/legacy/LegacyProgress.h"
#include "upgrader/ui/ATLog.h"
#include "upgrader/ui/DialogRules.h"
#include "upgrader/ui/IBoxes.h"
#include "upgrader/ui/QtBoxes.h"
#include "upgrader/ui/UpgraderDlg.h"
#include "upgrader/ui/UpgraderProgram.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

namespace zr::testing {
namespace {

using namespace upgrader;
using namespace std::chrono_literals;

constexpr int kSeeds = 12;
// A default test makes 12 x 300 = 3600 steps, restarts counted as steps; a replay makes 300.
constexpr int kStepsPerSeed = 300;

// Answers for the engine thread on the GUI thread: it keeps what the
// engine keeps (development mode, the AT log's visibility, the dump flag)
// and whether a run or a device check is under way; the driver ends them.
class StandInEngine final : public msg::Window {
 public:
  explicit StandInEngine(msg::MessageLoop& loop) : msg::Window(loop) {}
  // Done here rather than left to the base class, so that a message delivered during the call
  // still meets this class's WindowProc.
  ~StandInEngine() override { DestroyWindow(); }

  // Filled in by StartProgram once the program exists, because the engine is created while the
  // program is still being constructed.
  msg::HWND dialog;
  CATLog* log = nullptr;
  // Set by the start message and cleared by NoDeadEndRun::End before the closing messages go out;
  // Step picks its branch by it.
  bool running = false;
  bool downloading = false;  // "+START" came: from here to the end Exit is refused
  bool deviceCheck = false;
  bool development = false;
  // What the engine believes, not what the screen shows; Broken() compares the two.
  bool logVisible = false;
  bool dump = false;

 protected:
  msg::LRESULT WindowProc(msg::UINT message, msg::WPARAM, msg::LPARAM l) override {
    switch (message) {
      case WM_USER_START_UPGRADE:
        // Set before the dialog is called back, so that whatever the dialog does inside that call
        // already finds a run under way.
        running = true;
        (void)msg::SendMessage(dialog, WM_USER_BTN_CTRL, BTN_DISABLE, 0);
        // Posted, so the status text arrives through the queue after the handler that started the
        // run has returned.
        msg::PostMessage(dialog, WM_USER_STATIC_LOG_CTRL, 0, text::kInitInProgress);
        break;
      case WM_USER_DEVICE_CHECK: deviceCheck = true; break;
      case WM_USER_AT_LOG_CTRL:
        if (l == kAtLogShowHide) {
          // Hiding needs no development mode, showing does: a log still open when the mode is
          // switched off can be put away but not brought back.
          if (logVisible) {
            logVisible = false;
            log->hide();
          } else if (development) {
            logVisible = true;
            log->show();
          }
        } else if (l == kAtLogToggleDump && development) {
          dump = !dump;
        }
        break;
      case WM_USER_DEV_MODE: development = l == kDevModeOn; break;
      // The engine's end is posted too, so the dialog learns of it from its queue and not in the
      // middle of this call.
      case WM_CLOSE: msg::PostMessage(dialog, WM_USER_THREAD_EXIT); break;
      default: break;
    }
    return 0;
  }
};

// Answers for the older phone's path: the driver moves its worker through
// the stages a real run passes (waiting for the phone, the flash work, the
// NV reset) and ends it as the worker does.
class StandInLegacyPath final : public ILegacyPath {
 public:
  ILegacyDialog* dialog = nullptr;
  bool running = false;  // the worker's thread
  bool done = false;     // the worker has ended its run; its thread may still run
  LegacyRunStage stage = LegacyRunStage::Idle;

  void Attach(ILegacyDialog& d) override { dialog = &d; }
  // Empty because the driver starts the worker itself, in UserStep.
  void Start(bool) override {}
  bool ImageCheck() override { return false; }
  bool Running() const override { return running; }
  bool FlashWorkUnderway() const override { return stage == LegacyRunStage::FlashWork; }
  LegacyRunStage RunStage() const override { return stage; }
  // Refuses during the flash work and agrees in any other stage. It changes nothing here, so a
  // worker told to stop keeps running until LegacyStep ends it.
  bool StopForExit() override { return stage != LegacyRunStage::FlashWork; }
};

// Every box and dialog answered by the seed; each box must have a button
// that closes it.
class RandomBoxes final : public IBoxes {
 public:
  explicit RandomBoxes(std::mt19937& random) : random_(random) {}
  std::string imagePath;
  std::function<bool()> runUnderWay;
  std::function<bool()> downloadUnderWay;
  std::function<LegacyRunStage()> legacyStage;
  // Holds the first finding alone and is not cleared by a restart, so a later box cannot cover up
  // the cause.
  std::string problem;  // the first box without a way to close, or a question out of place
  int exitQuestions = 0;
  int exitRefusals = 0;
  int bootloaderWaitQuestions = 0;
  int flashWorkRefusals = 0;

  // Checks the request against the state at this moment, counts the questions ExitStep is
  // interested in, and then answers at once without showing anything.
  BoxAnswer Show(const BoxRequest& box) override {
    // Built by the real box code but not run, so its buttons can be examined without a modal loop
    // waiting for a click.
    const auto shown = QtBoxes::MakeBox(box, nullptr);
    if ((shown->buttons().isEmpty() || box.text.empty()) && problem.empty())
      problem = "a box without text or button: " + platform::Utf16ToUtf8(box.text);
    if (box.text == UpgraderText(text::kAskExit)) {
      ++exitQuestions;
      // The counterpart of ExitStep: there a missing question is a failure, here one asked without
      // need is.
      if (!runUnderWay() && problem.empty()) problem = "Exit asked about an upgrade while none was under way";
      if (box.defaultAnswer != BoxAnswer::No && problem.empty()) problem = "Exit's question is answered Yes by Enter";
    }
    if (box.text == BootloaderWaitExitQuestion().text) {
      ++bootloaderWaitQuestions;
      if (legacyStage() != LegacyRunStage::PhoneWait && problem.empty())
        problem = "Exit said the phone stays in its bootloader while it was not waited for";
      if (box.defaultAnswer != BoxAnswer::No && problem.empty())
        problem = "Exit's bootloader question is answered Yes by Enter";
    }
    if (box.text == kExitRefusedText) {
      ++flashWorkRefusals;
      if (legacyStage() != LegacyRunStage::FlashWork && problem.empty())
        problem = "Exit refused while the older phone's flash was not being written";
    }
    if (box.text == kDownloadExitRefusedText) {
      ++exitRefusals;
      if (!downloadUnderWay() && problem.empty()) problem = "Exit refused while no download was under way";
    }
    switch (box.buttons) {
      case BoxButtons::Ok: return BoxAnswer::Ok;
      // Cancel in the battery warning ends the program: now and then.
      case BoxButtons::OkCancel: return random_() % 8 != 0 ? BoxAnswer::Ok : BoxAnswer::Cancel;
      case BoxButtons::YesNo: return Coin() ? BoxAnswer::Yes : BoxAnswer::No;
    }
    // Reached only by a value outside the three cases.
    return BoxAnswer::Ok;
  }
  // One third each: the user cancels, names a file that does not exist, or picks the real image.
  // The missing name is the real path with a suffix, so it differs in nothing else.
  std::optional<std::u16string> ChooseImageFile(std::u16string_view) override {
    switch (random_() % 3) {
      case 0: return std::nullopt;
      case 1: return platform::Utf8ToUtf16(imagePath + ".missing");
      default: return platform::Utf8ToUtf16(imagePath);
    }
  }
  std::optional<PortChoice> PortSetup(std::u16string_view, std::u16string_view) override {
    if (Coin()) return std::nullopt;
    return PortChoice{u"COM7", u"115200"};
  }
  // Three answers in four go on to another phone, which keeps programs alive longer and exercises
  // the automatic continuation.
  NextPhone UpgradeAnotherPhone() override { return random_() % 4 != 0 ? NextPhone::Upgrade : NextPhone::Exit; }
  void About() override {}

 private:
  bool Coin() { return random_() % 2 == 0; }
  // The run's own generator, by reference. A copy would repeat the same draws for the boxes as for
  // the steps.
  std::mt19937& random_;
};

// One program's life under one seed's sequence.
class NoDeadEndRun {
 public:
  NoDeadEndRun(std::uint32_t seed, const std::string& imagePath, const std::string& dir)
      : random_(seed), boxes_(random_), dir_(dir) {
    // The path and the three hooks must be in place before StartProgram, since a box can already
    // come up during InitDialog and calling an empty std::function throws.
    boxes_.imagePath = imagePath;
    // The engine may be absent while a program is being replaced, hence the null test.
    boxes_.runUnderWay = [this] { return (engine_ && engine_->running) || legacy_.running; };
    boxes_.legacyStage = [this] { return legacy_.stage; };
    boxes_.downloadUnderWay = [this] { return engine_ && engine_->downloading; };
    StartProgram();
  }
  ~NoDeadEndRun() { StopProgram(); }

  // Runs `steps` steps; false with `failure` set at the first broken
  // invariant.
  bool Steps(int steps, std::string& failure) {
    for (int i = 0; i < steps; ++i) {
      Step();
      failure = Broken();
      if (!failure.empty()) {
        std::ostringstream out;
        out << "step " << i << ": " << failure << "\nlast actions:";
        for (const auto& action : history_) out << " " << action;
        failure = out.str();
        return false;
      }
    }
    return true;
  }

  int ProgramStarts() const { return starts_; }
  int BootloaderWaitQuestions() const { return boxes_.bootloaderWaitQuestions; }
  int FlashWorkRefusals() const { return boxes_.flashWorkRefusals; }

 private:
  // Used for the first start and for restarts. The older path is reset by hand because it outlives
  // the program; the engine is made anew.
  void StartProgram() {
    ++starts_;
    UpgraderProgramOptions options;
    options.world.registry = std::make_unique<platform::RegFileRegistry>(dir_ + "/machine.reg");
    // Time stands still unless the driver advances it. World and dialog share this one clock, so
    // their timers cannot drift apart.
    options.world.clock = &clock_;
    // Finds no ports, so real hardware plays no part; phone counts come from EngineStep's
    // messages.
    options.world.searchPorts = [](ILogSink&) { return std::vector<port_info_s>{}; };
    options.dialogClock = &clock_;
    options.boxes = &boxes_;
    // The old pointer led into the program just destroyed. It stays null until the new program
    // attaches, and UserStep tests for that.
    legacy_.dialog = nullptr;
    legacy_.running = false;
    legacy_.done = false;
    legacy_.stage = LegacyRunStage::Idle;
    options.legacyStandIn = &legacy_;
    DialogSettings settings;
    // Drawn anew for each program, so both modes occur as starting states.
    settings.development = static_cast<std::int32_t>(random_() % 2);
    options.settings = settings;
    // Called while the program is constructed. The run keeps ownership and hands over just the
    // handle, which is why engine_ can be used right after the constructor returns.
    options.engineStandIn = [this](msg::MessageLoop& loop) {
      engine_ = std::make_unique<StandInEngine>(loop);
      return engine_->Handle();
    };
    program_ = std::make_unique<UpgraderProgram>(QStringList{QStringLiteral("upgrader")}, std::move(options));
    engine_->dialog = program_->Dialog().Handle();
    engine_->log = &program_->AtLogWindow();
    if (!program_->Dialog().InitDialog()) {
      // Cancel in the battery warning, one answer in eight, can bring a start here. The nested
      // start has already shown and drained its own program, so the outer one must return.
      Restart();
      return;
    }
    // Shown without a modal run: the driver itself turns the loop, one step at a time.
    program_->Dialog().show();
    Drain();
  }
  void StopProgram() {
    engine_.reset();
    program_.reset();
  }
  void Restart() {
    history_.push_back("(restart)");
    StopProgram();
    StartProgram();
  }

  // Everything queued, and every timer due, handled.
  void Drain() {
    // Handling one queue can fill the other, so a single pass would leave work behind. The fixed
    // number of passes also keeps messages that post themselves again from hanging the test.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      program_->Loop().ProcessPending();
    }
  }

  // Asked for afresh on each use, because a restart replaces the dialog and a kept reference would
  // dangle.
  CORBLINK_UPGRADERDlg& Dialog() { return program_->Dialog(); }
  // Controls carry their decimal id as object name. An id without a widget gives null, which the
  // callers do not expect.
  QWidget* Control(ControlId id) { return Dialog().findChild<QWidget*>(QString::number(static_cast<int>(id))); }
  void Send(msg::UINT message, msg::WPARAM w = 0, msg::LPARAM l = 0) {
    (void)msg::SendMessage(Dialog().Handle(), message, w, l);
  }
  void Post(msg::UINT message, msg::WPARAM w = 0, msg::LPARAM l = 0) {
    msg::PostMessage(Dialog().Handle(), message, w, l);
  }
  // Gives 0 to n - 1, so Pick(14) gives 0 to 13; n must be above zero.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }

  void Step() {
    // Tested first because an ended program has no engine to answer it. The restart uses up the
    // whole step.
    if (Dialog().EngineEnded()) {
      Restart();
      return;
    }
    // While an engine or worker is busy the user still acts now and then, through the UserStep
    // calls inside EngineStep and LegacyStep.
    if (engine_->running || engine_->deviceCheck) {
      EngineStep();
    } else if (legacy_.running) {
      LegacyStep();
    } else {
      UserStep();
    }
    Drain();
  }

  void UserStep() {
    // START owns two of the fourteen draws, 1 and 2; the default is left with 12.
    switch (Pick(14)) {
      case 0:
        history_.push_back("OPEN");
        Dialog().OnOpen();
        break;
      case 1:
      case 2:
        // Noted even if START is disabled and nothing is pressed, so the history shows what was
        // drawn.
        history_.push_back("START");
        if (Control(IDC_START)->isEnabled()) Dialog().OnStart();
        break;
      case 3:
        // One user step in 56 (1/14 x 1/4), since EXIT at rest ends the program and cuts its
        // sequence short.
        if (Pick(4) == 0) ExitStep();
        break;
      case 4:
        history_.push_back("Ctrl+D");
        Dialog().OnAtLogShowHide();
        break;
      case 5:
        history_.push_back("Ctrl+T");
        Dialog().OnToggleDump();
        break;
      case 6: {
        const auto key = static_cast<DevKeySequence::Key>(Pick(4));
        history_.push_back("devkey" + std::to_string(static_cast<int>(key)));
        Dialog().OnDevelopmentKey(key);
        break;
      }
      case 7:
        // All four keys in order with no time passing between them, which the single keys of the
        // case above would seldom line up by chance.
        history_.push_back("devsequence");
        for (auto key : {DevKeySequence::Key::First, DevKeySequence::Key::Second, DevKeySequence::Key::Third,
                         DevKeySequence::Key::Fourth})
          Dialog().OnDevelopmentKey(key);
        break;
      case 8:
        history_.push_back("time");
        clock_.Advance(std::chrono::milliseconds(Pick(700)));
        break;
      case 9:
        history_.push_back("PortSetup");
        if (Control(IDC_PORT_SETUP_DIALOG)->isEnabled()) Dialog().OnPortSetupDialog();
        break;
      case 10: HideLogCheck(); break;
      case 13:
        // START with an older phone counted: the path turns the controls
        // off; its cable warning comes before the worker starts.
        if (!Control(IDC_START)->isEnabled() || !legacy_.dialog || legacy_.running) break;
        history_.push_back("legacy-start");
        legacy_.dialog->SetLegacyProgress(0);
        legacy_.dialog->EnableLegacyControls(false);
        // The stage stays Idle until LegacyStep draws the wait for the phone, so an EXIT in
        // between should meet the ordinary question.
        legacy_.running = true;
        legacy_.done = false;
        break;
      case 11:
        history_.push_back("stray-disable");
        // A disable posted by a run that has ended meanwhile (a refused
        // boot check in development mode is posted before the end is sent).
        Post(WM_USER_BTN_CTRL, BTN_DISABLE, text::kUnknownError);
        break;
      default:
        history_.push_back("progress");
        // From -10 to 89 and with no run needed: a position below the range must not push the bar
        // outside it.
        Post(WM_USER_PROG_PROC, 0, Pick(100) - 10);
        break;
    }
  }

  // EXIT (or the window's close): the question or the refusal that fits.
  void ExitStep() {
    history_.push_back("EXIT");
    // Counters and state are taken before the click, because handling it may change them. The
    // boxes are answered inside OnExit, so one more question or refusal shows as soon as it
    // returns.
    const int before = boxes_.exitQuestions;
    const int refusalsBefore = boxes_.exitRefusals;
    const int bootloaderBefore = boxes_.bootloaderWaitQuestions;
    const int flashRefusalsBefore = boxes_.flashWorkRefusals;
    const bool running = engine_->running;
    const bool downloading = engine_->downloading;
    const LegacyRunStage legacyStage = legacy_.stage;
    // The worker's thread may outlive its run. Once the dialog has been told of the end its mode
    // is no longer a run, and no question is demanded.
    const bool legacyRunShown = legacy_.running && RunUnderWay(Dialog().State().mode);
    Dialog().OnExit();
    if (legacyStage == LegacyRunStage::PhoneWait && boxes_.bootloaderWaitQuestions == bootloaderBefore &&
        wrongQuestion_.empty())
      wrongQuestion_ = "Exit while the older phone was waited for did not say it stays in its bootloader";
    if (legacyStage == LegacyRunStage::FlashWork && boxes_.flashWorkRefusals == flashRefusalsBefore &&
        wrongQuestion_.empty())
      wrongQuestion_ = "Exit while the older phone was written did not say why it cannot end";
    if (legacyRunShown && legacyStage != LegacyRunStage::PhoneWait && legacyStage != LegacyRunStage::FlashWork &&
        boxes_.exitQuestions == before && wrongQuestion_.empty())
      wrongQuestion_ = "Exit during the older phone's run did not ask";
    // Before the download the question must come; during it the refusal must come and the question
    // must not. A count of 2 that is still 2 afterwards means the user was told nothing.
    if (running && !downloading && boxes_.exitQuestions == before && wrongQuestion_.empty())
      wrongQuestion_ = "Exit during a run did not ask";
    if (downloading && boxes_.exitRefusals == refusalsBefore && wrongQuestion_.empty())
      wrongQuestion_ = "Exit during the download did not say why it cannot end";
    if (downloading && boxes_.exitQuestions != before && wrongQuestion_.empty())
      wrongQuestion_ = "Exit during the download asked instead of refusing";
  }
  // The user hides a shown log with Escape in it; it must go.
  void HideLogCheck() {
    CATLog& log = program_->AtLogWindow();
    if (!log.isVisible()) return;
    history_.push_back("Escape-in-log");
    QTest::keyClick(&log, Qt::Key_Escape);
    // Drained before looking, as the hiding may travel through messages.
    Drain();
    if (log.isVisible() && hideFailure_.empty()) hideFailure_ = "Escape left the AT log shown";
  }

  void EngineStep() {
    if (engine_->deviceCheck) {
      const int found = Pick(3);
      history_.push_back("check-found" + std::to_string(found));
      // Cleared before the count is sent: the dialog may begin new work inside that Send, and
      // clearing later would wipe it out.
      engine_->deviceCheck = false;
      // The engine ends a check that found several with Disconnect(0) and
      // one that found none with Disconnect(-1), before the count.
      if (found > 1) Send(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
      Send(WM_USER_SEARCH_RESULT, static_cast<msg::WPARAM>(found));
      return;
    }
    // Draws 3 to 7 end the run, so it lasts about two engine steps on average; draw 9 goes to the
    // user.
    switch (Pick(10)) {
      case 0: {
        // A count of 0 matters most: QProgressBar turns to its busy animation when minimum and
        // maximum are both 0, which Broken() reports.
        const msg::WPARAM counts[] = {0, 1, 3, 40000};
        const msg::LPARAM part = Pick(2) == 0 ? CHECK_COM_PORT_PART : UPGRADE_PART;
        history_.push_back("prog-setup");
        Post(WM_USER_PROG_SETUP, counts[Pick(4)], part);
        break;
      }
      case 1:
        history_.push_back("prog-proc");
        // Runs from -100 to 49899, past even the largest count above, so the bar has to cope with
        // both ends.
        Post(WM_USER_PROG_PROC, 0, Pick(50000) - 100);
        break;
      case 2:
        history_.push_back("same-version?");
        // The answer is not looked at; the run goes on whichever button was drawn.
        Send(WM_USER_ASK_SAME_VERSION, 0, text::kSameVersionQuestion);
        break;
      case 3:
        history_.push_back("end:refused");
        End([&] { Send(WM_USER_BTN_CTRL, BTN_ENABLE, Pick(2) == 0 ? text::kConnectionFailed : 12345); });
        break;
      case 4:
        history_.push_back("end:completed");
        // The controls are enabled at once, while the end message waits in the queue, so the
        // dialog handles it with the run already over.
        End([&] {
          Send(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
          Post(WM_USER_END, 0, text::kUpgradeComplete);
        });
        break;
      case 5: {
        const int found = Pick(2) == 0 ? 0 : 2;
        history_.push_back("end:found" + std::to_string(found));
        End([&] {
          Send(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
          Send(WM_USER_SEARCH_RESULT, static_cast<msg::WPARAM>(found));
        });
        break;
      }
      case 6:
        history_.push_back("end:boot-refused");
        End([&] {
          // Posted first but handled last: the Send after it reaches the dialog directly, while
          // this waits for Drain. In development mode a disable therefore hits a window whose run
          // has ended, and Broken() still demands OPEN enabled.
          Post(WM_USER_BTN_CTRL, engine_->development ? BTN_DISABLE : BTN_ENABLE, text::kUnknownError);
          Send(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
        });
        break;
      case 8:
        // "+START": the phone runs its download agent from here.
        history_.push_back("download-started");
        engine_->downloading = true;
        Post(WM_USER_STATIC_LOG_CTRL, 0, text::kUpgradeInProgress);
        break;
      case 7:
        history_.push_back("end:phone-pulled");
        End([&] {
          ShowCableLostWarning();
          Send(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
        });
        break;
      default: UserStep(); break;
    }
  }

  // The older phone's worker: its stages in order, an end at any of them.
  void LegacyStep() {
    ILegacyDialog& dialog = *legacy_.dialog;
    // The gap between the end of the run and the end of its thread: half the steps close it, the
    // others let the user act in it.
    if (legacy_.done) {
      if (Pick(2) == 0)
        EndLegacyThread();
      else
        UserStep();
      return;
    }
    // A draw that does not fit the present stage does nothing, which keeps the order Idle,
    // PhoneWait, FlashWork, Finishing without a script.
    switch (Pick(8)) {
      case 0:
        if (legacy_.stage != LegacyRunStage::Idle) break;
        history_.push_back("legacy:waiting");
        legacy_.stage = LegacyRunStage::PhoneWait;
        dialog.SetLegacyStatus(kWaitingForPhoneText);
        break;
      case 1:
        if (legacy_.stage != LegacyRunStage::PhoneWait) break;
        history_.push_back("legacy:erase");
        legacy_.stage = LegacyRunStage::FlashWork;
        dialog.SetLegacyProgress(0);
        break;
      case 2:
        if (legacy_.stage != LegacyRunStage::FlashWork) break;
        history_.push_back("legacy:written");
        legacy_.stage = LegacyRunStage::Finishing;
        dialog.SetLegacyProgress(100);
        break;
      case 3:
        history_.push_back("legacy:progress");
        dialog.SetLegacyProgress(Pick(101));
        break;
      case 4: {
        const LegacyRunEnd ends[] = {LegacyRunEnd::Completed,  LegacyRunEnd::NoPhone,   LegacyRunEnd::EraseFailed,
                                     LegacyRunEnd::PortFailed, LegacyRunEnd::Cancelled, LegacyRunEnd::Incompatible};
        // Any end can follow any stage, even Completed straight from Idle; the window has to
        // recover from them all.
        const LegacyRunEnd end = ends[Pick(6)];
        history_.push_back("legacy:end:" + std::string(LegacyRunEndName(end)));
        // As the worker: the stage, the controls, the end, then its thread.
        legacy_.stage = LegacyRunStage::Idle;
        legacy_.done = true;
        dialog.EnableLegacyControls(true);
        dialog.LegacyRunFinished(end);
        if (Pick(2) == 0) EndLegacyThread();
        break;
      }
      case 5: ExitStep(); break;
      default: UserStep(); break;
    }
  }
  void EndLegacyThread() {
    if (!legacy_.running) return;
    history_.push_back("legacy:thread-ended");
    // Cleared before the dialog is told, so that a dialog asking Running() from within the call
    // gets the new answer.
    legacy_.running = false;
    legacy_.dialog->LegacyWorkerEnded();
  }

  template <typename Ending>
  void End(Ending ending) {
    // Cleared before the closing messages, since the dialog may start the next run while handling
    // one of them, and a later reset would lose that run.
    engine_->running = false;
    engine_->downloading = false;
    ending();
  }

  // The window's invariants; empty when all hold.
  std::string Broken() {
    // Findings noted during the step come first; they name the cause more closely than the state
    // of the window afterwards.
    if (!boxes_.problem.empty()) return boxes_.problem;
    if (!wrongQuestion_.empty()) return wrongQuestion_;
    if (!hideFailure_.empty()) return hideFailure_;
    // A program that has ended owes no usable window; the next step replaces it.
    if (Dialog().EngineEnded()) return {};
    auto* bar = Dialog().findChild<QProgressBar*>(QString::number(static_cast<int>(IDC_PROGRESS)));
    if (bar->minimum() >= bar->maximum()) return "the progress bar shows the busy animation";
    if (bar->value() < bar->minimum() || bar->value() > bar->maximum()) return "the bar's position is outside";
    // Demanded during runs as well: a refusal is to come as a box that explains itself, not as a
    // dead button.
    if (!Control(IDC_EXIT)->isEnabled()) return "EXIT is disabled";
    CATLog& log = program_->AtLogWindow();
    // With the engine believing the log hidden, the next Ctrl+D would ask to show it again instead
    // of hiding it.
    if (log.isVisible() && !engine_->logVisible) return "the AT log is shown but a request would not hide it";
    // Disabled controls are in order while something is under way, so the checks below apply to an
    // idle window.
    if (engine_->running || engine_->deviceCheck || legacy_.running) return {};
    // Idle: whatever waits on a timer (the device check of the automatic
    // continuation) gets its time first.
    clock_.Advance(600ms);
    Drain();
    // The time just given may have started a device check, and then the window is no longer idle.
    if (engine_->running || engine_->deviceCheck) return {};
    if (Dialog().EngineEnded()) return {};
    if (!Control(IDC_OPEN)->isEnabled()) return "an idle engine left OPEN disabled";
    // START is owed only with a path in the edit field; without one it may stay disabled.
    const bool image = !qobject_cast<QLineEdit*>(Control(IDC_PATH))->text().isEmpty();
    if (image && !Control(IDC_START)->isEnabled()) return "an idle engine left START disabled with an image";
    if (Dialog().UpgradeRunning()) return "an idle engine left the upgrade running";
    return {};
  }

  // Members are destroyed in reverse order, so the generator, clock and boxes outlive the program
  // that uses them.
  std::mt19937 random_;
  msg::ManualClock clock_;
  RandomBoxes boxes_;
  std::string dir_;
  std::unique_ptr<StandInEngine> engine_;
  StandInLegacyPath legacy_;
  std::unique_ptr<UpgraderProgram> program_;
  // Grows through the whole seed, restarts included, and is written out when an invariant breaks.
  std::deque<std::string> history_;
  std::string wrongQuestion_;
  std::string hideFailure_;
  int starts_ = 0;
};

// Writes one image file for all seeds, picks the seeds and stops at the first that fails, since
// its message already holds what a replay needs.
TEST(NoDeadEnd, RandomSequencesKeepTheWindowUsable) {
  TempDeviceDir dir;
  UsePrivateProfile(dir.path());
  const std::string imagePath = dir.path() + "/ZRM_v2.15_test.bin";
  {
    const auto image = tool::MakeImage(e2e::TestImage(e2e::kSmallImage));
    std::FILE* file = std::fopen(imagePath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
  }
  std::vector<std::uint32_t> seeds;
  if (const char* replay = std::getenv("ZR_NO_DEAD_END_SEED")) {
    // "random": one new seed, printed with any failure for its replay.
    const std::uint32_t seed = std::string_view(replay) == "random"
                                   ? std::random_device{}()
                                   : static_cast<std::uint32_t>(std::strtoul(replay, nullptr, 10));
    // Printed before the run, so the seed is known even if the program crashes or hangs.
    std::printf("seed %u\n", seed);
    seeds.push_back(seed);
  } else {
    // Fixed seeds, 7919 apart, so the default test repeats the same sequences; the last is the
    // first plus 11 x 7919 = 87109.
    for (int i = 0; i < kSeeds; ++i) seeds.push_back(20261214u + static_cast<std::uint32_t>(i) * 7919u);
  }
  int starts = 0;
  int bootloaderQuestions = 0;
  int flashRefusals = 0;
  for (const std::uint32_t seed : seeds) {
    NoDeadEndRun run(seed, imagePath, dir.path());
    std::string failure;
    if (!run.Steps(kStepsPerSeed, failure)) {
      ADD_FAILURE() << "seed " << seed << " (replay with ZR_NO_DEAD_END_SEED=" << seed << "): " << failure;
      return;
    }
    // These sums are printed, not asserted: they show whether the seeds reached the rarer EXIT
    // cases at all.
    starts += run.ProgramStarts();
    bootloaderQuestions += run.BootloaderWaitQuestions();
    flashRefusals += run.FlashWorkRefusals();
  }
  std::printf("%zu seeds of %d steps, %d program starts, %d bootloader-wait questions, %d flash-work refusals\n",
              seeds.size(), kStepsPerSeed, starts, bootloaderQuestions, flashRefusals);
}

}  // namespace
}  // namespace zr::testing
