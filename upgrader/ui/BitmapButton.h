#pragma once
// A button drawn from four bitmaps named after its caption with the
// suffixes U (up), D (down), F (focused) and X (disabled).

#include <QAbstractButton>
#include <QPixmap>

#include <array>

namespace zr::upgrader {

class CBitmapButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Face { Up, Down, Focused, Disabled };

  // `caption` as in "&OPEN_": the bitmaps "&OPEN_U", "&OPEN_D", ...
  explicit CBitmapButton(const QString& caption, QWidget* parent = nullptr);

  Face CurrentFace() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Enter presses the focused button, as Space does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::array<QPixmap, 4> faces_;
};

}  // namespace zr::upgrader
