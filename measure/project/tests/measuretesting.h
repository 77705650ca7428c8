#pragma once

// Helpers of the measurement record tests.
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Kestrune::Testing {

// Uniform noise in [-0.5, 0.5), the same for the same seed.
inline std::vector<float> Noise(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
  std::vector<float> signal(count);
  for (float& sample : signal) sample = uniform(generator);
  return signal;
}

// The text of the `Exception` that `call` throws, "no exception" when it throws none.
template <typename Exception>
std::string ThrownText(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace Kestrune::Testing
