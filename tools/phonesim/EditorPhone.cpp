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

AtCommandPhone::Handler Reply(std::string text) {
  return [text = std::move(text)](AtCommandPhone& p, PortIo& io, const std::string&) { p.Answer(io, text); };
}

}  // namespace

EditorPhone::EditorPhone(EditorPhoneOptions options, AddressBook book)
    : options_(std::move(options)), book_(std::move(book)) {
  RegisterCommands();
}

void EditorPhone::OnConnected(PortIo&) { connectedAt_ = std::chrono::steady_clock::now(); }

bool EditorPhone::Booted() const { return std::chrono::steady_clock::now() - connectedAt_ >= options_.bootDelay; }

void EditorPhone::RegisterCommands() {
  for (const char* command : {"ATE0", "AT+CIND=", "AT+CMER=", "ATH", "AT+CLCC", "AT+COPS=", "AT+CFUN=", "ATD"})
    On(command, Reply(kOk));
  On("AT+CREG?", Reply("\r\n+CREG: 0,1\r\n\r\nOK\r\n"));
  On("AT+KGSN=0", Reply("\r\n354000000000001\r\n\r\nOK\r\n"));
  On("AT+GGMR", Reply("\r\n+GGMR: " + options_.ggmr + "\r\n\r\nOK\r\n"));
  On("AT+SYSVer", Reply("\r\nOK+SYSVer:" + options_.firmware + "\r\n"));
  On("AT+SYSBoot", [this](AtCommandPhone&, PortIo& io, const std::string&) { Answer(io, Booted() ? kOk : kError); });
  On("AT+PWR=0", [this](AtCommandPhone&, PortIo& io, const std::string&) {
    // The radio reports going down before the command completes.
    Answer(io, "\r\n+CGEV: ME PDN DEACT 1\r\n\r\n+CGEV: ME DETACH\r\n");
    io.After(Millis(100), [this, &io] { Answer(io, kOk); });
  });
  On("AT+MMI=\"CONTACT_LIST_DOWN\"", [this](AtCommandPhone&, PortIo& io, const std::string&) {
    Answer(io, ListAnswer(book_.ContactListLines(), "c"));
  });
  On("AT+MMI=\"CONTACT_G_DOWN\"",
     [this](AtCommandPhone&, PortIo& io, const std::string&) { Answer(io, ListAnswer(book_.GroupListLines(), "g")); });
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
    Answer(io, kOk);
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

void EditorPhone::Upload(PortIo& io, const std::string& payload, bool groups) {
  const bool refused = !options_.refuseRecord.empty() && payload.rfind(options_.refuseRecord, 0) == 0;
  if (++uploadRecords_ == options_.nakRecord || refused) {
    Answer(io, kError);
    return;
  }
  std::vector<std::string> finished;
  if ((groups ? groupUpload_ : contactUpload_).Take(payload, finished)) {
    if (groups)
      book_.groups = std::move(finished);
    else
      StoreContacts(std::move(finished));
    std::string error;
    if (!options_.bookPath.empty() && !book_.Save(options_.bookPath, error))
      std::fprintf(stderr, "zr-phonesim: %s\n", error.c_str());
  }
  Answer(io, "\r\nACK\r\n");
}

}  // namespace zr::sim
