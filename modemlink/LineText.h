#pragma once
// Tests and edits on the phone's text lines, shared by the channel's reply
// rules and the editor's reading of downloaded lines.

#include <string>
#include <string_view>

namespace zr::modemlink {

inline bool Contains(std::u16string_view line, std::u16string_view text) {
  return line.find(text) != std::u16string_view::npos;
}

// Every non-overlapping occurrence, left to right.
inline std::u16string RemoveAll(std::u16string_view line, std::u16string_view text) {
  std::u16string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = line.find(text, pos)) != std::u16string_view::npos; pos = hit + text.size())
    out.append(line.substr(pos, hit - pos));
  out.append(line.substr(pos));
  return out;
}

}  // namespace zr::modemlink
