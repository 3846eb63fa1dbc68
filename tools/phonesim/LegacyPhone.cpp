#include "tools/phonesim/LegacyPhone.h"

namespace zr::sim {

std::unique_ptr<AtCommandPhone> MakeLegacyPhone(const std::string& model) {
  auto phone = std::make_unique<AtCommandPhone>();
  phone->On("AT", [](AtCommandPhone& p, PortIo& io, const std::string& line) {
    p.Answer(io, line == "AT" ? "\r\nOK\r\n" : "\r\nERROR\r\n");
  });
  phone->On("AT+CEXT=1", [](AtCommandPhone& p, PortIo& io, const std::string&) { p.Answer(io, "\r\nOK\r\n"); });
  phone->On("AT+GGMM", [model](AtCommandPhone& p, PortIo& io, const std::string&) {
    p.Answer(io, "\r\n+GGMM: " + model + "\r\n\r\nOK\r\n");
  });
  return phone;
}

}  // namespace zr::sim
