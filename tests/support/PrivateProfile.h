#pragma once
// Keeps a test's per-user profile to itself. Qt's test mode alone puts every
// test process in one shared folder (~/.qttest), so tests running side by
// side cleared and rewrote each other's DEVELOPMENT and COMPORT values.

#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <string>

namespace zr::testing {

// Before the first profile is opened: the user's profile goes to `folder`,
// every other standard location to Qt's test folders.
inline void UsePrivateProfile(const std::string& folder) {
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder + "/profile"));
}

}  // namespace zr::testing
