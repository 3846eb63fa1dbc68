#include "contactdeck/transfer/DataExchange.h"

#include "contactdeck/base/MessageBoxUi.h"
#include "contactdeck/base/Paths.h"
#include "contactdeck/base/WriteLog.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/VCardFile.h"
#include "contactdeck/data/VCardWriter.h"
#include "contactdeck/transfer/PhoneLines.h"
#include "contactdeck/transfer/TransferTexts.h"
#include "modemlink/AtResponse.h"
#include "modemlink/LineText.h"
#include "platform/codepage/CodePage.h"

#include <algorithm>

namespace zr::contactdeck {
namespace {

using std::chrono::milliseconds;

// The longest the worker waits for a task before it checks the busy flag
// and the stall limit again.
constexpr milliseconds kPollInterval{10};
constexpr milliseconds kSettleWait{1000};
constexpr std::int32_t kGroupCount = 9;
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

// The lists the chosen files name.
TransferLists ChosenLists(const CEditorContext& context) {
  return {!context.GetAddrBookPath().empty(), !context.GetGroupsPath().empty()};
}

std::u16string& BackupOf(IncompleteOverwrite& backups, TransferList list) {
  return list == TransferList::Contacts ? backups.addrBookBackup : backups.groupsBackup;
}

// Which lists an overwrite backs up and pushes.
const char* OverwriteLine(const TransferLists& lists) {
  if (lists.Both()) return "## Overwrite Both AddrBook & Group.";
  return lists.contacts ? "## Overwrite AddrBook Only." : "## Overwrite Group Only.";
}

// One contact line of the phone as a vCard; a line that holds no contact
// is a missed line, so the file is not written. The output file is written
// in text mode, which puts back the CR of every line end.
std::string ContactVCardText(std::u16string_view line) {
  const auto contact = ContactFromPhoneLine(line);
  if (!contact) return {};
  std::string card = VCardText(*contact);
  card.erase(std::remove(card.begin(), card.end(), '\r'), card.end());
  return card;
}

}  // namespace

CDataExchange::CDataExchange(CEditorContext& context, DataExchangeOptions options)
    : context_(context), clock_(options.clock ? *options.clock : msg::SystemClock()), options_(options) {}

CDataExchange::~CDataExchange() {
  ClearBusy();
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

TransferPlan CDataExchange::Plan() const {
  std::lock_guard lock(planMutex_);
  return plan_;
}

void CDataExchange::ChangePlan(const std::function<void(TransferPlan&)>& change) {
  std::lock_guard lock(planMutex_);
  change(plan_);
}

std::u16string CDataExchange::Problem() const {
  std::lock_guard lock(problemMutex_);
  return problem_;
}

// --- Requests (window thread) -------------------------------------------------

bool CDataExchange::RequestSave() { return Request(TransferPlan::Save(ChosenLists(context_)), std::nullopt); }

bool CDataExchange::RequestOverwrite(CsvLoad records) {
  return Request(TransferPlan::Overwrite(ChosenLists(context_)), std::move(records));
}

bool CDataExchange::Request(const TransferPlan& plan, std::optional<CsvLoad> records) {
  // Not under the channel's lock: the ending worker may still send its reset.
  JoinEndingWorker();
  std::lock_guard lock(channelMutex_);
  if (!channel_) return false;
  {
    std::lock_guard planLock(planMutex_);
    plan_ = plan;
    requestedRecords_ = std::move(records);
  }
  progressCount_.store(0);
  {
    std::lock_guard problemLock(problemMutex_);
    problem_.clear();
    datedBackups_ = {};
    recorded_ = {};
  }
  channel_->SendSetNetworkOff();
  return true;
}

void CDataExchange::ResetRequest() {
  std::lock_guard lock(planMutex_);
  plan_.End();
  requestedRecords_.reset();
}

void CDataExchange::ClearBusy() {
  busy_.store(0);
  WakeWorker();
}

void CDataExchange::WakeWorker() {
  // Under the queue's lock: a worker between its check and its wait would
  // miss the notification.
  { std::lock_guard lock(queueMutex_); }
  taskQueued_.notify_all();
}

void CDataExchange::JoinEndingWorker() {
  std::thread ending;
  {
    std::lock_guard lock(workerMutex_);
    if (busy_.load() != 0) return;
    ending = std::move(worker_);
  }
  if (ending.joinable()) ending.join();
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
  taskQueued_.notify_all();
  if (!workerActive_) {
    lastActivity_ = clock_.Now();
    if (!options_.runWorker) return;
    workerActive_ = true;
    worker_ = std::thread([this] { WorkerMain(); });
  }
}

void CDataExchange::QueueTask(const msg::HWND& owner, TransferTask task) {
  {
    std::lock_guard lock(queueMutex_);
    owner_ = owner;
    tasks_.push_back(task);
  }
  taskQueued_.notify_all();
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
    if (RunNextTask()) continue;
    CheckStall();
    WaitForTask();
  }
  // A transfer stopped from outside (the phone pulled out, the program
  // ending) leaves the file it was writing as it was before.
  AbandonOutput();
  Log("$$$$ Data Streaming ==> End");
  StopDataExchangeThread();
}

void CDataExchange::WaitForTask() {
  std::unique_lock lock(queueMutex_);
  clock_.WaitFor(taskQueued_, lock, kPollInterval, [this] { return !tasks_.empty() || busy_.load() != 1; });
}

void CDataExchange::StopDataExchangeThread() {
  // The thread asks for its own exit code while it still runs; the thread
  // object is joined by the next start or by the destructor, never by itself.
  Log("## res(): " + std::to_string(kQueryExitCodeOk) + "\n");
  Log("## exit_code: " + std::to_string(kStillActive) + "\n");
}

bool CDataExchange::RunNextTask() {
  TransferTask task = TASK_DECIDE;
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

void CDataExchange::RunTask(TransferTask task) {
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
  switch (Plan().Stage()) {
    case TransferStage::Saving:
    case TransferStage::BackingUp: DecideSave(); break;
    case TransferStage::OverwriteRequested:
      Log("## Write action has been recognized.");
      BeginBackup();
      break;
    case TransferStage::Pushing:
      Log("## Write action has been recognized.");
      DecidePush();
      break;
    case TransferStage::Idle: Log("## No action happened!"); break;
  }
}

void CDataExchange::DecideSave() {
  const TransferLists lists = Plan().ToDownload();
  if (lists.contacts) {
    Log(lists.groups ? "## Save Both AddrBook & Group." : "## Save AddrBook Only.");
    SendMmi(MMI_AB_DOWN, u"");
  } else if (lists.groups) {
    Log("## Save Group Only.");
    SendMmi(MMI_GP_DOWN, u"");
  } else {
    Log("## Error on Saving.");
    StopTransfer(u"Error on saving from phone to pc", u"Error on saving from phone to pc", false);
  }
}

void CDataExchange::BeginBackup() {
  Log("## Overwriting: Backup the data on phone firstly.");
  TransferLists lists;
  {
    std::lock_guard lock(planMutex_);
    lists = plan_.Lists();
    plan_.BeginBackup();
    pushRecords_ = requestedRecords_ ? std::move(*requestedRecords_) : CsvLoad{};
    requestedRecords_.reset();
  }
  recordsLoaded_ = pushRecords_.RecordCount();
  if (!lists.Any()) {
    Log("## Error on overwriting.");
    StopTransfer(texts::kNothingToWriteEn, texts::kNothingToWriteJa, false);
    return;
  }
  Log(OverwriteLine(lists));
  // The backup is a save into the backup files.
  context_.SetAddrBookPath(lists.contacts ? context_.GetBackupAddrBookPath() : u"");
  context_.SetGroupsPath(lists.groups ? context_.GetBackupGroupsPath() : u"");
  DecideAction();
}

void CDataExchange::DecidePush() {
  Log("## Overwriting: Push the data to phone.");
  const TransferPlan plan = Plan();
  // Nothing goes to the phone unless the backup of every list about to be
  // overwritten is complete on disk.
  if (!plan.BackupComplete()) {
    Log("## Overwriting stopped: the backup is not complete.");
    StopTransfer(texts::kBackupFailedEn, texts::kBackupFailedJa, true);
    return;
  }
  if (plan.Push() == PushKind::None) {
    Log("## Error on overwriting.");
    StopTransfer(texts::kNothingToWriteEn, texts::kNothingToWriteJa, true);
    return;
  }
  Log(OverwriteLine(plan.Lists()));
  if (plan.Lists().contacts)
    StartContactPush();
  else
    StartGroupPush();
}

// --- Saving ----------------------------------------------------------------------

void CDataExchange::OpenOutput(const std::u16string& path, const char* header, TransferList list) {
  AbandonOutput();  // a file left open here was given up by its own transfer
  outputOk_ = output_.Open(NativePathFromWide(path));
  outputForm_ =
      std::string_view(header) == kContactCsvHeader && IsVCardPath(path) ? OutputForm::kVCard : OutputForm::kCsv;
  if (outputOk_ && Plan().Stage() == TransferStage::BackingUp) {
    const std::u16string dated = context_.DatedBackupPath(path);
    outputOk_ = datedOutput_.Open(NativePathFromWide(dated));
    std::lock_guard lock(problemMutex_);
    BackupOf(datedBackups_, list) = dated;
  }
  if (!outputOk_)
    Log("## cannot open csv file to write ==>");
  else if (outputForm_ == OutputForm::kCsv)
    WriteOutput(std::string(header) + "\n");
}

void CDataExchange::WriteOutput(const std::string& text) {
  if (!output_.IsOpen()) {
    outputOk_ = false;
    return;
  }
  if (!output_.Write(text)) outputOk_ = false;
  if (datedOutput_.IsOpen() && !datedOutput_.Write(text)) outputOk_ = false;
}

bool CDataExchange::CloseOutput() {
  // A file that missed a line never replaces what the user had.
  if (!outputOk_) {
    AbandonOutput();
    return false;
  }
  outputOk_ = false;
  // The dated copy first: the fixed file then never holds a backup that
  // is kept nowhere else.
  if (datedOutput_.IsOpen() && !datedOutput_.Close()) {
    output_.Abandon();
    return false;
  }
  return output_.Close();
}

void CDataExchange::AbandonOutput() {
  output_.Abandon();
  datedOutput_.Abandon();
  outputOk_ = false;
  listReceived_.reset();
}

void CDataExchange::SaveContactLine() {
  const std::u16string line = TakeLine(false);
  if (line.empty()) {
    clock_.SleepFor(kSettleWait);
    return;
  }
  if (Contains(line, u"start-c")) {
    const TransferPlan plan = Plan();
    std::int32_t total = LeadingNumber(RemoveAll(line, u"start-c,"));
    if (plan.SavesBothLists()) total += kGroupCount;
    if (plan.OverwriteUnderWay()) total += recordsLoaded_;
    OpenOutput(context_.GetAddrBookPath(), kContactCsvHeader, TransferList::Contacts);
    listReceived_ = TransferList::Contacts;
    listCounter_.store(0);
    Log("## open contact csv file to write ==>");
    Post(MSG_START, total);
  } else if (Contains(line, u"end-c")) {
    listReceived_.reset();
    const bool complete = CloseOutput();
    Log("## close contact csv file ==>");
    listCounter_.store(0);
    const TransferPlan plan = Plan();
    ChangePlan([complete](TransferPlan& p) { p.ListDownloaded(TransferList::Contacts, complete); });
    if (!plan.OverwriteUnderWay() && !complete) saveIncomplete_ = true;
    if (plan.OverwriteUnderWay() && !plan.SavesBothLists()) {
      ChangePlan([](TransferPlan& p) { p.BeginPush(); });
      DecideAction();
    } else if (plan.SavesBothLists()) {
      // The group list follows.
      context_.SetAddrBookPath(u"");
      DecideAction();
    } else {
      // Before the busy flag drops: the window may choose new files then.
      context_.SetAddrBookPath(u"");
      FinishSave();
    }
  } else if (listReceived_ == TransferList::Contacts) {
    const std::int32_t row = ++listCounter_;
    if (outputForm_ == OutputForm::kCsv)
      WriteOutput(ContactRowText(row, line));
    else if (const std::string card = ContactVCardText(line); !card.empty())
      WriteOutput(card);
    else
      outputOk_ = false;
    Post(MSG_PROGRESS, ++progressCount_);
  } else {
    Log("## A line outside the list is no record.");
  }
}

void CDataExchange::SaveGroupLine() {
  const std::u16string line = TakeLine(true);
  if (line.empty()) return;
  if (Contains(line, u"start-g")) {
    const TransferPlan plan = Plan();
    std::int32_t total = kGroupCount;
    if (plan.OverwriteUnderWay()) total += recordsLoaded_;
    OpenOutput(context_.GetGroupsPath(), kGroupCsvHeader, TransferList::Groups);
    listReceived_ = TransferList::Groups;
    Log("## open group csv file to write ==>");
    // After the contacts, the progress goes on from where they left it.
    if (!plan.SavesBothLists()) {
      listCounter_.store(0);
      Post(MSG_START, total);
    }
  } else if (Contains(line, u"end-g")) {
    listReceived_.reset();
    const bool complete = CloseOutput();
    Log("## close group csv file ==>");
    listCounter_.store(0);
    const TransferPlan plan = Plan();
    ChangePlan([complete](TransferPlan& p) { p.ListDownloaded(TransferList::Groups, complete); });
    if (plan.OverwriteUnderWay()) {
      if (plan.SavesBothLists()) context_.SetAddrBookPath(context_.GetBackupAddrBookPath());
      ChangePlan([](TransferPlan& p) { p.BeginPush(); });
      DecideAction();
    } else {
      if (!complete) saveIncomplete_ = true;
      context_.SetGroupsPath(u"");
      FinishSave();
    }
  } else if (listReceived_ == TransferList::Groups) {
    const std::int32_t row = ++listCounter_;
    WriteOutput(GroupRowText(row, line));
    Post(MSG_PROGRESS, ++progressCount_);
  } else {
    Log("## A line outside the list is no record.");
  }
}

// --- Pushing ---------------------------------------------------------------------

void CDataExchange::StartContactPush() {
  Log("## start overwrite ...");
  StartPush(pushRecords_.contacts, MMI_AB_UP, u"start-c,");
}

void CDataExchange::StartPush(const std::vector<std::string>& records, std::int32_t kind, std::u16string marker) {
  if (records.empty()) {
    StopTransfer(texts::kNothingToWriteEn, texts::kNothingToWriteJa, true);
    return;
  }
  recordsRemoved_ = 0;
  resends_ = 0;
  // The phone may drop its list at the start marker.
  RecordListIncomplete(kind == MMI_AB_UP ? TransferList::Contacts : TransferList::Groups);
  SendMmi(kind, marker + platform::Utf8ToUtf16(std::to_string(records.size())));
  listCounter_.store(0);
}

void CDataExchange::PushNextContact() {
  Log("## overwrite next");
  resends_ = 0;
  auto& records = pushRecords_.contacts;
  if (records.empty()) {
    // The end marker was acknowledged: the phone holds the whole list.
    RecordListComplete(TransferList::Contacts);
    context_.SetAddrBookPath(u"");
    if (Plan().Push() == PushKind::BothLists)
      StartGroupPush();
    else
      FinishOverwrite();
    return;
  }
  // Contact records are numbered from 1 like the list counter.
  const PushStep step = PushAfterAck(records, MMI_AB_UP, 0, u"end-c,");
  if (step.ended && Plan().Push() != PushKind::BothLists) Post(MSG_END, step.number);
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
  auto& records = pushRecords_.contacts;
  if (!records.empty()) {
    Resend(records, MMI_AB_UP);
    return;
  }
  context_.SetAddrBookPath(u"");
  if (Plan().Push() == PushKind::BothLists) {
    // The groups were still to come: the user must learn that they were not
    // written, and the buttons must come back.
    Log("## Overwriting stopped: the phone refused the end of the contact list.");
    StopTransfer(texts::kPhoneRefusedEn, texts::kPhoneRefusedJa, true);
    return;
  }
  FinishUnconfirmedOverwrite();
}

void CDataExchange::StartGroupPush() {
  Log("## start overwriting group ...");
  StartPush(pushRecords_.groups, MMI_GP_UP, u"start-g,");
}

void CDataExchange::PushNextGroup() {
  Log("## overwrite next group");
  resends_ = 0;
  auto& records = pushRecords_.groups;
  if (records.empty()) {
    RecordListComplete(TransferList::Groups);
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
  auto& records = pushRecords_.groups;
  if (!records.empty()) {
    Resend(records, MMI_GP_UP);
    return;
  }
  context_.SetGroupsPath(u"");
  FinishUnconfirmedOverwrite();
}

// --- Ending ----------------------------------------------------------------------

void CDataExchange::SendReset() {
  // Counted first: the reset's reply may reach the window before the send returns.
  ++resetsSent_;
  SendMmi(MMI_SYS_RESET, u"");
  Log("## Reset phone ...");
}

void CDataExchange::ClearOverwriteState() {
  ChangePlan([](TransferPlan& plan) { plan.End(); });
  pushRecords_ = {};
  recordsLoaded_ = 0;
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
  ChangePlan([](TransferPlan& plan) { plan.End(); });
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
  // The box belongs to the owner window's thread: the window shows it.
  Post(MSG_PROBLEM, 0);
}

std::u16string CDataExchange::InterruptedOverwriteText() const {
  if (Plan().Stage() != TransferStage::Pushing) return {};
  std::lock_guard lock(problemMutex_);
  if (!recorded_.Any()) return {};
  const bool japanese = context_.IsJapanese();
  return std::u16string(japanese ? kOverwriteStoppedJa : kOverwriteStoppedEn) + u"\n" +
         IncompleteOverwriteText(recorded_, japanese);
}

IncompleteOverwrite CDataExchange::DatedBackups() const {
  std::lock_guard lock(problemMutex_);
  return datedBackups_;
}

void CDataExchange::RecordListIncomplete(TransferList list) {
  IncompleteOverwrite record = context_.GetIncompleteOverwrite();
  {
    std::lock_guard lock(problemMutex_);
    // An earlier overwrite that stopped half-way keeps its backup: the one
    // taken now may hold its half-written list.
    if (BackupOf(record, list).empty()) BackupOf(record, list) = BackupOf(datedBackups_, list);
    BackupOf(recorded_, list) = BackupOf(record, list);
  }
  if (!context_.SetIncompleteOverwrite(record)) Log("## The unfinished overwrite could not be recorded.");
}

void CDataExchange::RecordListComplete(TransferList list) {
  IncompleteOverwrite record = context_.GetIncompleteOverwrite();
  BackupOf(record, list).clear();
  {
    std::lock_guard lock(problemMutex_);
    BackupOf(recorded_, list).clear();
  }
  if (!context_.SetIncompleteOverwrite(record)) Log("## The finished overwrite could not be recorded.");
}

void CDataExchange::ShowProblem() {
  const std::u16string text = Problem();
  if (!text.empty()) context_.ShowMessageBox(text, kMessageBoxOk);
}

void CDataExchange::ReportStopped(const std::u16string& english, const std::u16string& japanese) {
  IncompleteOverwrite recorded;
  if (Plan().Stage() == TransferStage::Pushing) {
    std::lock_guard lock(problemMutex_);
    recorded = recorded_;
  }
  if (!recorded.Any()) {
    ReportProblem(english, japanese);
    return;
  }
  Log("## Overwriting did not complete: the phone's list may be incomplete.");
  ReportProblem(english + u"\n" + IncompleteOverwriteText(recorded, false),
                japanese + u"\n" + IncompleteOverwriteText(recorded, true));
}

void CDataExchange::FinishUnconfirmedOverwrite() {
  Log("## Overwriting ended: the phone did not confirm the end of the list.");
  ReportStopped(texts::kPhoneRefusedEn, texts::kPhoneRefusedJa);
  FinishOverwrite();
}

void CDataExchange::StopTransfer(const std::u16string& english, const std::u16string& japanese, bool resetPhone) {
  AbandonOutput();  // the previous file stays as it was
  saveIncomplete_ = false;
  ReportStopped(english, japanese);
  Post(MSG_END, 0);
  if (resetPhone) {
    clock_.SleepFor(kSettleWait);
    SendReset();
  }
  ClearOverwriteState();
  busy_.store(0);
}

}  // namespace zr::contactdeck
