// The .reg parser takes whatever file ZR_REGISTRY names: any bytes must give
// a hive and a bounded problem list, and the hive must write back into a
// file that parses without problems.
#include "platform/registry/RegFileParser.h"
#include "platform/registry/RegFileWriter.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::platform;
  const RegFileContent content = ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!content.hive || content.problems.size() > kMaxReportedProblems + 1) std::abort();
  const RegFileContent again = ParseRegFile(FormatRegFile(*content.hive));
  if (!again.recognised || !again.problems.empty()) std::abort();
  return 0;
}
