#pragma once

// Helpers of the measurement record tests.
#include <functional>
#include <string>
#include <vector>

#include "core/shared/tests/support/uniformnoise.h"

namespace Kestrune::Testing {

// Uniform noise in [-0.5, 0.5), the same for the same seed.
inline std::vector<float> Noise(size_t count, unsigned seed) { return UniformNoise(count, seed, 0.5f); }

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
