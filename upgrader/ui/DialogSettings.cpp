/*
 * Reads the dialog's profile values and lets a value through only after its check.
 * LoadDialogSettings starts from the defaults of DialogSettings and overwrites a field when
 * ParseDevelopmentKeys or IsWebAddress accepts the stored text. An absent key or address keeps its
 * default silently, while a rejected one is also reported.
 */
#include "upgrader/ui/DialogSettings.h"

#include "upgrader/engine/ProfileSettings.h"

#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zr::upgrader {

// The default keys never pass through ParseDevelopmentKeys, so a letter added here has to be
// compared with them by hand.
const std::string_view kReservedControlLetters = "ACDEHKTUVWXYZ";

// Letters come back in upper case, which the dialog relies on when it computes a Qt key as an
// offset from 'A'. "lpgr" gives L, P, G, R; "lpgl" fails at its fourth letter.
std::optional<std::array<char, 4>> ParseDevelopmentKeys(std::string_view text) {
  std::array<char, 4> keys{};
  if (text.size() != keys.size()) return std::nullopt;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // std::isalpha depends on the locale and may accept bytes from 0x80 up, so those are refused
    // first.
    if (c >= 0x80 || !std::isalpha(c)) return std::nullopt;
    keys[i] = static_cast<char>(std::toupper(c));
    if (kReservedControlLetters.find(keys[i]) != std::string_view::npos) return std::nullopt;
    // Only the i letters already stored are searched; a wider search would find the letter just
    // written and refuse every input.
    if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i), keys[i]) !=
        keys.begin() + static_cast<std::ptrdiff_t>(i))
      return std::nullopt;
  }
  return keys;
}

bool IsWebAddress(std::string_view address) {
  const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
  // An empty address is not a valid QUrl, so the default web page fails here and a click opens
  // nothing.
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

DialogSettings LoadDialogSettings(const std::string& application) {
  QSettings profile(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kProfileOrganisation),
                    QString::fromStdString(application));
  DialogSettings settings;
  bool ok = false;
  const int dev = profile.value(QStringLiteral("DEVELOPMENT/DEV"), 0).toInt(&ok);
  // A value that is not a number counts as 0; the dialog switches development mode on only for
  // exactly 1.
  settings.development = ok ? dev : 0;
  const QVariant keys = profile.value(QStringLiteral("DEVELOPMENT/KEYS"));
  if (keys.isValid()) {
    const std::string text = keys.toString().toStdString();
    if (const auto parsed = ParseDevelopmentKeys(text))
      settings.developmentKeys = *parsed;
    else
      std::fprintf(stderr, "DEVELOPMENT/KEYS \"%s\" is not four distinct letters free of %s; using the default\n",
                   text.c_str(), std::string(kReservedControlLetters).c_str());
  }
  const QVariant page = profile.value(QStringLiteral("WEBPAGE/ADDRESS"));
  if (page.isValid()) {
    const std::string text = page.toString().toStdString();
    if (IsWebAddress(text))
      settings.webPage = text;
    else
      std::fprintf(stderr, "WEBPAGE/ADDRESS \"%s\" is not an http or https address; the title area opens nothing\n",
                   text.c_str());
  }
  return settings;
}

}  // namespace zr::upgrader
