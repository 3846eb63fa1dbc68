/*
 * Translates between plain numbers and termios values for serial lines. Both rate lookups scan one
 * table, so a rate added there works in both directions, and a rate or code outside it is reported
 * as a failure.
 */
#include "platform/serial/Termios.h"

#include "platform/serial/SerialDevice.h"

#include <sys/ioctl.h>

namespace zr::platform {
namespace {

struct RateCode {
  std::uint32_t rate;
  speed_t code;
};

constexpr RateCode kRates[] = {{300, B300},         {600, B600},         {1200, B1200},      {2400, B2400},
                               {4800, B4800},       {9600, B9600},       {19200, B19200},    {38400, B38400},
                               {57600, B57600},     {115200, B115200},   {230400, B230400},  {460800, B460800},
                               {500000, B500000},   {576000, B576000},   {921600, B921600},  {1000000, B1000000},
                               {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000}};

}  // namespace

bool BaudToSpeed(std::uint32_t baud, speed_t& speed) {
  for (const auto& r : kRates)
    if (r.rate == baud) {
      // Written on a match only; a failed lookup leaves the caller's value as it was.
      speed = r.code;
      return true;
    }
  return false;
}

std::uint32_t SpeedToBaud(speed_t speed) {
  for (const auto& r : kRates)
    if (r.code == speed) return r.rate;
  return 0;
}

void MakeRaw(termios& tio) {
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // These follow cfmakeraw because glibc's version sets VMIN to 1 itself, which would make a read
  // wait for a byte.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

std::uint32_t ModemStatusOfLines(int lines) {
  std::uint32_t status = 0;
  if (lines & TIOCM_DSR) status |= kModemDsrOn;
  if (lines & TIOCM_CTS) status |= kModemCtsOn;
  return status;
}

}  // namespace zr::platform
