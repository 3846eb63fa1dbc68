#include "platform/os/DebugOutput.h"

#include "platform/codepage/CodePage.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace zr::platform {
namespace {

std::mutex g_mutex;
DebugOutputSink g_sink;  // guarded by g_mutex

// Writes to the target named by ZR_DEBUG_OUTPUT; nothing when unset. A
// debugger shows each call on a line of its own; a stream would run the
// calls together, so a call that does not end its line gets a line break.
void WriteToConfiguredTarget(std::string utf8) {
  static const std::string target = [] {
    const char* env = std::getenv("ZR_DEBUG_OUTPUT");
    return std::string(env ? env : "");
  }();
  if (target.empty()) return;
  if (utf8.empty() || utf8.back() != '\n') utf8 += '\n';
  if (target == "stderr") {
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
    return;
  }
  if (std::FILE* file = std::fopen(target.c_str(), "ab")) {
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fclose(file);
  }
}

}  // namespace

void OutputDebugString(std::u16string_view text) {
  std::lock_guard lock(g_mutex);
  if (g_sink) {
    g_sink(text);
    return;
  }
  WriteToConfiguredTarget(Utf16ToUtf8(text));
}

void SetDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace zr::platform
