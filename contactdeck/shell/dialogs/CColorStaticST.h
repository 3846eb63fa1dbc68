#pragma once
// CColorStaticST: a static text (or picture) with its own text and
// background colours, each of which can blink between two colours on a
// timer. A notify window, when set, is posted the notify message with the
// control's id on every "on" phase of a blink.

#include "platform/messages/Messages.h"

#include <QColor>
#include <QLabel>
#include <QTimer>

#include <array>

namespace zr::contactdeck {

class CColorStaticST : public QLabel {
 public:
  // `controlId` is the id posted to the notify window (also the object name).
  explicit CColorStaticST(int controlId, QWidget* parent = nullptr);

  int ControlId() const { return controlId_; }

  void SetTextColor(const QColor& colour);
  void SetBkColor(const QColor& colour);
  void SetBlinkTextColors(const QColor& first, const QColor& second);
  void SetBlinkBkColors(const QColor& first, const QColor& second);
  // Starts or stops a blink; the period is shared by both blinks.
  void StartTextBlink(bool on, int periodMs = kDefaultBlinkMs);
  void StartBkBlink(bool on, int periodMs = kDefaultBlinkMs);
  // Window told on each "on" phase; message WM_USER unless given.
  void EnableNotify(msg::HWND window, msg::UINT message = msg::WM_USER);

  // The colours painted now.
  QColor CurrentTextColor() const;
  QColor CurrentBkColor() const;
  bool IsBlinking() const { return blinkTimer_.isActive(); }

  // One blink step: flips each active blink and tells the notify window.
  // Run by the blink timer.
  void OnBlinkTimer();

  static constexpr int kDefaultBlinkMs = 500;

 private:
  struct Blink {
    std::array<QColor, 2> colours;
    bool on = false;
    int phase = 0;
  };

  void UpdateTimer(int periodMs);
  void ApplyColours();

  int controlId_;
  QColor textColour_;
  QColor bkColour_;
  Blink textBlink_;
  Blink bkBlink_;
  QTimer blinkTimer_;
  msg::HWND notifyWindow_;
  msg::UINT notifyMessage_ = msg::WM_USER;
};

}  // namespace zr::contactdeck
