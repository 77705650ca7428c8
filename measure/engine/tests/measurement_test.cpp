// A known system measured with the engine's own chain: a log sweep played through a few biquads, recorded as
// 16-bit samples, divided by the excitation and put on the default grid, against the filter's exact response.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <complex>

#include "measure/engine/afldata.h"
#include "measure/engine/analysis.h"

namespace {

using namespace Kestrune::DSP::Analysis;

constexpr double kRate = 48000.0;

// One second-order section. Filter runs it over samples and At evaluates the same coefficients
// exactly, so the two must agree on signs: a1 and a2 are subtracted in the recursion and added in
// the denominator.
struct Biquad {
  double b0, b1, b2, a1, a2;  // normalised by a0

  // Peaking, low-shelf and high-shelf sections and a high-pass after the usual cookbook formulas.
  static Biquad Peaking(double f, double q, double db) {
    // The divisor is 40 because a enters twice: at the centre frequency the gain is (alpha * a) /
    // (alpha / a) = a squared. For -8 dB, a is 0.631 and its square 0.398, which is -8 dB.
    const double a = std::pow(10.0, db / 40), w = 2 * M_PI * f / kRate, alpha = std::sin(w) / (2 * q);
    return Normalised(1 + alpha * a, -2 * std::cos(w), 1 - alpha * a, 1 + alpha / a, -2 * std::cos(w), 1 - alpha / a);
  }
  static Biquad Shelf(double f, double q, double db, bool low) {
    const double a = std::pow(10.0, db / 40), w = 2 * M_PI * f / kRate, alpha = std::sin(w) / (2 * q);
    // The sign mirrors the low shelf into the high shelf, so one set of formulas serves both.
    const double c = std::cos(w), s = 2 * std::sqrt(a) * alpha, sign = low ? 1.0 : -1.0;
    return Normalised(a * ((a + 1) - sign * (a - 1) * c + s), sign * 2 * a * ((a - 1) - sign * (a + 1) * c),
                      a * ((a + 1) - sign * (a - 1) * c - s), (a + 1) + sign * (a - 1) * c + s,
                      -sign * 2 * ((a - 1) + sign * (a + 1) * c), (a + 1) + sign * (a - 1) * c - s);
  }
  static Biquad HighPass(double f, double q) {
    const double w = 2 * M_PI * f / kRate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    // The numerator coefficients sum to zero, so the gain at 0 Hz is zero and its level in dB is
    // minus infinity.
    return Normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
  }
  static Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
  }

  std::complex<double> At(double f) const {
    // z1 is a delay of one sample at frequency f, z2 a delay of two.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / kRate), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
  }
};

const Biquad kFilter[] = {Biquad::HighPass(30.0, 0.707), Biquad::Shelf(120.0, 0.707, 6.0, true),
                          Biquad::Peaking(1000.0, 1.4, -8.0), Biquad::Shelf(8000.0, 0.707, -4.0, false)};

Signal Filter(const Signal& x) {
  std::vector<double> y(x.begin(), x.end());
  for (const Biquad& f : kFilter) {
    // Each section starts from rest and filters the previous section's output in place, in double
    // precision; only the end result is narrowed to float.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& sample : y) {
      const double out = f.b0 * sample + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
      // The older values shift first, and x1 takes the input before the next line overwrites it
      // with the output.
      x2 = x1, x1 = sample, y2 = y1, y1 = out;
      sample = out;
    }
  }
  return Signal(y.begin(), y.end());
}

double ExactDb(double f) {
  std::complex<double> h = 1.0;
  // Sections in series multiply their responses, so the levels in dB add up.
  for (const Biquad& section : kFilter) h *= section.At(f);
  return 20.0 * std::log10(std::abs(h));
}

// Through the audio server's 16-bit buffers and back.
Signal ThroughPcm16(const Signal& signal) {
  std::vector<int16_t> buffer(signal.size());
  PlanarFloatToInterleavedPcm16({signal}, buffer.data());
  PlanarSignal back;
  // With a single channel, the number of frames equals the buffer's size.
  InterleavedPcm16ToPlanarFloat(back, buffer.data(), 1, buffer.size());
  return back[0];
}

TEST(Measurement, KnownFilterOnTheDefaultGrid) {
  const Signal sweep = ApplyFadeOut(ApplyFadeIn(GenerateLogSweep(10.0, 24000.0, 2500, 48000, 0.25), 10.0, 48000), 5.0, 48000);
  Signal played = ThroughPcm16(sweep);
  // The length is 262144 samples, about 5.5 s at 48 kHz. A sweep longer than that would be cut off
  // here.
  played.resize(1 << 18, 0.0f);  // silence after the sweep holds the filter's tail
  // The filter is fed the sweep already rounded to 16 bits, the same signal used as excitation
  // below, so that rounding cancels in the division and only the recording's own rounding remains
  // as error.
  const Signal recorded = ThroughPcm16(Filter(played));

  const Spectrum recording = ForwardFFTPadded(recorded, 0);
  const Spectrum excitation = ForwardFFTPadded(played, recording.size());
  const Signal impulse = RegularizedSpectralDivision(recording, excitation, 1e-7f);
  SFrequencyResponseData response(ForwardFFTPadded(impulse, 0), 1.0 / double(impulse.size()), kRate);
  const auto measured = CreateAflDataFromResponse(response, CreateDefaultFrequencyCollection());

  double worst = 0.0, worstAt = 0.0, highest = -1e9, lowest = 1e9;
  int compared = 0;
  for (const SAflPoint& point : measured->GetPoints()) {
    if (point.Frequency < 20.0 || point.Frequency > 20000.0) continue;
    // Points hold their level relative to the transfer value, which has to be added back to get
    // absolute dB.
    const double error = std::fabs(point.Response + measured->GetTransfer() - ExactDb(point.Frequency));
    if (error > worst) worst = error, worstAt = point.Frequency;
    highest = std::max(highest, ExactDb(point.Frequency));
    lowest = std::min(lowest, ExactDb(point.Frequency));
    ++compared;
  }
  // Guards the check below: with no points compared, worst would stay at 0 and pass.
  EXPECT_EQ(compared, 349);
  EXPECT_LT(worst, 0.1) << "at " << worstAt << " Hz";
  RecordProperty("WorstErrorDb", std::to_string(worst));
  std::printf("worst magnitude error %.5f dB at %.1f Hz over %d grid points\n", worst, worstAt, compared);
  // The filter spans more than 10 dB, so the comparison is not trivially flat.
  EXPECT_GT(highest - lowest, 10.0);
}

}  // namespace
