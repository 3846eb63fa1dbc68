#pragma once
// What stood in the way of the phone's ports that could not be opened: a
// phone whose port another program holds, or that this user may not open,
// is not "not connected". Every command that opens a phone says so in the
// same words, as the window's box does.

#include "upgrader/frontend/PortProblemLog.h"

#include <string>

namespace zr::tool {

// Collects, while it lives, every problem the serial layer reports for a
// port it failed to open (each once), and prints them.
class PortProblems {
 public:
  // Prints each problem on its own line, then the pointer to `zrtool doctor`;
  // nothing when there was none.
  void Print() const;

 private:
  upgrader::PortProblemLog log_;
};

// The same for one problem already known (empty: prints nothing).
void PrintPortProblem(const std::string& problem);

}  // namespace zr::tool
