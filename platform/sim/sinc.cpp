/*
 * Precomputes windowed-sinc weights for 1024 fractional positions and blends neighbouring rows for
 * those in between. ForCutoff builds each table once under a lock and shares it as const, so
 * Weights needs no lock.
 */
#include "platform/sim/sinc.h"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace Platform::Sim {
namespace {

constexpr double kBeta = 8.6;

// Power series in which each term is the last times (x / 2k)²; for x = 2 it runs 1 + 1 + 0.25 and
// so on, until a term is too small to matter.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

// The extra row, for a fraction of 1, lets Weights blend upwards from the last phase without a
// bounds check.
CSincInterpolator::CSincInterpolator(double cutoff) : table_((kPhases + 1) * kTaps) {
  const double c = std::min(cutoff, 1.0);
  const double window0 = BesselI0(kBeta);
  for (int phase = 0; phase <= kPhases; ++phase) {
    const double frac = static_cast<double>(phase) / kPhases;
    double* row = &table_[static_cast<size_t>(phase) * kTaps];
    double sum = 0;
    for (int t = 0; t < kTaps; ++t) {
      // Offset of the output position from sample t's position.
      const double x = frac + (kHalf - 1) - t;
      double sinc;
      if (x == 0)
        sinc = 1;
      else if (c >= 1 && x == std::round(x))
        sinc = 0;
      else
        sinc = std::sin(std::numbers::pi * c * x) / (std::numbers::pi * c * x);
      const double r = x / kHalf;
      const double window = std::abs(r) >= 1 ? 0 : BesselI0(kBeta * std::sqrt(1 - r * r)) / window0;
      row[t] = c * sinc * window;
      sum += row[t];
    }
    for (int t = 0; t < kTaps; ++t) row[t] /= sum;  // unit gain at DC
  }
}

std::shared_ptr<const CSincInterpolator> CSincInterpolator::ForCutoff(double cutoff) {
  static std::mutex mutex;
  static std::map<double, std::shared_ptr<const CSincInterpolator>> tables;
  std::lock_guard lock(mutex);
  auto& table = tables[std::min(cutoff, 1.0)];
  if (!table) table = std::make_shared<CSincInterpolator>(cutoff);
  return table;
}

void CSincInterpolator::Weights(double position, double* weights) const {
  const double frac = position - std::floor(position);
  const double scaled = frac * kPhases;
  const auto phase = static_cast<int>(scaled);
  const double* a = &table_[static_cast<size_t>(phase) * kTaps];
  if (scaled == phase) {
    for (int t = 0; t < kTaps; ++t) weights[t] = a[t];
    return;
  }
  const double* b = a + kTaps;
  const double mix = scaled - phase;
  // A fraction of 0.3 scales to 307.2, giving 0.8 of row 307 and 0.2 of row 308.
  for (int t = 0; t < kTaps; ++t) weights[t] = a[t] + (b[t] - a[t]) * mix;
}

}  // namespace Platform::Sim
