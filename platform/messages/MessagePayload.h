#pragma once
// Window messages whose parameters carry pointers. The payload lives on the
// sender's stack while it waits, so such messages are only ever sent, never
// posted. Every message with a pointer payload is named once, beside its
// number, as one of the types below; the casts between pointers and
// parameters live here and nowhere else.

#include "platform/messages/Messages.h"

#include <optional>
#include <utility>

namespace zr::msg {

// Sends `id` with w pointing to `payload`, l as given.
template <typename T>
LRESULT SendWithPointer(const HWND& window, UINT id, T& payload, LPARAM l = 0) {
  return SendMessage(window, id, reinterpret_cast<WPARAM>(&payload), l);
}

// The payload a sent message's w points to; null when w is 0.
template <typename T>
T* PointerFrom(WPARAM w) {
  return reinterpret_cast<T*>(w);
}

// A message whose w points to a T.
template <UINT Id, typename T>
struct PointerMessage {
  static constexpr UINT kId = Id;
  static LRESULT Send(const HWND& window, T& payload, LPARAM l = 0) { return SendWithPointer(window, Id, payload, l); }
  static T* From(WPARAM w) { return PointerFrom<T>(w); }
};

// A message whose w points to a W and l to an L.
template <UINT Id, typename W, typename L>
struct PointerPairMessage {
  static constexpr UINT kId = Id;
  static LRESULT Send(const HWND& window, W& w, L& l) {
    return SendMessage(window, Id, reinterpret_cast<WPARAM>(&w), reinterpret_cast<LPARAM>(&l));
  }
  // Both payloads, or nothing when either parameter is 0.
  static std::optional<std::pair<W*, L*>> From(WPARAM w, LPARAM l) {
    if (w == 0 || l == 0) return std::nullopt;
    return std::pair<W*, L*>(reinterpret_cast<W*>(w), reinterpret_cast<L*>(l));
  }
};

}  // namespace zr::msg
