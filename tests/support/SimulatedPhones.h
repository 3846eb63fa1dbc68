#pragma once
// Simulated phones of one kind, each on its own pseudo-terminal in a rig's
// device folder: made together, started together, stopped together.

#include "tools/phonesim/PtyTransport.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zr::testing {

template <typename Phone>
class SimulatedPhones {
 public:
  SimulatedPhones() = default;
  SimulatedPhones(const SimulatedPhones&) = delete;
  SimulatedPhones& operator=(const SimulatedPhones&) = delete;
  ~SimulatedPhones() { StopAll(); }

  // One phone per port, made from `options`, on a line as `line` says (its
  // folder and port name are filled in).
  template <typename Options>
  void Add(const std::string& deviceDir, const std::vector<std::string>& ports, const Options& options,
           sim::TransportOptions line = {}) {
    for (const auto& port : ports) {
      auto phone = std::make_unique<Entry>();
      phone->phone = std::make_unique<Phone>(options);
      line.deviceDir = deviceDir;
      line.portName = port;
      phone->transport = std::make_unique<sim::PtyTransport>(line, phone->phone.get());
      phones_.push_back(std::move(phone));
    }
  }
  bool StartAll(std::string& error) {
    for (auto& phone : phones_)
      if (!phone->transport->Start(error)) return false;
    return true;
  }
  void StopAll() {
    for (auto& phone : phones_) phone->transport->Stop();
  }

  std::size_t Count() const { return phones_.size(); }
  bool Empty() const { return phones_.empty(); }
  Phone& PhoneAt(std::size_t i) { return *phones_[i]->phone; }
  sim::PtyTransport& Transport(std::size_t i) { return *phones_[i]->transport; }

 private:
  struct Entry {
    std::unique_ptr<Phone> phone;
    std::unique_ptr<sim::PtyTransport> transport;
  };
  std::vector<std::unique_ptr<Entry>> phones_;
};

}  // namespace zr::testing
