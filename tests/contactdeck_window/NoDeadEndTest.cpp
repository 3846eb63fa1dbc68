// No dead end, as a property: a seeded random sequence of phone answers
// (OK, ERROR, silence, stray lines), port devices arriving and leaving (the
// phone and another one), clicks on the window's buttons, box answers and
// passing time drives ContactDeck (the program's own exec, the real boxes)
// against the simulator's editor phone. After every step:
// - when no transfer runs, the user can act (a button is usable or a box is
//   open) and Close is not refused;
// - the user's files and the backups hold either what they held before or a
//   complete new copy of the phone's lists.
// At the end, with the phone answering again, busy ends and the window closes.
// A failing run prints its seed; ZR_NO_DEAD_END_SEED=<seed> replays its
// sequence of events (the phone and the transfer run on their own threads, so
// their timing may still differ: replay a few times), ZR_NO_DEAD_END_SEED=random
// explores a fresh one, ZR_NO_DEAD_END_STEPS=<n> changes the length.
#include "tests/support/AcceleratedClock.h"
#include "tests/support/ContactDeckRig.h"

#include "contactdeck/data/CsvRows.h"
#include "contactdeck/shell/dialogs/DlgMessageBox.h"
#include "contactdeck/transfer/PhoneLines.h"

#include <QAbstractButton>
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

namespace zr::contactdeck::window_test {
namespace {

namespace fs = std::filesystem;

// The seeds `make test` runs: fixed, so that every run drives the same
// sequences of events. Each found a fault once (a first contact never pushed
// after a late network event; a wake-up of the window's thread lost).
constexpr std::uint32_t kSeeds[] = {563681575, 626781721, 989582935};
constexpr int kStepsPerSeed = 1000;

std::vector<std::uint32_t> SeedsFromEnvironment() {
  if (const char* seed = std::getenv("ZR_NO_DEAD_END_SEED")) {
    if (std::string(seed) == "random") return {std::random_device{}()};
    return {static_cast<std::uint32_t>(std::stoul(seed))};
  }
  return {std::begin(kSeeds), std::end(kSeeds)};
}
int StepsFromEnvironment() {
  if (const char* steps = std::getenv("ZR_NO_DEAD_END_STEPS")) return std::stoi(steps);
  return kStepsPerSeed;
}

enum class Event {
  kPhoneFault,
  kClickButton,
  kAnswerBox,
  kOtherPortArrives,
  kOtherPortLeaves,
  kPhonePulled,
  kPhonePluggedIn,
  kSecondPasses,
  kBootPoll,
  kWait,
  kCount,
};

class NoDeadEnd {
 public:
  NoDeadEnd(std::uint32_t seed, int steps) : random_(seed), steps_(steps) {}

  // Runs the sequence; an empty text when every check held.
  std::string Run() {
    phone_.book = PhoneBook(12);
    phone_.options.resetDelay = std::chrono::milliseconds(50);
    ContactDeckRigOptions options = WithPhones({phone_});
    options.realBoxes = true;
    options.exchange.clock = &transferClock_;
    // Virtual time of the transfer runs fast: the stall limit passes in
    // a fraction of a second.
    transferClock_.SetRate(200);
    rig_ = std::make_unique<ContactDeckRig>(std::move(options));
    std::string error;
    if (!rig_->Prepare(error)) return error;
    PrepareFiles();

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
    timer.start(1);
    rig_->Program().Exec();
    timer.stop();
    if (failure_.empty() && !closed_) failure_ = "the window closed before the end";
    if (failure_.empty()) CheckFilesAtRest();
    return failure_;
  }

