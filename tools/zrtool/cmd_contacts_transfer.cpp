// zrtool contacts save / overwrite: the editor's transfers without the
// editor. The phone is found the way ContactDeck finds it (the registry, or
// ZR_REGISTRY); the network-off request, the transfer and the final reset
// run exactly as in the main window.
#include "Command.h"
#include "ContactsOptions.h"
#include "PhoneFileName.h"
#include "PortProblems.h"
#include "ProgressLine.h"
#include "contactdeck/shell/window/WindowTexts.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/data/VCardMessages.h"
#include "contactdeck/transfer/PhonePort.h"
#include "contactdeck/transfer/TransferHost.h"
#include "platform/codepage/CodePage.h"
#include "platform/messages/MessageLoop.h"
#include "platform/registry/Registry.h"
#include "upgrader/device/PortDiscovery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include <unistd.h>

namespace zr::tool {
namespace {

using contactdeck::CEditorContext;
using std::chrono::milliseconds;

// Longest possible transfer: 255 contacts and nine groups, each record
// waiting up to its reply time-out, and the stall limit.
constexpr auto kTransferLimit = std::chrono::minutes(30);
// How long RunTransfer waits for the phone to answer the final reset. Running out of this time is
// not treated as a failure; the result is reported all the same.
constexpr auto kResetAnswerLimit = std::chrono::seconds(5);

// Shared by save and overwrite. After ParseOptions has accepted the arguments, either `all` is set
// with a `dir` and no file names, or `all` is off, `dir` is empty and at least one file is named.
struct TransferOptions {
  ContactsFiles files;
  bool yes = false;
  bool all = false;  // save: every phone attached, into `dir`
  std::string dir;
};

// `overwrite` decides which options exist: --yes belongs to overwrite alone, --all and --dir to
// save alone. An option of the other command ends as an unknown argument, and so does --dir as the
// last word, without a folder.
bool ParseOptions(const char* command, bool overwrite, const std::vector<std::string>& args, TransferOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    switch (TakeContactsFileOption(command, args, i, options.files)) {
      case OptionMatch::kTaken: continue;
      case OptionMatch::kBad: return false;
      case OptionMatch::kNotMine: break;
    }
    if (overwrite && args[i] == "--yes") {
      options.yes = true;
    } else if (!overwrite && args[i] == "--all") {
      options.all = true;
    } else if (!overwrite && args[i] == "--dir" && i + 1 < args.size()) {
      options.dir = args[++i];
    } else {
      std::fprintf(stderr, "zrtool %s: unknown argument '%s'\n", command, args[i].c_str());
      return false;
    }
  }
  // Compares two yes/no values, so it refuses exactly the cases where one is given without the
  // other. With --all and no folder it is true != false, an error; with both or neither the sides
  // are equal. An empty folder name counts as none.
  if (options.all != !options.dir.empty()) {
    std::fprintf(stderr, "zrtool %s: --all and --dir DIR go together\n", command);
    return false;
  }
  if (options.all && !(options.files.addrBook.empty() && options.files.groups.empty())) {
    std::fprintf(stderr, "zrtool %s: --all names its files after each phone (no --addrbook or --groups)\n", command);
    return false;
  }
  if (!options.all && options.files.addrBook.empty() && options.files.groups.empty()) {
    std::fprintf(stderr, "zrtool %s: give --addrbook FILE, --groups FILE or both\n", command);
    return false;
  }
  return true;
}

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The main window's texts for a phone that cannot be used.
std::u16string PortOpenText(std::int32_t value, bool japanese) {
  switch (value) {
    case contactdeck::kPortOpenFailed: return contactdeck::window_texts::kCannotConnect.Pick(japanese);
    case contactdeck::kNoPhone: return contactdeck::window_texts::kNotConnected.Pick(japanese);
    default: return contactdeck::window_texts::kOnlyOnePhone.Pick(japanese);
  }
}

// The transfer's progress on stderr: a bar on a terminal, plain lines
// otherwise.
class ProgressBar {
 public:
  ProgressBar() : progress_(stderr, ::isatty(STDERR_FILENO) ? ProgressOutput::Terminal : ProgressOutput::PlainLines) {}

