/*
 * Simulates the phone as a small state machine over a flash image. Received bytes collect in
 * pending_ and are cut into text lines or, in the bootloader, also binary commands; each is
 * recorded, passed through Awake() for the faults and then carried out. Restart() and LosePort()
 * choose the next mode and take the port away, and OnConnected() settles what really comes back
 * from the state of the boot area. mutex_ guards the buffer, the flash and the fault state and is
 * not recursive, so helpers that lock it are called with it released, while the "Locked" ones
 * leave locking to their caller.
 */
#include "tools/phonesim/LegacyPhone.h"

#include "upgrader/legacy/BootloaderCommand.h"
#include "upgrader/legacy/FlashSectors.h"

#include <algorithm>
#include <cstdio>

namespace zr::sim {
namespace {

using upgrader::BootloaderOp;

constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kError = "\r\nERROR\r\n";
constexpr const char* kEk = "\r\nEK\r\n";
constexpr std::size_t kBootHeaderFlash = 0x8000;
constexpr std::size_t kVersionBootHeaderAt = 45;
constexpr std::size_t kVersionAnswerSize = 57;
// A line longer than this is noise: it is dropped.
constexpr std::size_t kMaxLine = 4096;
constexpr std::uint8_t kErased = 0xFF;
constexpr std::size_t kBootArea = upgrader::kBootAreaSize;
constexpr std::string_view kBootBlockMark = "DW_VER";

// Bytes of a software that went before: the same for the same seed.
void FillSoftware(std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to, std::uint32_t seed) {
  std::uint32_t x = seed;
  for (std::size_t i = from; i < to && i < bytes.size(); ++i) {
    // The unsigned product wraps at 32 bits, which is intended. The top byte is taken because the
    // low bits of such a generator repeat after short periods.
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<std::uint8_t>(x >> 24);
  }
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Garbage of the answer's length: nothing a host looks for in it.
std::string Garbage(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = "?~#%"[i % 4];
  return bytes;
}

// The key of a command line for the fault trigger.
std::string LineKey(const std::string& line) {
  if (line == "AT+SYSVer") return "sysver";
  if (line == "AT+MMI=\"AT\"") return "mmi-at";
  if (line == "AT+MMI=\"NV_VER_CHECK\"") return "nv";
  if (line == "AT+MMI=\"USB_DOWNLOAD\"") return "usb-download";
  if (line == "AT+MMI=\"USB_DIR_ERASE\"") return "dir-erase";
  if (line == "AT+SYSReset") return "reset";
  return "line";
}

std::string OpKey(BootloaderOp op) {
  switch (op) {
    case BootloaderOp::Read: return "read";
    case BootloaderOp::Erase: return "erase";
    case BootloaderOp::Write: return "write";
  }
  return "?";
}

}  // namespace

// The flash starts out erased, and the boot area counts as not yet programmed. That is no
// contradiction with a phone that starts: an untouched boot area is recognised by comparing it
// with factoryBoot_, not by these flags.
LegacyPhone::LegacyPhone(LegacyPhoneOptions options)
    : options_(std::move(options)),
      eraseMs_(options_.eraseTime.count()),
      fault_(options_.fault),
      faultFrom_(options_.faultFrom),
      faultSkip_(options_.faultSkip),
      flash_(upgrader::kFlashSize, kErased),
      bootProgrammed_(kBootArea, false) {
  // The software the phone came with: its boot software (header at 0x8000)
  // and the normal software after it.
  FillSoftware(flash_, 0, options_.previousSoftwareSize, 0x5EED);
  // The header goes in after the fill, which would overwrite it, and before the factory copy and
  // the boot window are taken, so that both contain it.
  std::copy(options_.bootHeader.begin(), options_.bootHeader.end(), flash_.begin() + kBootHeaderFlash);
  flash_[kBootHeaderFlash + options_.bootHeader.size()] = 0;
  factoryBoot_.assign(flash_.begin(), flash_.begin() + kBootArea);
  CaptureBootWindowLocked();
  const Mode first = options_.startInBootloader ? Mode::Bootloader : Mode::Normal;
  mode_ = first;
  nextMode_ = first;
}

void LegacyPhone::OnConnected(PortIo&) {
  {
    std::lock_guard lock(mutex_);
    // The mode asked for is only a wish until the boot area has been checked. After a lost
    // connection restarted_ is false, so the bootloader keeps its old read window even if the
    // flash has changed since.
    Mode next = nextMode_.load();
    const bool whole = BootAreaWholeLocked();
    // Without a whole boot area only the bootloader comes back.
    if (next == Mode::Normal && !whole) next = Mode::Bootloader;
    // A bootloader started afresh runs the boot software in the flash.
    if (next == Mode::Bootloader && restarted_ && whole) CaptureBootWindowLocked();
    nextMode_ = next;
    mode_ = next;
    restarted_ = false;
    busy_ = false;
    // Half a command from before the port went away must not be joined to the first bytes of the
    // new connection.
    pending_.clear();
  }
  // Called after the lock is released, because StateText() takes mutex_ itself through Bricked().
  WriteStateFile();
}

void LegacyPhone::OnReceived(PortIo& io, std::string_view bytes) {
  switch (mode_.load()) {
    case Mode::Normal: OnNormalBytes(io, bytes); break;
    case Mode::Restarting: break;  // nobody listens while the phone restarts
    case Mode::Bootloader: OnBootloaderBytes(io, bytes); break;
  }
}

bool LegacyPhone::Bricked() const {
  std::lock_guard lock(mutex_);
  return !BootAreaWholeLocked();
}

std::string LegacyPhone::StateText() const {
  // This comes before the mode: during an upgrade the text is "bricked" from the first boot
  // sector's erase until the whole boot area has been rewritten, although the bootloader is
  // running.
  if (Bricked()) return "bricked";
  switch (mode_.load()) {
    case Mode::Normal: return "normal";
    case Mode::Restarting: return "restarting";
    case Mode::Bootloader: return "bootloader";
  }
  return "?";
}

// The caller holds mutex_. The mark at 0x8000 is required in both cases, the factory software and
// a rewritten one.
bool LegacyPhone::BootAreaWholeLocked() const {
  const std::string_view header(reinterpret_cast<const char*>(flash_.data()) + kBootHeaderFlash, kBootBlockMark.size());
  if (header != kBootBlockMark) return false;
  // The erase flags are checked as well as the bytes, so a phone with any boot sector erased has
  // to pass the stricter test below.
  const bool untouched =
      bootErased_ == std::array<bool, 3>{} && std::equal(factoryBoot_.begin(), factoryBoot_.end(), flash_.begin());
  if (untouched) return true;
  // Rewritten: every sector erased, then programmed over its whole length.
  for (std::size_t sector = 0; sector < bootErased_.size(); ++sector)
    if (!bootErased_[sector] || bootCorrupted_[sector]) return false;
  return std::all_of(bootProgrammed_.begin(), bootProgrammed_.end(), [](bool b) { return b; });
}

void LegacyPhone::CaptureBootWindowLocked() {
  bootWindow_.assign(flash_.begin() + kBootWindowFlash, flash_.begin() + kBootWindowFlash + kBootWindowSize);
}

std::vector<std::uint8_t> LegacyPhone::Flash(std::size_t offset, std::size_t size) const {
  std::lock_guard lock(mutex_);
  const auto& flash = flash_;
  // Clamping the offset first keeps the subtraction from wrapping; an offset past the end gives an
  // empty result.
  offset = std::min(offset, flash.size());
  size = std::min(size, flash.size() - offset);
  return {flash.begin() + static_cast<std::ptrdiff_t>(offset),
          flash.begin() + static_cast<std::ptrdiff_t>(offset + size)};
}

std::vector<std::string> LegacyPhone::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void LegacyPhone::Record(std::string entry) {
  std::lock_guard lock(mutex_);
  received_.push_back(std::move(entry));
}

void LegacyPhone::SetFault(LegacyFault fault, std::string from, int skip) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
  faultFrom_ = std::move(from);
  faultSkip_ = skip;
  // The trigger and the once-only mark are cleared too, so the same fault can happen again in the
  // next run.
  faultActive_ = false;
  faultSpent_ = false;
}

std::string LegacyPhone::VersionAnswer() const {
  std::string answer = "\r\n" + options_.version + " " + options_.release1 + " " + options_.release2;
  // Each resize pads with spaces or cuts, which holds the header at its offset. With the defaults
  // the text is 2 + 13 + 1 + 11 + 1 + 8 = 36 bytes, padded to 45; the ten header bytes make 55,
  // and CR LF makes 57.
  answer.resize(kVersionBootHeaderAt, ' ');
  answer += options_.bootHeader.substr(0, 10);
  answer.resize(kVersionAnswerSize - 2, ' ');
  return answer + "\r\n";
}

bool LegacyPhone::FaultIs(LegacyFault fault) const {
  std::lock_guard lock(mutex_);
  return fault_ == fault;
}

// With faultFrom_ "read" and faultSkip_ 2, two reads pass and the third sets the fault off; from
// then on every command is affected, whatever its key. With an empty faultFrom_ all commands count
// towards the skip. Garbage still returns true, so the command is carried out and Answer() spoils
// the reply.
bool LegacyPhone::Awake(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (fault_ != LegacyFault::Silent && fault_ != LegacyFault::Garbage) return true;
  if (!faultActive_ && (faultFrom_.empty() || key == faultFrom_)) {
    if (faultSkip_ > 0)
      --faultSkip_;
    else
      faultActive_ = true;
  }
  return fault_ != LegacyFault::Silent || !faultActive_;
}

void LegacyPhone::Answer(PortIo& io, std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (fault_ == LegacyFault::Garbage && faultActive_) text = Garbage(text.size());
  }
  io.Send(text);
}

