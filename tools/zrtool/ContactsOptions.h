#pragma once
// What the contacts commands share: the CSV files, the language, and the
// editor's settings read the way ContactDeck reads them.

#include "contactdeck/data/EditorContext.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zr::tool {

struct ContactsFiles {
  std::string addrBook;
  std::string groups;
  std::string language;  // empty: as the settings file says
};

enum class OptionMatch { kTaken, kNotMine, kBad };

// Takes "--addrbook FILE", "--groups FILE" or "--lang en|ja" at args[i]
// (advancing i past its value). kBad comes after a message on stderr.
[[nodiscard]] OptionMatch TakeContactsFileOption(const char* command, const std::vector<std::string>& args,
                                                 std::size_t& i, ContactsFiles& files);

// Reads ContactDeck.ini beside the program (read only; a missing file
// leaves the defaults), then applies the language and the chosen files.
void PrepareEditorContext(contactdeck::CEditorContext& context, const ContactsFiles& files);

}  // namespace zr::tool