 private:
  void PrepareFiles() {
    contacts_ = rig_->Root() / "contacts.csv";
    groups_ = rig_->Root() / "groups.csv";
    std::ofstream(contacts_, std::ios::binary) << "earlier contacts\r\n";
    std::ofstream(groups_, std::ios::binary) << "earlier groups\r\n";
    // The overwrite writes back what the phone holds, so a complete copy
    // always reads the same.
    allowedContacts_ = {"earlier contacts\r\n", SavedContacts(phone_.book)};
    allowedGroups_ = {"earlier groups\r\n", SavedGroups(phone_.book)};
    overwriteContacts_ = rig_->Root() / "in-contacts.csv";
    overwriteGroups_ = rig_->Root() / "in-groups.csv";
    std::ofstream(overwriteContacts_, std::ios::binary) << SavedContacts(phone_.book);
    std::ofstream(overwriteGroups_, std::ios::binary) << SavedGroups(phone_.book);
    rig_->dialogs.directorySetting = [this](int mode) {
      const int lists = Pick(3);  // contacts, groups, both
      rig_->dialogs.contactsFile = lists != 1 ? Wide(mode == 0 ? contacts_ : overwriteContacts_) : u"";
      rig_->dialogs.groupsFile = lists != 0 ? Wide(mode == 0 ? groups_ : overwriteGroups_) : u"";
      if (Pick(6) == 0) return 2;  // cancelled
      return rig_->dialogs.ChooseAndConfirm(mode);
    };
  }
  static std::u16string Wide(const fs::path& path) { return WideFromNativePath(path.string()); }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  void Tick() {
    if (closing_) return;
    if (!failure_.empty()) {
      Bail();
      return;
    }
    if (step_ < steps_) {
      RandomStep();
      ++step_;
      Check();
      return;
    }
    Settle();
  }

  void RandomStep() {
    // Weights in the order of Event: mostly clicks, answers and time, now
    // and then a device or a fault, so that transfers get under way.
    static const std::vector<double> kWeights = {1.0, 8.0, 4.0, 0.2, 0.2, 0.2, 1.0, 2.0, 1.0, 6.0};
    std::discrete_distribution<int> event(kWeights.begin(), kWeights.end());
    switch (static_cast<Event>(event(random_))) {
      case Event::kPhoneFault: {
        static constexpr sim::AnswerFault kFaults[] = {sim::AnswerFault::kNone, sim::AnswerFault::kError,
                                                       sim::AnswerFault::kSilence, sim::AnswerFault::kStrayFirst};
        if (phonePresent_) rig_->Phone(phoneIndex_).SetNextFault(kFaults[Pick(4)]);
        break;
      }
      case Event::kClickButton: ClickSomeButton(); break;
      case Event::kAnswerBox: AnswerBox(); break;
      case Event::kOtherPortArrives: rig_->watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM9"); break;
      case Event::kOtherPortLeaves: rig_->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM9"); break;
      case Event::kPhonePulled:
        if (phonePresent_) {
          rig_->Unplug(phoneIndex_);
          phonePresent_ = false;
          rig_->watcher.Tell(platform::DBT_DEVICEREMOVECOMPLETE, "COM5");
        }
        break;
      case Event::kPhonePluggedIn: PlugPhoneIn(); break;
      case Event::kSecondPasses: rig_->clock.Advance(std::chrono::seconds(1)); break;
      case Event::kBootPoll: rig_->clock.Advance(std::chrono::milliseconds(CContactDeckDlg::kBootPollMs)); break;
      case Event::kWait:
      case Event::kCount: break;
    }
  }

  void PlugPhoneIn() {
    if (phonePresent_) return;
    std::string error;
    if (!rig_->AddPhone(phone_, error)) {
      failure_ = "the phone could not be plugged in again: " + error;
      return;
    }
    phoneIndex_ = rig_->PhoneCount() - 1;
    phonePresent_ = true;
    rig_->watcher.Tell(platform::DBT_DEVICEARRIVAL, "COM5");
  }

  QWidget* ModalWidget() const { return QApplication::activeModalWidget(); }
  bool BoxOpen() const { return dynamic_cast<DlgMessageBox*>(ModalWidget()) != nullptr; }

  std::vector<QAbstractButton*> UsableWindowButtons() {
    std::vector<QAbstractButton*> usable;
    for (int id : {IDC_OK_HELP, IDC_LANGUAGE, IDC_BACKUP_FOLDER, IDC_SAVE, IDC_OVERWRITE}) {
      auto* button = rig_->Control<QAbstractButton>(id);
      if (button && button->isVisible() && button->isEnabled()) usable.push_back(button);
    }
    return usable;
  }

