#pragma once
// Pictures of the editor's main window, against a simulated editor phone.

#include <QString>

// Writes contactdeck-main-<what>-<ja|en>.png into `outDir`: the tutorial
// page waiting for the phone and with OK enabled, the operation page, a
// transfer in progress with its percentage, and a message box over the
// window; prints each path written.
void ShootMainWindow(const QString& outDir, bool japanese);
