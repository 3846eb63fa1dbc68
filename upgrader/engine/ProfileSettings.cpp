#include "upgrader/engine/ProfileSettings.h"

#include <QSettings>
#include <QString>

namespace zr::upgrader {


ProfileSettings::ProfileSettings(std::string application) : application_(std::move(application)) {}

void ProfileSettings::SavePort(const std::u16string& portName, std::int32_t baudRate) {
  QSettings profile(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kProfileOrganisation),
                    QString::fromStdString(application_));
  profile.beginGroup(QStringLiteral("COMPORT"));
  profile.setValue(QStringLiteral("PORT"),
                   QString::fromUtf16(portName.data(), static_cast<qsizetype>(portName.size())));
  profile.setValue(QStringLiteral("BAUDRATE"), baudRate);
  profile.endGroup();
  profile.sync();
}

std::optional<std::u16string> ProfileSettings::Port() const {
  QSettings profile(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kProfileOrganisation),
                    QString::fromStdString(application_));
  const QVariant value = profile.value(QStringLiteral("COMPORT/PORT"));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdU16String();
}

std::optional<std::int32_t> ProfileSettings::BaudRate() const {
  QSettings profile(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kProfileOrganisation),
                    QString::fromStdString(application_));
  bool ok = false;
  const int value = profile.value(QStringLiteral("COMPORT/BAUDRATE")).toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::int32_t ProfileSettings::DevelopmentMode() const {
  QSettings profile(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kProfileOrganisation),
                    QString::fromStdString(application_));
  bool ok = false;
  const int value = profile.value(QStringLiteral("DEVELOPMENT/DEV"), 0).toInt(&ok);
  return ok ? value : 0;
}

}  // namespace zr::upgrader
