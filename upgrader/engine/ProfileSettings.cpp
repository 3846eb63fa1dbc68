/*
 * Keeps the port and line speed in the user's Qt settings and reads them back. Each call opens the
 * profile anew from the application name, so no settings object lives between calls. For a missing
 * entry Port and BaudRate return nullopt, while DevelopmentMode returns 0.
 */
#include "upgrader/engine/ProfileSettings.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace zr::upgrader {

namespace {

// The user's profile of `application` (Qt keeps it under ~/.config/DVRA).
std::unique_ptr<QSettings> OpenProfile(const std::string& application) {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QString::fromLatin1(kProfileOrganisation), QString::fromStdString(application));
}

}  // namespace

ProfileSettings::ProfileSettings(std::string application) : application_(std::move(application)) {}

void ProfileSettings::SavePort(const std::u16string& portName, std::int32_t baudRate) {
  const auto profile = OpenProfile(application_);
  // Group and key together form the "COMPORT/PORT" and "COMPORT/BAUDRATE" paths that the readers
  // use; change both sides together.
  profile->beginGroup(QStringLiteral("COMPORT"));
  profile->setValue(QStringLiteral("PORT"),
                    QString::fromUtf16(portName.data(), static_cast<qsizetype>(portName.size())));
  profile->setValue(QStringLiteral("BAUDRATE"), baudRate);
  profile->endGroup();
  profile->sync();
}

std::optional<std::u16string> ProfileSettings::Port() const {
  const auto profile = OpenProfile(application_);
  const QVariant value = profile->value(QStringLiteral("COMPORT/PORT"));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdU16String();
}

std::optional<std::int32_t> ProfileSettings::BaudRate() const {
  const auto profile = OpenProfile(application_);
  bool ok = false;
  // A missing entry is an invalid QVariant, which toInt reports as a failure, so an absent value
  // and a non-numeric text both end as nullopt.
  const int value = profile->value(QStringLiteral("COMPORT/BAUDRATE")).toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::int32_t ProfileSettings::DevelopmentMode() const {
  const auto profile = OpenProfile(application_);
  bool ok = false;
  const int value = profile->value(QStringLiteral("DEVELOPMENT/DEV"), 0).toInt(&ok);
  // The default covers a missing entry; ok is false when the stored value is not a number.
  return ok ? value : 0;
}

}  // namespace zr::upgrader
