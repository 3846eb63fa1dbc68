#include "tools/phonesim/EditorPhone.h"

#include <cstdio>

namespace zr::sim {

namespace {

constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kError = "\r\nERROR\r\n";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += "\r\n" + l + "\r\n";
  return text;
}

}  // namespace

AtCommandPhone::Handler EditorPhone::Fixed(std::string text) {
  return [this, text = std::move(text)](AtCommandPhone&, PortIo& io, const std::string&) { Reply(io, text); };
}

namespace {}  // namespace

EditorPhone::EditorPhone(EditorPhoneOptions options, AddressBook book)
    : options_(std::move(options)), book_(std::move(book)) {
  RegisterCommands();
}

// The boot delay counts from here, so "AT+SYSBoot" can answer "ERROR" again after each reconnect.
void EditorPhone::OnConnected(PortIo&) {
  connectedAt_ = std::chrono::steady_clock::now();
  // Plugged in again: a phone that had hung starts afresh.
  silent_.store(false);
}

void EditorPhone::Reply(PortIo& io, const std::string& text) {
  if (silent_.load()) return;
  // The exchange uses a fault up on one answer. A hung phone has returned before this, so the
  // fault stays set for the first answer after it is plugged in again.
  const AnswerFault fault = nextFault_.exchange(AnswerFault::kNone);
  if (fault == AnswerFault::kSilence) return;
  // With strayEvery = 3 the third, sixth and ninth counted answers get a stray line. An answer
  // with an injected stray skips the count, because the first operand already decides.
  const bool stray =
      fault == AnswerFault::kStrayFirst || (options_.strayEvery > 0 && ++answers_ % options_.strayEvery == 0);
  if (stray) Answer(io, "\r\n" + options_.strayLine + "\r\n");
  Answer(io, fault == AnswerFault::kError ? kError : text);
}

void EditorPhone::SendContactList(PortIo& io) {
  std::vector<std::string> lines = book_.ContactListLines();
  const int keep = options_.silentAfterContacts;
  // With keep = 2 and five contacts there are seven lines, and three of them go out. When keep
  // equals the number of contacts, just the end line is missing; a larger value leaves the list
  // whole.
  if (keep >= 0 && static_cast<std::size_t>(keep) + 1 < lines.size()) {
    // "start-c" and the first `keep` contacts, then nothing more.
    lines.resize(static_cast<std::size_t>(keep) + 1);
    Reply(io, Lines(lines));
    // Set after the reply, since Reply() would otherwise drop the shortened list too.
    silent_.store(true);
    return;
  }
  Reply(io, ListAnswer(std::move(lines), "c"));
}

bool EditorPhone::Booted() const { return std::chrono::steady_clock::now() - connectedAt_ >= options_.bootDelay; }

