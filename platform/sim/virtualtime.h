#pragma once

#include <functional>

#include "platform/win32/types.h"

namespace Platform::Sim {

// Runs `work` on a layer thread while the machine's virtual time moves on (for calls that sleep, such as the
// virtual device's format negotiation); returns the virtual time it took (100 ns units) and rethrows what
// `work` threw.
LONGLONG RunInVirtualTime(const std::function<void()>& work);

}  // namespace Platform::Sim
