#pragma once
// Qt's own texts in the program's language. Qt's dialogs (the file dialog,
// its "already exists — replace?" question, standard buttons) carry English
// texts unless a translation of Qt is installed on the application; Debian
// ships them in qt6-translations-l10n.

#include <QString>

namespace zr::platform {

// Loads Qt's translation for `language` ("ja", "en") from Qt's translations
// folder and installs it on the application, in place of one installed by an
// earlier call. GUI thread, with the application made. False when none is
// installed for that language (Qt's English texts then stay).
[[nodiscard]] bool UseQtTranslations(const QString& language);

}  // namespace zr::platform
