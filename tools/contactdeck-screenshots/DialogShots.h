#pragma once
// Pictures of the editor's small dialogs and message boxes.

#include <QString>

// Writes contactdeck-<what>-<ja|en>.png into `outDir` for every dialog state
// and message box type, and prints each path written.
void ShootEditorDialogs(const QString& outDir, bool japanese);
