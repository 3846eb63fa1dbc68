#pragma once
// The older ZR phone (it installs as a USB modem). Its normal software
// answers the upgrader's probe ("AT+CEXT=1", "AT+GGMM") and the legacy
// path's commands: "AT+SYSVer" (the version answer, with the boot header at
// offsets 45..54), "AT+MMI=\"AT\"" ("EK"), the NV check, "USB_DIR_ERASE",
// "AT+SYSReset", and "USB_DOWNLOAD", which restarts it into its bootloader
// (the port goes away and comes back). The bootloader takes the 16-byte
// read, erase-sector and write-block commands one after the other; an erase
// takes real time, during which it takes no bytes. Once the host has
// stopped writing blocks for a while it restarts.
//
// The flash is what makes a failed upgrade visible. It starts with the
// software the phone came with, boot area (sectors 0..2) included; a write
// programs NOR flash (bits only fall from 1 to 0, so writing over bytes that
// were not erased corrupts them); and a restart starts the normal software
// only when the boot area is whole: a boot block at 0x8000 and sectors 0..2
// holding one complete boot software (the one it came with, or one written
// whole after they were erased). Otherwise the port comes back only in the
// bootloader, and the phone counts as bricked. The bootloader runs from
// memory: its read window (0x200000, its own block at 0x200040) shows the
// boot software it was started from, whatever has been erased since.
//
// Command lines end in CR or LF; bytes before "AT" are line noise and
// dropped. Every method may be called from any thread.

#include "tools/phonesim/PortIo.h"

#include <array>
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
  Silent,                // from the trigger on, the phone is hung: it neither answers nor acts
  Garbage,               // from the trigger on, every answer is garbage of the same length
  NoProbeAnswer,         // no "EK" to "AT+MMI=\"AT\"" and no "DW_VER" in the bootloader's reads
  HangUpMidWrite,        // the port is lost after a few written blocks and comes back in the bootloader
  HangUpAfterBootErase,  // the port is lost once sectors 0..2 are erased and comes back in the bootloader
};

struct LegacyPhoneOptions {
  std::string model = kLegacyPhoneModel;  // the answer to AT+GGMM
  // The version answer: P (13 bytes: digits at 3, 5, 6, code at 11..12),
  // the two release fields, and the boot header the software reports.
  std::string version = "ZR_1.22_R0_KQ";
  std::string release1 = "2009-01-15A";
  std::string release2 = "B0000122";
  std::string nvTag = "NV_VER0104";       // the NV check's answer
  std::string bootHeader = "DW_VER1.00";  // of the boot software it came with, at flash 0x8000
  // The software it came with fills the flash up to here (after the boot area).
  std::size_t previousSoftwareSize = 0x60000;
  bool startInBootloader = false;  // already in download mode
  Millis switchLag{200};           // from the answer to the restart
  Millis switchAway{3000};         // the port away while it restarts into the bootloader
  Millis rebootAway{1000};         // the port away while it restarts its normal software
  Millis eraseTime{1000};          // one sector (0: erases done at once)
  Millis startAfterWrites{500};    // bootloader quiet time before it restarts
  Millis hangUpAway{2000};         // the port away after a hang-up fault
  LegacyFault fault = LegacyFault::None;
  // The command that sets off Silent or Garbage (empty: the first one):
  // "sysver", "mmi-at", "nv", "usb-download", "read", "erase", "write",
  // "dir-erase", "reset"; `faultSkip` such commands pass before it.
  std::string faultFrom;
  int faultSkip = 0;
  int hangUpAfterBlocks = 4;
  // Written when the phone restarts after the writes: the flash up to the
  // last byte written.
  std::string flashFile;
  // Rewritten whenever the phone's state changes: "normal", "restarting",
  // "bootloader" or "bricked" (its boot area is not whole: it would never
  // start its normal software again).
  std::string stateFile;
};

class LegacyPhone : public PhoneBehaviour {
 public:
  enum class Mode { Normal, Restarting, Bootloader };

  explicit LegacyPhone(LegacyPhoneOptions options = {});

  void OnConnected(PortIo& io) override;
  void OnReceived(PortIo& io, std::string_view bytes) override;

