#include "measure/engine/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/shared/tests/support/uniformnoise.h"

namespace Kestrune::DSP::Analysis {
namespace {

Signal Noise(size_t length, unsigned seed) { return Kestrune::Testing::UniformNoise(length, seed); }

TEST(Pcm16, FloatToInterleavedAndBack) {
  struct Case {
    float x;
    int16_t pcm;
  };
  const Case cases[] = {{1.0f, 32767},   {-1.0f, -32768}, {0.5f, 16383},   {-0.5f, -16384}, {0.0f, 0},
                        {1.5f, 32767},   {-3.0f, -32768}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    int16_t pcm = 1;
    PlanarFloatToInterleavedPcm16({{c.x}}, &pcm);
    EXPECT_EQ(pcm, c.pcm) << c.x;
  }
  // Two channels interleave; back again they are appended to what the channels hold.
  int16_t buffer[6] = {};
  PlanarFloatToInterleavedPcm16({{1.0f, 0.5f, 0.0f}, {-1.0f, -0.5f, 0.25f}}, buffer);
  EXPECT_EQ(std::vector<int16_t>(buffer, buffer + 6), (std::vector<int16_t>{32767, -32768, 16383, -16384, 0, 8191}));
  PlanarSignal planar = {{7.0f}};
  InterleavedPcm16ToPlanarFloat(planar, buffer, 2, 3);
  ASSERT_EQ(planar.size(), 2u);
  EXPECT_EQ(planar[0], (Signal{7.0f, 1.0f, 16383.0f / 32767.0f, 0.0f}));
  EXPECT_EQ(planar[1], (Signal{-1.0f, -0.5f, 8191.0f / 32767.0f}));
}

TEST(Bytes, RoundTripAndNull) {
  const Signal signal = {1.0f, -2.5f, 3e-20f};
  const std::vector<uint8_t> bytes = BytesFromFloatVector(signal);
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(bytes[3], 0x3F);  // 1.0f little-endian: 00 00 80 3F
  EXPECT_EQ(FloatVectorFromBytes(bytes.data(), bytes.size()), signal);
  EXPECT_EQ(FloatVectorFromBytes(bytes.data(), 7).size(), 1u);
  EXPECT_TRUE(FloatVectorFromBytes(nullptr, 12).empty());
  EXPECT_TRUE(BytesFromFloatVector({}).empty());
}

TEST(Generators, SineAndLogSweep) {
  const Signal sine = GenerateSine(1000.0, 48, 48000, 0.5, M_PI / 2);
  ASSERT_EQ(sine.size(), 48u);
  EXPECT_FLOAT_EQ(sine[0], 0.5f);
  EXPECT_NEAR(sine[12], 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(sine[24], -0.5f);
  // Sample for sample the float of amplitude x sin(i x 2 pi x frequency / rate + phase), in that order: ten
  // seconds of 997 Hz, where another order of the product rounds some samples differently.
  const Signal tone = GenerateSine(997.0, 480000, 48000, 0.7, 0.3);
  for (size_t i = 0; i < tone.size(); ++i)
    ASSERT_EQ(tone[i], static_cast<float>(0.7 * std::sin(static_cast<double>(i) * 2.0 * M_PI * 997.0 / 48000.0 + 0.3)))
        << i;

  EXPECT_TRUE(GenerateLogSweep(20.0, 20000.0, 0, 48000, 1.0).empty());
  const Signal sweep = GenerateLogSweep(100.0, 10000.0, 1000, 48000, 0.8);
  ASSERT_EQ(sweep.size(), 48000u);
  EXPECT_EQ(sweep[0], 0.0f);
  EXPECT_LE(GetPeak(sweep), 0.8f);
  // The frequency f1 (f2 / f1)^(t / T) rises from f1 to f2: over [a, b] of the sweep's time T it crosses zero
  // 2 f1 T / ln(f2 / f1) ((f2 / f1)^b - (f2 / f1)^a) times.
  auto crossings = [&](size_t from, size_t count) {
    int n = 0;
    for (size_t i = from + 1; i < from + count; ++i) n += (sweep[i - 1] < 0) != (sweep[i] < 0);
    return n;
  };
  auto expected = [](double a, double b) { return 2 * 100.0 / std::log(100.0) * (std::pow(100.0, b) - std::pow(100.0, a)); };
  EXPECT_NEAR(crossings(0, 4800), expected(0.0, 0.1), 2);
  EXPECT_NEAR(crossings(43200, 4800), expected(0.9, 1.0), 2);
  EXPECT_EQ(GenerateLogSweep(1000.0, 1000.0, 1, 48000, 1.0), GenerateSine(1000.0, 48, 48000, 1.0, 0.0));
}

TEST(Fades, LogisticCurve) {
  const Signal ones(100, 1.0f);
  EXPECT_EQ(ApplyFadeIn(ones, 100.0 / 48.0, 48000), ones);  // 100 samples: as long as the signal
  EXPECT_EQ(ApplyFadeOut(ones, 1000.0, 48000), ones);
  const Signal in = ApplyFadeIn(Signal(1000, 1.0f), 1.0, 48000);  // 48 samples
  EXPECT_EQ(in[0], 0.0f);
  EXPECT_NEAR(in[25], 0.5f, 1e-6);  // the gain computed for 24, the middle, is 0.5
  EXPECT_NEAR(in[49], (std::tanh(24 * 4.4 / 48) + 1) / 2, 1e-6);
  EXPECT_NEAR(in[49], 0.988f, 0.001f);
  for (size_t i = 1; i < in.size(); ++i) EXPECT_GE(in[i], in[i - 1]);
  EXPECT_EQ(in.back(), 1.0f);
  const Signal out = ApplyFadeOut(Signal(1000, 1.0f), 1.0, 48000);
  EXPECT_EQ(out.back(), 0.0f);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], in[in.size() - 1 - i]);
}

TEST(Levels, RmsPeakNormalize) {
  const Signal signal = {3.0f, -4.0f, 0.0f, 0.0f};
  EXPECT_DOUBLE_EQ(GetRms(signal, 0, 2), std::sqrt(12.5));
  EXPECT_DOUBLE_EQ(GetRms(signal, 1, 100), std::sqrt(16.0 / 3));
  EXPECT_EQ(GetRms(signal, 4, 1), 0.0);
  EXPECT_EQ(GetPeak(signal), 4.0f);
  EXPECT_EQ(GetPeak({}), 0.0f);
  EXPECT_EQ(Normalize(Signal(5, 0.0f), 0.0f), Signal(5, 0.0f));
  EXPECT_EQ(Normalize({0.5f, -0.25f}, 0.0f), (Signal{1.0f, -0.5f}));
  EXPECT_EQ(Normalize({0.5f, -0.25f}, 0.25f), (Signal{2.0f, -1.0f}));
  EXPECT_EQ(ConcatenateChannels({{1.0f}, {}, {2.0f, 3.0f}}), (Signal{1.0f, 2.0f, 3.0f}));
}

TEST(Resample, LengthsAndAccuracy) {
  const Signal input = GenerateSine(1000.0, 4410, 44100, 0.5, 0.3);
  EXPECT_EQ(Resample(input, 44100.0, 44100.0), input);
  const Signal output = Resample(input, 44100.0, 48000.0);
  ASSERT_EQ(output.size(), 4800u);
  EXPECT_EQ(output[0], input[0]);
  // The same sine at the new rate; the single-precision time axis keeps the error small over 0.1 s.
  const Signal expected = GenerateSine(1000.0, 4800, 48000, 0.5, 0.3);
  for (size_t i = 0; i + 2 < output.size(); ++i) ASSERT_NEAR(output[i], expected[i], 2e-3) << i;
  EXPECT_EQ(Resample(input, 48000.0, 24000.0).size(), 2205u);
  EXPECT_TRUE(Resample(input, 0.0, 48000.0).empty());
  EXPECT_TRUE(Resample({}, 44100.0, 48000.0).empty());
}

TEST(HannWindow, WeightsAndSum) {
  for (const size_t n : {2u, 3u, 1024u}) {
    double sum = -1.0;
    const Signal windowed = ApplyHannWindow(Signal(n, 2.0f), sum);
    EXPECT_NEAR(sum, n / 2.0, 1e-9) << n;
    EXPECT_EQ(windowed[0], 0.0f);
    EXPECT_FLOAT_EQ(windowed[n / 2], n % 2 ? 2.0f * float((1 - std::cos(M_PI * (n - 1) / n)) / 2) : 2.0f);
  }
  double sum = -1.0;
  EXPECT_TRUE(ApplyHannWindow({}, sum).empty());
  EXPECT_EQ(sum, 0.0);
}

TEST(ForwardFFTPadded, PadsToAPowerOfTwo) {
  EXPECT_EQ(ForwardFFTPadded(Signal(1000, 1.0f), 0).size(), 1024u);
  EXPECT_EQ(ForwardFFTPadded(Signal(1024, 1.0f), 1500).size(), 2048u);
  EXPECT_EQ(ForwardFFTPadded(Signal(1024, 1.0f), 0).size(), 1024u);
  EXPECT_EQ(ForwardFFTPadded({}, 0).size(), 1u);
  // Zero padding keeps the sum in bin 0.
  EXPECT_DOUBLE_EQ(ForwardFFTPadded({1.0f, 2.0f, 3.0f}, 0)[0].real(), 6.0);
}

TEST(CrossCorrelate, MatchesTheDirectSum) {
  const Signal x = Noise(300, 3);
  const Signal y = Noise(37, 4);
  Signal reversed = y;
  const Signal c = CrossCorrelate(x, reversed);
  EXPECT_EQ(reversed, Signal(y.rbegin(), y.rend()));
  ASSERT_EQ(c.size(), x.size());
  for (size_t k = 0; k < x.size(); ++k) {
    double sum = 0.0;
    for (size_t i = 0; i < y.size() && k + i < x.size(); ++i) sum += double(x[k + i]) * y[i];
    ASSERT_NEAR(c[k], sum, 1e-4) << k;
  }
  Signal none;
  EXPECT_EQ(CrossCorrelate(x, none), Signal(x.size(), 0.0f));
}

TEST(FindSineOnset, FindsTheFirstCycle) {
  constexpr size_t kStart = 3000;
  for (const double frequency : {500.0, 1000.0, 2000.0, 5000.0}) {
    Signal recording(kStart, 0.0f);
    const Signal burst = GenerateSine(frequency, 4800, 48000, 0.7, 0.0);
    recording.insert(recording.end(), burst.begin(), burst.end());
    const size_t onset = FindSineOnset(recording, 48000, frequency, 1000, recording.size());
    if (frequency <= 1000.0) {
      EXPECT_EQ(onset, kStart) << frequency;
    } else {
      EXPECT_LT(onset, kStart) << frequency;
      EXPECT_LE(kStart - onset, 43u) << frequency;
    }
  }
  const Signal silence(1000, 0.0f);
  EXPECT_EQ(FindSineOnset(silence, 48000, 1000.0, 100, 900), 100u);  // all-zero correlation: its maximum
  EXPECT_EQ(FindSineOnset(silence, 48000, 1000.0, 700, 700), 700u);   // empty window
  EXPECT_EQ(FindSineOnset(silence, 48000, 1000.0, 2000, 5000), 2000u);
}

TEST(FindSineOnset, HalfAPeriodEarlyAtHalfTheMaximum) {
  // A sine from kStart at phase 0 with one sample of ringing before it: half a period earlier the
  // correlation then passes half its maximum, but stays well below three quarters of it.
  constexpr size_t kStart = 3000;
  Signal recording(kStart, 0.0f);
  const Signal burst = GenerateSine(1000.0, 4410, 44100, 0.5, 0.0);
  recording.insert(recording.end(), burst.begin(), burst.end());
  recording[kStart - 1] = -0.25f;
  const size_t early = FindSineOnset(recording, 44100, 1000.0, 1000, recording.size());
  EXPECT_LT(early, kStart - 15);
  EXPECT_GT(early, kStart - 30);
  EXPECT_EQ(FindSineOnset(recording, 44100, 1000.0, 1000, recording.size(), 0.75f), kStart);
}

TEST(RegularizedSpectralDivision, RecoversAnImpulseResponse) {
  // x through h = [0.5, 0, -0.25, 0.1] (circularly, at 1024 samples).
  Signal x = Noise(1024, 5);
  for (float& sample : x) sample *= 30.0f;  // strong bins: a Wiener factor close to 1
  const Signal h = {0.5f, 0.0f, -0.25f, 0.1f};
  Signal y(x.size(), 0.0f);
  for (size_t n = 0; n < x.size(); ++n) {
    for (size_t k = 0; k < h.size(); ++k) y[(n + k) % y.size()] += h[k] * x[n];
  }
  const Signal response = RegularizedSpectralDivision(ForwardFFT(y), ForwardFFT(x), 1e-7f);
  ASSERT_EQ(response.size(), 1024u);
  for (size_t n = 0; n < response.size(); ++n)
    EXPECT_NEAR(response[n], n < h.size() ? h[n] : 0.0f, 0.01f) << n;
  // A silent excitation bin gives NaN for that bin, not a crash.
  Spectrum b = ForwardFFT(x);
  b[3] = 0.0;
  EXPECT_TRUE(std::isnan(RegularizedSpectralDivision(ForwardFFT(y), b, 1e-7f)[0]));
}

}  // namespace
}  // namespace Kestrune::DSP::Analysis
