/*
 * Turns a dB curve into FIR taps by way of the cepstrum, and measures taps back from their
 * spectrum. Design gets length, phase share and latency from the helpers, builds magnitude and
 * phase on an oversampled grid, transforms them to time and windows the result. Evaluate zero-pads
 * the taps and reads gain and phase from their transform. The shared FFT plans do not scale, so
 * Design divides each inverse result by n itself.
 */
#include "core/dsp/firdesigner.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/dsp/fft.h"
#include "core/shared/logger.h"

namespace Kestrune::DSP {

namespace {

constexpr double kIdentityToleranceDb = 1e-6;

// Raised-cosine rise over `width` samples: 0 at distance 0, 1 from `width` on.
double Taper(std::size_t distance, std::size_t width) {
  // Also covers width 0, which would divide by zero below. A width of 4 gives 0, 0.5 and 1 at
  // distances 0, 2 and 4.
  if (distance >= width) return 1.0;
  return 0.5 * (1.0 - std::cos(std::numbers::pi * double(distance) / double(width)));
}

}  // namespace

std::size_t FirDesigner::FilterLength(uint64_t baseLength, double sampleRate) {
  const uint64_t clamped = std::clamp<uint64_t>(baseLength, MinBaseLength, MaxLength);
  if (clamped != baseLength) {
    g_Logger.Print(LogLevel::Warning, "Filter base length %llu clamped to %llu", (unsigned long long)baseLength,
                   (unsigned long long)clamped);
  }
  // A base of 4096 at 48 kHz scales to 4458.2, is rounded up to 4459 and then to the friendly size
  // 4500.
  const double scaled = std::ceil(double(clamped) * sampleRate / 44100.0);
  std::size_t length = Fft::NextFftFriendly(std::size_t(std::max(1.0, scaled)));
  if (length > MaxLength) {
    g_Logger.Print(LogLevel::Warning, "Filter length %zu clamped to %zu", length, MaxLength);
    length = MaxLength;
  }
  return length;
}

bool FirDesigner::IsValidFilterType(int32_t type) {
  return type == MinPhase || type == LinearPhase || type == MixedPhase;
}

float FirDesigner::PhaseFraction(const FirDesignParameters& parameters) {
  switch (parameters.type) {
    case LinearPhase:
      return 1.0f;
    case MixedPhase:
      // clamp would let NaN through, and it would reach lround in Latency.
      return std::isnan(parameters.phaseFraction) ? 0.0f : std::clamp(parameters.phaseFraction, 0.0f, 1.0f);
    default:
      return 0.0f;
  }
}

std::size_t FirDesigner::Latency(const FirDesignParameters& parameters, std::size_t length) {
  const std::size_t half = length / 2;
  switch (parameters.type) {
    case LinearPhase:
      return half;
    case MixedPhase:
      // A fraction of 0.3 with half = 2250 gives 675. The result never exceeds half, so Design can
      // use it as an index into the taps.
      return std::size_t(std::lround(double(PhaseFraction(parameters)) * double(half)));
    default:
      return 0;
  }
}

FirKernel FirDesigner::Design(const AFResponse& correctionDb, const FirDesignParameters& parameters,
                              double sampleRate) {
  const std::size_t length = FilterLength(parameters.baseLength, sampleRate);
  const std::size_t half = length / 2;
  const double alpha = PhaseFraction(parameters);
  FirKernel kernel{std::vector<float>(length, 0.0f), Latency(parameters, length)};

  // Wanted log-magnitude on a dense grid of n/2+1 bins.
  const std::size_t n = Fft::NextEvenFftFriendly(8 * length);
  const std::size_t bins = n / 2 + 1;
  std::vector<double> logMagnitude(bins);
  bool identity = true;
  for (std::size_t k = 0; k < bins; ++k) {
    const double db = InterpolateCurve(correctionDb.amplitude, float(double(k) * sampleRate / double(n)));
    identity = identity && std::fabs(db) <= kIdentityToleranceDb;
    // Natural logarithm, because the cepstrum pairs it with a phase in radians: 6.02 dB becomes
    // 0.693.
    logMagnitude[k] = db * std::numbers::ln10 / 20.0;
  }
  if (identity) {
    kernel.taps[kernel.latency] = 1.0f;
    return kernel;
  }

  const auto plan = Fft::PlanCache<double>::Real(n);
  std::vector<double> work(plan->WorkSize());
  std::vector<double> re(bins), im(bins, 0.0), time(n);

  // Real cepstrum, folded onto its causal half: its spectrum is the minimum-phase log spectrum.
  plan->Inverse(logMagnitude.data(), im.data(), time.data(), work.data());
  for (std::size_t i = 0; i < n; ++i) {
    // For n = 8 the weights are 1, 2, 2, 2, 1, 0, 0, 0. Samples 0 and n/2 have no mirror partner
    // to take over, so they are not doubled.
    const double weight = (i == 0 || i == n / 2) ? 1.0 : (i < n / 2 ? 2.0 : 0.0);
    time[i] *= weight / double(n);
  }
  plan->Forward(time.data(), re.data(), im.data(), work.data());

  for (std::size_t k = 0; k < bins; ++k) {
    // im holds the minimum phase here. An alpha of 0 keeps it, 1 replaces it with a pure delay of
    // half samples, and values between mix the two linearly.
    const double phase = (1.0 - alpha) * im[k] - alpha * 2.0 * std::numbers::pi * double(k) * double(half) / double(n);
    const double magnitude = std::exp(logMagnitude[k]);
    re[k] = magnitude * std::cos(phase);
    im[k] = (k == 0 || k == n / 2) ? 0.0 : magnitude * std::sin(phase);
  }
  plan->Inverse(re.data(), im.data(), time.data(), work.data());

  // Raised-cosine tapers: the front one grows with the linear-phase share, the back one covers at least an
  // eighth. The back taper is measured from 2*half, so linear phase gets a window symmetric about `half`.
  const std::size_t front = std::size_t(std::lround(alpha * double(half) / 2.0));
  const std::size_t back = std::max<std::size_t>(std::size_t(std::lround(double(length) / 8.0)), front);
  for (std::size_t i = 0; i < length; ++i) {
    // i is at most length - 1, which never exceeds 2 * half, so the unsigned subtraction cannot
    // wrap even for an odd length.
    const double window = Taper(i, front) * Taper(2 * half - i, back);
    kernel.taps[i] = float(time[i] / double(n) * window);
  }
  return kernel;
}

KernelResponse FirDesigner::Evaluate(const FirKernel& kernel, double sampleRate,
                                     const std::vector<float>& frequencies) {
  KernelResponse result;
  if (kernel.taps.empty()) return result;
  const std::size_t n = Fft::NextEvenFftFriendly(std::max<std::size_t>(16 * kernel.taps.size(), 16384));
  const std::size_t bins = n / 2 + 1;
  const auto plan = Fft::PlanCache<double>::Real(n);
  std::vector<double> work(plan->WorkSize()), time(n, 0.0), re(bins), im(bins);
  std::copy(kernel.taps.begin(), kernel.taps.end(), time.begin());
  plan->Forward(time.data(), re.data(), im.data(), work.data());

  double peak = 0.0;
  for (std::size_t k = 0; k < bins; ++k) peak = std::max(peak, std::hypot(re[k], im[k]));
  // Transform rounding is not gain: an exact delay reports 0 dB, so it costs no headroom.
  const double peakDb = 20.0 * std::log10(std::max(peak, 1e-6));
  result.maxBoostDb = std::fabs(peakDb) <= kIdentityToleranceDb ? 0.0f : float(peakDb);

  // The latency's phase is taken out before interpolating, so the spectrum between bins varies slowly.
  auto bin = [&](std::size_t k) {
    // Without this turn, neighbouring bins of a delayed kernel point in different directions and
    // their linear mix comes out too small.
    const double turn = 2.0 * std::numbers::pi * double(k) * double(kernel.latency) / double(n);
    return std::complex<double>(re[k], im[k]) * std::polar(1.0, turn);
  };
  for (float hz : frequencies) {
    const double position = std::clamp(double(hz) * double(n) / sampleRate, 0.0, double(n / 2));
    // At half the sample rate k0 becomes n/2 - 1 and t becomes 1, so bin k0 + 1 still exists.
    const std::size_t k0 = std::min(std::size_t(position), n / 2 - 1);
    const double t = position - double(k0);
    const std::complex<double> value = (1.0 - t) * bin(k0) + t * bin(k0 + 1);
    const double magnitude = std::abs(value);
    result.response.amplitude[hz] = float(magnitude > 1e-6 ? 20.0 * std::log10(magnitude) : -120.0);
    result.response.phase[hz] = float(std::arg(value));
  }
  // For an empty map minmax_element returns end iterators, which must not be dereferenced.
  if (!result.response.amplitude.empty()) {
    auto [low, high] = std::minmax_element(result.response.amplitude.begin(), result.response.amplitude.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    result.response.minimum = low->second;
    result.response.maximum = high->second;
  }
  return result;
}

}  // namespace Kestrune::DSP