// --- normal software ---

void LegacyPhone::OnNormalBytes(PortIo& io, std::string_view bytes) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    for (const char c : bytes) {
      if (c != '\r' && c != '\n') {
        if (pending_.size() < kMaxLine) pending_ += c;
        continue;
      }
      // Whatever came before "AT" is noise (a bootloader command sent to
      // the normal software, say).
      const std::size_t at = pending_.find("AT");
      if (at != std::string::npos) lines.push_back(pending_.substr(at));
      pending_.clear();
    }
  }
  // The lines are handled after the lock is released, since Record(), Awake() and Answer() each
  // take it.
  for (const auto& line : lines) {
    // A line may have started a restart; the rest of the same batch is then lost, as nobody
    // listens any more.
    if (mode_ != Mode::Normal) break;
    OnLine(io, line);
  }
}

void LegacyPhone::OnLine(PortIo& io, const std::string& line) {
  // Recorded before the fault check, so Received() also shows what a hung phone was sent.
  Record(line);
  if (!Awake(LineKey(line))) return;
  if (line == "AT" || line == "AT+CEXT=1") return Answer(io, kOk);
  if (line == "AT+GGMM") return Answer(io, "\r\n+GGMM: " + options_.model + "\r\n" + kOk);
  if (line == "AT+SYSVer") return Answer(io, VersionAnswer());
  if (line == "AT+MMI=\"AT\"") {
    if (!FaultIs(LegacyFault::NoProbeAnswer)) Answer(io, kEk);
    return;
  }
  if (line == "AT+MMI=\"NV_VER_CHECK\"") return Answer(io, "\r\n" + options_.nvTag + "\r\n");
  if (line == "AT+MMI=\"USB_DIR_ERASE\"") {
    ++nvErases_;
    return Answer(io, kEk);
  }
  if (line == "AT+MMI=\"USB_DOWNLOAD\"") {
    // The answer goes out first; the port then stays for switchLag so the host can read it, while
    // the mode has already changed and further input is ignored.
    Answer(io, kOk);
    return Restart(io, Mode::Bootloader, options_.switchLag, options_.switchAway);
  }
  if (line == "AT+SYSReset") {
    Answer(io, kOk);
    return Restart(io, Mode::Normal, options_.switchLag, options_.rebootAway);
  }
  Answer(io, kError);
}

