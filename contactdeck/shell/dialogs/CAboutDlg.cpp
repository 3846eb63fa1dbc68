/*
 * Builds a small fixed-size modal box entirely in its constructor: icon, version line and OK
 * button, placed by hand in dialog units. Both OK and reject() end it with the same result, so a
 * caller cannot tell them apart.
 */
#include "contactdeck/shell/dialogs/CAboutDlg.h"

#include "contactdeck/shell/dialogs/DialogUnits.h"
#include "contactdeck/shell/dialogs/EditorFonts.h"
#include "contactdeck/shell/pictures/EditorPictures.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace zr::contactdeck {

namespace {
constexpr int kIconSide = 32;
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("100"));
  setWindowTitle(QStringLiteral("About ContactDeck"));
  setFont(EditorFont(kShellDlgPoints));
  // Must follow setFont, since the units are measured from the dialog's font.
  const DialogUnits du(font());

  auto* icon = new QLabel(this);
  icon->setObjectName(QString::number(kIconId));
  // The device pixel ratio is passed so the picture can suit a scaled screen; the icon's side is
  // in pixels, not dialog units.
  icon->setPixmap(EditorIconPixmap(kIconProgram, kIconSide, devicePixelRatioF()));
  icon->setGeometry(QRect(QPoint(du.X(14), du.Y(14)), QSize(kIconSide, kIconSide)));

  auto* version = new QLabel(QStringLiteral("ContactDeck, Version 1.1"), this);
  version->setObjectName(QString::number(kVersionId));
  QRect place = du.Rect(42, 14, 114, 8);
  // Eight units may be lower than the text needs, so the taller of the two heights is used.
  place.setHeight(std::max(place.height(), version->sizeHint().height()));
  version->setGeometry(place);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(du.Rect(113, 41, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  setFixedSize(du.Size(170, 62));
}

// Escape and the close button end it as OK does.
void CAboutDlg::reject() { done(1); }

}  // namespace zr::contactdeck
