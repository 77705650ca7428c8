#include "core/dsp/compressor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/dsp/vectorclones.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kestrune::DSP::Processor {

namespace {

// Linear levels where the knee starts and ends, and the threshold.
const float kKneeStart = static_cast<float>(std::pow(10.0, (Compressor::ThresholdDb - Compressor::KneeDb / 2) / 20.0));
const float kKneeEnd = static_cast<float>(std::pow(10.0, (Compressor::ThresholdDb + Compressor::KneeDb / 2) / 20.0));
const float kThreshold = static_cast<float>(std::pow(10.0, Compressor::ThresholdDb / 20.0));
// In the knee the gain is e^(c (ln r)^2), r the level over the knee's start: GainDb in natural units.
const float kKneeCurve = static_cast<float>((1.0 / Compressor::Ratio - 1.0) / (2.0 * Compressor::KneeDb) * 20.0 /
                                            std::log(10.0));

}  // namespace

Compressor::Compressor(uint64_t sampleRate) {
  const double fs = static_cast<double>(sampleRate);
  m_attack = static_cast<float>(std::exp(-1.0 / (0.001 * fs)));
  m_release = static_cast<float>(std::exp(-1.0 / (0.1 * fs)));
  const double r = m_release;
  m_releasePowers.usable = r > 0.0 && std::pow(r, -63.0) <= 0x1p27;
  if (!m_releasePowers.usable) return;
  m_releasePowers.eighth = std::pow(r, 8);
  for (int k = 0; k < 8; ++k) m_releasePowers.lead[k] = std::pow(r, k - 7);
  for (int k = 0; k <= static_cast<int>(Chunk); ++k) m_releasePowers.decay[k] = static_cast<float>(std::pow(r, k - 1));
  for (int k = 0; k < static_cast<int>(Chunk); ++k) m_releasePowers.growth[k] = static_cast<float>(std::pow(r, -k));
  m_releasePowers.attackPerRelease = static_cast<float>(static_cast<double>(m_attack) / r);
}

void Compressor::Reset() {
  m_envelope = 0.0f;
  m_mix.Jump(m_mix.Target());
}

float Compressor::GainDb(float levelDb) {
  const float over = levelDb - ThresholdDb;
  if (2.0f * over < -KneeDb) return 0.0f;
  if (2.0f * std::fabs(over) <= KneeDb) {
    const float x = over + KneeDb / 2;
    return (1.0f / Ratio - 1.0f) * x * x / (2.0f * KneeDb);
  }
  return (1.0f / Ratio - 1.0f) * over;
}

namespace {

// Above the knee, (threshold / level)^(1 - 1/ratio), which is u^(3/4) = sqrt(u) sqrt(sqrt(u)) for the ratio 4.
inline float AboveKneeGain(float level) {
  static_assert(Compressor::Ratio == 4.0f);
  const float u = kThreshold / level;
  const float root = std::sqrt(u);
  return root * std::sqrt(root);
}

// In the knee, ln r = 2 atanh(z) with z = (r - 1) / (r + 1) < 0.115 in the 2 dB knee: the series to z^7 is
// exact in single precision, and so is e^a to a^4 for |a| < 0.09. z is taken from the level directly, one
// division and no cancellation after a rounded quotient.
inline float KneeGain(float level) {
  const float z = (level - kKneeStart) / (level + kKneeStart);
  const float z2 = z * z;
  const float ln = 2.0f * z * (1.0f + z2 * (1.0f / 3.0f + z2 * (1.0f / 5.0f + z2 * (1.0f / 7.0f))));
  const float a = kKneeCurve * ln * ln;
  return 1.0f + a * (1.0f + a * (0.5f + a * (1.0f / 6.0f + a * (1.0f / 24.0f))));
}

// Compressor::Gain without branches, so that a loop of it runs over whole vectors: every form is worked
// out and the one for the level's region taken.
inline float CurveGain(float level) {
  const float gain = level >= kKneeEnd ? AboveKneeGain(level) : KneeGain(level);
  return level <= kKneeStart ? 1.0f : gain;
}

}  // namespace

