#include "upgrader/ui/QtBoxes.h"

#include "upgrader/ui/AboutDlg.h"
#include "upgrader/ui/AdmComSetup.h"
#include "upgrader/ui/ViewDialog.h"
#include "upgrader/ui/pictures/UpgraderPictures.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace zr::upgrader {

// The first filter, which the dialog opens on, shows both kinds of image.
const char* const kImageFileFilter =
    "Astrova ZR-MAX Software Binary (*.stf *.bin);;Astrova ZR-MAX Software Binary (*.stf);;"
    "Astrova ZR-MAX Software Binary (*.bin)";

namespace {

// The window manager's icon, its three buttons and the margins around the
// title; a generous guess, as their sizes are the desktop's.
constexpr int kTitleBarFurniture = 150;

// A short text would make the box narrower than its title: the window
// manager would then cut the title ("Astrova ZR... Upgrader").
void WidenToTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  const QString title = box.windowTitle().isEmpty() ? QApplication::applicationDisplayName() : box.windowTitle();
  const int width = QtBoxes::TitleBarWidth(title, QApplication::font("QMdiSubWindowTitleBar"));
  // QMessageBox sizes itself to its layout and ignores a minimum width.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// A string_view need not end in a zero, so the length is passed along.
QString ToQ(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

QMessageBox::Icon QtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons QtButtons(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::Ok: return QMessageBox::Ok;
    case BoxButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
  }
  return QMessageBox::Ok;
}

// Each box blocks the window it belongs to, not the whole program: the AT
// log window beside the dialog keeps taking input while a box waits, as
// it does while the dialog itself runs.
void ModalToParent(QDialog& dialog) {
  // This has to run before exec(), which makes a dialog without a modality of its own block the
  // whole application. Without a parent there is no window to block, and that default stays.
  if (dialog.parentWidget()) dialog.setWindowModality(Qt::WindowModal);
}

QMessageBox::StandardButton QtButton(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::Ok: return QMessageBox::Ok;
    case BoxAnswer::Cancel: return QMessageBox::Cancel;
    case BoxAnswer::Yes: return QMessageBox::Yes;
    case BoxAnswer::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

BoxAnswer AnswerOf(int button) {
  switch (button) {
    case QMessageBox::Cancel: return BoxAnswer::Cancel;
    case QMessageBox::Yes: return BoxAnswer::Yes;
    case QMessageBox::No: return BoxAnswer::No;
    // Covers the Ok button, and also the closing of a box that has no other button.
    default: return BoxAnswer::Ok;
  }
}

}  // namespace

std::unique_ptr<QMessageBox> QtBoxes::MakeBox(const BoxRequest& box, QWidget* parent) {
  auto shown =
      std::make_unique<QMessageBox>(QtIcon(box.icon), ToQ(box.caption), ToQ(box.text), QtButtons(box.buttons), parent);
  shown->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  ModalToParent(*shown);
  // Closing a box with a Cancel button counts as Cancel, as Escape does;
  // a Yes/No question closed by the window manager counts as No.
  if (box.buttons == BoxButtons::YesNo) shown->setEscapeButton(QMessageBox::No);
  if (box.defaultAnswer) shown->setDefaultButton(QtButton(*box.defaultAnswer));
  WidenToTitle(*shown);
  return shown;
}

int QtBoxes::TitleBarWidth(const QString& title, const QFont& font) {
  return QFontMetrics(font).horizontalAdvance(title) + kTitleBarFurniture;
}

BoxAnswer QtBoxes::Show(const BoxRequest& box) {
  const auto shown = MakeBox(box, parent_);
  return AnswerOf(shown->exec());
}

std::optional<std::u16string> QtBoxes::ChooseImageFile(std::u16string_view lastPath) {
  QFileDialog dialog(parent_, QString(), ToQ(lastPath), QString::fromLatin1(kImageFileFilter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(QStringLiteral("bin"));
  ModalToParent(dialog);
  // The second test keeps front() from being called on an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdU16String();
}

std::optional<PortChoice> QtBoxes::PortSetup(std::u16string_view currentPort, std::u16string_view currentBaud) {
  // The port names are read anew at each opening, so the list follows the registry; without a
  // registry it is empty.
  CAdmComSetup dialog(registry_ ? CAdmComSetup::ReadPortNames(*registry_) : std::vector<std::u16string>(), parent_);
  dialog.SetCurrent(currentPort, currentBaud);
  ModalToParent(dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The baud rate goes back as text; the main dialog converts it and drops the choice when it is
  // not a number.
  return PortChoice{dialog.PortName(), dialog.BaudText()};
}

NextPhone QtBoxes::UpgradeAnotherPhone() {
  CViewDialog dialog(parent_);
  ModalToParent(dialog);
  return dialog.exec() == CViewDialog::kUpgrade ? NextPhone::Upgrade : NextPhone::Exit;
}

void QtBoxes::About() {
  CAboutDlg dialog(Icon152(), parent_);
  ModalToParent(dialog);
  dialog.exec();
}

}  // namespace zr::upgrader
