// zrpictures FOLDER [DPR]
// Writes every picture of the upgrader and the editor to FOLDER as PNG
// files, at device pixel ratio DPR (default 1), plus previews of the
// upgrader's dialog and button row with the controls drawn in place.

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>

#include "contactdeck/shell/pictures/EditorPictures.h"
#include "upgrader/ui/pictures/UpgraderPictures.h"

namespace {

bool Save(const QDir& dir, const QString& name, const QPixmap& pixmap) {
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  if (pixmap.isNull() || !pixmap.save(path)) {
    std::fprintf(stderr, "zrpictures: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

QString FileName(QString name) { return name.remove(QLatin1Char('&')); }

// The main dialog's background with its controls where the dialog puts
// them: the real button faces, and stand-ins for the edit box, the status
// line and the progress bar.
QPixmap DialogPreview(qreal dpr) {
  using namespace zr::upgrader;
  QPixmap preview = Bitmap147(dpr);
  QPainter p(&preview);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawPixmap(550, 268, ButtonBitmap(QStringLiteral("&OPEN_U"), dpr));
  p.drawPixmap(549, 365, ButtonBitmap(QStringLiteral("&START_F"), dpr));
  p.drawPixmap(550, 415, ButtonBitmap(QStringLiteral("&EXIT_U"), dpr));
  p.setPen(QColor(122, 138, 153));
  p.setBrush(Qt::white);
  p.drawRect(QRect(223, 270, 322 - 1, 21 - 1));
  p.setPen(Qt::black);
  p.drawText(QRect(227, 270, 314, 21), Qt::AlignVCenter, QStringLiteral("/home/user/ZRM_v1.3_JP_KQ.stf"));
  p.fillRect(QRect(297, 305, 260, 17), QColor(97, 97, 97));
  p.setPen(QColor(230, 230, 230));
  p.drawText(QRect(299, 305, 256, 17), Qt::AlignVCenter, QStringLiteral("Downloading the software..."));
  p.fillRect(QRect(297, 326, 270, 10), QColor(230, 230, 230));
  p.fillRect(QRect(298, 327, 160, 8), QColor(6, 176, 37));
  return preview;
}

// The twelve faces side by side, one family per row.
QPixmap ButtonSheet(qreal dpr) {
  using namespace zr::upgrader;
  const int cell = kButtonBitmapSize.width() + 10;
  QPixmap sheet(QSize(4 * cell + 10, 3 * 35 + 10) * dpr);
  sheet.setDevicePixelRatio(dpr);
  sheet.fill(QColor(0xf3, 0xf5, 0xf7));
  QPainter p(&sheet);
  const QStringList names = ButtonBitmapNames();
  for (int i = 0; i < names.size(); ++i) {
    p.drawPixmap(10 + (i % 4) * cell, 10 + (i / 4) * 35, ButtonBitmap(names[i], dpr));
  }
  return sheet;
}

// Every program icon at 16 and 32 pixels, where detail is lost first.
QPixmap SmallIconSheet(qreal dpr) {
  const QIcon icons[] = {zr::upgrader::Icon152(), zr::contactdeck::EditorIcon(zr::contactdeck::kIconProgram),
                         zr::contactdeck::EditorIcon(zr::contactdeck::kIconBook),
                         zr::contactdeck::EditorIcon(zr::contactdeck::kIconBookWithPeople)};
  QPixmap sheet(QSize(4 * 52 + 4, 40) * dpr);
  sheet.setDevicePixelRatio(dpr);
  sheet.fill(QColor(0xf0, 0xf0, 0xf0));
  QPainter p(&sheet);
  for (int i = 0; i < 4; ++i) {
    p.drawPixmap(4 + i * 52, 4, icons[i].pixmap(QSize(16, 16), dpr));
    p.drawPixmap(4 + i * 52 + 18, 4, icons[i].pixmap(QSize(32, 32), dpr));
  }
  return sheet;
}

// Pixels blown up without smoothing, for inspecting small pictures.
QPixmap Zoomed(const QPixmap& pixmap, int factor) {
  QImage image = pixmap.toImage();
  image.setDevicePixelRatio(1.0);
  return QPixmap::fromImage(image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zrpictures FOLDER [DPR]\n");
    return 2;
  }
  const qreal dpr = argc == 3 ? QString::fromLocal8Bit(argv[2]).toDouble() : 1.0;
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!(dpr > 0) || !dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "zrpictures: bad folder or ratio\n");
    return 2;
  }

  bool ok = Save(dir, QStringLiteral("bitmap147"), zr::upgrader::Bitmap147(dpr));
  for (const QString& name : zr::upgrader::ButtonBitmapNames()) {
    ok &= Save(dir, FileName(name), zr::upgrader::ButtonBitmap(name, dpr));
  }
  for (int size : {16, 32, 48, 256}) {
    ok &= Save(dir, QStringLiteral("icon152_%1").arg(size), zr::upgrader::Icon152().pixmap(QSize(size, size), dpr));
  }
  ok &= Save(dir, QStringLiteral("preview_dialog"), DialogPreview(dpr));
  ok &= Save(dir, QStringLiteral("preview_buttons"), ButtonSheet(dpr));
  ok &= Save(dir, QStringLiteral("zoom_buttons"), Zoomed(ButtonSheet(dpr), 4));
  ok &= Save(dir, QStringLiteral("zoom_small_icons"), Zoomed(SmallIconSheet(dpr), 8));

  using namespace zr::contactdeck;
  struct IconView {
    int id;
    int side;
  };
  constexpr IconView kEditorIcons[] = {
      {kIconProgram, 16},
      {kIconProgram, 32},
      {kIconProgram, 48},
      {kIconProgram, 256},
      {kIconBook, kFileIconSide},
      {kIconBookWithPeople, kFileIconSide},
      {kIconBook, 16},
      {kIconOverwrite, kButtonIconSide},
      {kIconOverwrite, kConfirmIconSide},
      {kIconSave, kButtonIconSide},
  };
  for (const IconView& icon : kEditorIcons) {
    ok &= Save(dir, QStringLiteral("icon%1_%2").arg(icon.id).arg(icon.side),
               EditorIcon(icon.id).pixmap(QSize(icon.side, icon.side), dpr));
  }
  // The transfer buttons are disabled while a transfer runs.
  ok &= Save(dir, QStringLiteral("icon135_92_disabled"),
             EditorIcon(kIconSave).pixmap(QSize(kButtonIconSide, kButtonIconSide), dpr, QIcon::Disabled));
  ok &= Save(dir, QStringLiteral("bitmap139"), Bitmap139(dpr));
  return ok ? 0 : 1;
}
