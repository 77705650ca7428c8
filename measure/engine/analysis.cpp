/*
 * Converts, generates, shapes, measures and compares sampled signals, with no state kept between
 * calls. Most functions return a new signal, but InterleavedPcm16ToPlanarFloat appends to its
 * argument, ApplyHannWindow reports the weight sum through a reference, and CrossCorrelate leaves
 * its template reversed. Onset search runs from FindSineOnset through FindTemplateOnset to
 * CrossCorrelate, which works on padded transforms. Samples are stored as float, while most sums
 * and phases are computed in double.
 */
#include "measure/engine/analysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>

namespace Kestrune::DSP::Analysis {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The two signs scale differently so that 1.0 gives 32767 and -1.0 gives -32768; 0.5 becomes
// 16383.5 and is cut to 16383. NaN and the limits are handled before the cast, because converting
// a float outside the target range is undefined.
int16_t ToPcm16(float x) {
  const float scaled = x >= 0.0f ? x * 32767.0f : x * 32768.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(scaled);
}

// rate x time / 1000 samples, truncated; 0 for a time that is not above 0.
size_t FadeLength(double timeMs, uint32_t sampleRate) {
  const double length = static_cast<double>(sampleRate) * timeMs / 1000.0;
  // The negated test also turns a NaN length into 0.
  if (!(length > 0.0)) return 0;
  if (length >= static_cast<double>(std::numeric_limits<size_t>::max())) return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(length);
}

// The gain of sample i is the logistic value computed for i - 1 (0 for sample 0); the fade runs until the gain
// rounds to 1. `fromEnd` counts the samples from the last one backwards.
Signal Fade(const Signal& signal, size_t length, bool fromEnd) {
  Signal faded = signal;
  // A fade at least as long as the signal is not applied at all, which also covers an empty signal
  // and the capped value from FadeLength.
  if (length >= faded.size()) return faded;
  // For length 100 the step is 0.044 and the middle 50: sample 1 gets (tanh(-2.2) + 1) / 2, about
  // 0.012, sample 51 gets 0.5 and sample 101 about 0.988, so the curve runs on past the given
  // length. Length 0 makes the step infinite and the next gain NaN, which ends the loop after
  // sample 0.
  const double step = 4.4 / static_cast<double>(length);
  const int64_t middle = static_cast<int64_t>(length / 2);
  double gain = 0.0;
  for (size_t i = 0; i < faded.size();) {
    float& sample = fromEnd ? faded[faded.size() - 1 - i] : faded[i];
    sample = static_cast<float>(sample * gain);
    // The index is made signed before the subtraction, since the first half of the curve needs
    // negative values.
    gain = (std::tanh(static_cast<double>(static_cast<int64_t>(i) - middle) * step) + 1.0) / 2.0;
    ++i;
    if (!(gain < 1.0)) break;
  }
  return faded;
}

}  // namespace

void PlanarFloatToInterleavedPcm16(const PlanarSignal& planar, int16_t* buffer) {
  if (planar.empty()) return;
  // The shortest channel sets the frame count, so no channel is read past its end. The buffer must
  // hold that count times the number of channels; with two channels, frame 3 of channel 1 goes to
  // index 7.
  size_t length = planar.front().size();
  for (const Signal& channel : planar) length = std::min(length, channel.size());
  const size_t channels = planar.size();
  for (size_t c = 0; c < channels; ++c) {
    for (size_t j = 0; j < length; ++j) buffer[c + j * channels] = ToPcm16(planar[c][j]);
  }
}

void InterleavedPcm16ToPlanarFloat(PlanarSignal& planar, const int16_t* samples, uint32_t channels, size_t frames) {
  // Channels are added when missing but never removed, and new frames go behind what a channel
  // already holds, so repeated calls build up one recording.
  if (planar.size() < channels) planar.resize(channels);
  for (uint32_t c = 0; c < channels; ++c) {
    Signal& channel = planar[c];
    channel.reserve(channel.size() + frames);
    for (size_t j = 0; j < frames; ++j) {
      const int16_t s = samples[c + j * channels];
      // Mirrors the scaling in ToPcm16, so both end values come back as exactly 1.0 and -1.0.
      channel.push_back(s >= 0 ? static_cast<float>(s) / 32767.0f : static_cast<float>(s) / 32768.0f);
    }
  }
}

