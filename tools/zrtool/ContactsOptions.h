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
  std::string language;  // empty: the locale's (LocaleLanguage)
};

// The language of the user's locale for zrtool's contacts commands: "ja"
// when the messages' locale (LC_ALL, else LC_MESSAGES, else LANG, the
// first one set) is Japanese, otherwise "en". The window keeps its own
// default (Japanese) and its settings; a command line speaks the language
// its user reads.
std::string LocaleLanguage(const char* lcAll, const char* lcMessages, const char* lang);

enum class OptionMatch { kTaken, kNotMine, kBad };

// Takes "--addrbook FILE", "--groups FILE" or "--lang en|ja" at args[i]
// (advancing i past its value). kBad comes after a message on stderr.
[[nodiscard]] OptionMatch TakeContactsFileOption(const char* command, const std::vector<std::string>& args,
                                                 std::size_t& i, ContactsFiles& files);

// Reads ContactDeck.ini beside the program (read only; a missing file
// leaves the defaults), then applies the language (--lang, else the
// locale's) and the chosen files.
void PrepareEditorContext(contactdeck::CEditorContext& context, const ContactsFiles& files);

}  // namespace zr::tool
