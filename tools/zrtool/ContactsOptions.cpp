/*
 * Turns the options shared by the contacts commands into a prepared editor context.
 * TakeContactsFileOption fills a ContactsFiles one option at a time. PrepareEditorContext then
 * reads the editor's settings and lays the chosen language and files over them, asking
 * LocaleLanguage when no language was given.
 */
#include "ContactsOptions.h"

#include "contactdeck/base/Paths.h"

#include <cstdio>
#include <cstdlib>

namespace zr::tool {

OptionMatch TakeContactsFileOption(const char* command, const std::vector<std::string>& args, std::size_t& i,
                                   ContactsFiles& files) {
  const std::string& arg = args[i];
  std::string* target = arg == "--addrbook" ? &files.addrBook
                        : arg == "--groups" ? &files.groups
                        : arg == "--lang"   ? &files.language
                                            : nullptr;
  if (!target) return OptionMatch::kNotMine;
  // An empty value is refused like a missing one, because an empty language in ContactsFiles means
  // that --lang was not given.
  if (i + 1 >= args.size() || args[i + 1].empty()) {
    std::fprintf(stderr, "zrtool %s: %s needs a value\n", command, arg.c_str());
    return OptionMatch::kBad;
  }
  *target = args[++i];
  if (target == &files.language && files.language != "en" && files.language != "ja") {
    std::fprintf(stderr, "zrtool %s: --lang takes en or ja\n", command);
    return OptionMatch::kBad;
  }
  return OptionMatch::kTaken;
}

std::string LocaleLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* locale = "";
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // A prefix test: "ja_JP.UTF-8" gives "ja", while "C", "en_US.UTF-8" or no locale gives "en".
  return std::string(locale).rfind("ja", 0) == 0 ? "ja" : "en";
}

void PrepareEditorContext(contactdeck::CEditorContext& context, const ContactsFiles& files) {
  // The editor's own settings file: beside zrtool in the build folder, in
  // the user's configuration folder when installed.
  context.SetLocations(contactdeck::RunningEditorLocations("ContactDeck.ini"));
  (void)context.ReadSettings(context.SettingsFilePath());  // unreadable settings leave the defaults
  // Set after ReadSettings, so that nothing read from the file can replace the language chosen
  // here.
  context.SetLanguage(!files.language.empty()
                          ? files.language
                          : LocaleLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
  context.SetAddrBookPath(contactdeck::WideFromNativePath(files.addrBook));
  context.SetGroupsPath(contactdeck::WideFromNativePath(files.groups));
}

}  // namespace zr::tool