std::vector<uint8_t> BytesFromFloatVector(const Signal& signal) {
  std::vector<uint8_t> bytes(signal.size() * sizeof(float));
  if (!bytes.empty()) std::memcpy(bytes.data(), signal.data(), bytes.size());
  return bytes;
}

Signal FloatVectorFromBytes(const void* data, size_t length) {
  if (data == nullptr) return {};
  // Bytes that do not fill a whole float are dropped: 10 bytes give 2 samples. Copying the bytes
  // means the source needs no float alignment.
  Signal signal(length / sizeof(float));
  if (!signal.empty()) std::memcpy(signal.data(), data, signal.size() * sizeof(float));
  return signal;
}

Signal GenerateSine(double frequency, size_t count, uint32_t sampleRate, double amplitude, double phase) {
  Signal sine(count);
  const double rate = static_cast<double>(sampleRate);
  for (size_t i = 0; i < count; ++i)
    sine[i] = static_cast<float>(amplitude * std::sin(static_cast<double>(i) * kTwoPi * frequency / rate + phase));
  return sine;
}

Signal GenerateLogSweep(double start, double end, uint32_t durationMs, uint32_t sampleRate, double amplitude) {
  const uint32_t length = durationMs * sampleRate / 1000;  // 32-bit product, as the callers size their buffers
  // Equal frequencies would make log(ratio) zero and the division for k invalid.
  if (start == end) return GenerateSine(start, length, sampleRate, amplitude, 0.0);
  const double ratio = end / start;
  const double n = static_cast<double>(length);
  // Chosen so that the phase grows at the start frequency for i = 0 and by the factor ratio over n
  // samples. From 100 to 10000 Hz the sweep passes 1000 Hz halfway, and the end frequency belongs
  // to i = n, one past the last sample.
  const double k = n * kTwoPi * start / static_cast<double>(sampleRate) / std::log(ratio);
  Signal sweep(length);
  for (uint32_t i = 0; i < length; ++i)
    sweep[i] = static_cast<float>(amplitude * std::sin(k * (std::pow(ratio, static_cast<double>(i) / n) - 1.0)));
  return sweep;
}

Signal ApplyFadeIn(const Signal& signal, double timeMs, uint32_t sampleRate) {
  return Fade(signal, FadeLength(timeMs, sampleRate), false);
}

Signal ApplyFadeOut(const Signal& signal, double timeMs, uint32_t sampleRate) {
  return Fade(signal, FadeLength(timeMs, sampleRate), true);
}

double GetRms(const Signal& signal, size_t start, size_t count) {
  if (start >= signal.size()) return 0.0;
  // The count is limited before it is added, so a huge count cannot overflow. With 10 samples,
  // start 8 and count 5, the mean is taken over 2 samples.
  const size_t end = start + std::min(count, signal.size() - start);
  if (end == start) return 0.0;
  double sum = 0.0;
  for (size_t i = start; i < end; ++i) {
    const float square = signal[i] * signal[i];
    sum += square;
  }
  return std::sqrt(sum / static_cast<double>(end - start));
}

float GetPeak(const Signal& signal) {
  float peak = 0.0f;
  // With peak as the first argument, std::max keeps it when the sample is NaN, so such samples are
  // passed over.
  for (const float sample : signal) peak = std::max(peak, std::fabs(sample));
  return peak;
}

Signal Normalize(const Signal& signal, float divisor) {
  // A divisor of 0 asks for the signal's own peak. If that is 0 too, the zeros are returned below
  // instead of dividing 0 by 0.
  if (divisor == 0.0f) divisor = GetPeak(signal);
  Signal normalized(signal.size(), 0.0f);
  if (divisor == 0.0f) return normalized;
  for (size_t i = 0; i < signal.size(); ++i) normalized[i] = signal[i] / divisor;
  return normalized;
}

