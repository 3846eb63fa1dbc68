// Feeds arbitrary bytes to the contact and group CSV checks. The first byte
// picks the file kind and the code page; the rest is the file.
#include "contactdeck/data/CsvMessages.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/data/HexText.h"
#include "platform/codepage/CodePage.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::uint32_t kCodePages[] = {932, 1252, zr::platform::kCodePageUtf8};
  const std::uint8_t selector = data[0];
  zr::platform::SetAnsiCodePageOverride(kCodePages[(selector >> 1) % 3]);

  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  const std::atomic<bool> stop{false};
  const bool groups = selector & 1;
  const zr::contactdeck::CsvLines lines = groups ? zr::contactdeck::LoadGroupLines(in, zr::msg::HWND(), stop)
                                                 : zr::contactdeck::LoadContactLines(in, zr::msg::HWND(), stop);
  const std::vector<std::string>& records = lines.records;
  const int code = lines.code;

  const std::size_t limit = groups ? 9 : 255;
  if (records.size() > limit) std::abort();
  // Records are plain bytes: text only ever appears in hex form.
  for (const auto& record : records)
    for (const char c : record)
      if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  if (code != 0 && zr::contactdeck::CsvErrorText(code, lines.line, selector & 4).empty()) std::abort();
  // A failing row is named by its own line: every good row before it made one record.
  if (lines.line > 1 && lines.line != static_cast<int>(records.size()) + 2) std::abort();

  const std::u16string wide = zr::platform::AnsiToWide(in.str());
  const std::u16string hex = zr::contactdeck::EncodeHexText(wide);
  if (hex.size() != wide.size() * 4) std::abort();
  (void)zr::contactdeck::DecodeHexText(hex);
  return 0;
}
