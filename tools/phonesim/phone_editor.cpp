// The phone's normal software for the address-book editor and `zrtool modem`.
//   --firmware TEXT      "AT+SYSVer" answer after "OK+SYSVer:"
//   --ggmr TEXT          "AT+GGMR" answer after "+GGMR: "
//   --boot-delay MS      "AT+SYSBoot" answers "ERROR" until booted
//   --reset-delay MS     how long the port is gone after "AT+SYSReset"
//   --book FILE          address book to load (if present) and to save uploads to
//   --nak-record K       answer the K-th upload record without "ACK" (once)
//   --no-answer COMMAND  never answer this command
//   --refuse-record TEXT answer every upload record starting with TEXT without "ACK"
//   --omit-end c|g       leave the end line out of the contact / group download
//   --drop-answers N     swallow the first N answers
//   --split-answers N    send every answer in pieces of N bytes, 30 ms apart
//   --silent-after-contacts N  the contact download stops after N contacts and
//                        the phone answers nothing more until plugged in again
//   --apply-each-record 1  empty a list at its upload's start marker and store
//                        each record as it arrives
//   --silent-after-records N  an upload stops after N records: the phone
//                        answers nothing more until plugged in again
//   --busy-power-off N   refuse the first N "AT+PWR=0" with "ERROR" (busy)
//   --stray-every N      send an unsolicited line before every N-th answer
//   --stray-line TEXT    that line (default "+CGEV: ME DETACH")

#include "tools/phonesim/EditorPhone.h"
#include "tools/phonesim/PhoneRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using zr::sim::Millis;

bool Number(const zr::sim::PhoneOptions& options, const std::string& name, long& value) {
  const auto it = options.find(name);
  if (it == options.end()) return true;
  char* end = nullptr;
  value = std::strtol(it->second.c_str(), &end, 10);
  if (it->second.empty() || *end != '\0' || value < 0) {
    std::fprintf(stderr, "zr-phonesim: --%s needs a number\n", name.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<zr::sim::PhoneBehaviour> Make(const zr::sim::PhoneOptions& options, zr::sim::PtyTransport&) {
  zr::sim::EditorPhoneOptions o;
  if (auto it = options.find("firmware"); it != options.end()) o.firmware = it->second;
  if (auto it = options.find("ggmr"); it != options.end()) o.ggmr = it->second;
  if (auto it = options.find("book"); it != options.end()) o.bookPath = it->second;
  if (auto it = options.find("no-answer"); it != options.end()) o.noAnswer = it->second;
  if (auto it = options.find("refuse-record"); it != options.end()) o.refuseRecord = it->second;
  if (auto it = options.find("stray-line"); it != options.end()) o.strayLine = it->second;
  if (auto it = options.find("omit-end"); it != options.end()) {
    o.omitEnd = it->second;
    if (o.omitEnd != "c" && o.omitEnd != "g") {
      std::fprintf(stderr, "zr-phonesim: --omit-end takes c or g\n");
      return nullptr;
    }
  }
  long boot = 0, reset = o.resetDelay.count(), nak = 0, drop = 0, split = 0, silentAfter = -1, busy = 0, stray = 0;
  long applyEach = 0, silentAfterRecords = -1;
  if (!Number(options, "apply-each-record", applyEach) || !Number(options, "silent-after-records", silentAfterRecords))
    return nullptr;
  o.applyEachRecord = applyEach != 0;
  o.silentAfterRecords = static_cast<int>(silentAfterRecords);
  if (!Number(options, "boot-delay", boot) || !Number(options, "reset-delay", reset) ||
      !Number(options, "nak-record", nak) || !Number(options, "drop-answers", drop) ||
      !Number(options, "split-answers", split) || !Number(options, "silent-after-contacts", silentAfter) ||
      !Number(options, "busy-power-off", busy) || !Number(options, "stray-every", stray))
    return nullptr;
  o.silentAfterContacts = static_cast<int>(silentAfter);
  o.busyPowerOff = static_cast<int>(busy);
  o.strayEvery = static_cast<int>(stray);
  o.bootDelay = Millis(boot);
  o.resetDelay = Millis(reset);
  o.nakRecord = static_cast<int>(nak);

  zr::sim::AddressBook book = zr::sim::AddressBook::Sample();
  if (!o.bookPath.empty() && std::filesystem::exists(o.bookPath)) {
    std::string error;
    if (!book.Load(o.bookPath, error)) {
      std::fprintf(stderr, "zr-phonesim: %s\n", error.c_str());
      return nullptr;
    }
  }
  auto phone = std::make_unique<zr::sim::EditorPhone>(std::move(o), std::move(book));
  if (drop > 0) phone->DropAnswers(static_cast<int>(drop));
  if (split > 0) phone->SplitAnswers(static_cast<std::size_t>(split), Millis(30));
  return phone;
}

zr::sim::PhoneRegistrar reg({"editor", "normal software for the address-book editor (zrtool modem)", &Make});

}  // namespace