float Compressor::Gain(float level) { return CurveGain(level); }

namespace {

// One step of the detector: `scale` times the level plus `in`, with the multiply and add fused or not.
template <bool Fused>
[[gnu::always_inline]] inline float Step(float scale, float envelope, float in) {
  if constexpr (Fused) {
    return __builtin_fmaf(scale, envelope, in);
  } else {
    return scale * envelope + in;
  }
}

// The detector over one chunk, in place or not: the detector's level after each magnitude, its attack step
// while the magnitude is above the level and its release step otherwise. Taken as a choice, which the
// processor predicts for most signals, the chain of dependent steps is one step a sample; nothing else on
// it is carried from sample to sample. Returns the last level.
template <bool Fused>
[[gnu::always_inline]] inline float Detect(const float steps[4], float envelope, const float* peaks, float* level,
                                           uint32_t n) {
  const float attack = steps[0], attackIn = steps[1], release = steps[2], releaseIn = steps[3];
  for (uint32_t i = 0; i < n; ++i) {
    const float peak = peaks[i];
    const bool rises = peak > envelope;
    envelope = rises ? Step<Fused>(attack, envelope, attackIn * peak)
                     : Step<Fused>(release, envelope, releaseIn * peak);
    level[i] = envelope;
  }
  return envelope;
}

#if defined(__x86_64__)
// Fused: one rounding fewer, and a shorter chain of dependent steps, which is what the detector's time is.
// A whole chunk gets a loop of its own, of a length known when compiled, as in the chunk's other passes.
[[gnu::target("fma")]] float DetectFused(const float steps[4], float envelope, float* level, uint32_t n) {
  if (n == Compressor::Chunk) return Detect<true>(steps, envelope, level, level, Compressor::Chunk);
  return Detect<true>(steps, envelope, level, level, n);
}

// 64 lanes of zero bits, then 64 of one bits: the eight lanes at kFromTable + 64 - j + i, for samples i to i + 7
// of a chunk, are set from sample j on.
constexpr auto kFromTable = [] {
  std::array<int32_t, 128> t{};
  for (std::size_t i = 64; i < t.size(); ++i) t[i] = -1;
  return t;
}();

// Fused, and the chunk's whole eights in three passes, since one step a sample is what the detector's time
// would be. First the levels as if every sample released: eight samples on, a level is r^8 times the level
// eight samples before, plus the last eight inputs decayed to it, which come from memory and take no
// shuffling; so from vector to vector one step is chained. That step is taken in double precision, each level
// rounded once: in single precision the lanes' roundings would differ, and a run of rises, which takes in the
// difference between neighbouring lanes, would add them up. A sample whose magnitude is above that level
// before it may rise; no other can, since a rise only lifts the levels after it. Then those samples in turn,
// one step each: the true level is the released one plus a lift that decays as the levels do, c r^k at the
// k-th sample, and a rise sets a larger c, whose growth is added to every later sample's. Last, the levels
// are lifted. Magnitudes that are not finite or beyond 2^100, and dense rises (more than half of the
// samples), take the detector's own steps, which are fewer then. `level[-7 .. -1]` are read as zeros, and
// `level[n]` is read when n is a multiple of 8.
template <uint32_t N>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline float DetectEights(const float steps[4],
                                                                         const ReleasePowers& r, float envelope,
                                                                         float* level, uint32_t n) {
  if constexpr (N != 0) n = N;
  const uint32_t whole = n & ~7u;
  if (whole > Compressor::Chunk) __builtin_unreachable();  // a chunk at most, which the compiler cannot know
  alignas(32) float released[Compressor::Chunk];
  const __m256 r1 = _mm256_set1_ps(steps[2]);
  const __m256d r8 = _mm256_set1_pd(r.eighth), in = _mm256_set1_pd(steps[3]);
  const __m256 beyond = _mm256_set1_ps(0x1p100f);
  __m256 unusual = _mm256_cmp_ps(_mm256_set1_ps(envelope), beyond, _CMP_NLE_UQ);
  // The released levels of the vector before the chunk's first, e r^(k-7), in halves.
  const __m256d e = _mm256_set1_pd(envelope);
  __m256d low = _mm256_mul_pd(e, _mm256_loadu_pd(r.lead)), high = _mm256_mul_pd(e, _mm256_loadu_pd(r.lead + 4));
  uint64_t rising = level[0] > envelope ? 1u : 0u;  // a bit per sample that may rise
#pragma GCC unroll 8
  for (uint32_t i = 0; i < whole; i += 8) {
    const __m256 peak = _mm256_loadu_ps(level + i);
    unusual = _mm256_or_ps(unusual, _mm256_cmp_ps(peak, beyond, _CMP_NLE_UQ));
    __m256 sum = _mm256_loadu_ps(level + i - 7);
#pragma GCC unroll 6
    for (int k = 6; k > 0; --k) sum = _mm256_fmadd_ps(sum, r1, _mm256_loadu_ps(level + i - k));
    sum = _mm256_fmadd_ps(sum, r1, peak);
    low = _mm256_fmadd_pd(r8, low, _mm256_mul_pd(in, _mm256_cvtps_pd(_mm256_castps256_ps128(sum))));
    high = _mm256_fmadd_pd(r8, high, _mm256_mul_pd(in, _mm256_cvtps_pd(_mm256_extractf128_ps(sum, 1))));
    const __m256 out = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
    _mm256_store_ps(released + i, out);
    // Sample i + 1 + k may rise above the k-th level.
    const __m256 next = _mm256_loadu_ps(level + i + 1);
    rising |= static_cast<uint64_t>(_mm256_movemask_ps(_mm256_cmp_ps(next, out, _CMP_GT_OQ))) << (i + 1);
  }
  if (whole < Compressor::Chunk) rising &= (uint64_t{1} << whole) - 1;
  if (_mm256_movemask_ps(unusual) != 0 || static_cast<uint32_t>(__builtin_popcountll(rising)) > whole / 2) {
    envelope = Detect<true>(steps, envelope, level, level, whole);
  } else if (whole != 0) {
    const float attack = steps[0], attackIn = steps[1];
    // c per sample, cleared with vector stores: a call to clear the array costs more than they do.
    __m256 zero = _mm256_setzero_ps();
    asm("" : "+x"(zero));
    __m256 lift[Compressor::Chunk / 8];
    for (__m256& l : lift) l = zero;
    float c = 0.0f;
    for (uint64_t rest = rising; rest != 0; rest &= rest - 1) {
      const auto j = static_cast<uint32_t>(__builtin_ctzll(rest));
      const float before = j ? released[j - 1] : envelope;
      const float peak = level[j];
      // The attack step from the lifted level, less the released level, in units of r^j.
      const float step = (Step<true>(attack, before, attackIn * peak) - released[j]) * r.growth[j];
      const float lifted = std::max(c, Step<true>(r.attackPerRelease, c, step));
      if (peak > Step<true>(c, r.decay[j], before)) {
        const __m256 growth = _mm256_set1_ps(lifted - c);
#pragma GCC unroll 8
        for (uint32_t i = 0; i < whole; i += 8) {
          const __m256 from = _mm256_castsi256_ps(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFromTable.data() + 64 - j + i)));
          lift[i / 8] = _mm256_add_ps(lift[i / 8], _mm256_and_ps(growth, from));
        }
        c = lifted;
      }
    }
#pragma GCC unroll 8
    for (uint32_t i = 0; i < whole; i += 8) {
      const __m256 lifted =
          _mm256_fmadd_ps(lift[i / 8], _mm256_loadu_ps(r.decay + 1 + i), _mm256_load_ps(released + i));
      _mm256_storeu_ps(level + i, lifted);
    }
    envelope = level[whole - 1];
  }
  return Detect<true>(steps, envelope, level + whole, level + whole, n - whole);
}

