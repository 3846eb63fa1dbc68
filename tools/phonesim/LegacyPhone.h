#pragma once
// The older ZR phone (it installs as a USB modem). Its normal software
// answers the upgrader's probe ("AT+CEXT=1", "AT+GGMM") and the legacy
// path's commands: "AT+SYSVer" (the version answer, with the boot header at
// offsets 45..54), "AT+MMI=\"AT\"" ("EK"), the NV check, "USB_DIR_ERASE",
// "AT+SYSReset", and "USB_DOWNLOAD", which restarts it into its bootloader
// (the port goes away and comes back). The bootloader takes the 16-byte
// read, erase-sector and write-block commands; its erases take real time,
// during which it takes no bytes. Once the host has stopped writing blocks
// for a while it starts the (new) normal software again.
//
// Command lines end in CR or LF; bytes before "AT" are line noise and
// dropped. Every method may be called from any thread.

#include "tools/phonesim/PortIo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zr::sim {

inline constexpr char kLegacyPhoneModel[] = "Astrova ZR";

// Faults on request.
enum class LegacyFault {
  None,
  Silent,          // from the trigger on, the phone is hung: it neither answers nor acts
  Garbage,         // from the trigger on, every answer is garbage of the same length
  NoProbeAnswer,   // no "EK" to "AT+MMI=\"AT\"" and no "DW_VER" in the bootloader's reads
  HangUpMidWrite,  // the port goes away for good after a few written blocks
};

struct LegacyPhoneOptions {
  std::string model = kLegacyPhoneModel;  // the answer to AT+GGMM
  // The version answer: P (13 bytes: digits at 3, 5, 6, code at 11..12),
  // the two release fields, and the boot header the software reports.
  std::string version = "ZR_1.22_R0_KQ";
  std::string release1 = "2009-01-15A";
  std::string release2 = "B0000122";
  std::string nvTag = "NV_VER0104";       // the NV check's answer
  std::string bootHeader = "DW_VER1.00";  // at flash 0x8000 (reads at 0x200040)
  bool startInBootloader = false;         // already in download mode
  Millis switchLag{200};                  // from the answer to the restart
  Millis switchAway{3000};                // the port away while it restarts into the bootloader
  Millis rebootAway{1000};                // the port away while it restarts its normal software
  Millis eraseTime{1000};                 // one sector (0: erases done at once)
  // After each read of its version block (0x200040) the bootloader unlocks
  // its flash for this long, taking no bytes meanwhile.
  Millis unlockTime{0};
  Millis startAfterWrites{500};  // bootloader quiet time before the new software starts
  LegacyFault fault = LegacyFault::None;
  // The command that sets off Silent or Garbage (empty: the first one):
  // "sysver", "mmi-at", "nv", "usb-download", "read", "erase", "write",
  // "dir-erase", "reset".
  std::string faultFrom;
  int hangUpAfterBlocks = 4;
  // Written when the new software starts: the flash up to the last byte written.
  std::string flashFile;
};

class LegacyPhone : public PhoneBehaviour {
 public:
  enum class Mode { Normal, Restarting, Bootloader };

  explicit LegacyPhone(LegacyPhoneOptions options = {});

  void OnConnected(PortIo& io) override;
  void OnReceived(PortIo& io, std::string_view bytes) override;

  Mode CurrentMode() const { return mode_.load(); }
  // The flash (32 MiB, erased bytes 0xFF) from `offset`, `size` bytes.
  std::vector<std::uint8_t> Flash(std::size_t offset, std::size_t size) const;
  // What the host sent, in order: command lines as text, bootloader
  // commands as "read 0x200000", "erase 3", "write 0x800000 2048".
  std::vector<std::string> Received() const;
  int SectorErases() const { return sectorErases_.load(); }
  int NvErases() const { return nvErases_.load(); }
  int Restarts() const { return restarts_.load(); }
  // Blocks written onto bytes that were not erased.
  int UnerasedWrites() const { return unerasedWrites_.load(); }

  // The version answer as the phone sends it.
  std::string VersionAnswer() const;

  // The bytes at flash offset 0x8000 - 0x40 onwards read at 0x200000.
  static constexpr std::uint32_t kBootWindow = 0x200000;
  static constexpr std::size_t kBootWindowFlash = 0x8000 - 0x40;

 private:
  void OnNormalBytes(PortIo& io, std::string_view bytes);
  void OnBootloaderBytes(PortIo& io, std::string_view bytes);
  void OnLine(PortIo& io, const std::string& line);
  // Handles one bootloader command at the start of pending_; false when it
  // is not complete yet.
  bool TakeBootloaderCommand(PortIo& io);
  bool TakeBootloaderLine(PortIo& io);
  void Erase(PortIo& io, int sector);
  void WriteBlock(PortIo& io, std::uint32_t address, std::string_view block);
  void Restart(PortIo& io, Mode next, Millis lag, Millis away);
  // Applies the faults: false when the phone is hung. `key` names the command.
  bool Awake(const std::string& key);
  void Answer(PortIo& io, std::string text);
  void Record(std::string entry);
  void WriteFlashFile() const;

  const LegacyPhoneOptions options_;
  std::atomic<Mode> mode_{Mode::Normal};
  std::atomic<Mode> nextMode_{Mode::Normal};
  std::atomic<int> generation_{0};
  std::atomic<int> writeGeneration_{0};
  std::atomic<int> sectorErases_{0};
  std::atomic<int> nvErases_{0};
  std::atomic<int> restarts_{0};
  std::atomic<int> unerasedWrites_{0};
  std::atomic<int> blocksWritten_{0};
  std::atomic<bool> faultActive_{false};
  std::atomic<bool> hungUpForGood_{false};
  mutable std::mutex mutex_;
  std::string pending_;  // bytes not yet handled
  std::vector<std::string> received_;
  std::vector<std::uint8_t> flash_;  // 32 MiB
  std::size_t writtenEnd_ = 0;       // one past the last byte written
};

std::unique_ptr<LegacyPhone> MakeLegacyPhone(const std::string& model = kLegacyPhoneModel);

}  // namespace zr::sim
