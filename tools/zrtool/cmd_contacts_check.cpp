// zrtool contacts check: the editor's CSV check without the editor.
#include "Command.h"

#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/Paths.h"

#include <cstdio>
#include <string>

namespace zr::tool {
namespace {

using contactdeck::CEditorContext;

struct CheckOptions {
  std::string addrBook;
  std::string groups;
  std::string language;  // empty: as the settings file says
  bool printRecords = false;
};

// False (after a message) on bad usage.
bool ParseOptions(const std::vector<std::string>& args, CheckOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--addrbook" || arg == "--groups" || arg == "--lang";
    if (takesValue && i + 1 >= args.size()) {
      std::fprintf(stderr, "zrtool contacts check: %s needs a value\n", arg.c_str());
      return false;
    }
    if (arg == "--addrbook") {
      options.addrBook = args[++i];
    } else if (arg == "--groups") {
      options.groups = args[++i];
    } else if (arg == "--lang") {
      options.language = args[++i];
      if (options.language != "en" && options.language != "ja") {
        std::fprintf(stderr, "zrtool contacts check: --lang takes en or ja\n");
        return false;
      }
    } else if (arg == "--records") {
      options.printRecords = true;
    } else {
      std::fprintf(stderr, "zrtool contacts check: unknown argument '%s'\n", arg.c_str());
      return false;
    }
  }
  return true;
}

// The editor's settings file: ContactDeck.ini beside the program. It is
// only read here; a missing file leaves the settings empty (Japanese).
void ReadEditorSettings(CEditorContext& context) {
  const std::string folder = contactdeck::GetProgramFolder();
  context.SetProgramLocation(folder, folder + "/ContactDeck.ini");
  context.ReadSettings(context.SettingsFilePath());
}

void PrintSummary(CEditorContext& context, const CheckOptions& options) {
  if (!options.addrBook.empty())
    std::printf("contacts: %zu records from %s\n", context.ContactRecords().size(), options.addrBook.c_str());
  if (!options.groups.empty())
    std::printf("groups: %zu records from %s\n", context.GroupRecords().size(), options.groups.c_str());
  std::printf("files loaded: %d, records loaded: %d\n", context.FilesLoaded(), context.RecordsLoaded());
  if (!options.printRecords) return;
  if (!options.addrBook.empty())
    for (const auto& record : context.ContactRecords()) std::printf("contact %s\n", record.c_str());
  if (!options.groups.empty())
    for (const auto& record : context.GroupRecords()) std::printf("group %s\n", record.c_str());
}

int Run(const std::vector<std::string>& args) {
  CheckOptions options;
  if (!ParseOptions(args, options)) return kExitUsage;

  CEditorContext& context = contactdeck::GetEditorContext();
  ReadEditorSettings(context);
  if (!options.language.empty()) context.SetLanguage(options.language);
  context.SetAddrBookPath(contactdeck::WideFromNativePath(options.addrBook));
  context.SetGroupsPath(contactdeck::WideFromNativePath(options.groups));

  const int code = context.LoadCsvFiles(msg::HWND());
  if (code != 0) {
    context.ReportCsvError(code);  // prints the message box text
    return kExitFailed;
  }
  PrintSummary(context, options);
  return kExitOk;
}

CommandRegistrar reg({"contacts check", "[--addrbook FILE] [--groups FILE] [--lang en|ja] [--records]",
                      "check contact/group CSV files as ContactDeck does before an overwrite", &Run});

}  // namespace
}  // namespace zr::tool
