/*
 * Picks the agreeing fixings of one channel out of a list, condenses them into one, and works out
 * playback level steps and distances. AnalyseFixings walks the list backwards, so it relies on the
 * newest fixing being last, and hands the accepted entries to AverageFixings once there are
 * enough. No state is kept between calls.
 */
#include "measure/engine/distancefixing.h"

#include <algorithm>
#include <cmath>

#include "core/shared/formatstring.h"

namespace Kestrune::TestScenarios {

namespace {

constexpr double kDbPerNeper = 8.685889638065037;
constexpr double kSpeedOfSound = 340.29;  // m/s
constexpr size_t kFixingsNeeded = 5;

double Sensitivity(const SDistanceFixing& fixing) { return fixing.PinkRms / fixing.PinkLevel; }

}  // namespace

SFixingAnalysis AnalyseFixings(const std::vector<SDistanceFixing>& fixings, uint64_t channel,
                               const SFixingLimits& limits, const LogLine& log) {
  const auto channelNumber = static_cast<unsigned>(channel);
  const SDistanceFixing* anchor = nullptr;
  std::vector<SDistanceFixing> accepted;
  size_t errors = 0;
  for (auto it = fixings.rbegin(); it != fixings.rend(); ++it) {
    if (it->Channel != channel) continue;
    if (anchor == nullptr) anchor = &*it;
    const double a = Sensitivity(*it), b = Sensitivity(*anchor);
    const double low = std::min(a, b), high = std::max(a, b);
    // The gap relative to the larger sensitivity: 0.8 against 1.0 gives 0.2. The newest fixing is
    // compared with itself too and gives 0, so a PinkError of 0 would reject even that one.
    const double f = high == 0.0 ? 0.0 : (high - low) / high;
    const size_t h = it->Offset > anchor->Offset ? it->Offset - anchor->Offset : anchor->Offset - it->Offset;
    const bool offsetBad = h > limits.Derivation;
    const bool pinkBad = f >= limits.PinkError;  // NaN rejects nothing
    log(FormatString("Fixing analisys(%u) [%f/%f/%f/%zu] = %s/%s", channelNumber, low, high, f, h,
                     offsetBad ? "Invalid" : "Valid", pinkBad ? "Invalid" : "Valid"));
    if (!offsetBad && !pinkBad) {
      accepted.push_back(*it);
      if (accepted.size() == kFixingsNeeded) {
        log("We have average fixing avalible");
        SDistanceFixing average = AverageFixings(accepted);
        average.Channel = channel;
        return {{average, true}, accepted.size()};
      }
      continue;
    }
    // Rejections add up over the whole walk, and an accepted fixing does not reset them: with
    // ErrorCount 2 the third rejection ends the search.
    if (++errors > limits.ErrorCount) {
      log(FormatString("Too many fixing errors for %u channel with fixing count %d", channelNumber,
                       static_cast<int>(accepted.size())));
      break;
    }
  }
  log("Failed to find valid fixings!!!");
  return {{}, accepted.size()};
}

SDistanceFixing AverageFixings(const std::vector<SDistanceFixing>& fixings) {
  const double n = static_cast<double>(fixings.size());
  size_t offsets = 0;
  double level = 0.0, pinkLevel = 0.0, rmsPerLevel = 0.0, pinkRmsPerLevel = 0.0;
  for (const SDistanceFixing& fixing : fixings) {
    offsets += fixing.Offset;
    level += fixing.Level;
    pinkLevel += fixing.PinkLevel;
    // Ratios are averaged because the level may differ between cycles: RMS 0.1 at level 0.5 and
    // 0.3 at level 1.0 give a mean ratio of 0.25, which times the mean level 0.75 is 0.1875.
    rmsPerLevel += fixing.SignalRms / fixing.Level;
    pinkRmsPerLevel += fixing.PinkRms / fixing.PinkLevel;
  }
  SDistanceFixing average;
  average.Channel = fixings.front().Channel;
  average.Offset = static_cast<size_t>(offsets / fixings.size());
  average.Level = level / n;
  average.PinkLevel = pinkLevel / n;
  average.SignalRms = rmsPerLevel / n * average.Level;
  average.PinkRms = pinkRmsPerLevel / n * average.PinkLevel;
  return average;
}

std::optional<double> AdjustedLevel(double level, double rms, double targetDb) {
  const double measured = std::log(rms) * kDbPerNeper;
  if (std::fabs(measured - targetDb) < 4.0) return std::nullopt;
  // For level 0.5, RMS 0.05 and a target of -20 dB, k is 0.1 / 0.05 = 2 and the new level 1.0.
  const double k = std::fabs(std::pow(10.0, targetDb / 20.0) / rms);
  double adjusted = level * k;
  // A silent recording (RMS 0) makes k infinite and ends at 1.0; the negated comparison sends NaN
  // there as well.
  if (!(adjusted < 1.0)) adjusted = 1.0;
  if (!(adjusted > 0.1)) adjusted = 0.1;
  if (!(std::max(level / adjusted, adjusted / level) > 1.1)) return std::nullopt;
  return adjusted;
}

double FixingSensitivity(const SDistanceFixing& fixing) {
  const double sensitivity = Sensitivity(fixing);
  return std::isfinite(sensitivity) ? sensitivity : 0.0;
}

// 480 samples at 48000 Hz are 10 ms, or 3.4029 m.
double OffsetToDistance(double samples, double sampleRate) { return samples * kSpeedOfSound / sampleRate; }

}  // namespace Kestrune::TestScenarios
