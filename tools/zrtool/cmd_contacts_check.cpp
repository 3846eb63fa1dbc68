// zrtool contacts check: the editor's CSV check without the editor.
#include "Command.h"
#include "ContactsOptions.h"

#include "contactdeck/data/EditorContext.h"

#include <cstdio>
#include <string>

namespace zr::tool {
namespace {

using contactdeck::CEditorContext;

// Checks contact and group CSV files through the editor's own loader and reports the result on the
// console; no phone takes part. Run turns the arguments into a CheckOptions, hands the file
// choices to the editor context and then asks that context to load them, so the context has to be
// prepared before the load. A failed load is reported by the context itself and a good one by
// PrintSummary. The exit code separates bad usage, refused files and success.
struct CheckOptions {
  ContactsFiles files;
  bool printRecords = false;
};

// False (after a message) on bad usage.
bool ParseOptions(const std::vector<std::string>& args, CheckOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // `continue` goes on with the next argument of the for loop, while `break` leaves only the
    // switch, so an argument the shared parser does not know reaches the test for --records below.
    switch (TakeContactsFileOption("contacts check", args, i, options.files)) {
      case OptionMatch::kTaken: continue;
      case OptionMatch::kBad: return false;
      case OptionMatch::kNotMine: break;
    }
    if (args[i] == "--records") {
      options.printRecords = true;
    } else {
      std::fprintf(stderr, "zrtool contacts check: unknown argument '%s'\n", args[i].c_str());
      return false;
    }
  }
  return true;
}

void PrintSummary(const contactdeck::CsvLoad& load, const CheckOptions& options) {
  // A count is printed only for a file that was named, so "0 records" means an empty result and
  // not a file left out.
  if (!options.files.addrBook.empty())
    std::printf("contacts: %zu records from %s\n", load.contacts.size(), options.files.addrBook.c_str());
  if (!options.files.groups.empty())
    std::printf("groups: %zu records from %s\n", load.groups.size(), options.files.groups.c_str());
  std::printf("files loaded: %d, records loaded: %d\n", load.filesLoaded, load.RecordCount());
  if (!options.printRecords) return;
  if (!options.files.addrBook.empty())
    for (const auto& record : load.contacts) std::printf("contact %s\n", record.c_str());
  if (!options.files.groups.empty())
    for (const auto& record : load.groups) std::printf("group %s\n", record.c_str());
}

int Run(const std::vector<std::string>& args) {
  CheckOptions options;
  if (!ParseOptions(args, options)) return kExitUsage;

  CEditorContext& context = contactdeck::GetEditorContext();
  PrepareEditorContext(context, options.files);

  const contactdeck::CsvLoad load = context.LoadCsvFiles(msg::HWND());
  if (!load.Ok()) {
    context.ReportCsvError(load);  // prints the message box text
    return kExitFailed;
  }
  PrintSummary(load, options);
  return kExitOk;
}

CommandRegistrar reg({"contacts check", "[--addrbook FILE] [--groups FILE] [--lang en|ja] [--records]",
                      "check contact/group CSV files as ContactDeck does before an overwrite", &Run});

}  // namespace
}  // namespace zr::tool
