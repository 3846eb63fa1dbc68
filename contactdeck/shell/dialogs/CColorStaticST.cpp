/*
 * Drives a label's colours through its palette. Each setter stores its value and then calls
 * ApplyColours, which paints whatever CurrentTextColor and CurrentBkColor choose: the plain
 * colour, or the blink pair's entry for the present phase. The two blinks keep separate phases but
 * share one timer, whose tick flips them and posts the notice.
 */
#include "contactdeck/shell/dialogs/CColorStaticST.h"

#include <QApplication>
#include <QPalette>

namespace zr::contactdeck {

CColorStaticST::CColorStaticST(int controlId, QWidget* parent) : QLabel(parent), controlId_(controlId) {
  setObjectName(QString::number(controlId));
  // The system's button text and button face, as a plain static has.
  const QPalette system = QApplication::palette();
  textColour_ = system.color(QPalette::ButtonText);
  bkColour_ = system.color(QPalette::Button);
  // Both entries start equal, so a blink begun before its colours are set shows no change.
  textBlink_.colours = {textColour_, textColour_};
  bkBlink_.colours = {bkColour_, bkColour_};
  // Without this a child widget lets its parent's background show and the Window colour is not
  // painted.
  setAutoFillBackground(true);
  connect(&blinkTimer_, &QTimer::timeout, this, &CColorStaticST::OnBlinkTimer);
  ApplyColours();
}

void CColorStaticST::SetTextColor(const QColor& colour) {
  // While the text blinks this is only stored; it shows once the blink stops.
  textColour_ = colour;
  ApplyColours();
}

void CColorStaticST::SetBkColor(const QColor& colour) {
  bkColour_ = colour;
  ApplyColours();
}

void CColorStaticST::SetBlinkTextColors(const QColor& first, const QColor& second) {
  textBlink_.colours = {first, second};
  ApplyColours();
}

void CColorStaticST::SetBlinkBkColors(const QColor& first, const QColor& second) {
  bkBlink_.colours = {first, second};
  ApplyColours();
}

void CColorStaticST::StartTextBlink(bool on, int periodMs) {
  textBlink_.on = on;
  textBlink_.phase = 0;
  UpdateTimer(periodMs);
}

void CColorStaticST::StartBkBlink(bool on, int periodMs) {
  bkBlink_.on = on;
  bkBlink_.phase = 0;
  UpdateTimer(periodMs);
}

void CColorStaticST::EnableNotify(msg::HWND window, msg::UINT message) {
  notifyWindow_ = std::move(window);
  notifyMessage_ = message;
}

QColor CColorStaticST::CurrentTextColor() const {
  return textBlink_.on ? textBlink_.colours[textBlink_.phase] : textColour_;
}

QColor CColorStaticST::CurrentBkColor() const { return bkBlink_.on ? bkBlink_.colours[bkBlink_.phase] : bkColour_; }

void CColorStaticST::OnBlinkTimer() {
  bool onPhase = false;
  for (Blink* blink : {&textBlink_, &bkBlink_}) {
    if (!blink->on) continue;
    // Toggles between 0 and 1, the two valid indexes into colours.
    blink->phase ^= 1;
    onPhase |= blink->phase == 1;
  }
  ApplyColours();
  // One post per tick, even when both blinks enter phase 1 together. If they run in opposite
  // phases, every tick posts.
  if (onPhase && notifyWindow_)
    msg::PostMessage(notifyWindow_, notifyMessage_, static_cast<msg::WPARAM>(controlId_), 0);
}

// Starting a running timer restarts it with the new period, so switching one blink on or off also
// resets the pace of the other.
void CColorStaticST::UpdateTimer(int periodMs) {
  // One timer serves both blinks; it runs while either is on.
  if (textBlink_.on || bkBlink_.on)
    blinkTimer_.start(periodMs);
  else
    blinkTimer_.stop();
  ApplyColours();
}

void CColorStaticST::ApplyColours() {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, CurrentTextColor());
  colours.setColor(QPalette::Window, CurrentBkColor());
  setPalette(colours);
  update();
}

}  // namespace zr::contactdeck
