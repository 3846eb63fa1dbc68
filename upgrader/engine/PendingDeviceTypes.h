#pragma once
// Stand-ins for device-layer types that are not in this tree yet. Removed
// as soon as the real headers arrive; only the fields the engine reads.

#include <array>
#include <cstdint>
#include <string>

namespace zr::upgrader {

struct bsp_info_s {
  bool valid = false;
  char text[64] = {};
  std::int32_t family = 0;
  std::int32_t standard = 0;
  std::int32_t bootType = 0;
  std::int32_t variant = 0;
  std::array<std::int32_t, 7> hardware{};
  std::int32_t major = 0, minor = 0, patch = 0;
};

struct stack_info_s {
  bool valid = false;
  bool emergency = false;
  std::int32_t stackType = 0;
  std::int32_t normal = 0;
  std::string text;
  std::int32_t major = 0, minor = 0, patch = 0;
};

struct mmi_info_s {
  bool valid = false;
  std::int32_t major = 0, minor = 0, patch = 0;
  std::int32_t edition = 0;
  std::int32_t region = 0;
};

struct port_info_s {
  bool found = false;
  std::u16string portName;
  std::int32_t baudRate = 0;
};

}  // namespace zr::upgrader

#include "platform/messages/Messages.h"

namespace zr::upgrader {

// Serial port notification and its sub-codes.
constexpr msg::UINT WM_COM_NOTIFY = 0x0401;
constexpr msg::WPARAM COM_RX_DATA = 0x0402;
constexpr msg::WPARAM COM_DSR_CHANGE = 0x0403;
constexpr msg::WPARAM COM_WAIT_FAIL = 0x0405;
constexpr msg::WPARAM WM_PORT_OPEN_CONTROL = 0x0406;

enum class BspSide { Image, Phone };

// The boot version parser (phone side only here).
bool parse_bsp_ver(const char* text, BspSide side, bsp_info_s& info);

}  // namespace zr::upgrader