  void ClickSomeButton() {
    if (ModalWidget() != &rig_->Window()) return;  // a box is in front
    const auto usable = UsableWindowButtons();
    if (usable.empty()) return;
    QPointer<QAbstractButton> button = usable[static_cast<std::size_t>(Pick(static_cast<int>(usable.size())))];
    QTimer::singleShot(0, qApp, [button] {
      if (button) button->click();
    });
  }

  void AnswerBox() {
    auto* box = dynamic_cast<DlgMessageBox*>(ModalWidget());
    if (!box) return;
    std::vector<QAbstractButton*> buttons;
    for (int id : {1, 2, DlgMessageBox::kSingleButtonId}) {
      auto* button = box->findChild<QAbstractButton*>(QString::number(id));
      if (button && button->isVisible() && button->isEnabled()) buttons.push_back(button);
    }
    if (buttons.empty()) return;
    QPointer<QAbstractButton> button = buttons[static_cast<std::size_t>(Pick(static_cast<int>(buttons.size())))];
    QTimer::singleShot(0, qApp, [button] {
      if (button) button->click();
    });
  }

  void Check() {
    CContactDeckDlg& window = rig_->Window();
    const bool transferRuns = window.Transfer() != TransferState::kIdle || rig_->Exchange().IsBusy();
    if (rig_->Exchange().IsBusy()) ++busySteps_;
    if (BoxOpen()) ++boxSteps_;
    if (!transferRuns) {
      if (!window.CloseEnabled()) Fail("no transfer runs, yet Close is refused");
      if (UsableWindowButtons().empty() && !ModalWidget()) Fail("no transfer runs, yet nothing can be done");
      if (ModalWidget() == &window && UsableWindowButtons().empty()) Fail("no transfer runs, yet no button is usable");
    }
    CheckFile(contacts_, allowedContacts_);
    CheckFile(groups_, allowedGroups_);
    CheckFile(rig_->BackupFolder() / "backup_addrbook.csv", BackupAllowed(true));
    CheckFile(rig_->BackupFolder() / "backup_groups.csv", BackupAllowed(false));
  }

  std::set<std::string> BackupAllowed(bool contacts) const {
    // The backups start with their header line alone.
    std::set<std::string> allowed = contacts ? allowedContacts_ : allowedGroups_;
    allowed.insert(Crlf(std::string(contacts ? kContactCsvHeader : kGroupCsvHeader) + "\n"));
    return allowed;
  }

  void CheckFile(const fs::path& path, const std::set<std::string>& allowed) {
    if (!fs::exists(path)) return;
    const std::string bytes = ReadFileBytes(path);
    if (allowed.count(bytes)) return;
    // Lines the phone mixed into its list (stray events, an "ERROR") are
    // saved as rows, as on Windows: a complete copy still holds every row
    // of the list, in order, and ends with its line end.
    for (const std::string& complete : allowed)
      if (HoldsEveryRowOf(bytes, complete)) return;
    Fail(path.filename().string() + " holds neither the earlier nor a complete copy:\n" + bytes);
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The row without its running number, which extra rows shift.
  static std::string Unnumbered(const std::string& row) { return row.substr(std::min(row.size(), row.find(',') + 1)); }

  static bool HoldsEveryRowOf(const std::string& bytes, const std::string& complete) {
    const auto expected = Lines(complete);
    const auto got = Lines(bytes);
    if (expected.size() < 2 || got.empty() || got.front() != expected.front() || bytes.size() < 2 ||
        bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)
      return false;
    std::size_t next = 1;
    for (std::size_t i = 1; i < got.size() && next < expected.size(); ++i)
      if (Unnumbered(got[i]) == Unnumbered(expected[next])) ++next;
    return next == expected.size();
  }

  // No more random events: the phone answers, boxes are answered, time
  // passes; the transfer must end and the window must close.
  void Settle() {
    if (settleTicks_++ == 0) {
      PlugPhoneIn();
      settleDeadline_ = QDeadlineTimer(std::chrono::seconds(60));
    }
    if (phonePresent_) rig_->Phone(phoneIndex_).SetNextFault(sim::AnswerFault::kNone);
    AnswerBox();
    if (settleTicks_ % 20 == 0) rig_->clock.Advance(std::chrono::seconds(1));
    const bool idle = rig_->Window().Transfer() == TransferState::kIdle && !rig_->Exchange().IsBusy();
    if (idle && ModalWidget() == &rig_->Window()) {
      closing_ = true;
      QTimer::singleShot(0, qApp, [this] {
        rig_->Window().close();
        closed_ = !rig_->Window().isVisible();
        if (!closed_) {
          Fail("the window refused to close at rest");
          rig_->Window().done(-1);
        }
      });
      return;
    }
    if (settleDeadline_.hasExpired()) Fail("busy did not end after the phone answered again");
  }

  void CheckFilesAtRest() {
    // At rest no temporary file is left beside the files.
    for (const fs::path& folder : {rig_->Root(), rig_->BackupFolder()}) {
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind('.', 0) == 0)
          Fail("a temporary file was left: " + entry.path().string());
    }
  }

