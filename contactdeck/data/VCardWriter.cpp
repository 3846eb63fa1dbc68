#include "contactdeck/data/VCardWriter.h"

#include "platform/codepage/CodePage.h"

namespace zr::contactdeck {
namespace {

constexpr std::size_t kLineOctets = 75;

// The TYPE list each slot is written with; importers know all of these.
constexpr const char* kSlotTypes[kPhoneSlotCount] = {"HOME,VOICE", "WORK,VOICE", "CELL", "CELL", "FAX", "PAGER"};
// Importers ignore parameters they do not know; our reader puts the number
// back into the second mobile slot with it.
constexpr const char* kSecondMobileMark = ";X-CONTACTDECK-SLOT=MOBILE2";

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string Escaped(std::u16string_view text) {
  std::u16string out;
  for (const char16_t c : text) {
    if (c == u'\\' || c == u',' || c == u';') out += u'\\';
    if (c == u'\n') {
      out += u"\\n";
      continue;
    }
    if (c == u'\r') continue;
    out += c;
  }
  return platform::Utf16ToUtf8(out);
}

}  // namespace

std::string FoldedLine(std::string_view line) {
  std::string out;
  std::size_t room = kLineOctets;
  while (line.size() > room) {
    std::size_t cut = room;
    while (cut > 1 && IsUtf8Continuation(line[cut])) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kLineOctets - 1;  // the space that marks the fold counts
  }
  out.append(line);
  out += "\r\n";
  return out;
}

std::string VCardText(const PhoneContact& contact) {
  std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  const std::string name = Escaped(contact.name);
  card += FoldedLine("FN:" + name);
  card += FoldedLine("N:" + name + ";;;;");
  if (!contact.email.empty()) card += FoldedLine("EMAIL;TYPE=INTERNET:" + Escaped(contact.email));
  const auto main = static_cast<std::size_t>(MainDigit(contact));
  for (std::size_t i = 0; i < kPhoneSlotCount; ++i) {
    if (contact.numbers[i].empty()) continue;
    std::string line = std::string("TEL;TYPE=") + kSlotTypes[i] + (i == main ? ",PREF" : "");
    if (i == static_cast<std::size_t>(PhoneSlot::kMobile2)) line += kSecondMobileMark;
    line += ":";
    card += FoldedLine(line + contact.numbers[i]);
  }
  return card + "END:VCARD\r\n";
}

std::string VCardText(const std::vector<PhoneContact>& contacts) {
  std::string text;
  for (const auto& contact : contacts) text += VCardText(contact);
  return text;
}

}  // namespace zr::contactdeck
