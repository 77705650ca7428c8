#include "measure/engine/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/support/uniformnoise.h"
#include "measure/engine/frequencyresponsedata.h"

namespace Kestrune::DSP::Analysis {
namespace {

using Complex = std::complex<double>;

void ExpectBins(const Spectrum& actual, const Spectrum& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(actual[k].real(), expected[k].real(), tolerance) << "bin " << k;
    EXPECT_NEAR(actual[k].imag(), expected[k].imag(), tolerance) << "bin " << k;
  }
}

std::vector<float> Noise(size_t length, unsigned seed) { return Kestrune::Testing::UniformNoise(length, seed); }

TEST(MeasurementFFT, ForwardUsesThePositiveKernel) {
  ExpectBins(ForwardFFT({0.0f, 1.0f, 0.0f, 0.0f}), {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, 1e-15);
  ExpectBins(ForwardFFT({1.0f}), {{1, 0}}, 0.0);
  EXPECT_TRUE(ForwardFFT({}).empty());
  // Against the direct sum with e^(+2 pi i k n / N) on a length with every stage.
  const std::vector<float> x = Noise(64, 1);
  Spectrum direct(x.size());
  for (size_t k = 0; k < x.size(); ++k) {
    for (size_t n = 0; n < x.size(); ++n)
      direct[k] += static_cast<double>(x[n]) * std::polar(1.0, 2.0 * M_PI * double(k * n) / double(x.size()));
  }
  ExpectBins(ForwardFFT(x), direct, 1e-12);
}

TEST(MeasurementFFT, InverseScalesAndUndoesForward) {
  EXPECT_EQ(InverseFFT({{4, 0}, {0, 0}, {0, 0}, {0, 0}}), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
  for (const size_t length : {1u, 2u, 8u, 1024u, 65536u}) {
    const std::vector<float> x = Noise(length, unsigned(length));
    const std::vector<float> back = InverseFFT(ForwardFFT(x));
    ASSERT_EQ(back.size(), length);
    for (size_t n = 0; n < length; ++n) ASSERT_NEAR(back[n], x[n], 1e-6f) << length << " at " << n;
  }
}

TEST(MeasurementFFT, LengthsThatAreNoPowerOfTwoAreRefused) {
  ExpectException([] { ForwardFFT(std::vector<float>(6)); }, "FFT length 6 is not a power of two", UnexpectedError);
  ExpectException([] { InverseFFT(Spectrum(12)); }, "FFT length 12 is not a power of two", UnexpectedError);
}

TEST(MeasurementFFT, ThreadsSharingANewSizeGetTheSameResult) {
  const std::vector<float> x = Noise(1 << 13, 7);  // a size no other test uses, so its table is made here
  std::vector<Spectrum> results(8);
  std::vector<std::thread> threads;
  for (Spectrum& result : results) threads.emplace_back([&] { result = ForwardFFT(x); });
  for (std::thread& thread : threads) thread.join();
  for (const Spectrum& result : results) EXPECT_EQ(result, results.front());
}

TEST(MultiplySpectra, IsBinByBinOverTheShorterLength) {
  const Spectrum product = MultiplySpectra({{1, 2}, {3, 0}, {0, 1}}, {{0, 1}, {2, 0}});
  ExpectBins(product, {{-2, 1}, {6, 0}}, 0.0);
}

TEST(FrequencyResponseData, FrequenciesAndMagnitude) {
  SFrequencyResponseData response(Spectrum(8, Complex(4, 0)), 2.0, 48000.0);
  EXPECT_EQ(response.StartFrequency, 0.0);
  EXPECT_EQ(response.EndFrequency, 24000.0);
  EXPECT_EQ(response.BinWidth, 6000.0);
  EXPECT_EQ(response.GetMagnitude(), std::vector<double>(4, 1.0));  // 4 / sqrt(8 x 2)
  EXPECT_TRUE(response.GetGroupDelay().empty());
  // |3 + 4i| without overflow even near the double range.
  SFrequencyResponseData large(Spectrum(2, Complex(3e300, 4e300)), 0.5, 2.0);
  EXPECT_DOUBLE_EQ(large.GetMagnitude().at(0), 5e300);
}

TEST(FrequencyResponseData, GetFFTResponseDividesMagnitudes) {
  SFrequencyResponseData a(Spectrum(16, Complex(0, 8)), 1.0, 48000.0);
  const std::vector<double> magnitude = a.GetMagnitude();
  SFrequencyResponseData ratio = GetFFTResponse(a, a);
  EXPECT_EQ(ratio.BinWidth, 3000.0);
  EXPECT_EQ(ratio.NormalizationWeight, 0.0);
  EXPECT_TRUE(ratio.Spectrum.empty());
  ASSERT_EQ(ratio.GetMagnitude().size(), 8u);
  for (const double m : ratio.GetMagnitude()) {
    EXPECT_DOUBLE_EQ(m, magnitude[0] / (magnitude[0] + 0.000001));
    EXPECT_LT(m, 1.0);
  }
  ExpectException([&] { GetFFTResponse(SFrequencyResponseData(Spectrum(8), 1.0, 48000.0), a); },
                  "FFT magnitude data must be equally sized", InvalidArgument);
}

TEST(FrequencyResponseData, SumBandWeighsBinsOnARamp) {
  // Bins every 100 Hz with magnitudes 1, 2, 3, ...: 16 bins, weight 1/16 gives |X_k| / 1.
  Spectrum bins(32);
  for (size_t k = 0; k < 16; ++k) bins[k] = Complex(double(k + 1), 0.0);
  SFrequencyResponseData response(bins, 1.0 / 32.0, 3200.0);
  ASSERT_EQ(response.BinWidth, 100.0);
  struct Case {
    const char* what;
    double a, b;
    double s, w;
  };
  const Case cases[] = {
      {"a equal to b", 300.0, 300.0, 0.0, 0.0},
      // Bins at 300 (weight 0, left out), 400 (0.5) and 500 (1).
      {"rising", 300.0, 500.0, 0.5 * 5 + 1.0 * 6, 1.5},
      {"falling", 700.0, 500.0, 0.5 * 7 + 1.0 * 6, 1.5},
      {"between bins", 310.0, 390.0, 0.0, 0.0},
      {"beyond the last bin", 1700.0, 1400.0, 1.0 * 15 + (2.0 / 3) * 16, 5.0 / 3},
      {"below bin 0", -200.0, 0.0, 1.0, 1.0},
      {"all outside", 5000.0, 6000.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    double s = -1, g = -1, w = -1;
    response.SumBand(c.a, c.b, s, g, w);
    EXPECT_NEAR(s, c.s, 1e-12) << c.what;
    EXPECT_EQ(g, 0.0) << c.what;
    EXPECT_NEAR(w, c.w, 1e-12) << c.what;
  }
  SFrequencyResponseData empty;
  double s = -1, g = -1, w = -1;
  empty.SumBand(0.0, 100.0, s, g, w);
  EXPECT_EQ(s + g + w, 0.0);
}

}  // namespace
}  // namespace Kestrune::DSP::Analysis
