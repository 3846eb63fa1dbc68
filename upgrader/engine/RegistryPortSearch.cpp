#include "upgrader/engine/RegistryPortSearch.h"

#include "upgrader/device/DiscoveryLog.h"
#include "upgrader/device/PortDiscovery.h"

#include "platform/codepage/CodePage.h"

namespace zr::upgrader {

namespace {

using EngineLog = std::function<void(std::string_view, COLORREF)>;

class EngineLogSink final : public ILogSink {
 public:
  explicit EngineLogSink(const EngineLog& log) : log_(log) {}
  void Log(LogColor colour, std::u16string_view line) override {
    log_(platform::Utf16ToUtf8(line), colour == LogColor::Red ? kColourRed : kColourBlack);
  }

 private:
  const EngineLog& log_;
};

}  // namespace

PortSearch RegistryPortSearch(platform::IRegistry* registry) {
  return [registry](const EngineLog& log) {
    if (!registry) return std::vector<port_info_s>();
    EngineLogSink sink(log);
    return SearchPorts(*registry, sink);
  };
}

}  // namespace zr::upgrader
