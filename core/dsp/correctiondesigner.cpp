/*
 * Works out, per channel, how many dB a filter should add at each frequency, then has the FIR
 * designer build and evaluate kernels for it. DesignFilters drives the run: Design picks each
 * channel's data and passes it to DesignChannel on one shared grid, LimitCurve gives the ceiling
 * to draw, and the kernels come last because they are made from the finished corrections. The
 * functions keep no state between calls; what one step learns reaches the next inside
 * ChannelCorrection.
 */
#include "core/dsp/correctiondesigner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/dsp/firconfigurator.h"

namespace Kestrune::DSP {

namespace {

constexpr float kDeepestCutDb = -30.0f;
constexpr float kFadeOctaves = 0.5f;
constexpr int kGridPointsPerOctave = 48;
// Two points of the 48-per-octave grid, so Smooth reaches 6 points to each side and uses 13
// weights.
constexpr double kSmoothingSigmaOctaves = 1.0 / 24.0;

// Raised-cosine step: 0 up to 0, 1 from 1 on.
double Step(double x) {
  // The cosine would swing back outside 0 to 1, so both ends are cut off first. Step(0.5) is 0.5.
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  return 0.5 * (1.0 - std::cos(std::numbers::pi * x));
}

// The measured response of a channel, or minus its correction record when it has no measured one.
std::map<float, float> ChannelData(const CFirConfigurator& profile, int channel) {
  if (!profile.GetMeasured(channel).amplitude.empty()) return profile.GetMeasured(channel).amplitude;
  std::map<float, float> data = profile.GetCorrection(channel).amplitude;
  for (auto& point : data) point.second = -point.second;
  return data;
}

// Full weight inside the data's range, falling to 0 half an octave beyond it. With lowHz at 40,
// 33.6 Hz lies a quarter octave below and gets Step(0.5) = 0.5; 28.3 Hz and lower get 0.
double FadeWeight(double hz, double lowHz, double highHz) {
  if (hz < lowHz) return Step(1.0 - std::log2(lowHz / hz) / kFadeOctaves);
  if (hz > highHz) return Step(1.0 - std::log2(hz / highHz) / kFadeOctaves);
  return 1.0;
}

// Gaussian smoothing in log frequency over a grid of equal log steps, renormalised where it is cut by the ends.
std::vector<double> Smooth(const std::vector<double>& values) {
  const double sigmaPoints = kSmoothingSigmaOctaves * kGridPointsPerOctave;
  const int reach = int(std::ceil(3.0 * sigmaPoints));
  std::vector<double> weights(2 * reach + 1);
  for (int j = -reach; j <= reach; ++j) weights[j + reach] = std::exp(-0.5 * (j / sigmaPoints) * (j / sigmaPoints));
  const int count = int(values.size());
  std::vector<double> smoothed(values.size());
  for (int i = 0; i < count; ++i) {
    double sum = 0.0, weightSum = 0.0;
    // The bounds keep i + j inside the grid: at i = 0, j runs from 0 to 6. Dividing by the weights
    // really used keeps a flat curve flat up to its ends, and the centre weight of 1 keeps the
    // divisor above zero.
    for (int j = std::max(-reach, -i); j <= std::min(reach, count - 1 - i); ++j) {
      sum += weights[j + reach] * values[i + j];
      weightSum += weights[j + reach];
    }
    smoothed[i] = sum / weightSum;
  }
  return smoothed;
}

ChannelCorrection DesignChannel(std::map<float, float> data, const AFResponse& target, float amount,
                                const CorrectionDesigner::Limits& limits, const std::vector<float>& grid) {
  ChannelCorrection result;
  result.measured = std::move(data);
  if (result.measured.empty() || grid.empty()) return result;
  // The map is sorted by frequency, so its first and last keys are the range.
  result.lowHz = result.measured.begin()->first;
  result.highHz = result.measured.rbegin()->first;

  std::vector<double> measured(grid.size()), wanted(grid.size());
  double targetSum = 0.0, measuredSum = 0.0;
  int levellingPoints = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    measured[i] = InterpolateCurve(result.measured, grid[i]);
    wanted[i] = InterpolateCurve(target.amplitude, grid[i]);
    // The level is compared between 200 and 2000 Hz, and there only where the channel has data.
    // The grid's equal log steps give each octave the same say.
    if (grid[i] >= 200.0f && grid[i] <= 2000.0f && grid[i] >= result.lowHz && grid[i] <= result.highHz) {
      targetSum += wanted[i];
      measuredSum += measured[i];
      ++levellingPoints;
    }
  }
  // A target averaging 0 dB against a measurement averaging -20 dB gives +20. Without this, a mere
  // difference in level would be treated as an error to correct at every frequency.
  result.levelling = levellingPoints > 0 ? float((targetSum - measuredSum) / levellingPoints) : 0.0f;

  // std::clamp lets a NaN through, so it is turned into no correction first.
  const double share = std::isnan(amount) ? 0.0 : std::clamp(double(amount), 0.0, 1.0);
  std::vector<double> correction(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double raw = wanted[i] - (measured[i] + result.levelling);
    // The amount scales before the limits apply: half of a wanted 12 dB is 6, which a 4 dB ceiling
    // cuts to 4. A wanted -80 dB at full amount stops at -30.
    const double limited =
        std::max(std::min(share * raw, double(CorrectionDesigner::LimitAt(grid[i], limits))), double(kDeepestCutDb));
    correction[i] = FadeWeight(grid[i], result.lowHz, result.highHz) * limited;
  }
  correction = Smooth(correction);

