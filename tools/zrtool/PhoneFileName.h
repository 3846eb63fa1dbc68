#pragma once
// File names zrtool makes from what a phone tells about itself (its port
// name, its adapter's serial number): one file per phone in a folder the
// user named, so nothing from outside may turn a name into a path.

#include <string>
#include <string_view>

namespace zr::tool {

// The adapter's USB serial number in a device instance path
// ("FTDIBUS\VID_0403+PID_6001+A1B2C3DA\0000" -> "A1B2C3DA"); "" when the
// path has none.
std::string SerialOfInstancePath(std::u16string_view path);

// A name that is safe as one file name on any system: letters, digits, '-'
// and '.' kept, everything else (separators, spaces, control and non-ASCII
// bytes) becomes '_'; never empty, never "." or "..".
std::string SafeFileName(std::string_view text);

}  // namespace zr::tool
