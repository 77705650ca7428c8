#include "core/dsp/compressor.h"

#include <algorithm>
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
  double power = 1.0;
  for (int k = 0; k < 8; ++k) {
    power *= m_release;
    // Through memory: GCC 12 at -O3 -fno-math-errno drops the last two round trips through float, leaving 0.
    const volatile float rounded = static_cast<float>(power);
    m_releasePowers.power[k] = rounded;
    m_releasePowers.residual[k] = static_cast<float>(power - rounded);
  }
}

void Compressor::Reset() {
  m_envelope = 0.0f;
  m_attackedEights = 0;
  m_aboveKnee = false;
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
// it is carried from sample to sample. Returns the last level, and counts the attacks into `attacks` if
// given.
template <bool Fused>
[[gnu::always_inline]] inline float Detect(const float steps[4], float envelope, const float* peaks, float* level,
                                           uint32_t n, uint32_t* attacks = nullptr) {
  const float attack = steps[0], attackIn = steps[1], release = steps[2], releaseIn = steps[3];
  uint32_t attacked = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const float peak = peaks[i];
    const bool rises = peak > envelope;
    attacked += rises;
    envelope = rises ? Step<Fused>(attack, envelope, attackIn * peak)
                     : Step<Fused>(release, envelope, releaseIn * peak);
    level[i] = envelope;
  }
  if (attacks) *attacks = attacked;
  return envelope;
}

#if defined(__x86_64__)
// Fused: one rounding fewer, and a shorter chain of dependent steps, which is what the detector's time is.
// A whole chunk gets a loop of its own, of a length known when compiled, as in the chunk's other passes.
[[gnu::target("fma")]] float DetectFused(const float steps[4], float envelope, float* level, uint32_t n) {
  if (n == Compressor::Chunk) return Detect<true>(steps, envelope, level, level, Compressor::Chunk);
  return Detect<true>(steps, envelope, level, level, n);
}

// Lanes moved up by `Lanes`, zeros shifted in.
template <int Lanes>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 ShiftUp(__m256 v) {
  static_assert(Lanes == 1 || Lanes == 2 || Lanes == 4);
  const __m256 zero = _mm256_setzero_ps();
  if constexpr (Lanes == 1) {
    return __builtin_shufflevector(v, zero, 8, 0, 1, 2, 3, 4, 5, 6);
  } else if constexpr (Lanes == 2) {
    return __builtin_shufflevector(v, zero, 8, 8, 0, 1, 2, 3, 4, 5);
  } else {
    return __builtin_shufflevector(v, zero, 8, 8, 8, 8, 0, 1, 2, 3);
  }
}

// AboveKneeGain of eight levels into `gains`, and bit `eight` of `above` set, when all of them are above the
// knee: the same divisions and roots as the curve's own pass.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void AboveKneeEight(__m256 levels, float* gains,
                                                                          uint32_t eight, uint32_t& above) {
  if (_mm256_movemask_ps(_mm256_cmp_ps(levels, _mm256_set1_ps(kKneeEnd), _CMP_GE_OQ)) != 0xff) return;
  const __m256 root = _mm256_sqrt_ps(_mm256_div_ps(_mm256_set1_ps(kThreshold), levels));
  _mm256_storeu_ps(gains, _mm256_mul_ps(root, _mm256_sqrt_ps(root)));
  above |= 1u << eight;
}