[[gnu::target("avx2,fma")]] float DetectFusedEights(const float steps[4], const ReleasePowers& r, float envelope,
                                                    float* level, uint32_t n) {
  if (n == Compressor::Chunk) return DetectEights<Compressor::Chunk>(steps, r, envelope, level, n);
  return DetectEights<0>(steps, r, envelope, level, n);
}

const bool kFused = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
const bool kEights = kFused && __builtin_cpu_supports("avx2");
#endif

// The quietest and the loudest of one chunk's levels, eight at a time (a level that is not a number is
// passed over, as std::min and std::max pass it over).
[[gnu::always_inline]] inline void Range(const float* level, uint32_t n, float& quietest, float& loudest) {
  using Eight = float __attribute__((vector_size(32)));
  Eight low = Eight{} + std::numeric_limits<float>::infinity(), high = Eight{};
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Eight v;
    std::memcpy(&v, level + i, sizeof v);
    low = v < low ? v : low;
    high = high < v ? v : high;
  }
  quietest = low[0];
  loudest = high[0];
  for (uint32_t j = 1; j < 8; ++j) {
    quietest = std::min(quietest, low[j]);
    loudest = std::max(loudest, high[j]);
  }
  for (; i < n; ++i) {
    quietest = std::min(quietest, level[i]);
    loudest = std::max(loudest, level[i]);
  }
}

