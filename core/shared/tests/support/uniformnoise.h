#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace Kestrune::Testing {

// `n` samples of noise spread evenly over [-amplitude, amplitude), the same for a seed on every run.
inline std::vector<float> UniformNoise(std::size_t n, unsigned seed, float amplitude = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  std::vector<float> x(n);
  for (float& v : x) v = u(rng);
  return x;
}

}  // namespace Kestrune::Testing
