#pragma once
// The main dialog's settings in the per-user profile: development mode
// ("DEVELOPMENT"/"DEV"), the four letters of the development key sequence
// ("DEVELOPMENT"/"KEYS", each used with Ctrl) and the maker's web page
// ("WEBPAGE"/"ADDRESS").

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zr::upgrader {

// The default keys are free of the path box's own editing keys; the web
// page has no default: until the maker's address is configured the title
// area opens nothing.
struct DialogSettings {
  std::int32_t development = 0;
  std::array<char, 4> developmentKeys{'L', 'P', 'G', 'R'};
  std::string webPage;
};

// Letters whose Ctrl key an edit box uses on Linux desktops (select all,
// copy, end of line, backspace, delete to the end, delete the line, paste,
// cut, redo, undo, ...) or the dialog itself (D, T): a development key there
// would either never arrive or edit the path.
extern const std::string_view kReservedControlLetters;

// Four distinct letters A-Z (case ignored), none of kReservedControlLetters.
// nullopt for anything else.
std::optional<std::array<char, 4>> ParseDevelopmentKeys(std::string_view text);

// True for an absolute http or https address with a host: the only kind the
// dialog hands to the desktop, so that a setting cannot start a program or
// open a local file.
bool IsWebAddress(std::string_view address);

// Reads the settings of `application`'s profile; a value that fails its
// check keeps the default and is reported on standard error.
DialogSettings LoadDialogSettings(const std::string& application);

}  // namespace zr::upgrader
