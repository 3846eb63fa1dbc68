#pragma once
// CDataExchange: the editor's save and overwrite sequences. The main window
// turns channel notifications into tasks (QueueTask); the data-exchange
// thread runs them one at a time, writes the CSV files, sends the next
// record through the channel and posts MSG_START / MSG_PROGRESS / MSG_END to
// the owner window.
//
// Saving downloads the chosen lists into the chosen CSV files. Overwriting
// first downloads the lists about to be overwritten into the backup files
// (the fixed one and a dated one beside it, BackupFiles.h) and writes to the
// phone only when those backups are complete on disk; then it pushes the
// records it was given with the request (the file dialog's CsvLoad). Both end
// with the phone's reset.
//
// From the start marker of a list until the phone acknowledged its end
// marker, the backup folder records that the list on the phone may be
// incomplete and which dated backup holds its earlier data; a transfer that
// stops meanwhile says so in its message.
//
// Beyond the plain sequence, a transfer always ends: both paths empty,
// nothing to push, a refused end marker while groups were still to come, a
// record refused too often, a backup that could not be written, or a phone
// that stops sending for `stallLimit` each end it with a message, MSG_END
// and (where the phone was already talked to) the reset.

#include "contactdeck/base/TextFile.h"
#include "contactdeck/data/CsvLoad.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/transfer/MmiChannel.h"
#include "contactdeck/transfer/TransferPlan.h"
#include "contactdeck/transfer/TransferTasks.h"
#include "platform/messages/Clock.h"
#include "platform/messages/Messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zr::contactdeck {

struct DataExchangeOptions {
  msg::Clock* clock = nullptr;  // sleeps and the stall limit; null: the system clock
  // No task for this long while a transfer runs ends it.
  msg::Duration stallLimit = std::chrono::seconds(30);
  // A record refused this many times in a row ends the transfer.
  int maxResends = 5;
  // False: no data-exchange thread is started; the caller runs the tasks
  // with RunNextTask (tests step through a transfer this way).
  bool runWorker = true;
};

class CDataExchange {
 public:
  explicit CDataExchange(CEditorContext& context, DataExchangeOptions options = {});
  ~CDataExchange();
  CDataExchange(const CDataExchange&) = delete;
  CDataExchange& operator=(const CDataExchange&) = delete;

  // The channel the sequences speak through; null when there is none. The
  // owner of the channel clears it here before destroying it.
  void SetChannel(IMmiChannel* channel);

  // --- Window thread --------------------------------------------------------
  // False without a channel; else the plan is made from the chosen files
  // and the phone is asked to switch its network off ("AT+PWR=0"). An
  // overwrite pushes `records`: the data-exchange thread takes them when the
  // overwrite begins and owns them from then on.
  [[nodiscard]] bool RequestSave();
  [[nodiscard]] bool RequestOverwrite(CsvLoad records);
  // On the network-off reply: starts the worker when none runs and queues
  // the decision.
  void StartDataExchange(const msg::HWND& owner);
  void QueueTask(const msg::HWND& owner, TransferTask task);
  // Connecting, or a phone that refuses to switch its network off, drops the
  // request; a detach clears the busy flag.
  void ResetRequest();
  void ClearBusy();
  bool IsBusy() const { return busy_.load() != 0; }

  // --- Task operations (worker; tests call them directly) --------------------
  bool SendMmi(std::int32_t kind, std::u16string payload);
  void RunTask(TransferTask task);
  // Runs the oldest queued task; false when none waited.
  bool RunNextTask();
  // Ends the transfer when no task came for the stall limit.
  void CheckStall();
  void DecideAction();
  void SaveContactLine();
  void SaveGroupLine();
  void StartContactPush();
  void PushNextContact();
  void ResendContact();
  void StartGroupPush();
  void PushNextGroup();
  void ResendGroup();

  // --- State, for the window and tests --------------------------------------
  TransferPlan Plan() const;
  std::int32_t RequestedAction() const { return Plan().ActionValue(); }
  std::int32_t OverwritePhase() const { return Plan().PhaseValue(); }
  std::int32_t ProgressCount() const { return progressCount_.load(); }
  std::int32_t ListCounter() const { return listCounter_.load(); }
  std::int32_t ResetsSent() const { return resetsSent_.load(); }
  // Why the last transfer ended early; empty when it ran to its end. The
  // worker posts MSG_PROBLEM to the owner window when it sets one.
  std::u16string Problem() const;
  // Owner window's thread, on MSG_PROBLEM: shows the problem's message box.
  void ShowProblem();
  // While an overwrite is writing to the phone: what the user must be told
  // when it stops now (the phone pulled out): that it did not complete and
  // where the phone's earlier lists are. Empty otherwise.
  std::u16string InterruptedOverwriteText() const;
  // The dated backups the last overwrite took (empty paths for lists it did
  // not back up).
  IncompleteOverwrite DatedBackups() const;

