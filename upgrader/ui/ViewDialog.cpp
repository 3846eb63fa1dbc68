#include "upgrader/ui/ViewDialog.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zr::upgrader {

namespace {
// 158 x 49 dialog units of a 10 point font.
constexpr QSize kDialogSize(276, 92);
}  // namespace

CViewDialog::CViewDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("203");
  setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 10));
  setWindowTitle(QStringLiteral(" "));
  auto* text = new QLabel(QStringLiteral("You can exit or upgrade another phone now."), this);
  auto* upgrade = new QPushButton(QStringLiteral("&Upgrade"), this);
  auto* exit = new QPushButton(QStringLiteral("Exit"), this);
  upgrade->setObjectName("1");
  exit->setObjectName("2");
  upgrade->setDefault(true);
  connect(upgrade, &QPushButton::clicked, this, [this] { done(kUpgrade); });
  connect(exit, &QPushButton::clicked, this, [this] { done(kExit); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(upgrade);
  buttons->addWidget(exit);
  buttons->addStretch();
  auto* column = new QVBoxLayout(this);
  column->addWidget(text, 0, Qt::AlignCenter);
  column->addLayout(buttons);
  setFixedSize(kDialogSize.expandedTo(sizeHint()));
}

// Escape and the close button are the Exit button, whose id is the cancel id.
void CViewDialog::reject() { done(kExit); }

}  // namespace zr::upgrader
