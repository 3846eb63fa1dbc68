/*
 * Builds a phone by registering line handlers on an AtCommandPhone, and turns a typed speed list
 * into the set those handlers check. All handlers share one constant copy of the options and ask
 * the same gate, at the moment a line arrives, whether to answer.
 */
#include "tools/phonesim/NormalPhone.h"

#include <sstream>

namespace zr::sim {

std::unique_ptr<AtCommandPhone> MakeNormalPhone(NormalPhoneOptions options) {
  auto phone = std::make_unique<AtCommandPhone>();
  // The handlers run after this function has returned, so they share ownership instead of
  // referring to the parameter.
  const auto settings = std::make_shared<const NormalPhoneOptions>(std::move(options));
  // Answers only at its own speeds; a silent phone never answers.
  const auto answers = [settings](PortIo& io) {
    return !settings->silent && (settings->speeds.empty() || settings->speeds.count(io.HostBaud()) > 0);
  };
  const auto ok = [answers](AtCommandPhone& p, PortIo& io, const std::string& line) {
    if (!answers(io)) return;
    p.Answer(io, line == "AT" || line == "AT+CEXT=1" ? "\r\nOK\r\n" : "\r\nERROR\r\n");
  };
  phone->On("AT", ok);
  phone->On("AT+CEXT=1", ok);
  phone->On("at+hwver", [answers, settings](AtCommandPhone& p, PortIo& io, const std::string& line) {
    if (!answers(io)) return;
    p.Answer(io, line == "at+hwver" ? "\r\n+HWVER: " + settings->bootString + "\r\n\r\nOK\r\n" : "\r\nERROR\r\n");
  });
  phone->OnUnknown([answers](AtCommandPhone& p, PortIo& io, const std::string&) {
    if (answers(io)) p.Answer(io, "\r\nERROR\r\n");
  });
  return phone;
}

bool ParseSpeeds(const std::string& text, std::set<std::uint32_t>& speeds) {
  if (text == "both") {
    speeds = {115200, 460800};
    return true;
  }
  // Collected aside so a refused list leaves `speeds` untouched: "115200,9600" fails at its second
  // item, and empty text yields no item and fails below.
  std::set<std::uint32_t> parsed;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    if (item == "115200")
      parsed.insert(115200);
    else if (item == "460800")
      parsed.insert(460800);
    else
      return false;
  }
  if (parsed.empty()) return false;
  speeds = parsed;
  return true;
}

}  // namespace zr::sim