  Mode CurrentMode() const { return mode_.load(); }
  // True when a restart would not start the normal software.
  bool Bricked() const;
  // "normal", "restarting", "bootloader" or "bricked".
  std::string StateText() const;
  // The flash (32 MiB, erased bytes 0xFF) from `offset`, `size` bytes.
  std::vector<std::uint8_t> Flash(std::size_t offset, std::size_t size) const;
  // The boot area (0x18000 bytes) the phone came with.
  const std::vector<std::uint8_t>& FactoryBoot() const { return factoryBoot_; }
  // What the host sent, in order: command lines as text, bootloader
  // commands as "read 0x200000", "erase 3", "write 0x800000 2048".
  std::vector<std::string> Received() const;
  int SectorErases() const { return sectorErases_.load(); }
  int NvErases() const { return nvErases_.load(); }
  int Restarts() const { return restarts_.load(); }
  // Blocks written onto bytes that were not erased.
  int UnerasedWrites() const { return unerasedWrites_.load(); }

  // Faults and erase time for what follows (a test's next run).
  void SetFault(LegacyFault fault, std::string from = {}, int skip = 0);
  void SetEraseTime(Millis time) { eraseMs_ = time.count(); }

  // The version answer as the phone sends it.
  std::string VersionAnswer() const;

  // The bootloader's read window: its own 128 bytes, the boot software's
  // bytes from 0x8000 - 0x40 on.
  static constexpr std::uint32_t kBootWindow = 0x200000;
  static constexpr std::size_t kBootWindowFlash = 0x8000 - 0x40;
  static constexpr std::size_t kBootWindowSize = 0x80;

 private:
  void OnNormalBytes(PortIo& io, std::string_view bytes);
  void OnBootloaderBytes(PortIo& io, std::string_view bytes);
  void OnLine(PortIo& io, const std::string& line);
  // Handles one bootloader command at the start of pending_; false when it
  // is not complete yet.
  bool TakeBootloaderCommand(PortIo& io);
  bool TakeBootloaderLine(PortIo& io);
  void Read(PortIo& io, std::uint32_t address, std::uint16_t length);
  void Erase(PortIo& io, int sector);
  void EraseDone(PortIo& io, int sector);
  void WriteBlock(PortIo& io, std::uint32_t address, std::string_view block);
  void Restart(PortIo& io, Mode next, Millis lag, Millis away);
  // The port is lost; it comes back in the bootloader, which goes on running.
  void LosePort(PortIo& io);
  // Applies the faults: false when the phone is hung. `key` names the command.
  bool Awake(const std::string& key);
  bool FaultIs(LegacyFault fault) const;
  void Answer(PortIo& io, std::string text);
  void Record(std::string entry);
  bool BootAreaWholeLocked() const;
  void CaptureBootWindowLocked();
  void WriteFlashFile() const;
  void WriteStateFile() const;

  const LegacyPhoneOptions options_;
  std::atomic<Mode> mode_{Mode::Normal};
  std::atomic<Mode> nextMode_{Mode::Normal};
  std::atomic<bool> restarted_{false};  // the port comes back from a restart, not a lost connection
  std::atomic<bool> busy_{false};       // an erase is under way: further commands wait
  std::atomic<long long> eraseMs_;
  std::atomic<int> generation_{0};
  std::atomic<int> writeGeneration_{0};
  std::atomic<int> sectorErases_{0};
  std::atomic<int> nvErases_{0};
  std::atomic<int> restarts_{0};
  std::atomic<int> unerasedWrites_{0};
  std::atomic<int> blocksWritten_{0};
  mutable std::mutex mutex_;
  LegacyFault fault_;
  std::string faultFrom_;
  int faultSkip_ = 0;
  bool faultActive_ = false;
  bool faultSpent_ = false;  // a hang-up fault happens once
  std::string pending_;      // bytes not yet handled
  std::vector<std::string> received_;
  std::vector<std::uint8_t> flash_;  // 32 MiB
  std::vector<std::uint8_t> factoryBoot_;
  std::string bootWindow_;  // the running bootloader's own bytes
  // The boot area since the phone came: which sectors were erased, which
  // bytes programmed since their sector's erase, which sectors were
  // programmed over bytes that were not erased.
  std::array<bool, 3> bootErased_{};
  std::array<bool, 3> bootCorrupted_{};
  std::vector<bool> bootProgrammed_;
  std::size_t writtenEnd_ = 0;  // one past the last byte written
};

std::unique_ptr<LegacyPhone> MakeLegacyPhone(const std::string& model = kLegacyPhoneModel);

}  // namespace zr::sim
