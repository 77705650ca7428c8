#pragma once

#include <cstdint>

namespace Kestrune::Audio {

// A 24-bit signed sample in 3 bytes, little-endian two's complement. Starts at 0.
struct int24_t {
  uint8_t bytes[3] = {0, 0, 0};

  int24_t() = default;
  // Keeps the low 24 bits of `value`.
  explicit int24_t(int32_t value)
      : bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16)} {}

  // The stored value, sign-extended from 24 bits.
  explicit operator int32_t() const {
    const uint32_t raw = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
    return static_cast<int32_t>(raw << 8) >> 8;
  }
};
static_assert(sizeof(int24_t) == 3);

}  // namespace Kestrune::Audio
