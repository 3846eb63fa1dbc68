// What a program built against ModemLink.h sees of the channel. The header
// comes first so that it is known to compile on its own.
#include "modemlink/ModemLink.h"

#include <type_traits>

namespace {

// The layout a program is built with: the vtable pointer and one pointer to
// the library's private state. Threads, locks and queues added to or removed
// from the library cannot change it.
struct PointerSizedChannel {
  virtual ~PointerSizedChannel() = default;
  void* state = nullptr;
};
static_assert(sizeof(CModemLink) == sizeof(PointerSizedChannel));
static_assert(alignof(CModemLink) == alignof(PointerSizedChannel));
static_assert(std::has_virtual_destructor_v<CModemLink>);
static_assert(!std::is_copy_constructible_v<CModemLink> && !std::is_copy_assignable_v<CModemLink>);

}  // namespace
