/*
 * Keeps progress in three flags; a later key counts only when those before it are set.
 */
#include "upgrader/ui/DevKeySequence.h"

namespace zr::upgrader {

DevKeySequence::Outcome DevKeySequence::OnKey(Key key) {
  switch (key) {
    case Key::First:
      // The first key always (re)starts the sequence.
      first_ = true;
      // Dropping the later steps means that First, Second, First, Third is ignored at Third.
      second_ = third_ = false;
      return Outcome::ArmTimer;
    case Key::Second:
      if (!first_) return Outcome::Ignored;
      second_ = true;
      return Outcome::ArmTimer;
    case Key::Third:
      if (!first_ || !second_) return Outcome::Ignored;
      third_ = true;
      return Outcome::ArmTimer;
    case Key::Fourth:
      if (!first_ || !second_ || !third_) return Outcome::Ignored;
      // Cleared here, so another toggle takes all four keys again.
      Forget();
      return Outcome::Toggle;
  }
  return Outcome::Ignored;
}

}  // namespace zr::upgrader
