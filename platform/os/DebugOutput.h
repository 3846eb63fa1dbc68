#pragma once
// The debugger output (OutputDebugString on Windows). On Linux there is no
// debugger channel, so lines are discarded unless ZR_DEBUG_OUTPUT names a
// sink: "stderr", or the path of a file that lines are appended to; there
// every call ends with a line break (added when the text has none). Tests
// install an in-process sink instead, which gets the text unchanged.

#include <functional>
#include <string_view>

namespace zr::platform {

// Receives one whole line, exactly as passed to OutputDebugString.
using DebugOutputSink = std::function<void(std::u16string_view line)>;

// Passes `text` to the debugger output in one piece. Safe from any thread;
// concurrent lines never interleave within a line.
void OutputDebugString(std::u16string_view text);

// Replaces the sink for this process; an empty function returns to the one
// chosen by ZR_DEBUG_OUTPUT.
void SetDebugOutputSink(DebugOutputSink sink);

}  // namespace zr::platform