  // Takes every message of the transfer, and ignores kinds that do not concern the bar. Progress
  // and end count only after a start, so the bar is never updated or ended before it has a total;
  // after an end, a new start may follow.
  void Handle(std::int32_t kind, std::int32_t value) {
    if (kind == MSG_START) {
      progress_.Start(value);
      started_ = true;
    } else if (kind == MSG_PROGRESS && started_) {
      progress_.Update(value);
    } else if (kind == MSG_END && started_) {
      progress_.End();
      started_ = false;
    }
  }

 private:
  CountProgress progress_;
  bool started_ = false;
};

// Shows what will be written and where the backups go, then asks. Returns true only for --yes or a
// clear yes; in every other case the caller writes nothing.
bool ConfirmOverwrite(CEditorContext& context, const contactdeck::CsvLoad& load, const TransferOptions& options) {
  const bool contacts = !options.files.addrBook.empty();
  const bool groups = !options.files.groups.empty();
  std::printf("records loaded: %d\n", load.RecordCount());
  // A vCard address book: how many cards become contacts and what they lose.
  if (const contactdeck::VCardReport& vcard = load.vcard; vcard.loaded)
    std::printf("%s\n",
                platform::Utf16ToUtf8(contactdeck::VCardSummaryText(vcard.contacts, vcard.outcomes,
                                                                    context.IsJapanese(), vcard.outcomes.size()))
                    .c_str());
  std::printf("The phone's current data is backed up first (and kept in a dated copy beside each file):\n");
  if (contacts) std::printf("  %s\n", contactdeck::NativePathFromWide(context.GetBackupAddrBookPath()).c_str());
  if (groups) std::printf("  %s\n", contactdeck::NativePathFromWide(context.GetBackupGroupsPath()).c_str());
  // The phone may hold part of a list since an earlier overwrite stopped.
  if (const contactdeck::IncompleteOverwrite incomplete = context.GetIncompleteOverwrite(); incomplete.Any()) {
    const bool japanese = context.IsJapanese();
    std::printf("%s\n%s\n",
                Utf8(japanese ? contactdeck::kLastOverwriteStoppedJa : contactdeck::kLastOverwriteStoppedEn).c_str(),
                Utf8(contactdeck::IncompleteOverwriteText(incomplete, japanese)).c_str());
  }
  // Comes after the printing on purpose of order: --yes skips the question, but the record count,
  // backup paths and any notice about a stopped overwrite still appear.
  if (options.yes) return true;
  const char* question = contacts && groups
                             ? "Do you really want to overwrite the AddrBook and the Groups from PC to Phone at once?"
                         : contacts ? "Do you really want to overwrite the AddrBook from PC to Phone?"
                                    : "Do you really want to overwrite the Groups from PC to Phone?";
  std::printf("%s [y/N] ", question);
  // The question has no line end, so a buffered stdout could hold it back while getline already
  // waits for the answer.
  std::fflush(stdout);
  std::string answer;
  // End of input counts as "no", so a run without anyone to answer does not overwrite the phone.
  if (!std::getline(std::cin, answer)) answer.clear();
  // Only these three spellings agree. "Yes", "YES" or a "y" followed by a space mean no.
  return answer == "y" || answer == "Y" || answer == "yes";
}

// `port`: the phone chosen among several; empty: the one phone attached.
// An overwrite pushes `records`.
int RunTransfer(CEditorContext& context, std::int32_t action, const TransferOptions& options,
                const std::u16string& port = {}, contactdeck::CsvLoad records = {}) {
  // The objects are built so that each one follows those it refers to: the connection uses the
  // registry and the exchange, the host uses the loop, the exchange and the connection. They are
  // destroyed in reverse, so keep this order when adding one.
  auto registry = platform::OpenLocalMachineRegistry();
  msg::MessageLoop loop;
  contactdeck::CDataExchange exchange(context);
  contactdeck::PhoneConnectionOptions connectionOptions;
  connectionOptions.portName = port;
  contactdeck::CPhoneConnection connection(*registry, exchange, connectionOptions);
  contactdeck::CTransferHost host(loop, exchange, connection);
  ProgressBar bar;
  // Filled in by the progress handler below and read again only if the connection fails, to choose
  // the message.
  std::int32_t portOpen = -1;
  host.SetProgressHandler([&](std::int32_t kind, std::int32_t value) {
    if (kind == MSG_PORT_OPEN) portOpen = value;
    bar.Handle(kind, value);
  });

  if (!host.Connect()) {
    // The reason for the failure comes as a MSG_PORT_OPEN message. What is still queued has to be
    // handled first, or `portOpen` would not yet hold the value that PortOpenText needs.
    loop.ProcessPending();
    std::printf("%s\n", Utf8(PortOpenText(portOpen, context.IsJapanese())).c_str());
    PrintPortProblem(connection.OpenProblem());
    return kExitFailed;
  }
  std::printf("phone on %s\n", Utf8(connection.PortName()).c_str());
  std::fflush(stdout);  // before the progress bar on stderr
  // The records move into the host here and must not be used afterwards; for a save they are an
  // empty load.
  if (!host.Start(action, std::move(records))) return kExitFailed;
  const auto limit = std::chrono::steady_clock::now() + kTransferLimit;
  // Runs the message loop in slices of 50 ms, so that the overall limit is looked at between
  // slices even if no message ever reports the end. The limit is measured on the steady clock,
  // each slice on the loop's own clock.
  while (!host.Finished() && std::chrono::steady_clock::now() < limit)
    loop.RunUntil([&] { return host.Finished(); }, loop.clock().Now() + milliseconds(50));
  if (!host.Finished()) {
    std::fprintf(stderr, "zrtool: the transfer did not end\n");
    return kExitFailed;
  }
  // A busy phone also ends the transfer, so this is tested after Finished and before anything is
  // reported as saved or written.
  if (host.PhoneBusy()) {
    std::printf("%s\n", Utf8(contactdeck::window_texts::kPhoneBusy.Pick(context.IsJapanese())).c_str());
    return kExitFailed;
  }
  // Let the reset reach the phone before the channel goes.
  if (exchange.ResetsSent() > 0)
    loop.RunUntil([&] { return host.ResetAnswered(); }, loop.clock().Now() + kResetAnswerLimit);
  if (!exchange.Problem().empty()) return kExitFailed;  // its message was shown
  if (action == contactdeck::kActionSave) {
    if (!options.files.addrBook.empty()) std::printf("contacts saved to %s\n", options.files.addrBook.c_str());
    if (!options.files.groups.empty()) std::printf("groups saved to %s\n", options.files.groups.c_str());
  } else {
    std::printf("phone overwritten; the phone resets\n");
    const contactdeck::IncompleteOverwrite backups = exchange.DatedBackups();
    // Either path may be empty, for instance when only one list was overwritten, and then gets no
    // line. The list holds pointers so that the strings are not copied.
    for (const std::u16string* backup : {&backups.addrBookBackup, &backups.groupsBackup})
      if (!backup->empty()) std::printf("the phone's earlier data is kept in %s\n", Utf8(*backup).c_str());
  }
  return kExitOk;
}

// SearchFTDI wants a log sink; this one drops its lines, which keeps them out of the
// one-line-per-phone report of RunSaveAll.
class QuietLog final : public upgrader::ILogSink {
 public:
  void Log(const upgrader::LogLine&) override {}
};

// Every phone attached, one after another (the editor keeps one transfer
// at a time): its address book and groups into DIR as
// "PORT_SERIAL_addrbook.csv" and "PORT_SERIAL_groups.csv".
int RunSaveAll(const TransferOptions& options) {
  // With an error code passed, is_directory returns false instead of throwing when the path is
  // missing or cannot be examined.
  std::error_code error;
  if (!std::filesystem::is_directory(options.dir, error)) {
    std::fprintf(stderr, "zrtool contacts save: %s is not a folder\n", options.dir.c_str());
    return kExitFailed;
  }
  auto registry = platform::OpenLocalMachineRegistry();
  const contactdeck::PhonePortSearch search = contactdeck::SearchPhonePort(*registry);
  QuietLog quiet;
  int saved = 0, failed = 0;
  for (const std::u16string& instance : search.candidates) {
    // Searches for one candidate at a time, so the port found belongs to this very instance and
    // can be paired with its serial below.
    const std::vector<std::u16string> ports = upgrader::SearchFTDI(*registry, {instance}, quiet);
    if (ports.empty()) continue;  // installed, but not plugged in now
    const std::string port = platform::Utf16ToUtf8(ports.front());
    const std::string base = SafeFileName(port + "_" + SerialOfInstancePath(instance));
    // Each phone gets its own copy with its own file names; `options` stays as given for the next
    // one.
    TransferOptions one = options;
    one.files.addrBook = (std::filesystem::path(options.dir) / (base + "_addrbook.csv")).string();
    one.files.groups = (std::filesystem::path(options.dir) / (base + "_groups.csv")).string();
    CEditorContext& context = contactdeck::GetEditorContext();
    // Repeated for each phone because the file names differ. Without it the transfer would run
    // with the context still prepared for the previous phone's files.
    PrepareEditorContext(context, one.files);
    // Returns only when this phone is done, and its connection goes with it, so the next phone
    // starts with fresh objects. A failure is counted and the loop goes on.
    const int result = RunTransfer(context, contactdeck::kActionSave, one, ports.front());
    std::printf("%s: %s\n", port.c_str(), result == kExitOk ? "saved" : "FAILED");
    std::fflush(stdout);
    (result == kExitOk ? saved : failed) += 1;
  }
  std::printf("%d phone%s saved, %d failed\n", saved, saved == 1 ? "" : "s", failed);
  // Success needs at least one saved phone and no failure: 2 saved and 1 failed is a failure, and
  // so is 0 and 0, when nothing was plugged in.
  return saved > 0 && failed == 0 ? kExitOk : kExitFailed;
}

int RunSave(const std::vector<std::string>& args) {
  TransferOptions options;
  if (!ParseOptions("contacts save", false, args, options)) return kExitUsage;
  // Leaves before the context is prepared, since RunSaveAll does that for each phone with names it
  // makes up itself.
  if (options.all) return RunSaveAll(options);
  CEditorContext& context = contactdeck::GetEditorContext();
  PrepareEditorContext(context, options.files);
  return RunTransfer(context, contactdeck::kActionSave, options);
}

// The files are loaded and checked, and the user asked, before the phone is opened. A bad file or
// a "no" therefore ends the command without any contact with the phone.
int RunOverwrite(const std::vector<std::string>& args) {
  TransferOptions options;
  if (!ParseOptions("contacts overwrite", true, args, options)) return kExitUsage;
  CEditorContext& context = contactdeck::GetEditorContext();
  PrepareEditorContext(context, options.files);
  contactdeck::CsvLoad load = context.LoadCsvFiles(msg::HWND());
  if (!load.Ok()) {
    context.ReportCsvError(load);
    return kExitFailed;
  }
  if (!ConfirmOverwrite(context, load, options)) {
    std::printf("nothing written\n");
    // Declining also gives the failure code, so a script can tell that nothing was written.
    return kExitFailed;
  }
  // Hands over the very records that were checked and confirmed; the files are not read again
  // here. The empty port name stands for the one phone attached.
  return RunTransfer(context, contactdeck::kActionOverwrite, options, {}, std::move(load));
}

CommandRegistrar save({"contacts save",
                       "[--addrbook FILE] [--groups FILE] [--lang en|ja] | --all --dir DIR [--lang en|ja]",
                       "save the phone's address book and/or groups into CSV files, as ContactDeck does; with --all "
                       "every phone's, into DIR, named after its port and serial",
                       &RunSave});
CommandRegistrar overwrite({"contacts overwrite", "[--addrbook FILE] [--groups FILE] [--lang en|ja] [--yes]",
                            "check CSV files, back up the phone, then write the files to the phone", &RunOverwrite});

}  // namespace
}  // namespace zr::tool
