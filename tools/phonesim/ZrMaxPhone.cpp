/*
 * Runs the phone as a cycle of modes: received bytes go to the AT command table in Normal, are
 * dropped in Resetting and go to the download agent in Download. A change of mode starts in Reset,
 * which notes the mode to come and hangs up; OnConnected enters that mode when the port returns. A
 * finished download is noticed right after the bytes that completed it and schedules the way back
 * to Normal. Delayed steps carry the generation they were made in, so a newer reset cancels them.
 */
#include "tools/phonesim/ZrMaxPhone.h"

#include <cstdio>

namespace zr::sim {
namespace {

constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kError = "\r\nERROR\r\n";

}  // namespace

std::string StackAnswer(const ZrMaxPhoneOptions& options) {
  if (options.emergency) return "EMERGENCY";
  return options.buildDate.empty() ? options.stackVersion : options.stackVersion + " " + options.buildDate;
}

// The other members read options_, not the parameter, which is already moved from; this works
// because options_ is declared before them.
ZrMaxPhone::ZrMaxPhone(ZrMaxPhoneOptions options)
    : options_(std::move(options)), download_(options_.agent), nv_(options_.nvVersion) {
  BuildNormalSoftware();
}

void ZrMaxPhone::BuildNormalSoftware() {
  // Each answer names the exact command: a longer line with the same start
  // is a command the phone does not know.
  const auto exactly = [this](const std::string& command, auto answer) {
    normal_.On(command, [this, command, answer](AtCommandPhone& p, PortIo& io, const std::string& line) {
      // The exchange runs only for a matching line, so the first match uses up the fault. A
      // restart clears muted_ but not muteUsed_, and the same command is answered from then on.
      if (!options_.muteFrom.empty() && line.rfind(options_.muteFrom, 0) == 0 && !muteUsed_.exchange(true))
        muted_ = true;
      // A wrong speed gets silence, not ERROR: with speeds 115200 and 460800, a host at 9600 hears
      // nothing.
      if (muted_ || !(options_.speeds.empty() || options_.speeds.count(io.HostBaud()) > 0)) return;
      if (line != command) return p.Answer(io, kError);
      answer(p, io);
    });
  };
  const auto reply = [](std::string text) { return [text](AtCommandPhone& p, PortIo& io) { p.Answer(io, text); }; };

  exactly("AT", reply(kOk));
  exactly("AT+CEXT=1", reply(kOk));
  exactly("at+hwver", reply("\r\n+HWVER: " + options_.bootString + "\r\n" + kOk));
  exactly("at+ggmr", reply("\r\n" + StackAnswer(options_) + "\r\n" + kOk));
  // The NV and system-version answers are single lines: the upgrader takes
  // the next line after them as the answer to its next command.
  exactly("AT+MMI=\"NV_VER_CHECK\"", [this](AtCommandPhone& p, PortIo& io) {
    // Read when asked, unlike the texts fixed at construction, so an update shows at once: "0104"
    // gives NV_VER0104, and after an update to 1.05 the answer is NV_VER1.05.
    p.Answer(io, options_.emergency ? kError : "\r\nNV_VER" + NvVersion() + "\r\n");
  });
  exactly("AT+SYSVer", [this](AtCommandPhone& p, PortIo& io) {
    p.Answer(io, options_.emergency ? kError : "\r\nOK+SYSVer:" + options_.mmiVersion + "\r\n");
  });
  exactly("AT+MMI=\"USB_DOWNLOAD\"", [this](AtCommandPhone& p, PortIo& io) {
    p.Answer(io, kOk);
    ++downloadResets_;
    // The host reads the "OK" before the port goes.
    const bool stayAway = options_.neverBackAfterReset && !stayAwayUsed_.exchange(true);
    // With the default times the mode is Resetting at once, the port goes after 200 ms and stays
    // away for 300 ms.
    Reset(io, Mode::Download, stayAway ? PortIo::kStayAway : options_.resetDelay, options_.resetLag);
  });
  // "AT+MMI=\"NEW_NVM_VERSION\",x.xx": the value is the new NV text.
  const std::string nvUpdate = "AT+MMI=\"NEW_NVM_VERSION\",";
  normal_.On(nvUpdate, [this, nvUpdate](AtCommandPhone& p, PortIo& io, const std::string& line) {
    if (muted_ || !(options_.speeds.empty() || options_.speeds.count(io.HostBaud()) > 0)) return;
    const std::string value = line.substr(nvUpdate.size());
    if (options_.emergency || value.size() != 4) return p.Answer(io, kError);
    {
      std::lock_guard lock(mutex_);
      nv_ = value;
    }
    p.Answer(io, kOk);
  });
  normal_.OnUnknown([this](AtCommandPhone& p, PortIo& io, const std::string&) {
    if (!muted_ && (options_.speeds.empty() || options_.speeds.count(io.HostBaud()) > 0)) p.Answer(io, kError);
  });
}

void ZrMaxPhone::OnConnected(PortIo& io) {
  const Mode mode = nextMode_.load();
  mode_ = mode;
  if (mode == Mode::Download) download_.OnConnected(io);
}

void ZrMaxPhone::OnReceived(PortIo& io, std::string_view bytes) {
  switch (mode_.load()) {
    case Mode::Normal: normal_.OnReceived(io, bytes); break;
    case Mode::Resetting: break;  // nobody listens while the phone restarts
    case Mode::Download:
      download_.OnReceived(io, bytes);
      AfterDownloadBytes(io);
      break;
  }
}

void ZrMaxPhone::AfterDownloadBytes(PortIo& io) {
  // The agent keeps its last download until the next "AT+UPGRADE": only a
  // change to finished counts.
  const bool finished = download_.Agent().Finished();
  // Successive calls may see finished as false, true, true: only the second counts, or later bytes
  // would count the same download again and schedule another reboot.
  const bool justFinished = finished && !lastFinished_;
  lastFinished_ = finished;
  if (!justFinished) return;
  ++finishedDownloads_;
  if (!options_.flashFile.empty()) WriteFlashFile();
  // The new software starts once the finish response is out.
  io.After(options_.rebootAfterFinish, [this, &io, generation = generation_.load()] {
    // A PowerCycle during the wait has raised generation_; hanging up here as well would cut off
    // the restarted phone.
    if (generation == generation_ && mode_ == Mode::Download) Reset(io, Mode::Normal, options_.resetDelay);
  });
}

void ZrMaxPhone::Reset(PortIo& io, Mode next, Millis away, Millis lag) {
  // The mode changes before the lag, so commands arriving during it go unanswered; nextMode_ must
  // be set before HangUp because OnConnected reads it.
  mode_ = Mode::Resetting;
  nextMode_ = next;
  if (next == Mode::Normal) muted_ = false;
  const int generation = ++generation_;
  if (lag <= Millis(0)) return io.HangUp(away);
  io.After(lag, [this, &io, away, generation] {
    if (generation == generation_) io.HangUp(away);
  });
}

void ZrMaxPhone::PowerCycle(PortIo& io, Millis offFor) { Reset(io, Mode::Normal, offFor); }

std::string ZrMaxPhone::NvVersion() const {
  std::lock_guard lock(mutex_);
  return nv_;
}

std::vector<std::string> ZrMaxPhone::DownloadLines() const { return download_.At().ReceivedLines(); }

std::vector<std::uint8_t> ZrMaxPhone::Flash() const {
  std::vector<std::uint8_t> flash;
  download_.Agent().Inspect([&](const DownloadAgent& agent) { flash = agent.Flash(); });
  return flash;
}

std::vector<std::uint8_t> ZrMaxPhone::DownloadedArea() const { return download_.Agent().DownloadedArea(); }

void ZrMaxPhone::WriteFlashFile() const {
  download_.Agent().Inspect([this](const DownloadAgent& agent) {
    // Mode "wb" replaces the image of an earlier download. A failure is only reported: the
    // download stays counted and the reboot still follows.
    std::FILE* file = std::fopen(options_.flashFile.c_str(), "wb");
    if (!file) {
      std::fprintf(stderr, "zr-phonesim: cannot write %s\n", options_.flashFile.c_str());
      return;
    }
    const auto& flash = agent.Flash();
    if (std::fwrite(flash.data(), 1, flash.size(), file) != flash.size())
      std::fprintf(stderr, "zr-phonesim: cannot write %s\n", options_.flashFile.c_str());
    std::fclose(file);
  });
}

}  // namespace zr::sim