Signal ConcatenateChannels(const PlanarSignal& planar) {
  Signal joined;
  for (const Signal& channel : planar) joined.insert(joined.end(), channel.begin(), channel.end());
  return joined;
}

Signal Resample(const Signal& signal, double sourceRate, double targetRate) {
  if (sourceRate == targetRate) return signal;
  if (!(sourceRate > 0.0) || !(targetRate > 0.0) || signal.empty()) return {};
  const double length = static_cast<double>(signal.size()) / sourceRate * targetRate;
  // Written so that NaN and infinite lengths fail as well as very large ones, before the cast to
  // size_t.
  if (!(length < static_cast<double>(std::numeric_limits<uint32_t>::max()) * 16.0)) return {};
  Signal resampled(static_cast<size_t>(length));
  const double period = 1.0 / sourceRate;
  const float lastSample = signal.back();
  for (size_t i = 0; i < resampled.size(); ++i) {
    const double t = static_cast<double>(i) / targetRate;
    // Index of the source sample at or before the output time, limited to the last one in case
    // rounding lands beyond it.
    const size_t g = std::min(static_cast<size_t>(std::floor(static_cast<double>(i) * sourceRate / targetRate)),
                              signal.size() - 1);
    const double h = static_cast<double>(g) / sourceRate;
    // Within a hundredth of an output period the source sample is copied as it is, without
    // interpolation.
    if (std::fabs(t - h) < (1.0 / targetRate) / 100.0) {
      resampled[i] = signal[g];
      continue;
    }
    const float y0 = signal[g];
    // Past either end the first or last sample is repeated, so the cubic has four values even at
    // the borders.
    const float yp = g == 0 ? signal[0] : signal[g - 1];
    const float y1 = g + 1 < signal.size() ? signal[g + 1] : lastSample;
    const float y2 = g + 2 < signal.size() ? signal[g + 2] : lastSample;
    const float t0 = static_cast<float>(h);
    const float tp = static_cast<float>(h - period);
    const float t1 = static_cast<float>(h + period);
    const float t2 = static_cast<float>(static_cast<double>(t1) + period);
    const float span = t1 - t0;
    const float a = (static_cast<float>(t) - t0) / span;
    const float m0 = (y1 - yp) / (t1 - tp) * span;
    const float m1 = (y2 - y0) / (t2 - t0) * span;
    const float d = y1 - y0;
    // Cubic through y0 and y1 with slopes m0 and m1; on a straight line both slopes equal d and
    // the correction vanishes. For values 0, 0, 1, 2 at a = 0.5, m0 = 0.5, m1 = 1 and d = 1,
    // giving 0.5 + 0.25 x (-0.25) = 0.4375.
    resampled[i] = (1.0f - a) * y0 + a * y1 + a * (1.0f - a) * ((d - m1) * a + (m0 - d) * (1.0f - a));
  }
  return resampled;
}

Signal ApplyHannWindow(const Signal& signal, double& weightSum) {
  weightSum = 0.0;
  Signal windowed(signal.size());
  const double length = static_cast<double>(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) {
    // Dividing by the length, not length - 1, gives the periodic window: 4 samples are weighted 0,
    // 0.5, 1, 0.5 and weightSum is 2.
    const double weight = (1.0 - std::cos(kTwoPi * static_cast<double>(i) / length)) / 2.0;
    windowed[i] = static_cast<float>(signal[i] * weight);
    weightSum += weight;
  }
  return windowed;
}

Spectrum ForwardFFTPadded(const Signal& signal, size_t minimumLength) {
  // Rounds up to a power of two, so 3 samples with a minimum of 5 give 8. The 1 keeps an empty
  // signal from asking for a transform of length 0.
  const size_t length = std::bit_ceil(std::max({signal.size(), minimumLength, size_t{1}}));
  if (signal.size() == length) return ForwardFFT(signal);
  Signal padded(length, 0.0f);
  std::copy(signal.begin(), signal.end(), padded.begin());
  return ForwardFFT(padded);
}

