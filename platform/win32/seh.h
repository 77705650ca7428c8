#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace Platform {

// A structured exception (an access violation 0xC0000005, an integer division 0xC0000094...), emulated:
// the simulation throws it where a driver would fault. No signal handlers are installed.
struct StructuredException {
  uint32_t code;
};

// Stands for __try { callable() } __except (handler(GetExceptionCode())). Any other exception passes on.
template <class Callable, class Handler>
auto SehGuard(Callable&& callable, Handler&& handler) -> decltype(callable()) {
  try {
    return std::forward<Callable>(callable)();
  } catch (const StructuredException& e) {
    return std::forward<Handler>(handler)(e.code);
  }
}

}  // namespace Platform
