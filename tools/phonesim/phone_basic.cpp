// The plainest phone: answers "AT" with "OK" and anything else with "ERROR".

#include "tools/phonesim/AtCommandPhone.h"
#include "tools/phonesim/PhoneRegistry.h"

namespace {

std::unique_ptr<zr::sim::PhoneBehaviour> Make(const zr::sim::PhoneOptions&, zr::sim::PtyTransport&) {
  auto phone = std::make_unique<zr::sim::AtCommandPhone>();
  phone->On("AT", [](zr::sim::AtCommandPhone& p, zr::sim::PortIo& io, const std::string& line) {
    p.Answer(io, line == "AT" ? "\r\nOK\r\n" : "\r\nERROR\r\n");
  });
  return phone;
}

zr::sim::PhoneRegistrar reg({"basic", "answers AT with OK", &Make});

}  // namespace
