/*
 * Builds a modal warning box in a fixed layout, then stretches it when its text needs more room.
 * The constructor places the text, the icon and three buttons, lets SetUpButtons choose which
 * buttons show, fixes the base size and last calls FitText, which measures and enlarges what is
 * already laid out. Every way out that is wired here goes through done() with a message box result
 * code. The growth in height is kept for paintEvent, which extends the white area by it.
 */
#include "contactdeck/shell/dialogs/DlgMessageBox.h"

#include "contactdeck/base/MessageBoxUi.h"
#include "contactdeck/shell/dialogs/CColorStaticST.h"
#include "contactdeck/shell/dialogs/DialogUnits.h"
#include "contactdeck/shell/dialogs/EditorFonts.h"
#include "contactdeck/shell/pictures/EditorPictures.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

#include <algorithm>

namespace zr::contactdeck {

namespace {

constexpr int kWarningIconSide = 32;
// Room a word needs beside its width; the most a box grows across.
constexpr int kTextSlack = 8;
constexpr int kMostExtraWidth = 600;
// Rows of the backdrop that are white (message-box.svg).
constexpr int kBackdropWhiteRows = 93;

// The id becomes the object name, which is how SetUpButtons finds the button again, so buttons
// must be made before it runs.
QPushButton* MakeButton(int id, const QRect& place, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::number(id));
  button->setGeometry(place);
  return button;
}

}  // namespace

DlgMessageBox::DlgMessageBox(const std::u16string& text, int type, bool japanese, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("138"));
  setWindowTitle(QStringLiteral("ContactDeck"));
  setFont(EditorFont(kShellDlgPoints));
  const DialogUnits du(font());

  auto* message = new CColorStaticST(kTextId, this);
  message->setGeometry(du.Rect(49, 8, 181, 48));
  message->SetBkColor(Qt::white);
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message->setText(QString::fromStdU16String(text));

  auto* icon = new CColorStaticST(kIconId, this);
  icon->setGeometry(du.Rect(19, 21, 20, 20));
  icon->SetBkColor(Qt::white);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kWarningIconSide, kWarningIconSide));

  MakeButton(kMessageBoxResultOk, du.Rect(128, 64, 50, 14), this);
  MakeButton(kMessageBoxResultCancel, du.Rect(181, 64, 50, 14), this);
  // Shares its rectangle with Cancel. SetUpButtons never shows both, so they do not overlap on
  // screen.
  MakeButton(kSingleButtonId, du.Rect(181, 64, 50, 14), this);
  SetUpButtons(type, japanese);
  // Must come before FitText, which adds its growth to the dialog's current width and height.
  setFixedSize(du.Size(239, 84));
  FitText(message);
}

void DlgMessageBox::FitText(CColorStaticST* message) {
  const QFontMetrics metrics(message->font());
  int widest = 0;
  for (const QString& word : message->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    widest = std::max(widest, metrics.horizontalAdvance(word));
  // Word wrap breaks between words, so the widest word decides the width. With a 300 pixel label
  // and a 400 pixel word the box widens by 400 + 8 - 300 = 108; a 1200 pixel word would need 908
  // and is held to 600.
  const int wider = std::clamp(widest + kTextSlack - message->width(), 0, kMostExtraWidth);
  // Measured at the widened width, since a wider label may need fewer lines. The lower bound of 0
  // keeps short texts from shrinking the box.
  const int taller = std::max(0, message->heightForWidth(message->width() + wider) - message->height());
  if (wider == 0 && taller == 0) return;
  message->resize(message->width() + wider, message->height() + taller);
  // Hidden buttons move too, so the layout holds whichever are shown.
  for (QPushButton* button : findChildren<QPushButton*>()) button->move(button->x() + wider, button->y() + taller);
  setFixedSize(width() + wider, height() + taller);
  grownHeight_ = taller;
}

void DlgMessageBox::SetUpButtons(int type, bool japanese) {
  auto* ok = findChild<QPushButton*>(QString::number(kMessageBoxResultOk));
  auto* cancel = findChild<QPushButton*>(QString::number(kMessageBoxResultCancel));
  auto* single = findChild<QPushButton*>(QString::number(kSingleButtonId));
  connect(ok, &QPushButton::clicked, this, [this] { done(kMessageBoxResultOk); });
  connect(single, &QPushButton::clicked, this, [this] { done(kMessageBoxResultOk); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(kMessageBoxResultCancel); });

  // Any type other than OK/Cancel falls to the single button, including unknown values.
  const bool twoButtons = type == kMessageBoxOkCancel;
  ok->setVisible(twoButtons);
  cancel->setVisible(twoButtons);
  single->setVisible(!twoButtons);
  ok->setText(QStringLiteral("OK"));
  cancel->setText(japanese ? QStringLiteral("キャンセル") : QStringLiteral("Cancel"));
  if (type == kMessageBoxConfirm)
    single->setText(japanese ? QStringLiteral("確認") : QStringLiteral("Confirm"));
  else
    single->setText(QStringLiteral("OK"));
  // Enter and the initial focus go to the affirmative button, which must be one of the visible
  // ones.
  QPushButton* first = twoButtons ? ok : single;
  first->setDefault(true);
  first->setFocus();
}

// QDialog sends Escape and window closing here; its own version would end with 0 instead of the
// cancel result.
void DlgMessageBox::reject() { done(kMessageBoxResultCancel); }

void DlgMessageBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // The backdrop is white down to where the buttons start; below it the
  // box's own light grey shows when the box is larger than the picture.
  painter.fillRect(rect(), QColor(0xF0, 0xF0, 0xF0));
  painter.drawPixmap(0, 0, Bitmap139(devicePixelRatioF()));
  // A box grown for a long text: white behind all of it.
  if (grownHeight_ > 0 || width() > kBitmap139Size.width())
    painter.fillRect(0, 0, width(), kBackdropWhiteRows + grownHeight_, Qt::white);
}

}  // namespace zr::contactdeck
