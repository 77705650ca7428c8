#pragma once

#include <functional>

namespace Kestrune::Audio {

// Runs `work` on a layer thread while the machine's virtual time moves on (for calls that sleep, such as the
// virtual device's format negotiation); rethrows what `work` threw.
void InVirtualTime(const std::function<void()>& work);

}  // namespace Kestrune::Audio