void LegacyPhone::Restart(PortIo& io, Mode next, Millis lag, Millis away) {
  mode_ = Mode::Restarting;
  nextMode_ = next;
  restarted_ = true;
  ++restarts_;
  WriteStateFile();
  // The number marks this restart. If another restart or a lost port raises it before the lag is
  // over, the delayed hang-up does nothing and cannot take away a later connection.
  const int generation = ++generation_;
  io.After(lag, [this, &io, generation, away] {
    if (generation == generation_) io.HangUp(away);
  });
}

void LegacyPhone::LosePort(PortIo& io) {
  mode_ = Mode::Restarting;
  nextMode_ = Mode::Bootloader;
  // Tells OnConnected() that the bootloader kept running, so its read window stays as it was.
  // Raising generation_ below cancels a waiting hang-up or the end of an erase.
  restarted_ = false;
  ++generation_;
  io.HangUp(options_.hangUpAway);
}

// --- bootloader ---

void LegacyPhone::OnBootloaderBytes(PortIo& io, std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    pending_.append(bytes);
  }
  // One command at a time: an erase holds back what follows until it is done.
  while (mode_ == Mode::Bootloader && !busy_ && (TakeBootloaderLine(io) || TakeBootloaderCommand(io))) {
  }
}

// The bootloader's USB modem still answers the search's probe, so that the
// phone is found in download mode too.
bool LegacyPhone::TakeBootloaderLine(PortIo& io) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    if (pending_.rfind("AT", 0) != 0) return false;
    const std::size_t end = pending_.find_first_of("\r\n");
    // Without a line end the text stays in pending_ until more bytes arrive.
    if (end == std::string::npos) return false;
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
  }
  Record(line);
  if (!Awake(LineKey(line))) return true;
  if (line == "AT+CEXT=1") Answer(io, kOk);
  if (line == "AT+GGMM") Answer(io, "\r\n+GGMM: " + options_.model + "\r\n" + kOk);
  return true;
}

