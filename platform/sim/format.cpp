/*
 * Translates between the Windows wave-format structures, Format and raw sample bytes.
 * FromWaveFormat and ToWaveFormatExtensible convert the description, and IsUsable decides whether
 * the sample routines can handle it. ToFloat and FromFloat assume such a usable format and do no
 * check themselves; integer samples pass through ReadSample and WriteSample one at a time, while
 * float samples are copied whole.
 */
#include "platform/sim/format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Platform::Sim {

Format Format::Pcm(uint32_t rate, uint16_t channels, uint16_t bits, uint16_t validBits) {
  // A validBits of 0 stands for the full container, so Pcm(48000, 2, 16) gives 16 valid bits in 16
  // and Pcm(44100, 2, 32, 24) gives 24 in 32.
  return {rate, channels, bits, validBits ? validBits : bits, false, 0};
}

Format Format::Float(uint32_t rate, uint16_t channels) { return {rate, channels, 32, 32, true, 0}; }

std::optional<Format> Format::FromWaveFormat(const WAVEFORMATEX* format) {
  if (!format) return std::nullopt;
  Format f{format->nSamplesPerSec, format->nChannels, format->wBitsPerSample, format->wBitsPerSample, false, 0};
  switch (format->wFormatTag) {
    case WAVE_FORMAT_PCM:
      return f;
    case WAVE_FORMAT_IEEE_FLOAT:
      f.isFloat = true;
      return f;
    case WAVE_FORMAT_EXTENSIBLE: {
      // The copy below reads the whole extensible structure, so cbSize must first vouch that the
      // caller's block extends past the plain header.
      if (format->cbSize < kWaveFormatExtensibleExtraBytes) return std::nullopt;
      WAVEFORMATEXTENSIBLE extensible;
      std::memcpy(&extensible, format, sizeof extensible);
      if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
        f.isFloat = true;
      else if (extensible.SubFormat != KSDATAFORMAT_SUBTYPE_PCM)
        return std::nullopt;
      f.validBits = extensible.Samples.wValidBitsPerSample;
      f.channelMask = extensible.dwChannelMask;
      return f;
    }
    default:
      return std::nullopt;
  }
}

WAVEFORMATEXTENSIBLE Format::ToWaveFormatExtensible() const {
  WAVEFORMATEXTENSIBLE w{};
  w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  w.Format.nChannels = channels;
  w.Format.nSamplesPerSec = rate;
  w.Format.wBitsPerSample = containerBits;
  w.Format.nBlockAlign = static_cast<uint16_t>(BlockAlign());
  w.Format.nAvgBytesPerSec = rate * BlockAlign();
  w.Format.cbSize = kWaveFormatExtensibleExtraBytes;
  w.Samples.wValidBitsPerSample = validBits;
  w.dwChannelMask = EffectiveMask();
  w.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return w;
}

std::string Format::Text() const {
  std::string text = std::to_string(rate);
  text += " Hz, ";
  text += std::to_string(channels);
  text += " ch, ";
  text += std::to_string(validBits);
  if (validBits != containerBits) {
    text += '/';
    text += std::to_string(containerBits);
  }
  text += isFloat ? "-bit float" : "-bit PCM";
  return text;
}

bool Format::IsUsable() const {
  if (rate == 0 || channels == 0) return false;
  if (isFloat) return containerBits == 32 && validBits == 32;
  const bool container = containerBits == 8 || containerBits == 16 || containerBits == 24 || containerBits == 32;
  return container && validBits > 0 && validBits <= containerBits;
}

uint32_t Format::EffectiveMask() const {
  if (channelMask) return channelMask;
  // Shifting a 32-bit 1 by 32 or more is undefined, hence the separate case; for 2 channels the
  // result is (1 << 2) - 1 = 3.
  return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

namespace {

// The container's value, sign-extended, as a fraction of full scale.
double ReadSample(const BYTE* p, uint16_t bits) {
  switch (bits) {
    case 8:
      // 8-bit PCM is unsigned with silence at 128: byte 0 reads as -1.0, 128 as 0 and 255 as
      // 127/128.
      return (static_cast<int>(p[0]) - 128) / 128.0;
    case 16:
      return static_cast<int16_t>(p[0] | (p[1] << 8)) / 32768.0;
    case 24: {
      int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      // Bit 23 is the sign, so subtracting 2^24 extends it: 0xFFFFFF becomes -1 and 0x800000
      // becomes -8388608, which reads as -1.0.
      if (v & 0x800000) v -= 0x1000000;
      return v / 8388608.0;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v / 2147483648.0;
    }
  }
}

void WriteSample(BYTE* p, uint16_t containerBits, int64_t value) {
  switch (containerBits) {
    case 8:
      p[0] = static_cast<BYTE>(value + 128);
      break;
    case 16:
      p[0] = static_cast<BYTE>(value);
      p[1] = static_cast<BYTE>(value >> 8);
      break;
    case 24:
      p[0] = static_cast<BYTE>(value);
      p[1] = static_cast<BYTE>(value >> 8);
      p[2] = static_cast<BYTE>(value >> 16);
      break;
    default: {
      const auto v = static_cast<int32_t>(value);
      std::memcpy(p, &v, 4);
    }
  }
}

}  // namespace

void ToFloat(const Format& format, const BYTE* in, size_t frames, float* out) {
  const size_t samples = frames * format.channels;
  // With nothing to convert, the pointers may be null, and memcpy must not be given null even for
  // zero bytes.
  if (samples == 0) return;
  if (format.isFloat) {
    std::memcpy(out, in, samples * sizeof(float));
    return;
  }
  const size_t step = format.containerBits / 8u;
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(ReadSample(in + i * step, format.containerBits));
}

void FromFloat(const Format& format, const float* in, size_t frames, BYTE* out) {
  const size_t samples = frames * format.channels;
  if (samples == 0) return;
  if (format.isFloat) {
    std::memcpy(out, in, samples * sizeof(float));
    return;
  }
  const size_t step = format.containerBits / 8u;
  const double scale = std::ldexp(1.0, format.validBits - 1);
  // Positive full scale does not fit in two's complement. With 24 valid bits in 32, scale is
  // 8388608, top 8388607 and shift 8, so input 1.0 rounds to 8388608, is clamped to 8388607 and is
  // stored as 8388607 · 256 = 2147483392.
  const auto top = static_cast<int64_t>(scale) - 1;
  const int shift = format.containerBits - format.validBits;
  for (size_t i = 0; i < samples; ++i) {
    // std::clamp lets NaN through and converting NaN to an integer is undefined, so NaN becomes
    // silence here.
    const double v = std::isnan(in[i]) ? 0.0 : static_cast<double>(in[i]);
    const double x = std::clamp(v, -1.0, 1.0) * scale;
    const auto q = std::clamp(static_cast<int64_t>(std::round(x)), -top - 1, top);
    WriteSample(out + i * step, format.containerBits, q * (int64_t{1} << shift));
  }
}

}  // namespace Platform::Sim