Signal CrossCorrelate(const Signal& x, Signal& templateSignal) {
  if (x.empty()) return {};
  if (templateSignal.empty()) return Signal(x.size(), 0.0f);
  // Room for both lengths keeps the circular product from wrapping its tail onto the start.
  const Spectrum X = ForwardFFTPadded(x, x.size() + templateSignal.size());
  std::reverse(templateSignal.begin(), templateSignal.end());
  const Spectrum Y = ForwardFFTPadded(templateSignal, X.size());
  const Signal z = InverseFFT(MultiplySpectra(X, Y));
  // Convolving with the reversed template is correlation, delayed by the template size minus 1.
  // For x = 0, 1, 2 and template 1, 2 the convolution is 0, 2, 5, 2; dropping the first value
  // leaves the maximum at index 1, where the template begins in x.
  const auto begin = z.begin() + static_cast<std::ptrdiff_t>(templateSignal.size() - 1);
  return Signal(begin, begin + static_cast<std::ptrdiff_t>(x.size()));
}

size_t FindTemplateOnset(const Signal& recording, const Signal& templateSignal, size_t first, size_t end,
                         float fraction) {
  end = std::min(end, recording.size());
  if (first >= end) return first;
  const Signal window(recording.begin() + static_cast<std::ptrdiff_t>(first),
                      recording.begin() + static_cast<std::ptrdiff_t>(end));
  // A copy is needed because CrossCorrelate reverses its template in place.
  Signal reversed = templateSignal;
  Signal c = CrossCorrelate(window, reversed);
  // Absolute values let a recording with inverted polarity match too.
  for (float& value : c) value = std::fabs(value);
  const size_t peak = static_cast<size_t>(std::max_element(c.begin(), c.end()) - c.begin());
  const float maximum = c[peak];
  // Finds the first value above the fraction of the maximum, then climbs to the top of that rise,
  // so an early arrival wins over a later, stronger one. For 0, 1, 4, 6, 5, 9 and fraction 0.5 the
  // limit is 4.5 and the result is first + 3.
  size_t j = 0;
  while (j < c.size() && !(c[j] > fraction * maximum)) ++j;
  // Reached when nothing exceeds the limit, as with silence or a fraction of 1; silence gives peak
  // 0 and so returns first.
  if (j == c.size()) return first + peak;
  while (j + 1 < c.size() && c[j + 1] >= c[j]) ++j;
  return first + j;
}

size_t FindSineOnset(const Signal& recording, uint32_t sampleRate, double frequency, size_t first, size_t end,
                     float fraction) {
  return FindTemplateOnset(recording, GenerateSine(frequency, 44, sampleRate, 1.0, 0.0), first, end, fraction);
}

Signal RegularizedSpectralDivision(Spectrum a, Spectrum b, float threshold) {
  const size_t length = std::min(a.size(), b.size());
  if (length == 0) return {};
  double powerA = 0.0, powerB = 0.0;
  for (const std::complex<double>& bin : a) powerA += std::norm(bin);
  for (const std::complex<double>& bin : b) powerB += std::norm(bin);
  powerA /= static_cast<double>(a.size());
  powerB /= static_cast<double>(b.size());
  // Each power is a mean over its own bins, so spectra of different lengths remain comparable.
  const double scale = (powerB / powerA) * (powerB / powerA);
  Spectrum weights(length);
  for (size_t k = 0; k < length; ++k) {
    const double c = std::norm(b[k]) / scale;
    // Weak bins get a weight of magnitude threshold instead of a huge 1 / b. With scale 1 and
    // threshold 0.01, b = 0.05 has c = 0.0025 and weight 0.01, not 20; b = 3 has c = 9, gain 0.9
    // and weight 0.3, close to the plain 1 / 3.
    const double gain = threshold > c ? std::abs(b[k]) * threshold : c / (c + 1.0);
    weights[k] = std::complex<double>(gain, 0.0) / b[k];
  }
  return InverseFFT(MultiplySpectra(a, weights));
}

}  // namespace Kestrune::DSP::Analysis
