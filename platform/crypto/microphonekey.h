#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace Kestrune::Platform {

// The 16-byte AES key of encrypted microphone calibration files (".ksmic"): the environment variable
// KESTRUNE_MICROPHONE_KEY as 32 hexadecimal digits when set, else the built-in default that the files are
// published with. Empty when the variable is set but not 32 hexadecimal digits. It is a secret: never log it.
std::optional<std::array<uint8_t, 16>> GetMicrophoneKey();

}  // namespace Kestrune::Platform
