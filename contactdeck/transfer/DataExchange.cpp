#include "contactdeck/transfer/DataExchange.h"

#include "contactdeck/data/CsvRows.h"
#include "contactdeck/shell/MessageBoxUi.h"
#include "contactdeck/shell/Paths.h"
#include "contactdeck/shell/WriteLog.h"
#include "contactdeck/transfer/PhoneLines.h"
#include "contactdeck/transfer/TransferTexts.h"
#include "modemlink/AtResponse.h"
#include "modemlink/LineText.h"
#include "platform/codepage/CodePage.h"

namespace zr::contactdeck {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPollInterval{10};
constexpr milliseconds kSettleWait{1000};
constexpr std::int32_t kGroupCount = 9;
constexpr std::int32_t kPushOne = 1;
constexpr std::int32_t kPushBoth = 2;
constexpr std::int32_t kPhaseBackup = 2;
// Values the worker's exit-code query gives while the thread still runs.
constexpr int kQueryExitCodeOk = 1;
constexpr int kStillActive = 259;

void Log(std::string_view text) { WriteLog(platform::Utf8ToUtf16(text)); }

using modemlink::Contains;
using modemlink::RemoveAll;

// Records are plain bytes (digits, commas, quotes and hex); the channel
// sends one byte per character.
std::u16string Widen(std::string_view bytes) {
  std::u16string out;
  for (const char c : bytes) out.push_back(static_cast<unsigned char>(c));
  return out;
}

// The number a record starts with, by which the phone's acknowledgement is
// matched. An empty record (an empty group row) has none: it counts as the
// `ordinal`-th record of its list.
std::int32_t RecordNumber(const std::string& record, std::int32_t ordinal) {
  if (record.empty() || record[0] < '0' || record[0] > '9') return ordinal;
  return LeadingNumber(record);
}

}  // namespace

CDataExchange::CDataExchange(CEditorContext& context, DataExchangeOptions options)
    : context_(context), clock_(options.clock ? *options.clock : msg::SystemClock()), options_(options) {}