// A sample as the stages before would have left it: times its channel's gain, then the common one.
template <bool Scaled>
[[gnu::always_inline]] inline float In(float x, float gain, float common) {
  if constexpr (Scaled) {
    return x * gain * common;
  } else {
    return x;
  }
}

// The louder channel's magnitude per sample of one chunk, into `level`, both channels in one pass (a single
// channel taken twice).
template <bool Scaled>
[[gnu::always_inline]] inline void Magnitudes(float* const* channels, uint32_t channelCount, uint32_t done,
                                              uint32_t n, const Compressor::InputGains& gains, float* level) {
  const float common = gains.common;
  const uint32_t last = channelCount - 1;
  const float* first = channels[0] + done;
  const float* second = channels[last] + done;
  const float firstGain = gains.channel[0], secondGain = gains.channel[last];
  for (uint32_t i = 0; i < n; ++i) {
    level[i] = std::max(std::fabs(In<Scaled>(first[i], firstGain, common)),
                        std::fabs(In<Scaled>(second[i], secondGain, common)));
  }
}

// One chunk's samples taken in and multiplied by the compressor's gain per sample, or only taken in when
// there is none (null).
template <bool Scaled>
[[gnu::always_inline]] inline void Apply(float* const* channels, uint32_t channelCount, uint32_t done, uint32_t n,
                                         const Compressor::InputGains& gains, const float* level) {
  const float common = gains.common;
  for (uint32_t c = 0; c < channelCount; ++c) {
    float* x = channels[c] + done;
    const float gain = gains.channel[c];
    if (level) {
      for (uint32_t i = 0; i < n; ++i) x[i] = In<Scaled>(x[i], gain, common) * level[i];
    } else if constexpr (Scaled) {
      for (uint32_t i = 0; i < n; ++i) x[i] = In<Scaled>(x[i], gain, common);
    }
  }
}

// A gain of the curve mixed in with the fade's weight, or as it is when the stage is fully in.
template <bool Weighted>
[[gnu::always_inline]] inline float Mixed(float gain, [[maybe_unused]] const float* weight,
                                          [[maybe_unused]] uint32_t i) {
  if constexpr (Weighted) {
    return 1.0f + weight[i] * (gain - 1.0f);
  } else {
    return gain;
  }
}

// The curve's gains for one chunk's levels, in place, mixed in with the fade's weights (unread when the
// stage is fully in). Only the forms that the chunk's levels reach are worked out.
template <bool Weighted>
[[gnu::always_inline]] inline void Curve(float* level, const float* weight, uint32_t n, float loudest,
                                         float quietest) {
  if (quietest >= kKneeEnd) {
    for (uint32_t i = 0; i < n; ++i) level[i] = Mixed<Weighted>(AboveKneeGain(level[i]), weight, i);
  } else if (loudest < kKneeEnd) {
    for (uint32_t i = 0; i < n; ++i) {
      level[i] = Mixed<Weighted>(level[i] <= kKneeStart ? 1.0f : KneeGain(level[i]), weight, i);
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) level[i] = Mixed<Weighted>(CurveGain(level[i]), weight, i);
  }
}

}  // namespace

