#include "measure/engine/builtinsignals.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Kestrune::TestScenarios {

namespace {

constexpr size_t kNoiseBurstLength = 221;

// Samples of sin(phase) with amplitude a(f), the phase integrated over the frequency course f(t).
void AppendSweep(std::vector<float>& out, size_t count, const std::function<double(double)>& frequency,
                 const std::function<double(double)>& amplitude) {
  double phase = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double f = frequency(static_cast<double>(i) / kBuiltInSignalRate);
    out.push_back(static_cast<float>(amplitude(f) * std::sin(phase)));
    phase = std::fmod(phase + 2.0 * M_PI * f / kBuiltInSignalRate, 2.0 * M_PI);
  }
}

// White noise from a fixed generator under a Hann window, scaled to a peak of 0.999.
std::vector<float> NoiseBurst() {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<double> noise(kNoiseBurstLength);
  double peak = 0.0;
  for (size_t i = 0; i < noise.size(); ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const double uniform = static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (kNoiseBurstLength - 1));
    noise[i] = uniform * window;
    peak = std::max(peak, std::fabs(noise[i]));
  }
  std::vector<float> burst(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) burst[i] = static_cast<float>(noise[i] / peak * 0.999);
  burst.front() = burst.back() = 0.0f;
  return burst;
}

double Unit(double) { return 1.0; }

}  // namespace

std::vector<float> BuiltInBurst(int32_t signalType) {
  if (signalType == 2) {
    std::vector<float> sweep;
    AppendSweep(sweep, 4410, [](double t) { return 300.0 * std::pow(10.0, t / 0.1); }, Unit);
    return sweep;
  }
  std::vector<float> burst = NoiseBurst();
  if (signalType == 1) return burst;
  AppendSweep(burst, 1027, [](double t) { return 3000.0 * std::pow(6.0, -t / 0.025); }, Unit);
  return burst;
}

std::vector<float> BuiltInSubsweep() {
  constexpr size_t kRising = 22050, kLength = 38682;
  constexpr double kFall = 8.19;  // ln f per second
  const double top = std::log(300.0);
  std::vector<float> sweep;
  AppendSweep(
      sweep, kLength,
      [&](double t) {
        return t < kRising / kBuiltInSignalRate ? 10.0 * std::pow(30.0, t / 0.5)
                                                : std::exp(top - kFall * (t - kRising / kBuiltInSignalRate));
      },
      [](double f) { return 0.79 - 0.17 * std::log(f / 10.0) / std::log(30.0); });
  return sweep;
}

}  // namespace Kestrune::TestScenarios
