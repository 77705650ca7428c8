#pragma once

// Correction kernels for the benchmarks: noise decaying over `taps` (65536 by default) behind a unit first tap,
// with a boost the output gain does not cancel, so that the compressor stays in the chain.

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>

#include "core/dsp/streamprocessorimplementation.h"

namespace Kestrune::Bench {

inline constexpr std::size_t kCorrectionTaps = 65536;

inline std::shared_ptr<DSP::CorrectionFilters> DecayingKernels(unsigned seed, std::size_t taps = kCorrectionTaps) {
  auto filters = std::make_shared<DSP::CorrectionFilters>();
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (auto& k : filters->kernel) {
    k.taps.resize(taps);
    for (std::size_t i = 0; i < taps; ++i) k.taps[i] = noise(rng) * 0.05f * std::exp(-static_cast<float>(i) / 4000.0f);
    k.taps[0] = 1.0f;
  }
  filters->maxBoostDb[0] = filters->maxBoostDb[1] = 6.0f;
  return filters;
}

}  // namespace Kestrune::Bench