bool LegacyPhone::TakeBootloaderCommand(PortIo& io) {
  upgrader::BootloaderCommand command;
  std::string block;
  {
    std::lock_guard lock(mutex_);
    // Anything before the next signature is noise (an AT command sent to
    // the bootloader); keep a tail that may be the start of one.
    const std::size_t start = pending_.find(upgrader::kBootloaderSignature);
    if (start == std::string::npos) {
      const std::size_t keep = std::min(pending_.size(), upgrader::kBootloaderSignature.size() - 1);
      // A buffer starting with "AT" is kept whole, as it may be a line whose end has not come yet.
      // Otherwise the tail is one byte shorter than the signature, since a complete one would have
      // been found.
      if (pending_.rfind("AT", 0) != 0) pending_.erase(0, pending_.size() - keep);
      return false;
    }
    pending_.erase(0, start);
    if (pending_.size() < upgrader::kBootloaderCommandSize) return false;
    const auto decoded = upgrader::DecodeBootloaderCommand(pending_);
    if (!decoded) {
      // Dropping one byte moves the next search past this signature; without it the loop would
      // find the same one for ever.
      pending_.erase(0, 1);  // not a command after all: look for the next one
      return true;
    }
    command = *decoded;
    // For a write, value is the length of the data behind the command: 2048 means waiting for 16 +
    // 2048 = 2064 bytes. Until they are there nothing is removed, and the command is decoded again
    // on the next call.
    const std::size_t length = command.op == BootloaderOp::Write ? command.value : 0;
    if (pending_.size() < upgrader::kBootloaderCommandSize + length) return false;
    block = pending_.substr(upgrader::kBootloaderCommandSize, length);
    pending_.erase(0, upgrader::kBootloaderCommandSize + length);
  }
  const std::string key = OpKey(command.op);
  switch (command.op) {
    case BootloaderOp::Read: Record("read " + Hex(command.address)); break;
    case BootloaderOp::Erase: Record("erase " + std::to_string(command.value)); break;
    case BootloaderOp::Write: Record("write " + Hex(command.address) + " " + std::to_string(command.value)); break;
  }
  // The command has already left the buffer, so a hung phone still reports progress and goes on
  // swallowing input.
  if (!Awake(key)) return true;
  switch (command.op) {
    case BootloaderOp::Read: Read(io, command.address, command.value); break;
    case BootloaderOp::Erase: Erase(io, command.value); break;
    case BootloaderOp::Write: WriteBlock(io, command.address, block); break;
  }
  return true;
}

void LegacyPhone::Read(PortIo& io, std::uint32_t address, std::uint16_t length) {
  std::string answer(length, static_cast<char>(kErased));
  if (!FaultIs(LegacyFault::NoProbeAnswer)) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < answer.size(); ++i) {
      // Widened to 64 bits so that an address near the top cannot wrap into the window. A read at
      // 0x200040 takes window byte 0x40, which is flash 0x8000, the start of the boot header;
      // bytes outside the window stay 0xFF.
      const std::uint64_t at = static_cast<std::uint64_t>(address) + i;
      if (at >= kBootWindow && at < kBootWindow + bootWindow_.size()) answer[i] = bootWindow_[at - kBootWindow];
    }
  }
  Answer(io, answer);
}

void LegacyPhone::Erase(PortIo& io, int sector) {
  if (sector < 0 || sector >= upgrader::kFlashSectorCount) return;
  const auto where = upgrader::FlashSectorAt(sector);
  {
    std::lock_guard lock(mutex_);
    std::fill_n(flash_.begin() + where.start, where.size, kErased);
    // A fresh erase clears the corruption mark, but it also forgets what was programmed, so the
    // sector counts as whole again only after every byte has been rewritten.
    if (sector < upgrader::kBootSectorCount) {
      bootErased_[sector] = true;
      bootCorrupted_[sector] = false;
      std::fill_n(bootProgrammed_.begin() + where.start, where.size, false);
    }
  }
  ++sectorErases_;
  const Millis time(eraseMs_.load());
  if (time <= Millis(0)) return EraseDone(io, sector);
  // Busy: the host's writes stall, and what has come already waits.
  busy_ = true;
  io.HoldInput(time);
  // Remembered so that an erase cut short by a restart or a lost port does not clear busy_ or run
  // commands on a later connection. The flash itself was already erased above.
  const int generation = generation_;
  io.After(time, [this, &io, sector, generation] {
    if (generation != generation_) return;
    busy_ = false;
    EraseDone(io, sector);
    // The empty input only restarts the loop, for commands that came in during the erase.
    OnBootloaderBytes(io, {});
  });
}