// Fused, and eight release steps at a time, since the detector's time is its chain of dependent steps. From the
// level e before them, the k-th of eight levels is r^(k+1) e plus the first k+1 inputs decayed to it, a running sum
// over the vector in three shift-and-add steps, off the chain: from vector to vector only one step is chained. The
// powers of r, rounded, would scale the level by a little too much or too little every vector, which builds up over
// the release; what their rounding left off is added times the level one vector earlier (at most the largest float,
// so that an infinite level stays infinite rather than turn into not a number), which is close enough and off the
// chain. A vector whose magnitudes are all below r^16 times the level a vector before cannot hold a rise, since
// normal levels fall by at most r a sample, give or take their rounding: that is known before this vector's levels
// are, so the processor need not wait for them to find out. Where a magnitude rises above the level before it, the
// levels up to it stand, it takes its attack step, and the levels after it move by what the attack added, decayed
// to them; a second rise in the same eight is taken one step at a time from there. Eights with a rise cost more
// than eight steps one at a time would have; so while more than half of the last eight eights attacked (a bit each
// in `attacked`, kept from chunk to chunk), as in a dense run of attacks, eights are taken one at a time. A whole
// chunk gets a loop of its own, of a length known when compiled, as in the chunk's other passes.
constexpr int kDenseAttacks = 4;
template <uint32_t N>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline float DetectEights(const float steps[4],
                                                                         const float powers[8],
                                                                         const float residuals[8],
                                                                         float envelope, float* level,
                                                                         uint32_t n, uint32_t& attacked,
                                                                         float* gains, uint32_t& above) {
  if constexpr (N != 0) n = N;
  // With `gains`, an eight of a whole chunk whose levels are all above the knee has its gains worked out too,
  // on the divider while the detector's chain goes on (a bit each in `above`); eights of dense attacks are left
  // to the curve.
  above = 0;
  if constexpr (N == 0) gains = nullptr;
  const __m256 power = _mm256_loadu_ps(powers), residual = _mm256_loadu_ps(residuals);
  const __m256 r1 = _mm256_set1_ps(powers[0]), r2 = _mm256_set1_ps(powers[1]), r4 = _mm256_set1_ps(powers[3]),
               r8 = _mm256_set1_ps(powers[7]);
  const __m256 in = _mm256_set1_ps(steps[3]);
  const __m256 attack = _mm256_set1_ps(steps[0]), attackIn = _mm256_set1_ps(steps[1]);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
  // The least sixteen steps can take a level down to: r^16, less a margin for rounding. Levels that are not
  // normal round by more, and in processors that flush them to zero, the moves after a rise would vanish:
  // below `tiny` neither shortcut is taken.
  const __m256 fallen = _mm256_set1_ps(powers[7] * powers[7] * (1.0f - 0x1p-16f));
  const __m256 tiny = _mm256_set1_ps(0x1p-100f);
  // The level in every lane, and the one a vector before.
  __m256 e = _mm256_set1_ps(envelope), lag = _mm256_min_ps(e, largest);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 previous = lag;
    lag = _mm256_min_ps(e, largest);
    if (__builtin_popcount(attacked & 0xffu) > kDenseAttacks) {
      uint32_t attacks;
      e = _mm256_set1_ps(Detect<true>(steps, e[0], level + i, level + i, 8, &attacks));
      attacked = attacked << 1 | (attacks != 0);
      continue;
    }
    const __m256 peak = _mm256_loadu_ps(level + i);
    __m256 sum = _mm256_mul_ps(in, peak);
    sum = _mm256_fmadd_ps(ShiftUp<1>(sum), r1, sum);
    sum = _mm256_fmadd_ps(ShiftUp<2>(sum), r2, sum);
    sum = _mm256_fmadd_ps(ShiftUp<4>(sum), r4, sum);
    sum = _mm256_fmadd_ps(residual, previous, sum);
    const __m256 out = _mm256_fmadd_ps(power, e, sum);
    __m256 before = __builtin_shufflevector(e, out, 0, 8, 9, 10, 11, 12, 13, 14);
    int attacks = 0;
    const __m256 least = _mm256_and_ps(_mm256_mul_ps(fallen, previous), _mm256_cmp_ps(previous, tiny, _CMP_GE_OQ));
    if (_mm256_movemask_ps(_mm256_cmp_ps(peak, least, _CMP_GT_OQ)) != 0) {
      attacks = _mm256_movemask_ps(_mm256_cmp_ps(peak, before, _CMP_GT_OQ));
    }
    if (attacks == 0) {
      _mm256_storeu_ps(level + i, out);
      e = _mm256_fmadd_ps(r8, e, __builtin_shufflevector(sum, sum, 7, 7, 7, 7, 7, 7, 7, 7));
      attacked <<= 1;
      if (gains) AboveKneeEight(out, gains + i, i / 8, above);
      continue;
    }
    int first = __builtin_ctz(static_cast<unsigned>(attacks));
    const __m256i at = _mm256_set1_epi32(first);
    __m256 levels = out;
    const __m256 risen = _mm256_fmadd_ps(attack, _mm256_permutevar8x32_ps(before, at),
                                         _mm256_mul_ps(attackIn, _mm256_permutevar8x32_ps(peak, at)));
    const __m256 delta = _mm256_sub_ps(risen, _mm256_permutevar8x32_ps(out, at));
    // A level that is tiny, or a move that is not finite, goes on one step at a time from the first rise.
    if (risen[0] >= tiny[0] && std::fabs(delta[0]) <= std::numeric_limits<float>::max()) {
      const __m256 decay = _mm256_permutevar8x32_ps(power, _mm256_sub_epi32(lane, _mm256_set1_epi32(first + 1)));
      const __m256 after = _mm256_castsi256_ps(_mm256_cmpgt_epi32(lane, at));
      levels = _mm256_blendv_ps(out, _mm256_fmadd_ps(decay, delta, out), after);
      levels = _mm256_blendv_ps(levels, risen, _mm256_castsi256_ps(_mm256_cmpeq_epi32(lane, at)));
      before = __builtin_shufflevector(e, levels, 0, 8, 9, 10, 11, 12, 13, 14);
      const int again = _mm256_movemask_ps(_mm256_cmp_ps(peak, before, _CMP_GT_OQ)) & (0xfe << first);
      if (again == 0) {
        _mm256_storeu_ps(level + i, levels);
        e = _mm256_permutevar8x32_ps(levels, _mm256_set1_epi32(7));
        attacked = attacked << 1 | 1;
        if (gains) AboveKneeEight(levels, gains + i, i / 8, above);
        continue;
      }
      first = __builtin_ctz(static_cast<unsigned>(again));
    }
    // The levels stored whole, the magnitudes kept aside for the rest: a load overlapping a masked store
    // would wait for it.
    float befores[8], peaks[8];
    _mm256_storeu_ps(befores, before);
    _mm256_storeu_ps(peaks, peak);
    _mm256_storeu_ps(level + i, levels);
    const float lifted = Step<true>(steps[0], befores[first], steps[1] * peaks[first]);
    level[i + first] = lifted;
    const auto rest = static_cast<uint32_t>(7 - first);
    e = _mm256_set1_ps(Detect<true>(steps, lifted, peaks + first + 1, level + i + first + 1, rest));
    attacked = attacked << 1 | 1;
    if (gains) AboveKneeEight(_mm256_loadu_ps(level + i), gains + i, i / 8, above);
  }
  return Detect<true>(steps, e[0], level + i, level + i, n - i);
}

