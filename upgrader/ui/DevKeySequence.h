#pragma once
// The development key sequence: four commands in a fixed order, each
// within 500 ms of the one before. The window feeds the commands and the
// expiry of its timer; the sequence says when to (re)arm or stop that timer
// and when development mode is to be toggled.

#include <cstdint>

namespace zr::upgrader {

class DevKeySequence {
 public:
  // The four commands, in their order.
  enum class Key : std::uint8_t { First, Second, Third, Fourth };
  enum class Outcome : std::uint8_t {
    Ignored,   // out of order: nothing changes
    ArmTimer,  // a step was taken: (re)start the 500 ms timer
    Toggle,    // the sequence is complete: stop the timer, toggle the mode
  };
  static constexpr std::uint32_t kStepMs = 500;

  Outcome OnKey(Key key);
  // The timer expired: the sequence is forgotten.
  void OnTimer() { Forget(); }

 private:
  void Forget() { first_ = second_ = third_ = false; }

  bool first_ = false;
  bool second_ = false;
  bool third_ = false;
};

}  // namespace zr::upgrader