void EditorPhone::RegisterCommands() {
  for (const char* command : {"ATE0", "AT+CIND=", "AT+CMER=", "ATH", "AT+CLCC", "AT+COPS=", "AT+CFUN=", "ATD"})
    On(command, Fixed(kOk));
  On("AT+CREG?", Fixed("\r\n+CREG: 0,1\r\n\r\nOK\r\n"));
  On("AT+KGSN=0", Fixed("\r\n354000000000001\r\n\r\nOK\r\n"));
  On("AT+GGMR", Fixed("\r\n+GGMR: " + options_.ggmr + "\r\n\r\nOK\r\n"));
  On("AT+SYSVer", Fixed("\r\nOK+SYSVer:" + options_.firmware + "\r\n"));
  On("AT+SYSBoot", [this](AtCommandPhone&, PortIo& io, const std::string&) { Reply(io, Booted() ? kOk : kError); });
  On("AT+PWR=0", [this](AtCommandPhone&, PortIo& io, const std::string&) {
    // With busyPowerOff = 2 the first two requests fail and the third goes through.
    if (++powerOffs_ <= options_.busyPowerOff) {
      Reply(io, kError);
      return;
    }
    // The radio reports going down before the command completes.
    Reply(io, "\r\n+CGEV: ME PDN DEACT 1\r\n\r\n+CGEV: ME DETACH\r\n");
    // This is a second answer to the same command: a fault set beforehand falls on the "+CGEV"
    // lines, and this "OK" still follows.
    io.After(Millis(100), [this, &io] { Reply(io, kOk); });
  });
  On("AT+MMI=\"CONTACT_LIST_DOWN\"", [this](AtCommandPhone&, PortIo& io, const std::string&) { SendContactList(io); });
  On("AT+MMI=\"CONTACT_G_DOWN\"",
     [this](AtCommandPhone&, PortIo& io, const std::string&) { Reply(io, ListAnswer(book_.GroupListLines(), "g")); });
  On("AT+MMI=\"C_UP,", [this](AtCommandPhone&, PortIo& io, const std::string& line) {
    Upload(io, line.substr(std::string("AT+MMI=\"C_UP,").size()), false);
  });
  On("AT+MMI=\"G_UP,", [this](AtCommandPhone&, PortIo& io, const std::string& line) {
    Upload(io, line.substr(std::string("AT+MMI=\"G_UP,").size()), true);
  });
  // The editor closes every MMI command with CR, a quote and CR: the lone
  // quote is not a command.
  On("\"", [](AtCommandPhone&, PortIo&, const std::string&) {});
  On("AT+SYSReset", [this](AtCommandPhone&, PortIo& io, const std::string&) {
    // A hung phone must not restart by command either; Reply() alone would hide just the answer.
    if (silent_.load()) return;
    Reply(io, kOk);
    ++resets_;
    // Restart a moment after answering, so the host can read the answer.
    io.After(Millis(200), [this, &io] { io.HangUp(options_.resetDelay); });
  });
  if (!options_.noAnswer.empty()) On(options_.noAnswer, [](AtCommandPhone&, PortIo&, const std::string&) {});
}

std::string EditorPhone::ListAnswer(std::vector<std::string> lines, const char* list) const {
  if (options_.omitEnd == list && !lines.empty()) lines.pop_back();
  return Lines(lines);
}

void EditorPhone::StoreContacts(std::vector<std::string> lines) {
  // Uploaded records carry no group: each row keeps the group of the
  // contact that held the row before, new rows join group 0.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Rows are matched by position, not by name. If the old row ends in ",3", the new row
    // "Ann,123" becomes "Ann,123,3"; an old row without a comma, or with nothing after its last
    // one, gives group 0.
    std::string group = "0";
    if (i < book_.contacts.size()) {
      const std::string& old = book_.contacts[i];
      const auto comma = old.rfind(',');
      if (comma != std::string::npos && comma + 1 < old.size()) group = old.substr(comma + 1);
    }
    if (lines[i].empty() || lines[i].back() != ',') lines[i] += ',';
    lines[i] += group;
  }
  book_.contacts = std::move(lines);
}

bool EditorPhone::TakeUpload(const std::string& payload, bool groups) {
  UploadCollector& upload = groups ? groupUpload_ : contactUpload_;
  std::vector<std::string> finished;
  const bool ended = upload.Take(payload, finished);
  if (!options_.applyEachRecord) {
    if (!ended) return false;
  } else if (ended) {
    return false;  // every record is in the book already
  } else {
    // From the start marker on, the book holds what has arrived so far.
    finished = upload.Taken();
  }
  if (groups)
    book_.groups = std::move(finished);
  else
    StoreContacts(std::move(finished));
  return true;
}

void EditorPhone::Upload(PortIo& io, const std::string& payload, bool groups) {
  const bool refused = !options_.refuseRecord.empty() && payload.rfind(options_.refuseRecord, 0) == 0;
  if (silent_.load()) return;
  if (++uploadRecords_ == options_.nakRecord || refused) {
    Reply(io, kError);
    return;
  }
  if (TakeUpload(payload, groups)) {
    std::string error;
    if (!options_.bookPath.empty() && !book_.Save(options_.bookPath, error))
      std::fprintf(stderr, "zr-phonesim: %s\n", error.c_str());
  }
  Reply(io, "\r\nACK\r\n");
  const bool marker = payload.starts_with("start-") || payload.starts_with("end-");
  if (!marker && !uploadStopped_ && options_.silentAfterRecords >= 0 &&
      ++recordsTaken_ >= options_.silentAfterRecords) {
    uploadStopped_ = true;
    silent_.store(true);
  }
}

}  // namespace zr::sim