[[gnu::target("avx2,fma")]] float DetectFusedEights(const float steps[4], const float powers[8],
                                                    const float residuals[8], float envelope, float* level,
                                                    uint32_t n, uint32_t& attacked, float* gains,
                                                    uint32_t& above) {
  if (n == Compressor::Chunk) {
    return DetectEights<Compressor::Chunk>(steps, powers, residuals, envelope, level, n, attacked, gains, above);
  }
  return DetectEights<0>(steps, powers, residuals, envelope, level, n, attacked, gains, above);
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

// The louder channel's magnitude per sample of one chunk, into `level`.
template <bool Scaled>
[[gnu::always_inline]] inline void Magnitudes(float* const* channels, uint32_t channelCount, uint32_t done,
                                              uint32_t n, const Compressor::InputGains& gains, float* level) {
  const float common = gains.common;
  const float* first = channels[0] + done;
  const float firstGain = gains.channel[0];
  for (uint32_t i = 0; i < n; ++i) level[i] = std::fabs(In<Scaled>(first[i], firstGain, common));
  for (uint32_t c = 1; c < channelCount; ++c) {
    const float* x = channels[c] + done;
    const float gain = gains.channel[c];
    for (uint32_t i = 0; i < n; ++i) level[i] = std::max(level[i], std::fabs(In<Scaled>(x[i], gain, common)));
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
// compressor. A whole chunk (`Full`) has loops of a length known when compiled; fully in, the gains of its eights
// whose levels are all above the knee may come from the eights detector, which works them out while its chain
// of steps goes on.
template <bool Full>
[[gnu::always_inline]] inline void Compressor::RunChunk(float* const* channels, uint32_t channelCount,
                                                        uint32_t done, uint32_t chunkFrames,
                                                        const InputGains* gains) {
  const uint32_t n = Full ? Chunk : chunkFrames;
  float level[Chunk], weight[Chunk], curve[Chunk];
  const float steps[4] = {m_attack, 1.0f - m_attack, m_release, 1.0f - m_release};
  const InputGains unity;
  const InputGains& in = gains ? *gains : unity;
  if (gains) {
    Magnitudes<true>(channels, channelCount, done, n, in, level);
  } else {
    Magnitudes<false>(channels, channelCount, done, n, in, level);
  }
  // Fully in, the gains are taken as they are: no weights, and no rounding of a mix with 1.
  const bool fullyIn = m_mix.IsAt(1.0f);
  uint32_t above = 0;  // the eights whose gains are in `curve`: only ever set for a whole chunk fully in
#if defined(__x86_64__)
  if (kEights && m_mayFuse) {
    // Where the last chunk was above the knee and attacks are not dense; elsewhere it would be work lost.
    const bool early = Full && fullyIn && m_aboveKnee && __builtin_popcount(m_attackedEights & 0xffu) <= kDenseAttacks;
    m_envelope = DetectFusedEights(steps, m_releasePowers.power, m_releasePowers.residual, m_envelope, level, n,
                                   m_attackedEights, early ? curve : nullptr, above);
  } else if (kFused && m_mayFuse) {
    m_envelope = DetectFused(steps, m_envelope, level, n);
  } else {
    m_envelope = Detect<false>(steps, m_envelope, level, level, n);
  }
#else
  m_envelope = Detect<false>(steps, m_envelope, level, level, n);
#endif
  constexpr uint32_t allEights = (1u << Chunk / 8) - 1;
  const float* applied = curve;
  m_aboveKnee = true;
  if (above != allEights) {
    float quietest, loudest;
    Range(level, n, quietest, loudest);
    m_aboveKnee = quietest >= kKneeEnd;
    if (above != 0 && m_aboveKnee) {
      // The eights left: of dense attacks, or with a level that is not a number.
      for (uint32_t eight = 0; eight < Chunk / 8; ++eight) {
        if (above >> eight & 1u) continue;
        for (uint32_t i = 8 * eight; i < 8 * eight + 8; ++i) curve[i] = AboveKneeGain(level[i]);
      }
    } else {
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
      applied = level;
    }
  }
  if (gains) {
    Apply<true>(channels, channelCount, done, n, in, applied);
  } else {
    Apply<false>(channels, channelCount, done, n, in, applied);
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
