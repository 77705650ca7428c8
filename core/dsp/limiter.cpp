#include "core/dsp/limiter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/dsp/inputmeter.h"
#include "core/dsp/outputmeter.h"
#include "core/dsp/vectorclones.h"

namespace Kestrune::DSP::Processor {

namespace {

constexpr float SnapDistance = 1.0f / 16777216.0f;  // 2^-24
constexpr uint32_t FullScaleBits = 0x3f800000u;     // 1.0f
constexpr uint32_t InfinityBits = 0x7f800000u;

// running[i] = the largest of `start` and values[0 .. i], all of them at least 0: eight at a time, each
// eight's own running maximum in two shift-and-max steps within its halves and one across them, and the
// largest of the eights before carried in. Inlined, so that each copy of the limiter's loops has its own.
[[gnu::always_inline]] inline void RunningMaximum(const float* values, uint32_t frames, float start,
                                                 float* running) {
  using Eight = float __attribute__((vector_size(32)));
  const Eight zero = {};
  Eight carried = zero + start;
  uint32_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    Eight v;
    std::memcpy(&v, values + i, sizeof v);
    // Shifting in zeros, which no value is below.
    Eight shifted = __builtin_shufflevector(v, zero, 8, 0, 1, 2, 8, 4, 5, 6);
    v = v < shifted ? shifted : v;
    shifted = __builtin_shufflevector(v, zero, 8, 8, 0, 1, 8, 8, 4, 5);
    v = v < shifted ? shifted : v;
    shifted = __builtin_shufflevector(v, zero, 8, 8, 8, 8, 3, 3, 3, 3);
    v = v < shifted ? shifted : v;
    // Lane j now holds the largest of values[i .. i+j].
    const Eight out = v < carried ? carried : v;
    std::memcpy(running + i, &out, sizeof out);
    const Eight last = __builtin_shufflevector(v, v, 7, 7, 7, 7, 7, 7, 7, 7);
    carried = carried < last ? last : carried;
  }
  float largest = carried[0];
  for (; i < frames; ++i) {
    largest = std::max(largest, values[i]);
    running[i] = largest;
  }
}

// Whether a sample asks for at least the reduction `start` the gain has: its reduction, worked out as the
// reducing path works it out, is (1 - 1/|x|) c^-(m+1), at least 0 (`grow[m]` = c^-(m+1)). A sample that
// asks for just as much is an attack there, and takes 1/|x|. Most chunks over full scale ask for less, and
// their gain only recovers; most of those at once, since no sample asks for more than the loudest would at the
// chunk's end (no step of the reduction falls as the magnitude or the growth grows, nor the growth with the
// place), and that one asks for less.
[[gnu::always_inline]] inline bool AsksForMore(const int32_t* louder, uint32_t frames, float start,
                                              const float* grow, int32_t loudest) {
  if (std::max(0.0f, 1.0f - 1.0f / std::bit_cast<float>(loudest)) * grow[frames - 1] < start) return false;
  using Eight = float __attribute__((vector_size(32)));
  const Eight zero = {}, one = zero + 1.0f;
  Eight largest = zero;
  uint32_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    Eight magnitude, up;
    std::memcpy(&magnitude, louder + i, sizeof magnitude);
    std::memcpy(&up, grow + i, sizeof up);
    Eight reduction = one - one / magnitude;
    reduction = (zero < reduction ? reduction : zero) * up;
    largest = largest < reduction ? reduction : largest;
  }
  float most = 0.0f;
  for (uint32_t j = 0; j < 8; ++j) most = std::max(most, largest[j]);
  for (; i < frames; ++i) {
    most = std::max(most, std::max(0.0f, 1.0f - 1.0f / std::bit_cast<float>(louder[i])) * grow[i]);
  }
  return most >= start;
}

// x[i] times gain[i] within full scale, in place; returns the largest magnitude's bits. Eight at a time: the
// compiler makes fewer compares and blends of these bounds than of a loop of std::clamp, and the peak takes
// three shuffles.
[[gnu::always_inline]] inline int32_t ApplyGains(float* x, const float* gain, uint32_t frames) {
  using Eight = float __attribute__((vector_size(32)));
  using Bits = int32_t __attribute__((vector_size(32)));
  const Eight low = Eight{} - 1.0f, high = Eight{} + 1.0f;
  Bits largest = {};
  uint32_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    Eight v, g;
    std::memcpy(&v, x + i, sizeof v);
    std::memcpy(&g, gain + i, sizeof g);
    v *= g;
    v = v < low ? low : v;
    v = high < v ? high : v;
    std::memcpy(x + i, &v, sizeof v);
    const Bits bits = reinterpret_cast<Bits>(v) & 0x7fffffff;
    largest = largest < bits ? bits : largest;
  }
  Bits swapped = __builtin_shufflevector(largest, largest, 4, 5, 6, 7, 0, 1, 2, 3);
  largest = largest < swapped ? swapped : largest;
  swapped = __builtin_shufflevector(largest, largest, 2, 3, 0, 1, 6, 7, 4, 5);
  largest = largest < swapped ? swapped : largest;
  swapped = __builtin_shufflevector(largest, largest, 1, 0, 3, 2, 5, 4, 7, 6);
  largest = largest < swapped ? swapped : largest;
  int32_t peak = largest[0];
  for (; i < frames; ++i) {
    x[i] = std::clamp(x[i] * gain[i], -1.0f, 1.0f);
    peak = std::max(peak, MagnitudeBits(x[i]));
  }
  return peak;
}

}  // namespace

