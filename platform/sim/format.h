#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/coreaudio/waveformatextensible.h"
#include "platform/win32/types.h"

namespace Platform::Sim {

// A sample format inside the simulation. Two formats are equal when all six fields are.
struct Format {
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint16_t containerBits = 0;
  uint16_t validBits = 0;
  bool isFloat = false;
  uint32_t channelMask = 0;  // 0 for a plain WAVEFORMATEX

  bool operator==(const Format&) const = default;

  static Format Pcm(uint32_t rate, uint16_t channels, uint16_t bits, uint16_t validBits = 0);
  static Format Float(uint32_t rate, uint16_t channels);
  // A plain WAVEFORMATEX has validBits = containerBits and only tag 3 is float; the extensible form takes
  // the valid bits from Samples and the float flag from SubFormat. Nothing for a null pointer, an
  // extensible tag without its extension, or another tag.
  static std::optional<Format> FromWaveFormat(const WAVEFORMATEX* format);
  WAVEFORMATEXTENSIBLE ToWaveFormatExtensible() const;

  uint32_t BlockAlign() const { return containerBits / 8u * channels; }
  // "48000 Hz, 2 ch, 16-bit PCM", "44100 Hz, 2 ch, 24/32-bit PCM", "48000 Hz, 2 ch, 32-bit float".
  std::string Text() const;
  // PCM 8/16/24/32 with valid bits up to the container, or float 32, with at least one channel.
  bool IsUsable() const;
  // The speaker mask a client would assume: the given one, else the first `channels` positions.
  uint32_t EffectiveMask() const;
};

// Frames between a format's bytes and float: integers are read left-justified in their container and
// scaled by 2^-(containerBits-1) (8-bit is unsigned), float is copied.
void ToFloat(const Format& format, const BYTE* in, size_t frames, float* out);
// Quantises as the Windows engine does: clip to [-1, 1], scale by 2^(validBits-1), round half away from
// zero, clamp; the result is left-justified in its container. Float is copied.
void FromFloat(const Format& format, const float* in, size_t frames, BYTE* out);

}  // namespace Platform::Sim
