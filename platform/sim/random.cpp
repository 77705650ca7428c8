#include "platform/sim/random.h"

#include <cmath>

namespace Platform::Sim {
namespace {

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The pink filter: six one-pole sections fed by the same white sample, plus the white sample and the
// previous one.
constexpr double kPoles[6] = {0.99886, 0.99332, 0.96900, 0.86650, 0.55000, -0.7616};
constexpr double kGains[6] = {0.0555179, 0.0750759, 0.1538520, 0.3104856, 0.5329522, -0.0168980};
constexpr double kDirect = 0.5362;
constexpr double kDelayed = 0.115926;

// The filter's RMS for unit white input: the root of the summed squares of its impulse response.
double PinkGain() {
  double sum = 0;
  double powers[6] = {1, 1, 1, 1, 1, 1};
  for (int k = 0; k < 100000; ++k) {
    double h = k == 0 ? kDirect : (k == 1 ? kDelayed : 0.0);
    for (int i = 0; i < 6; ++i) {
      h += kGains[i] * powers[i];
      powers[i] *= kPoles[i];
    }
    sum += h * h;
  }
  return std::sqrt(sum);
}

}  // namespace

CRandom::CRandom(uint64_t seed) {
  for (auto& s : s_) s = SplitMix(seed);
}

uint64_t CRandom::Next() {
  const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

double CRandom::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

double CRandom::Gaussian() {
  if (hasSpare_) {
    hasSpare_ = false;
    return spare_;
  }
  double u, v, s;
  do {
    u = 2 * Uniform() - 1;
    v = 2 * Uniform() - 1;
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  const double m = std::sqrt(-2 * std::log(s) / s);
  spare_ = v * m;
  hasSpare_ = true;
  return u * m;
}

double CPinkNoise::Next() {
  static const double gain = PinkGain();
  const double white = random_.Gaussian();
  double pink = b_[6] * kDelayed + white * kDirect;
  for (int i = 0; i < 6; ++i) {
    b_[i] = kPoles[i] * b_[i] + kGains[i] * white;
    pink += b_[i];
  }
  b_[6] = white;
  return pink / gain;
}

}  // namespace Platform::Sim
