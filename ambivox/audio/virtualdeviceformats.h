#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/audio/audiostreamformat.h"
#include "platform/coreaudio/waveformatextensible.h"

namespace Kestrune::Audio {

// The 32 stereo formats the virtual device may offer: eight rates, each as 16-, 24- and 32-bit integer
// and 32-bit float. 16-bit entries are plain PCM; all 40 bytes of every record are filled.
std::vector<Platform::WAVEFORMATEXTENSIBLE> MakeVirtualDeviceFormatTable();

// Why a format the driver reported cannot describe audio (no channels, no rate, a sample size or block
// alignment that does not fit), or nothing when it can.
std::optional<std::string> CheckDriverFormat(const Platform::WAVEFORMATEXTENSIBLE& format);

// The stream format a driver format describes, interleaved: for the extensible tag the valid bits, the
// channel mask and the float sub-format count.
CAudioStreamFormat StreamFormatFromDriverFormat(const Platform::WAVEFORMATEXTENSIBLE& format);

// Whether two formats carry the same sound: rate, bits, channel count and layout, and float or not.
bool SameSound(const CAudioStreamFormat& a, const CAudioStreamFormat& b);

}  // namespace Kestrune::Audio
