// Feeds arbitrary bytes to the vCard reader and the mapping to the phone's
// contacts. The first byte picks the fallback code page; the rest is the
// file. What the mapping gives, written as vCard and read again, must give
// the same phone records back.
#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardMessages.h"
#include "contactdeck/data/VCardReader.h"
#include "contactdeck/data/VCardWriter.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace zr::contactdeck;

void CheckRecords(const std::vector<PhoneContact>& contacts) {
  if (contacts.size() > 255) std::abort();
  for (std::size_t i = 0; i < contacts.size(); ++i)
    for (const char c : ContactRecordText(static_cast<int>(i + 1), contacts[i]))
      if (static_cast<unsigned char>(c) >= 0x80) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::uint32_t kCodePages[] = {65001, 932, 1252};
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto result = ReadVCards(file, {kCodePages[data[0] % 3]});
  if (result.error && VCardErrorText(*result.error, data[0] & 4).empty()) std::abort();

  const auto book = MapCardsToContacts(result.cards);
  CheckRecords(book.contacts);
  for (const auto& outcome : book.outcomes)
    if (CardOutcomeText(outcome, data[0] & 8).empty()) std::abort();

  const auto again = ReadVCards(VCardText(book.contacts));
  if (book.contacts.empty()) return 0;
  if (again.error) std::abort();
  const auto back = MapCardsToContacts(again.cards);
  if (back.contacts.size() != book.contacts.size() || !back.outcomes.empty()) std::abort();
  for (std::size_t i = 0; i < back.contacts.size(); ++i)
    if (ContactRecordText(1, back.contacts[i]) != ContactRecordText(1, book.contacts[i])) std::abort();
  return 0;
}
