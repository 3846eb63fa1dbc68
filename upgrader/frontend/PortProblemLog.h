#pragma once
// What stood in the way of the ports a search could not open ("/dev/ttyUSB0
// is in use by ModemManager (pid 812)", or no permission and its fix): a
// phone whose port another program holds is not "not connected", and the
// box that says so names the cause.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zr::upgrader {

// Collects, while it lives, every problem the serial layer reports (each
// once). The reports come on the ports' reader threads.
class PortProblemLog {
 public:
  PortProblemLog();
  ~PortProblemLog();
  PortProblemLog(const PortProblemLog&) = delete;
  PortProblemLog& operator=(const PortProblemLog&) = delete;

  // Forgets what an earlier search met.
  void Clear();
  std::vector<std::string> Problems() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
};

// `text` with each problem added on a line of its own.
std::u16string WithPortProblems(std::u16string_view text, const std::vector<std::string>& problems);

}  // namespace zr::upgrader