  std::vector<float> db(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    double value = correction[i];
    // Smoothing can lift a point above its own ceiling where the ceiling slopes and the neighbours
    // are allowed more, so the cap is applied again inside the data's range.
    if (grid[i] >= result.lowHz && grid[i] <= result.highHz) {
      value = std::min(value, double(CorrectionDesigner::LimitAt(grid[i], limits)));
    }
    db[i] = float(value);
  }
  result.correction = AFResponse::FromPoints(grid, db);
  return result;
}

}  // namespace

std::vector<float> CorrectionDesigner::CorrectionGrid(double sampleRate) {
  std::vector<float> grid;
  for (int k = 0;; ++k) {
    // Computed from k each time, so rounding errors do not add up. At 48000 the last k is 538,
    // which makes 539 points.
    const double hz = 10.0 * std::exp2(double(k) / kGridPointsPerOctave);
    if (hz > sampleRate / 2.0) break;
    grid.push_back(float(hz));
  }
  return grid;
}

std::vector<float> CorrectionDesigner::DisplayGrid(double sampleRate) {
  std::vector<float> grid;
  for (int k = 0; k < 256; ++k) {
    const double hz = 20.0 * std::pow(1100.0, double(k) / 255.0);
    if (hz <= sampleRate / 2.0) grid.push_back(float(hz));
  }
  return grid;
}

float CorrectionDesigner::LimitAt(float hz, const Limits& limits) {
  const double m = limits.maxBoostDb;
  // Each term is the full difference from the maximum at its own end and 0 once its octave is
  // crossed. With a low boost of 3 and a maximum of 6, 85 Hz lies halfway and gets about 4.5. The
  // two octaves do not overlap, so at most one term counts at a given frequency.
  const double low = (limits.lowBoostDb - m) * (1.0 - Step(std::log2(hz / 60.0)));
  const double high = (limits.highBoostDb - m) * (1.0 - Step(std::log2(12000.0 / hz)));
  return float(m + low + high);
}

std::array<ChannelCorrection, 2> CorrectionDesigner::Design(const CFirConfigurator& profile,
                                                            const AFResponse& leftTarget, const AFResponse& rightTarget,
                                                            float amount, const Limits& limits, double sampleRate) {
  std::array<std::map<float, float>, 2> data = {ChannelData(profile, 0), ChannelData(profile, 1)};
  // A channel without data borrows the other's, so after these two lines either both have data or
  // neither has.
  if (data[0].empty()) data[0] = data[1];
  if (data[1].empty()) data[1] = data[0];
  const std::vector<float> grid = CorrectionGrid(sampleRate);
  return {DesignChannel(std::move(data[0]), leftTarget, amount, limits, grid),
          DesignChannel(std::move(data[1]), rightTarget, amount, limits, grid)};
}

CorrectionDesign CorrectionDesigner::DesignFilters(const CFirConfigurator& profile, const AFResponse& leftTarget,
                                                   const AFResponse& rightTarget, float amount, const Limits& limits,
                                                   const FirDesignParameters& parameters, double sampleRate) {
  CorrectionDesign design;
  design.channels = Design(profile, leftTarget, rightTarget, amount, limits, sampleRate);
  design.limitCurve = LimitCurve(design.channels, limits, sampleRate);
  if (!design.channels[0].HasData()) return design;  // a channel without data has taken the other's
  const std::vector<float> display = DisplayGrid(sampleRate);
  for (int c = 0; c < 2; ++c) {
    design.kernels[c] = FirDesigner::Design(design.channels[c].correction, parameters, sampleRate);
    // Evaluated from the kernel itself, so the response shows what the taps do, not what the curve
    // asked for.
    design.responses[c] = FirDesigner::Evaluate(design.kernels[c], sampleRate, display);
  }
  return design;
}

AFResponse CorrectionDesigner::LimitCurve(const std::array<ChannelCorrection, 2>& channels, const Limits& limits,
                                          double sampleRate) {
  std::vector<float> hz, db;
  for (float f : DisplayGrid(sampleRate)) {
    // One channel covering the point is enough, so the curve spans both ranges together, even
    // where they differ.
    const bool covered = std::any_of(channels.begin(), channels.end(), [f](const ChannelCorrection& c) {
      return c.HasData() && f >= c.lowHz && f <= c.highHz;
    });
    if (covered) {
      hz.push_back(f);
      db.push_back(LimitAt(f, limits));
    }
  }
  return AFResponse::FromPoints(hz, db);
}

AFResponse CorrectionDesigner::SimulatedResponse(const ChannelCorrection& channel, const AFResponse& filterDb,
                                                 float offsetDb) {
  std::vector<float> hz, db;
  if (!channel.HasData()) return AFResponse();
  for (const auto& [f, gain] : filterDb.amplitude) {
    hz.push_back(f);
    db.push_back(InterpolateCurve(channel.measured, f) + channel.levelling + gain + offsetDb);
  }
  return AFResponse::FromPoints(hz, db);
}

float CorrectionDesigner::HeadroomLimit(bool hasKernels, const std::array<float, 2>& maxBoostDb,
                                        const std::array<float, 2>& offsetDb, bool balance) {
  if (!hasKernels) return 0.0f;
  // The louder channel decides. Boosts of 4 and 2 dB with offsets of -3 and 0 give 1 and 2, so the
  // limit is -2; with balance off it is -4. If both sums are negative the result is positive,
  // which leaves room for gain.
  const float left = maxBoostDb[0] + (balance ? offsetDb[0] : 0.0f);
  const float right = maxBoostDb[1] + (balance ? offsetDb[1] : 0.0f);
  return -std::max(left, right);
}

}  // namespace Kestrune::DSP
