/*
 * Parses a version text from left to right: family, standard, boot type, variant, seven hardware
 * codes, then the numbers after " V". It stops at the first character it cannot accept, so earlier
 * fields stay filled and later ones keep what the caller passed in. True means that everything was
 * read; family 'T' and standards '1' to '9' return false without touching valid.
 */
#include "upgrader/engine/PendingDeviceTypes.h"

#include <cstring>

namespace zr::upgrader {

bool parse_bsp_ver(const char* text, BspSide, bsp_info_s& info) {
  std::size_t length = 0;
  while (length < 64 && text[length] != 0) ++length;
  std::memset(info.text, 0, sizeof info.text);
  std::memcpy(info.text, text, length);
  // Gives 0 past the end, so fixed positions can be read from a text of any length.
  auto at = [&](std::size_t i) -> char { return i < length ? text[i] : 0; };
  if (at(0) == 'T') {
    info.family = 'T';
    return false;
  }
  if (at(0) != 'S') {
    info.family = 0;
    info.valid = false;
    return false;
  }
  info.family = 'S';
  const char standard = at(1);
  if (standard >= '1' && standard <= '9') {
    info.standard = standard;
    return false;
  }
  if (standard != 'A') {
    info.standard = '0';
    info.valid = false;
    return false;
  }
  info.standard = 'A';
  const char type = at(2);
  const bool typeOk = (type >= '0' && type <= '9') || (type >= 'A' && type <= 'Z') || (type >= 'a' && type <= 'z');
  if (!typeOk) {
    info.bootType = 0;
    info.valid = false;
    return false;
  }
  info.bootType = type;
  const char variant = at(3);
  if (variant != 'A' && variant != 'B') {
    info.variant = 0;
    info.valid = false;
    return false;
  }
  info.variant = variant;
  for (std::size_t i = 0; i < 7; ++i) {
    const char code = at(4 + i);
    if (code >= 'B' && code <= 'Y') {
      info.hardware[i] = 0;
      info.valid = false;
      return false;
    }
    info.hardware[i] = code;
  }
  // The hardware codes end at index 10. In "SA1B0000000 V1.2.3" v stays 11 and the numbers start
  // at 13, giving 1, 2 and 3.
  std::size_t v = 11;
  while (v + 1 < length && !(text[v] == ' ' && text[v + 1] == 'V')) ++v;
  if (v + 1 >= length) {
    info.valid = false;
    return false;
  }
  // Parts not given stay 0, and other characters are skipped: " V2.10b" gives 2, 10 and 0.
  std::uint32_t parts[3] = {0, 0, 0};
  int part = 0;
  for (std::size_t i = v + 2; i < length; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') break;
    if (c == '.') {
      if (++part == 3) return false;
    } else if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10u + static_cast<std::uint32_t>(c - '0');
    }
  }
  info.major = static_cast<std::int32_t>(parts[0]);
  info.minor = static_cast<std::int32_t>(parts[1]);
  info.patch = static_cast<std::int32_t>(parts[2]);
  info.valid = true;
  return true;
}

}  // namespace zr::upgrader