void LegacyPhone::EraseDone(PortIo& io, int sector) {
  // Only the last boot sector sets off the hang-up; the host is expected to erase in ascending
  // order for sectors 0..2 to be gone by then.
  if (sector != upgrader::kBootSectorCount - 1 || !FaultIs(LegacyFault::HangUpAfterBootErase)) return;
  {
    std::lock_guard lock(mutex_);
    if (faultSpent_) return;
    faultSpent_ = true;
  }
  LosePort(io);
}

void LegacyPhone::WriteBlock(PortIo& io, std::uint32_t address, std::string_view block) {
  // The offset is unsigned: a lower address would wrap to a huge value.
  if (address < upgrader::kImageWriteAddress) return;
  const std::size_t offset = address - upgrader::kImageWriteAddress;
  {
    std::lock_guard lock(mutex_);
    auto& flash = flash_;
    // Written as a subtraction so that the sum of offset and size cannot overflow. A block that
    // does not fit is dropped whole, with nothing programmed.
    if (offset > flash.size() || block.size() > flash.size() - offset) return;
    // Programming only clears bits, as on the real part.
    bool unerased = false;
    for (std::size_t i = 0; i < block.size(); ++i) {
      auto& cell = flash[offset + i];
      const auto value = static_cast<std::uint8_t>(block[i]);
      // A clash is a bit that would have to rise from 0 to 1. Writing 0x3C over 0xF0 leaves 0x30,
      // so it clashes; over 0xFF any value fits, and so does writing the same value again.
      const bool clash = (cell & value) != value;
      if (clash) unerased = true;
      cell &= value;
      if (offset + i < kBootArea) {
        bootProgrammed_[offset + i] = true;
        if (clash) bootCorrupted_[(offset + i) / upgrader::kSmallSectorSize] = true;
      }
    }
    if (unerased) ++unerasedWrites_;
    writtenEnd_ = std::max(writtenEnd_, offset + block.size());
  }
  const int written = ++blocksWritten_;
  // The block that reaches the limit is already in the flash: with hangUpAfterBlocks = 4 the port
  // goes after the fourth. The count runs over the phone's whole life, so later blocks are over
  // the limit too, and faultSpent_ keeps the loss to one.
  if (FaultIs(LegacyFault::HangUpMidWrite) && written >= options_.hangUpAfterBlocks) {
    bool lose = false;
    {
      std::lock_guard lock(mutex_);
      lose = !faultSpent_;
      faultSpent_ = true;
    }
    if (lose) return LosePort(io);
  }
  // The phone restarts once the host has stopped writing for a while.
  const int generation = ++writeGeneration_;
  io.After(options_.startAfterWrites, [this, &io, generation] {
    if (generation != writeGeneration_ || mode_ != Mode::Bootloader) return;
    WriteFlashFile();
    Restart(io, Mode::Normal, Millis(0), options_.rebootAway);
  });
}

void LegacyPhone::WriteFlashFile() const {
  if (options_.flashFile.empty()) return;
  std::lock_guard lock(mutex_);
  std::FILE* file = std::fopen(options_.flashFile.c_str(), "wb");
  // The file begins at the start of the flash, so it also holds bytes before the written blocks
  // that the host never touched.
  const bool written = file && std::fwrite(flash_.data(), 1, writtenEnd_, file) == writtenEnd_;
  if (file) std::fclose(file);
  if (!written) std::fprintf(stderr, "zr-phonesim: cannot write %s\n", options_.flashFile.c_str());
}

void LegacyPhone::WriteStateFile() const {
  if (options_.stateFile.empty()) return;
  const std::string text = StateText() + "\n";
  std::FILE* file = std::fopen(options_.stateFile.c_str(), "wb");
  const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file) std::fclose(file);
  if (!written) std::fprintf(stderr, "zr-phonesim: cannot write %s\n", options_.stateFile.c_str());
}

std::unique_ptr<LegacyPhone> MakeLegacyPhone(const std::string& model) {
  LegacyPhoneOptions options;
  options.model = model;
  return std::make_unique<LegacyPhone>(std::move(options));
}

}  // namespace zr::sim
