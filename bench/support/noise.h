#pragma once

// Uniform noise of one channel in [-amplitude, amplitude), the same for a seed on every run.

#include <cstddef>
#include <random>
#include <vector>

namespace Kestrune::Bench {

inline std::vector<float> Noise(std::size_t n, unsigned seed, float amplitude) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-amplitude, amplitude);
  std::vector<float> v(n);
  for (float& x : v) x = noise(rng);
  return v;
}

}  // namespace Kestrune::Bench
