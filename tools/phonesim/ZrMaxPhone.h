#pragma once
// A whole ZR-MAX phone for the upgrader: its normal (or emergency) software
// answers the AT dialogue with configurable versions and keeps an NV version
// that "AT+MMI=\"NEW_NVM_VERSION\",x.xx" changes; "AT+MMI=\"USB_DOWNLOAD\""
// resets it into download mode (the port vanishes and comes back after a
// delay, or never), where the download agent takes the line. After a
// finished download the phone reboots into its normal software.
//
// Every method may be called from any thread: the transport feeds the
// phone on its own thread while tests look at it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/phonesim/AtCommandPhone.h"
#include "tools/phonesim/DownloadAgentOptions.h"
#include "tools/phonesim/DownloadModePhone.h"

namespace zr::sim {

struct ZrMaxPhoneOptions {
  std::string bootString = "SA0A1234567 V1.2.3";  // "+HWVER: " answer
  bool emergency = false;                         // emergency software: "EMERGENCY" to "at+ggmr"
  std::string stackVersion = "ZR_SAT_QTA_NORMAL_V3.1.5";
  std::string buildDate = "Jan 15 2025 09:30:00";     // follows the stack version in the "at+ggmr" answer
  std::string mmiVersion = "ZRM_v2.14_ML_KQ";         // "OK+SYSVer:" answer
  std::string nvVersion = "0104";                     // four characters after "NV_VER"
  std::set<std::uint32_t> speeds = {115200, 460800};  // the normal software's; empty: every speed
  Millis resetLag{200};                               // from the "OK" to "USB_DOWNLOAD" to the reset
  Millis resetDelay{300};                             // port away after a reset
  Millis rebootAfterFinish{1000};                     // download done -> normal software again
  // Faults of the normal software, each for the first time only (a phone
  // switched off and on behaves again): after its first reset into
  // download mode the port never comes back; from the first command line
  // starting with `muteFrom` on (for instance "AT+SYSVer") it is silent.
  bool neverBackAfterReset = false;
  std::string muteFrom;
  DownloadAgentSettings agent;  // faults apply to the first download only
  std::string flashFile;        // written after each finished download
};

class ZrMaxPhone : public PhoneBehaviour {
 public:
  enum class Mode { Normal, Resetting, Download };

  explicit ZrMaxPhone(ZrMaxPhoneOptions options);

  void OnConnected(PortIo& io) override;
  void OnReceived(PortIo& io, std::string_view bytes) override;

  Mode CurrentMode() const { return mode_.load(); }
  std::string NvVersion() const;
  // Command lines the normal software received, in order (every boot).
  std::vector<std::string> NormalLines() const { return normal_.ReceivedLines(); }
  // Command lines the download agent received before its frames.
  std::vector<std::string> DownloadLines() const;
  // Resets into download mode so far.
  int DownloadResets() const { return downloadResets_.load(); }
  // Downloads whose finish request was accepted.
  int FinishedDownloads() const { return finishedDownloads_.load(); }

  // The flash, addressed like the image (a stack-only download leaves the
  // bootloader area erased), and the part the last download covered.
  std::vector<std::uint8_t> Flash() const;
  std::vector<std::uint8_t> DownloadedArea() const;
  DownloadAgentPhone& Agent() { return download_.Agent(); }
  const DownloadAgentPhone& Agent() const { return download_.Agent(); }

  // Switches the phone off and on: the port goes away now and comes back
  // after `offFor` with the normal software running.
  void PowerCycle(PortIo& io, Millis offFor);

 private:
  void BuildNormalSoftware();
  void Reset(PortIo& io, Mode next, Millis away, Millis lag = Millis(0));
  void AfterDownloadBytes(PortIo& io);
  void WriteFlashFile() const;

  const ZrMaxPhoneOptions options_;
  AtCommandPhone normal_;
  DownloadModePhone download_;
  std::atomic<Mode> mode_{Mode::Normal};
  std::atomic<Mode> nextMode_{Mode::Normal};
  std::atomic<bool> muted_{false};
  std::atomic<bool> muteUsed_{false};
  std::atomic<bool> stayAwayUsed_{false};
  // Counts resets, so that a delayed step of an earlier one does nothing.
  std::atomic<int> generation_{0};
  std::atomic<int> downloadResets_{0};
  std::atomic<int> finishedDownloads_{0};
  std::atomic<bool> lastFinished_{false};
  mutable std::mutex mutex_;
  std::string nv_;
};

// The version strings as they appear in the normal software's answers.
std::string StackAnswer(const ZrMaxPhoneOptions& options);

}  // namespace zr::sim
