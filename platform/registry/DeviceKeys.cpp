/*
 * Builds the names under which adapter ports and class devices are filed, formatting them as
 * narrow text and widening that to UTF-16.
 */
#include "platform/registry/DeviceKeys.h"

#include <cstdio>

namespace zr::platform {

namespace {

// Widening char by char is right for ASCII, which is what the callers here format.
std::u16string Widen(const char* s) {
  std::u16string out;
  while (*s) out.push_back(static_cast<char16_t>(*s++));
  return out;
}

}  // namespace

std::u16string AdapterInstancePath(std::uint16_t vendorId, std::uint16_t productId, std::u16string_view serial,
                                   char16_t portLetter, unsigned instance) {
  char ids[48];
  std::snprintf(ids, sizeof ids, "FTDIBUS\\VID_%04X+PID_%04X+", vendorId, productId);
  char tail[16];
  // The remainder keeps the number at four digits, within the buffer; 10000 comes out as "0000".
  std::snprintf(tail, sizeof tail, "\\%04u", instance % 10000);
  std::u16string path = Widen(ids);
  path += serial;
  path.push_back(portLetter);
  path += Widen(tail);
  return path;
}

std::u16string ClassDeviceKeyName(unsigned index) {
  char name[8];
  std::snprintf(name, sizeof name, "%04u", index % 10000);
  return Widen(name);
}

}  // namespace zr::platform