void Compressor::UseUnfusedDetector() { m_mayFuse = false; }

// One chunk: the louder channel's magnitude per sample, then the detector, then the curve's gains, mixed in
// with the fade's weights while the stage fades. Gains of the stages before are multiplied in the
// magnitudes' pass and the gains' pass, or in a pass of their own for a chunk that takes no gain of the
// compressor. A whole chunk (`Full`) has loops of a length known when compiled.
template <bool Full>
[[gnu::always_inline]] inline void Compressor::RunChunk(float* const* channels, uint32_t channelCount,
                                                        uint32_t done, uint32_t chunkFrames,
                                                        const InputGains* gains) {
  const uint32_t n = Full ? Chunk : chunkFrames;
  // The magnitudes, then the levels, with zeros on either side for the detector's reads.
  alignas(32) float padded[8 + Chunk + 8];
  float* const level = padded + 8;
  std::memset(padded, 0, 8 * sizeof(float));
  std::memset(level + n, 0, 8 * sizeof(float));
  float weight[Chunk];
  const float steps[4] = {m_attack, 1.0f - m_attack, m_release, 1.0f - m_release};
  const InputGains unity;
  const InputGains& in = gains ? *gains : unity;
  if (gains) {
    Magnitudes<true>(channels, channelCount, done, n, in, level);
  } else {
    Magnitudes<false>(channels, channelCount, done, n, in, level);
  }
#if defined(__x86_64__)
  if (kEights && m_mayFuse && m_releasePowers.usable) {
    m_envelope = DetectFusedEights(steps, m_releasePowers, m_envelope, level, n);
  } else if (kFused && m_mayFuse) {
    m_envelope = DetectFused(steps, m_envelope, level, n);
  } else {
    m_envelope = Detect<false>(steps, m_envelope, level, level, n);
  }
#else
  m_envelope = Detect<false>(steps, m_envelope, level, level, n);
#endif
  float quietest, loudest;
  Range(level, n, quietest, loudest);
  // Fully in, the gains are taken as they are: no weights, and no rounding of a mix with 1.
  const bool fullyIn = m_mix.IsAt(1.0f);
  if (!fullyIn) {
    if (m_mix.IsSteady()) {
      std::fill_n(weight, n, Ramp::Weight(m_mix.Value()));
    } else {
      for (uint32_t i = 0; i < n; ++i) weight[i] = m_mix.NextWeight();
    }
  }
  if (loudest <= kKneeStart) {
    if (gains) Apply<true>(channels, channelCount, done, n, in, nullptr);
    return;
  }
  if (fullyIn) {
    Curve<false>(level, weight, n, loudest, quietest);
  } else {
    Curve<true>(level, weight, n, loudest, quietest);
  }
  if (gains) {
    Apply<true>(channels, channelCount, done, n, in, level);
  } else {
    Apply<false>(channels, channelCount, done, n, in, level);
  }
}

KESTRUNE_VECTOR_CLONES void Compressor::Run(float* const* channels, uint32_t channelCount, uint32_t frames,
                                            const InputGains* gains) {
  for (uint32_t done = 0; done < frames; done += Chunk) {
    const uint32_t n = std::min(Chunk, frames - done);
    if (n == Chunk) {
      RunChunk<true>(channels, channelCount, done, n, gains);
    } else {
      RunChunk<false>(channels, channelCount, done, n, gains);
    }
  }
}

// Only calls in this file reach the copies, as clang requires.
void Compressor::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  Run(channels, channelCount, frames, nullptr);
}

void Compressor::Process(float* const* channels, uint32_t channelCount, uint32_t frames, const InputGains& gains) {
  Run(channels, channelCount, frames, &gains);
}

}  // namespace Kestrune::DSP::Processor
