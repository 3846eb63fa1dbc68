// zrtool check: the main dialog's device check. Counts the older phones,
// lets the engine probe the ZR-MAX ports, and applies the phone-count rule.
#include "Command.h"
#include "EngineSession.h"
#include "PortProblems.h"

#include "platform/codepage/CodePage.h"

#include <cstdio>

namespace zr::tool {
namespace {

int Run(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: zrtool check\n");
    return kExitUsage;
  }
  PortProblems problems;
  EngineSession session(SessionOptions{});
  std::string error;
  if (!session.Start(error)) {
    std::fprintf(stderr, "zrtool check: %s\n", error.c_str());
    return kExitFailed;
  }
  const int legacy = session.CountLegacyPhones();
  session.Dialog().SetLegacyCount(legacy);
  if (legacy >= 2) {
    // As the dialog does: two older phones decide without the engine.
    msg::SendMessage(session.Dialog().Handle(), upgrader::WM_USER_SEARCH_RESULT, 2, 0);
  } else {
    session.Run(upgrader::WM_USER_DEVICE_CHECK);
  }
  const int total = session.Dialog().SearchTotal().value_or(0);
  // With two older phones the rule above was given 2 on top of them; report the phones themselves.
  const int phones = legacy >= 2 ? legacy : total;
  const upgrader::EngineState state = session.State();
  session.Close();
  if (total == 1 && legacy == 0) {
    std::printf("found 1 phone: %s at %d bit/s\n", platform::Utf16ToUtf8(state.portName).c_str(), state.baudRate);
    return kExitOk;
  }
  if (total == 1) {
    std::printf("found 1 phone: an older ZR phone\n");
    return kExitOk;
  }
  problems.Print();
  std::printf("found %d phones\n", phones < 0 ? 0 : phones);
  return kExitFailed;
}

CommandRegistrar reg({"check", "",
                      "search for the phone as the upgrader does before an upgrade (exit 0 for exactly one phone)",
                      &Run});

}  // namespace
}  // namespace zr::tool
