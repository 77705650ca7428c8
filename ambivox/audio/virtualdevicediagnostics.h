#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ks/devpropkey.h"

namespace Kestrune::Audio {

// Writes what Windows knows about every present device node of the driver service `serviceName` (status,
// problem, configuration flags, service, driver version, dates, presence) to the log at debug level. Throws
// CException (kind 3) only when the device list cannot be had; every other failure skips a node or a key.
void LogAmbivoxVirtualDeviceDiagnostics(const std::string& serviceName);

// The text written for one property value: its line, and the flag or problem names after a number. Empty
// for a key that is not reported, a type other than the key's, or a value too short for its type.
std::string DescribeDeviceProperty(const Platform::DEVPROPKEY& key, Platform::DEVPROPTYPE type, const uint8_t* value,
                                   size_t size);

}  // namespace Kestrune::Audio
