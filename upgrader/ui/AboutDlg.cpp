/*
 * Lays out the caller's icon, two table-driven texts and an OK button in one grid. VersionText()
 * is static, so the version label's text can be had without creating the box.
 */
#include "upgrader/ui/AboutDlg.h"

#include "upgrader/ui/resources/UpgraderStrings.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace zr::upgrader {

namespace {
constexpr int kProgramName = 177;
constexpr int kNotice = 176;
constexpr int kIconSize = 32;

QString Text(int id) { return QString::fromStdU16String(UpgraderText(id)); }
}  // namespace

CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent) {
  setObjectName("153");
  setFont(QFont(QStringLiteral("MS Sans Serif"), 9));
  setWindowTitle(QStringLiteral("Veltel R4WKZ Upgrader"));
  // The widgets are children of the dialog and are deleted with it, so no pointer is kept.
  auto* picture = new QLabel(this);
  picture->setObjectName("152");
  picture->setPixmap(icon.pixmap(kIconSize, kIconSize));
  auto* version = new QLabel(VersionText(), this);
  version->setObjectName("1015");
  auto* notice = new QLabel(Text(kNotice), this);
  notice->setObjectName("1016");
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  // The icon spans both text rows; OK sits in a third column.
  grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(version, 0, 1);
  grid->addWidget(notice, 1, 1);
  grid->addWidget(ok, 0, 2, Qt::AlignTop);
  grid->setHorizontalSpacing(12);
  // Must follow the addWidget() calls: sizeHint() comes from what the grid holds, and the size
  // cannot change afterwards.
  setFixedSize(sizeHint());
}

QString CAboutDlg::VersionText() { return Text(kProgramName) + QStringLiteral(" Version (v1.0) "); }

}  // namespace zr::upgrader
