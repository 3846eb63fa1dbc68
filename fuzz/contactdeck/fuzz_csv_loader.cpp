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
  std::vector<std::string> records;
  const std::atomic<bool> stop{false};
  const bool groups = selector & 1;
  const int code = groups ? zr::contactdeck::LoadGroupLines(in, records, zr::msg::HWND(), stop)
                          : zr::contactdeck::LoadContactLines(in, records, zr::msg::HWND(), stop);

  const std::size_t limit = groups ? 9 : 255;
  if (records.size() > limit) std::abort();
  // Records are plain bytes: text only ever appears in hex form.
  for (const auto& record : records)
    for (const char c : record)
      if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  if (code != 0 && zr::contactdeck::CsvErrorText(code, static_cast<int>(records.size()) + 2, selector & 4).empty())
    std::abort();

  const std::u16string wide = zr::platform::AnsiToWide(in.str());
  const std::u16string hex = zr::contactdeck::EncodeHexText(wide);
  if (hex.size() != wide.size() * 4) std::abort();
  (void)zr::contactdeck::DecodeHexText(hex);
  return 0;
}