CDataExchange::~CDataExchange() {
  busy_.store(0);
  std::thread worker;
  {
    // Not joined under the lock: the worker takes it to leave its loop.
    std::lock_guard lock(workerMutex_);
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
}

void CDataExchange::SetChannel(IMmiChannel* channel) {
  std::lock_guard lock(channelMutex_);
  channel_ = channel;
}

std::u16string CDataExchange::Problem() const {
  std::lock_guard lock(problemMutex_);
  return problem_;
}

// --- Requests (window thread) -------------------------------------------------

bool CDataExchange::RequestSave() {
  std::lock_guard lock(channelMutex_);
  if (!channel_) return false;
  requestedAction_.store(kActionSave);
  progressCount_.store(0);
  // A new transfer decides afresh how many lists it saves; an overwrite
  // ends without clearing this.
  saveKind_.store(0);
  {
    std::lock_guard problemLock(problemMutex_);
    problem_.clear();
  }
  channel_->SendSetNetworkOff();
  return true;
}

bool CDataExchange::RequestOverwrite() {
  if (!RequestSave()) return false;
  requestedAction_.store(kActionOverwrite);
  return true;
}

void CDataExchange::ResetRequest() {
  requestedAction_.store(kActionNone);
  overwritePhase_.store(0);
}

void CDataExchange::StartDataExchange(const msg::HWND& owner) {
  std::lock_guard workerLock(workerMutex_);
  if (!workerActive_) {
    if (worker_.joinable()) worker_.join();  // past its loop already
    std::lock_guard queueLock(queueMutex_);
    // Lines and replies that came after the last transfer ended are not
    // part of this one.
    tasks_.clear();
  }
  {
    std::lock_guard queueLock(queueMutex_);
    owner_ = owner;
    tasks_.push_back(TASK_DECIDE);
  }
  busy_.store(1);
  if (!workerActive_) {
    lastActivity_ = clock_.Now();
    if (!options_.runWorker) return;
    workerActive_ = true;
    worker_ = std::thread([this] { WorkerMain(); });
  }
}

void CDataExchange::QueueTask(const msg::HWND& owner, std::int16_t task) {
  std::lock_guard lock(queueMutex_);
  owner_ = owner;
  tasks_.push_back(task);
}

// --- The data-exchange thread ------------------------------------------------------

void CDataExchange::WorkerMain() {
  Log("## Data Streaming ==> Start");
  for (;;) {
    {
      std::lock_guard lock(workerMutex_);
      if (busy_.load() != 1) {
        workerActive_ = false;
        break;
      }
    }
    if (!RunNextTask()) CheckStall();
    clock_.SleepFor(kPollInterval);
  }
  Log("$$$$ Data Streaming ==> End");
  StopDataExchangeThread();
}

void CDataExchange::StopDataExchangeThread() {
  // The thread asks for its own exit code while it still runs; the thread
  // object is joined by the next start or by the destructor, never by itself.
  Log("## res(): " + std::to_string(kQueryExitCodeOk) + "\n");
  Log("## exit_code: " + std::to_string(kStillActive) + "\n");
}

bool CDataExchange::RunNextTask() {
  std::int16_t task;
  {
    std::lock_guard lock(queueMutex_);
    if (tasks_.empty()) return false;
    task = tasks_.front();
  }
  lastActivity_ = clock_.Now();
  RunTask(task);
  std::lock_guard lock(queueMutex_);
  if (!tasks_.empty()) tasks_.pop_front();
  return true;
}

void CDataExchange::CheckStall() {
  if (busy_.load() == 0 || clock_.Now() - lastActivity_ < options_.stallLimit) return;
  Log("## Transfer stopped: the phone stopped answering.");
  StopTransfer(texts::kPhoneSilentEn, texts::kPhoneSilentJa, true);
}

void CDataExchange::RunTask(std::int16_t task) {
  switch (task) {
    case TASK_DECIDE: DecideAction(); break;
    case TASK_AB_LINE: SaveContactLine(); break;
    case TASK_GP_LINE: SaveGroupLine(); break;
    case TASK_AB_ACK: PushNextContact(); break;
    case TASK_AB_NAK: ResendContact(); break;
    case TASK_GP_ACK: PushNextGroup(); break;
    case TASK_GP_NAK: ResendGroup(); break;
    default: break;
  }
}

bool CDataExchange::SendMmi(std::int32_t kind, std::u16string payload) {
  std::lock_guard lock(channelMutex_);
  if (!channel_) return false;
  channel_->SendExecutionMmi(kind, std::move(payload));
  return true;
}

std::u16string CDataExchange::TakeLine(bool groups) {
  std::lock_guard lock(channelMutex_);
  if (!channel_) return {};
  return groups ? channel_->GetPhoneData() : channel_->GetAddrBookData();
}

void CDataExchange::Post(std::int32_t kind, std::int32_t value) {
  msg::HWND owner;
  {
    std::lock_guard lock(queueMutex_);
    owner = owner_;
  }
  msg::PostMessage(owner, WM_AT_RESPONSE, static_cast<msg::WPARAM>(kind), static_cast<msg::LPARAM>(value));
}

// --- Deciding -------------------------------------------------------------------

void CDataExchange::DecideAction() {
  switch (requestedAction_.load()) {
    case kActionSave: DecideSave(); break;
    case kActionOverwrite: DecideOverwrite(); break;
    default: Log("## No action happened!"); break;
  }
}

void CDataExchange::DecideSave() {
  const bool contacts = !context_.GetAddrBookPath().empty();
  const bool groups = !context_.GetGroupsPath().empty();
  if (contacts) {
    Log(groups ? "## Save Both AddrBook & Group." : "## Save AddrBook Only.");
    if (saveKind_.load() == 0) saveKind_.store(groups ? 2 : 1);
    SendMmi(MMI_AB_DOWN, u"");
  } else if (groups) {
    Log("## Save Group Only.");
    if (saveKind_.load() == 0) saveKind_.store(1);
    SendMmi(MMI_GP_DOWN, u"");
  } else {
    Log("## Error on Saving.");
    saveKind_.store(0);
    StopTransfer(u"Error on saving from phone to pc", u"Error on saving from phone to pc", false);
  }
}

void CDataExchange::DecideOverwrite() {
  Log("## Write action has been recognized.");
  const bool contacts = !context_.GetAddrBookPath().empty();
  const bool groups = !context_.GetGroupsPath().empty();
  const std::int32_t phase = overwritePhase_.load();
  if (phase == 0) {
    Log("## Overwriting: Backup the data on phone firstly.");
    overwritePhase_.store(kPhaseBackup);
    requestedAction_.store(kActionSave);
    contactBackupDone_ = false;
    groupBackupDone_ = false;
    if (contacts && groups) {
      Log("## Overwrite Both AddrBook & Group.");
      context_.SetAddrBookPath(context_.GetBackupAddrBookPath());
      context_.SetGroupsPath(context_.GetBackupGroupsPath());
    } else if (contacts) {
      Log("## Overwrite AddrBook Only.");
      context_.SetAddrBookPath(context_.GetBackupAddrBookPath());
      context_.SetGroupsPath(u"");
    } else if (groups) {
      Log("## Overwrite Group Only.");
      context_.SetAddrBookPath(u"");
      context_.SetGroupsPath(context_.GetBackupGroupsPath());
    } else {
      Log("## Error on overwriting.");
      StopTransfer(texts::kNothingToWriteEn, texts::kNothingToWriteJa, false);
      return;
    }
    DecideAction();
  } else if (phase == kPhaseBackup) {
    Log("## Overwriting: Push the data to phone.");
    // Nothing goes to the phone unless the backup of every list about to
    // be overwritten is complete on disk.
    if ((contacts && !contactBackupDone_) || (groups && !groupBackupDone_)) {
      Log("## Overwriting stopped: the backup is not complete.");
      StopTransfer(texts::kBackupFailedEn, texts::kBackupFailedJa, true);
      return;
    }
    if (contacts && groups) {
      Log("## Overwrite Both AddrBook & Group.");
      pushKind_ = kPushBoth;
      StartContactPush();
    } else if (contacts) {
      Log("## Overwrite AddrBook Only.");
      pushKind_ = kPushOne;
      StartContactPush();
    } else if (groups) {
      Log("## Overwrite Group Only.");
      pushKind_ = kPushOne;
      StartGroupPush();
    } else {
      Log("## Error on overwriting.");
      pushKind_ = 0;
      StopTransfer(texts::kNothingToWriteEn, texts::kNothingToWriteJa, true);
    }
  } else {
    Log("## Error in Overwriting Logic.");
  }
}

// --- Saving ----------------------------------------------------------------------

void CDataExchange::OpenOutput(const std::u16string& path, const char* header) {
  output_.Close();
  outputOk_ = output_.Open(NativePathFromWide(path));
  if (outputOk_) WriteOutput(std::string(header) + "\n");
  else Log("## cannot open csv file to write ==>");
}

void CDataExchange::WriteOutput(const std::string& text) {
  if (!output_.IsOpen()) {
    outputOk_ = false;
    return;
  }
  if (!output_.Write(text)) outputOk_ = false;
}

bool CDataExchange::CloseOutput() {
  const bool opened = output_.IsOpen();
  const bool closed = output_.Close();
  const bool complete = opened && closed && outputOk_;
  outputOk_ = false;
  return complete;
}

void CDataExchange::SaveContactLine() {
  const std::u16string line = TakeLine(false);
  if (line.empty()) {
    clock_.SleepFor(kSettleWait);
    return;
  }
  if (Contains(line, u"start-c")) {
    std::int32_t total = LeadingNumber(RemoveAll(line, u"start-c,"));
    if (saveKind_.load() == 2) total += kGroupCount;
    if (overwritePhase_.load() == kPhaseBackup) total += context_.RecordsLoaded();
    OpenOutput(context_.GetAddrBookPath(), kContactCsvHeader);
    listCounter_.store(0);
    Log("## open contact csv file to write ==>");
    Post(MSG_START, total);
  } else if (Contains(line, u"end-c")) {
    const bool complete = CloseOutput();
    Log("## close contact csv file ==>");
    listCounter_.store(0);
    if (overwritePhase_.load() == kPhaseBackup) contactBackupDone_ = complete;
    else if (!complete) saveIncomplete_ = true;
    if (overwritePhase_.load() == kPhaseBackup && saveKind_.load() < 2) {
      requestedAction_.store(kActionOverwrite);
      DecideAction();
    } else if (saveKind_.load() == 2) {
      context_.SetAddrBookPath(u"");
      DecideAction();
    } else {
      // Before the busy flag drops: the window may choose new files then.
      context_.SetAddrBookPath(u"");
      FinishSave();
    }
  } else {
    const std::int32_t row = ++listCounter_;
    WriteOutput(ContactRowText(row, line));
    Post(MSG_PROGRESS, ++progressCount_);
  }
}

void CDataExchange::SaveGroupLine() {
  const std::u16string line = TakeLine(true);
  if (line.empty()) return;
  if (Contains(line, u"start-g")) {
    std::int32_t total = kGroupCount;
    if (overwritePhase_.load() == kPhaseBackup) total += context_.RecordsLoaded();
    OpenOutput(context_.GetGroupsPath(), kGroupCsvHeader);
    Log("## open group csv file to write ==>");
    if (saveKind_.load() < 2) {
      listCounter_.store(0);
      Post(MSG_START, total);
    }
  } else if (Contains(line, u"end-g")) {
    const bool complete = CloseOutput();
    Log("## close group csv file ==>");
    listCounter_.store(0);
    if (overwritePhase_.load() == kPhaseBackup) {
      groupBackupDone_ = complete;
      if (saveKind_.load() == 2) context_.SetAddrBookPath(context_.GetBackupAddrBookPath());
      requestedAction_.store(overwritePhase_.load());
      DecideAction();
    } else {
      if (!complete) saveIncomplete_ = true;
      context_.SetGroupsPath(u"");
      FinishSave();
    }
  } else {
    const std::int32_t row = ++listCounter_;
    WriteOutput(GroupRowText(row, line));
    Post(MSG_PROGRESS, ++progressCount_);
  }
}

// --- Pushing ---------------------------------------------------------------------

void CDataExchange::StartContactPush() {
  Log("## start overwrite ...");
  StartPush(context_.ContactRecords(), MMI_AB_UP, u"start-c,");
}

void CDataExchange::StartPush(const std::vector<std::string>& records, std::int32_t kind, std::u16string marker) {
  if (records.empty()) {
    StopTransfer(texts::kNothingToWriteEn, texts::kNothingToWriteJa, true);
    return;
  }
  recordsRemoved_ = 0;
  resends_ = 0;
  SendMmi(kind, marker + platform::Utf8ToUtf16(std::to_string(records.size())));
  listCounter_.store(0);
}

void CDataExchange::PushNextContact() {
  Log("## overwrite next");
  resends_ = 0;
  auto& records = context_.ContactRecords();
  if (records.empty()) {
    // The end marker was acknowledged.
    context_.SetAddrBookPath(u"");
    if (pushKind_ == kPushBoth) StartGroupPush();
    else FinishOverwrite();
    return;
  }
  // Contact records are numbered from 1 like the list counter.
  const PushStep step = PushAfterAck(records, MMI_AB_UP, 0, u"end-c,");
  if (step.ended && pushKind_ < kPushBoth) Post(MSG_END, step.number);
}

CDataExchange::PushStep CDataExchange::PushAfterAck(std::vector<std::string>& records, std::int32_t kind,
                                                    std::int32_t numberOffset, std::u16string_view endMarker) {
  const std::int32_t number = RecordNumber(records.front(), recordsRemoved_ + 1 - numberOffset) + numberOffset;
  if (number == listCounter_.load()) {
    records.erase(records.begin());
    ++recordsRemoved_;
  }
  if (records.empty()) {
    SendMmi(kind, std::u16string(endMarker));
    return {true, number};
  }
  SendMmi(kind, Widen(records.front()));
  if (kind == MMI_GP_UP) WriteLog(Widen(records.front()));
  Post(MSG_PROGRESS, ++progressCount_);
  ++listCounter_;
  return {false, number};
}

void CDataExchange::Resend(const std::vector<std::string>& records, std::int32_t kind) {
  if (++resends_ > options_.maxResends) {
    Log("## Overwriting stopped: the phone refused the record too often.");
    StopTransfer(texts::kPhoneRefusedEn, texts::kPhoneRefusedJa, true);
    return;
  }
  SendMmi(kind, Widen(records.front()));
}

void CDataExchange::ResendContact() {
  Log("## overwrite the last sent data, again");
  auto& records = context_.ContactRecords();
  if (!records.empty()) {
    Resend(records, MMI_AB_UP);
    return;
  }
  context_.SetAddrBookPath(u"");
  if (pushKind_ == kPushBoth) {
    // The groups were still to come: the user must learn that they were not
    // written, and the buttons must come back.
    Log("## Overwriting stopped: the phone refused the end of the contact list.");
    StopTransfer(texts::kPhoneRefusedEn, texts::kPhoneRefusedJa, true);
    return;
  }
  FinishOverwrite();
}

void CDataExchange::StartGroupPush() {
  Log("## start overwriting group ...");
  StartPush(context_.GroupRecords(), MMI_GP_UP, u"start-g,");
}

void CDataExchange::PushNextGroup() {
  Log("## overwrite next group");
  resends_ = 0;
  auto& records = context_.GroupRecords();
  if (records.empty()) {
    context_.SetGroupsPath(u"");
    FinishOverwrite();
    return;
  }
  // Group records start with their zero-based index, compared plus one.
  const PushStep step = PushAfterAck(records, MMI_GP_UP, 1, u"end-g,");
  if (step.ended) Post(MSG_END, step.number);
}

void CDataExchange::ResendGroup() {
  Log("## overwrite the last sent group data, again");
  auto& records = context_.GroupRecords();
  if (!records.empty()) {
    Resend(records, MMI_GP_UP);
    return;
  }
  context_.SetGroupsPath(u"");
  FinishOverwrite();
}

// --- Ending ----------------------------------------------------------------------

void CDataExchange::SendReset() {
  // Counted first: the reset's reply may reach the window before the send returns.
  ++resetsSent_;
  SendMmi(MMI_SYS_RESET, u"");
  Log("## Reset phone ...");
}

void CDataExchange::ClearOverwriteState() {
  requestedAction_.store(kActionNone);
  overwritePhase_.store(0);
  pushKind_ = 0;
  context_.SetRecordsLoaded(0);
}

void CDataExchange::FinishSave() {
  // The user must not believe in a file that holds less than the phone sent.
  if (saveIncomplete_) {
    Log("## Saving incomplete: a csv file could not be written.");
    ReportProblem(texts::kSaveFailedEn, texts::kSaveFailedJa);
    saveIncomplete_ = false;
  }
  Post(MSG_END, 0);
  clock_.SleepFor(kSettleWait);
  SendReset();
  saveKind_.store(0);
  busy_.store(0);
}

void CDataExchange::FinishOverwrite() {
  clock_.SleepFor(kSettleWait);
  SendReset();
  ClearOverwriteState();
  busy_.store(0);
}

void CDataExchange::ReportProblem(const std::u16string& english, const std::u16string& japanese) {
  const std::u16string& text = context_.IsJapanese() ? japanese : english;
  {
    std::lock_guard lock(problemMutex_);
    problem_ = text;
  }
  context_.ShowMessageBox(text, kMessageBoxOk);
}

void CDataExchange::StopTransfer(const std::u16string& english, const std::u16string& japanese, bool resetPhone) {
  CloseOutput();
  saveIncomplete_ = false;
  ReportProblem(english, japanese);
  Post(MSG_END, 0);
  if (resetPhone) {
    clock_.SleepFor(kSettleWait);
    SendReset();
  }
  ClearOverwriteState();
  saveKind_.store(0);
  busy_.store(0);
}

}  // namespace zr::contactdeck
