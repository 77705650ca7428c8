#pragma once

#include <string>

namespace Kestrune::Platform {

// An opaque identifier of this computer for one product, stable across runs: 64 hexadecimal digits, the
// HMAC-SHA256 of the system's machine id (/etc/machine-id, else /var/lib/dbus/machine-id) keyed with `product`.
// The machine id itself never leaves this function. Empty when the system has none.
std::string GetMachineIdText(const std::string& product);

}  // namespace Kestrune::Platform