 private:
  [[nodiscard]] bool Request(const TransferPlan& plan, std::optional<CsvLoad> records);
  void ChangePlan(const std::function<void(TransferPlan&)>& change);
  void WorkerMain();
  // Until a task is queued, the busy flag drops or `kPollInterval` passed.
  void WaitForTask();
  void WakeWorker();
  void StopDataExchangeThread();
  // A worker whose transfer was ended from outside (a detach cleared the
  // busy flag) may still be finishing its last task: it ends before a new
  // request, or its end (the plan ended, the busy flag cleared) would end
  // the new transfer.
  void JoinEndingWorker();
  void DecideSave();
  void BeginBackup();
  void DecidePush();
  struct PushStep {
    bool ended;           // the end marker was sent
    std::int32_t number;  // of the first record, as matched with the list counter
  };
  void StartPush(const std::vector<std::string>& records, std::int32_t kind, std::u16string marker);
  // After an "ACK": drops the acknowledged first record, then sends the
  // next one or the end marker.
  PushStep PushAfterAck(std::vector<std::string>& records, std::int32_t kind, std::int32_t numberOffset,
                        std::u16string_view endMarker);
  std::u16string TakeLine(bool groups);
  // A backup is also written to a dated file beside `path`.
  void OpenOutput(const std::u16string& path, const char* header, TransferList list);
  void WriteOutput(const std::string& text);
  // Puts the file written in place; false (and the previous file kept) when
  // it is not complete.
  [[nodiscard]] bool CloseOutput();
  void AbandonOutput();
  void Post(std::int32_t kind, std::int32_t value);
  void SendReset();
  void FinishSave();
  void FinishOverwrite();
  void ClearOverwriteState();
  // Keeps the message as the transfer's problem and tells the owner window
  // (MSG_PROBLEM), which shows it: no box is ever made on this thread.
  void ReportProblem(const std::u16string& english, const std::u16string& japanese);
  // The backup folder's record of an overwrite that did not complete: a
  // list is recorded before its start marker goes out and dropped once the
  // phone acknowledged its end marker.
  void RecordListIncomplete(TransferList list);
  void RecordListComplete(TransferList list);
  // ReportProblem, adding, while the push is under way, that the phone's
  // list may be incomplete and where its earlier data is.
  void ReportStopped(const std::u16string& english, const std::u16string& japanese);
  // The phone answered an end marker without "ACK": the overwrite ends with
  // the reset as usual, but the user learns that the list is unconfirmed.
  void FinishUnconfirmedOverwrite();
  // Ends the transfer early: message, MSG_END, the reset when `resetPhone`.
  void StopTransfer(const std::u16string& english, const std::u16string& japanese, bool resetPhone);
  void Resend(const std::vector<std::string>& records, std::int32_t kind);

  CEditorContext& context_;
  msg::Clock& clock_;
  const DataExchangeOptions options_;

  std::mutex channelMutex_;
  IMmiChannel* channel_ = nullptr;

  // The task queue and the owner window, under queueMutex_; taskQueued_
  // wakes the worker.
  std::mutex queueMutex_;
  std::condition_variable taskQueued_;
  std::deque<TransferTask> tasks_;
  msg::HWND owner_;

  // The worker: workerActive_ and the busy check at the loop's end are
  // decided under workerMutex_, so a task queued as the worker ends is
  // never left behind.
  std::mutex workerMutex_;
  std::thread worker_;
  bool workerActive_ = false;
  std::atomic<std::int32_t> busy_{0};

  // Made by the request on the window thread, then advanced by the worker.
  // The records of an overwrite wait beside the plan until the worker takes
  // them (BeginBackup).
  mutable std::mutex planMutex_;
  TransferPlan plan_;
  std::optional<CsvLoad> requestedRecords_;

  std::atomic<std::int32_t> progressCount_{0};
  std::atomic<std::int32_t> listCounter_{0};
  std::atomic<std::int32_t> resetsSent_{0};

  // Worker only.
  CsvLoad pushRecords_;              // of the overwrite under way; acknowledged ones removed
  std::int32_t recordsLoaded_ = 0;   // all of them, as given: the progress counts them
  std::int32_t recordsRemoved_ = 0;  // of the list being pushed
  int resends_ = 0;                  // refusals in a row
  TextFileWriter output_;
  TextFileWriter datedOutput_;  // during a backup: the dated copy
  bool outputOk_ = false;       // opened, and every write so far succeeded
  // The address book goes out as vCard when its file name ends in .vcf;
  // the backups and the group file are always CSV.
  enum class OutputForm { kCsv, kVCard };
  OutputForm outputForm_ = OutputForm::kCsv;
  // The list between its start and end lines; a line outside it (a network
  // event the phone reports) is no record.
  std::optional<TransferList> listReceived_;
  bool saveIncomplete_ = false;  // a saved CSV file could not be written whole
  msg::TimePoint lastActivity_{};

  mutable std::mutex problemMutex_;
  std::u16string problem_;
  // Under problemMutex_: this overwrite's dated backups, and the lists it
  // has recorded as possibly incomplete on the phone.
  IncompleteOverwrite datedBackups_;
  IncompleteOverwrite recorded_;
};

}  // namespace zr::contactdeck