Limiter::Limiter(uint64_t sampleRate) {
  const double c = std::exp(-1.0 / (0.05 * static_cast<double>(sampleRate)));
  while (m_chunkFrames > 1 && std::pow(c, -static_cast<double>(m_chunkFrames)) > 0x1p64) --m_chunkFrames;
  for (uint32_t k = 0; k <= m_chunkFrames; ++k) {
    m_retain[k] = static_cast<float>(std::pow(c, k));
    m_grow[k] = static_cast<float>(std::pow(c, -static_cast<double>(k)));
  }
}

template <bool Full>
[[gnu::always_inline]] inline bool Limiter::ProcessFrames(float* const* channels, uint32_t channelCount,
                                                          uint32_t chunkFrames, OutputMeter& meter) {
  const uint32_t frames = Full ? Chunk : chunkFrames;
  // Each channel's largest magnitude and the louder channel's magnitude per sample.
  int32_t largest[2] = {0, 0};
  int32_t louder[Chunk];
  for (uint32_t i = 0; i < frames; ++i) {
    louder[i] = MagnitudeBits(channels[0][i]);
    largest[0] = std::max(largest[0], louder[i]);
  }
  for (uint32_t c = 1; c < channelCount; ++c) {
    const float* x = channels[c];
    int32_t peak = 0;
    for (uint32_t i = 0; i < frames; ++i) {
      const int32_t bits = MagnitudeBits(x[i]);
      peak = std::max(peak, bits);
      louder[i] = std::max(louder[i], bits);
    }
    largest[c] = peak;
  }
  bool over = false;
  for (uint32_t c = 0; c < channelCount; ++c) {
    if (static_cast<uint32_t>(largest[c]) >= InfinityBits) return false;
    if (static_cast<uint32_t>(largest[c]) > FullScaleBits) {
      meter.NoteClip(c);
      over = true;
    }
  }
  if ((!over && m_gain == 1.0f) || frames == 0) {  // idle: untouched, its peaks are the input's
    for (uint32_t c = 0; c < channelCount; ++c) {
      m_outputPeak[c] = std::max(m_outputPeak[c], std::bit_cast<float>(largest[c]));
    }
    return true;
  }

  float gain[Chunk];
  if (over && AsksForMore(louder, frames, 1.0f - m_gain, m_grow + 1, std::max(largest[0], largest[1]))) {
    // The reduction each sample asks for, grown to the chunk's start, and the running maximum of them.
    // 1 - 1/|x| is at most 0 for samples within full scale (-inf for silence): they ask for nothing.
    float reduction[Chunk];
    float ceiling[Chunk];  // 1/|x|
    for (uint32_t i = 0; i < frames; ++i) {
      ceiling[i] = 1.0f / std::bit_cast<float>(louder[i]);
      reduction[i] = std::max(0.0f, 1.0f - ceiling[i]) * m_grow[i + 1];
    }
    // The running maximum up to each sample, then the gains from it sample by sample, over whole vectors.
    float running[Chunk];
    RunningMaximum(reduction, frames, 1.0f - m_gain, running);
    for (uint32_t i = 0; i < frames; ++i) {
      // A sample that sets the running maximum takes 1/|x| itself: 1 minus its reduction loses the
      // precision of a small gain, and may even fall below 0.
      const bool attack = (reduction[i] > 0.0f) & (reduction[i] == running[i]);
      const float distance = running[i] * m_retain[i + 1];
      const float released = distance < SnapDistance ? 1.0f : 1.0f - distance;
      gain[i] = attack ? ceiling[i] : released;
    }
  } else {
    // No sample asks for more reduction than the gain has: it only recovers.
    const float largest = 1.0f - m_gain;
    for (uint32_t i = 0; i < frames; ++i) {
      const float distance = largest * m_retain[i + 1];
      gain[i] = distance < SnapDistance ? 1.0f : 1.0f - distance;
    }
  }
  m_gain = gain[frames - 1];
  // The output's peak in the same pass, over the magnitudes' bits, which order as the values do.
  for (uint32_t c = 0; c < channelCount; ++c) {
    const int32_t peakBits = ApplyGains(channels[c], gain, frames);
    m_outputPeak[c] = std::max(m_outputPeak[c], std::bit_cast<float>(peakBits));
  }
  return true;
}

// Whole chunks get a copy of their own, whose loops have a known length.
KESTRUNE_VECTOR_CLONES bool Limiter::ProcessChunk(float* const* channels, uint32_t channelCount, uint32_t frames,
                                                  OutputMeter& meter) {
  if (frames == Chunk) return ProcessFrames<true>(channels, channelCount, frames, meter);
  return ProcessFrames<false>(channels, channelCount, frames, meter);
}

// After the chunk's copies, which clang wants defined before their first call; only calls in this file
// reach them.
bool Limiter::Process(float* const* channels, uint32_t channelCount, uint32_t frames, OutputMeter& meter) {
  float* chunk[2] = {nullptr, nullptr};
  m_outputPeak[0] = m_outputPeak[1] = 0.0f;
  for (uint32_t done = 0; done < frames; done += m_chunkFrames) {
    for (uint32_t c = 0; c < channelCount; ++c) chunk[c] = channels[c] + done;
    if (!ProcessChunk(chunk, channelCount, std::min(m_chunkFrames, frames - done), meter)) return false;
  }
  return true;
}

}  // namespace Kestrune::DSP::Processor
