#pragma once
// termios helpers shared by the serial devices and the phone simulator's
// pseudo-terminal, so both sides agree on rates, raw mode and modem bits.

#include <cstdint>

#include <termios.h>

namespace zr::platform {

// The termios speed code of a bit rate; false for a rate termios cannot set.
[[nodiscard]] bool BaudToSpeed(std::uint32_t baud, speed_t& speed);

// The bit rate of a termios speed code; 0 for a code outside the table.
[[nodiscard]] std::uint32_t SpeedToBaud(speed_t speed);

// Raw 8-bit mode with the receiver on, modem control ignored and reads that
// never wait (VMIN = VTIME = 0): what every caller here wants of a line.
void MakeRaw(termios& tio);

// The modem status bits (kModemCtsOn, kModemDsrOn) of TIOCMGET's bits.
[[nodiscard]] std::uint32_t ModemStatusOfLines(int lines);

}  // namespace zr::platform
