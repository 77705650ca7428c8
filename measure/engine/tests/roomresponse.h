#pragma once

// The room-recovery check of the measurement tests: a captured part analysed as the project analyses it
// (its spectrum against the excitation's, triangular averages on the default 355-point collection, in dB),
// and the room tap's exact response put through the same analysis, so that the two differ only by what the
// measurement got wrong.

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "measure/engine/afldata.h"
#include "measure/engine/afldatadescription.h"
#include "measure/engine/analysis.h"
#include "measure/engine/fft.h"
#include "measure/engine/frequencyresponsedata.h"
#include "platform/sim/room.h"

namespace Kestrune::TestScenarios::Testing {

// Response + Transfer in dB, per point of the default collection.
inline std::vector<SAflPoint> AbsolutePoints(const CIAflData& data) {
  std::vector<SAflPoint> points = data.GetPoints();
  for (SAflPoint& p : points) p.Response += data.GetTransfer();
  return points;
}

inline size_t TransformLength(size_t partLength, size_t excitationLength) { return std::max(partLength, excitationLength); }

// The part against the excitation, less the playback gain (linear).
inline std::vector<SAflPoint> MeasuredResponse(const std::vector<float>& part, const std::vector<float>& excitation,
                                               double rate, double gain) {
  using namespace DSP::Analysis;
  const size_t length = TransformLength(part.size(), excitation.size());
  SFrequencyResponseData recorded(ForwardFFTPadded(part, length), static_cast<double>(part.size()), rate);
  SFrequencyResponseData played(ForwardFFTPadded(excitation, length), static_cast<double>(excitation.size()), rate);
  std::vector<SAflPoint> points =
      AbsolutePoints(*CreateAflDataFromResponse(GetFFTResponse(std::move(recorded), std::move(played)),
                                                CreateDefaultFrequencyCollection()));
  for (SAflPoint& p : points) p.Response -= 20 * std::log10(gain);
  return points;
}

// What a part of `partLength` samples would give if it held exactly the excitation through the tap (its
// gain and impulse response; the delay changes only the phase).
inline std::vector<SAflPoint> ExactResponse(const Platform::Sim::RoomTap& tap, const std::vector<float>& excitation,
                                            size_t partLength, double rate) {
  using namespace DSP::Analysis;
  const size_t length = TransformLength(partLength, excitation.size());
  Spectrum played = ForwardFFTPadded(excitation, length);
  std::vector<float> impulse(tap.impulse.begin(), tap.impulse.end());
  if (impulse.empty()) impulse.assign(1, 1.0f);
  Spectrum room = ForwardFFTPadded(impulse, played.size());
  const double gain = std::pow(10.0, tap.gainDb / 20);
  for (auto& bin : room) bin *= gain;
  SFrequencyResponseData recorded(MultiplySpectra(played, room), static_cast<double>(partLength), rate);
  SFrequencyResponseData reference(std::move(played), static_cast<double>(excitation.size()), rate);
  return AbsolutePoints(*CreateAflDataFromResponse(GetFFTResponse(std::move(recorded), std::move(reference)),
                                                   CreateDefaultFrequencyCollection()));
}

// The largest |a - b| in dB over the points from `low` to `high` Hz (both on the same collection); infinity
// when the collections differ.
inline double WorstDifferenceDb(const std::vector<SAflPoint>& a, const std::vector<SAflPoint>& b, double low, double high) {
  if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Frequency < low || a[i].Frequency > high) continue;
    const double difference = std::abs(a[i].Response - b[i].Response);
    worst = std::isfinite(difference) ? std::max(worst, difference) : std::numeric_limits<double>::infinity();
  }
  return worst;
}

}  // namespace Kestrune::TestScenarios::Testing