  void Fail(const std::string& what) {
    if (!failure_.empty()) return;
    std::ostringstream text;
    CContactDeckDlg& window = rig_->Window();
    text << "step " << step_ << ": " << what << " (page " << static_cast<int>(window.CurrentPage()) << ", transfer "
         << static_cast<int>(window.Transfer()) << ", boot " << static_cast<int>(window.Boot()) << ", busy "
         << rig_->Exchange().IsBusy() << ", phone " << (phonePresent_ ? "in" : "out") << ", buttons";
    for (int id : {IDC_OK_HELP, IDC_LANGUAGE, IDC_BACKUP_FOLDER, IDC_SAVE, IDC_OVERWRITE}) {
      auto* button = rig_->Control<QAbstractButton>(id);
      text << " " << id << (button->isVisible() ? "v" : "h") << (button->isEnabled() ? "e" : "d");
    }
    text << ")";
    failure_ = text.str();
  }

  void Bail() {
    QWidget* modal = ModalWidget();
    if (auto* dialog = dynamic_cast<QDialog*>(modal); dialog && dialog != &rig_->Window()) {
      dialog->done(QDialog::Rejected);
      return;
    }
    closing_ = true;
    rig_->Window().done(-1);
  }

  std::mt19937 random_;
  const int steps_;
  int step_ = 0;
  int settleTicks_ = 0;
  QDeadlineTimer settleDeadline_;
  bool closing_ = false;
  bool closed_ = false;
  zr::testing::AcceleratedClock transferClock_;
  RigPhone phone_;
  std::size_t phoneIndex_ = 0;
  bool phonePresent_ = true;
  std::unique_ptr<ContactDeckRig> rig_;
  fs::path contacts_, groups_, overwriteContacts_, overwriteGroups_;
  std::set<std::string> allowedContacts_, allowedGroups_;
  std::string failure_;

 public:
  int busySteps_ = 0;
  int boxSteps_ = 0;
};

TEST(NoDeadEnd, RandomPhoneDevicesAndClicksNeverLeaveTheUserStuck) {
  const int steps = StepsFromEnvironment();
  for (const std::uint32_t seed : SeedsFromEnvironment()) {
    NoDeadEnd run(seed, steps);
    const std::string failure = run.Run();
    // How much of the run had a transfer going or a box open (a run that
    // never gets there checks little).
    std::printf("no dead end: seed %u, %d steps, %d with a transfer, %d with a box\n", seed, steps, run.busySteps_,
                run.boxSteps_);
    EXPECT_EQ(failure, "") << "seed " << seed << " (replay: ZR_NO_DEAD_END_SEED=" << seed << ")";
  }
}

}  // namespace
}  // namespace zr::contactdeck::window_test
