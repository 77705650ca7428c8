#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Platform::Sim {

// A 64-tap Kaiser-windowed sinc for reading a signal between its samples: fractional delays, clock drift
// and rate changes. `cutoff` (0 to 1 of the input's Nyquist frequency) low-passes what would alias
// when the output rate is lower. At cutoff 1, a whole-sample position reads that sample exactly.
class CSincInterpolator {
 public:
  static constexpr int kTaps = 64;
  static constexpr int kHalf = kTaps / 2;

  // One table per cutoff, shared.
  static std::shared_ptr<const CSincInterpolator> ForCutoff(double cutoff);

  // The weights for `position`: weight t belongs to sample floor(position) - kHalf + 1 + t.
  void Weights(double position, double* weights) const;
  // The signal at `position`; `sample(j)` gives sample j (0 outside the signal).
  template <class Sample>
  double At(double position, Sample sample) const {
    double w[kTaps];
    Weights(position, w);
    const auto first = static_cast<int64_t>(std::floor(position)) - kHalf + 1;
    double sum = 0;
    for (int t = 0; t < kTaps; ++t) sum += w[t] * sample(first + t);
    return sum;
  }

  explicit CSincInterpolator(double cutoff);

 private:
  static constexpr int kPhases = 1024;
  std::vector<double> table_;  // (kPhases + 1) rows of kTaps weights
};

}  // namespace Platform::Sim
