#pragma once
// The library is built with hidden visibility; only what carries this macro
// leaves libModemLink.so.

#if defined(MODEMLINK_BUILDING)
#define MODEMLINK_API __attribute__((visibility("default")))
#else
#define MODEMLINK_API
#endif
