/*
 * Keeps at most one Qt base translator installed by dropping the previous one before loading the
 * next.
 */
#include "platform/qtlanguage/QtLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace zr::platform {

bool UseQtTranslations(const QString& language) {
  // Owned by the application; a language chosen anew replaces it.
  static QPointer<QTranslator> installed;
  // Null on the first call, after a failed load, or once the application has deleted its child.
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  auto* translator = new QTranslator(QCoreApplication::instance());
  // For "ja" this finds qtbase_ja.qm.
  if (!translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace zr::platform
