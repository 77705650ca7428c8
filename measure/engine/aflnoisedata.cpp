/*
 * Finds the stretch of frequencies where a measurement stands clear of its noise, and subtracts,
 * extends and averages such pairs. When there is noise, the public constructors set measurement_
 * and noise_ before calling ComputeWindow, which reads both and fills first_, last_ and lowNoise_.
 * GetWindowedPoints cuts the measurement at these inclusive indices and keeps the cut, from which
 * AverageAflNoiseData builds its mean. ExtendOutsideWindow uses the same indices as the seams
 * where another curve is joined on.
 */
#include "measure/engine/aflnoisedata.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/shared/exception.h"

using Kestrune::CException;
using Kestrune::UnexpectedError;

namespace {

// The index at which the value stands in the list (the later one when it stands twice); 0 when it does not.
uint64_t IndexOf(const std::vector<double>& frequencies, double value) {
  uint64_t index = 0;
  for (size_t k = 0; k < frequencies.size(); ++k) {
    if (frequencies[k] == value) index = k;
  }
  return index;
}

}  // namespace

CAflNoiseData::CAflNoiseData(std::shared_ptr<CIAflData> measurement, std::shared_ptr<CIAflData> noise)
    : measurement_(std::move(measurement)), noise_(std::move(noise)) {
  if (!measurement_ || !noise_ || !IsSameGrid(measurement_->GetDescription(), noise_->GetDescription()))
    throw CException("Incompatbile frequencies", UnexpectedError);
  // The lower limit is the smallest positive normal double, so a point at 0 Hz or below counts as
  // outside the band.
  ComputeWindow(std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                measurement_->GetDescription());
}

CAflNoiseData::CAflNoiseData(SFrequencyResponseData response, SFrequencyResponseData stimulus,
                             std::optional<SFrequencyResponseData> noiseResponse,
                             const SAflDataDescription& description) {
  using Kestrune::DSP::Analysis::GetFFTResponse;
  measurement_ = CreateAflDataFromResponse(GetFFTResponse(std::move(response), stimulus), description);
  if (noiseResponse)
    noise_ = CreateAflDataFromResponse(GetFFTResponse(std::move(*noiseResponse), stimulus), description);
  // The stimulus is moved here, at its last use, because both GetFFTResponse calls above still
  // need it.
  const std::shared_ptr<CAflData> excitation = CreateAflDataFromResponse(std::move(stimulus), description);
  const auto [low, high] = FindStimulusBand(excitation->GetPoints());
  if (noise_) {
    ComputeWindow(low, high, description);
  } else {
    first_ = 0;
    last_ = measurement_->GetPoints().size() - 1;  // wraps for no points, which then count as all of them
    lowNoise_ = false;
  }
}

void CAflNoiseData::ComputeWindow(double low, double high, const SAflDataDescription& description) {
  const std::vector<SAflPoint>& measured = measurement_->GetPoints();
  const std::vector<SAflPoint>& noise = noise_->GetPoints();
  const double measuredTransfer = measurement_->GetTransfer(), noiseTransfer = noise_->GetTransfer();
  std::vector<double> clean;
  uint64_t outside = 0;
  // Levels are compared with each set's transfer added: measured 70 with transfer 5 against noise
  // 60 with transfer 2 gives 75 - 62 = 13, which is clean. A NaN response fails the comparison, so
  // its point is neither clean nor outside.
  for (size_t k = 0; k < std::min(measured.size(), noise.size()); ++k) {
    const double f = measured[k].Frequency;
    if (f < low || f > high) {
      ++outside;
    } else if ((measured[k].Response + measuredTransfer) - (noise[k].Response + noiseTransfer) >= 10.0) {
      clean.push_back(f);
    }
  }
  // The longest run of grid frequencies that are clean, the earliest of equally long ones.
  size_t j = 0, run = 0, best = 0;
  double runFirst = 0.0, runLast = 0.0, a = 0.0, b = 0.0;
  // Walks the grid and the clean list together, which works because both are in grid order; j
  // moves on only at a match. With grid 100, 200, 300, 400, 500 and clean 100, 300, 400, the run
  // at 100 ends at 200 with length 1, then 300 to 400 wins with length 2, so first_ = 2 and last_
  // = 3.
  for (const double f : description.Frequencies) {
    if (j < clean.size() && f == clean[j]) {
      if (run == 0) runFirst = f;
      runLast = f;
      ++run;
      ++j;
      continue;
    }
    if (run > best) best = run, a = runFirst, b = runLast;
    run = 0;
  }
  // A run that reaches the end of the grid is not closed inside the loop, so it is compared here.
  if (run > best) a = runFirst, b = runLast;
  first_ = IndexOf(description.Frequencies, a);
  last_ = IndexOf(description.Frequencies, b);
  // Counts grid frequencies that need no clean reading, being below 150 Hz, above 10000 Hz or in
  // the window. With 100 points, 10 outside the band and 75 covered, 15 remain and the flag is
  // set; with 95 covered the difference wraps and the flag is cleared.
  uint64_t covered = 0;
  for (const double f : description.Frequencies) {
    if (f < 150.0 || f > 10000.0 || (f >= a && f <= b)) ++covered;
  }
  // Unsigned on purpose: more points outside the band than are left wraps and clears the flag.
  lowNoise_ = static_cast<uint64_t>(measured.size()) - covered - outside <= 20;
}

void CAflNoiseData::SetTransferAndDelay(std::pair<double, double> transferAndDelay) {
  measurement_->SetTransferAndDelay(transferAndDelay);
}

// The interpolation and end conditions are ignored because the grids must match. The result is the
// shared measurement, not a copy, so setting its transfer and delay also changes this pair.
std::shared_ptr<CIAflData> CAflNoiseData::Resample(const SAflDataDescription& target, InterpolationType, EndCondition,
                                                   EndCondition) const {
  if (!IsSameGrid(target, measurement_->GetDescription()))
    throw CException("Incompatible frequencies", UnexpectedError);
  return measurement_;
}

const std::vector<SAflPoint>& CAflNoiseData::GetWindowedPoints() const {
  // An empty cache means not built yet, so an empty window is worked out again on each call; once
  // filled, the list is kept.
  if (windowedPoints_.empty()) {
    const std::vector<SAflPoint>& points = measurement_->GetPoints();
    // For a measurement without points, last_ + 1 wraps to 0 and equals the size, so this branch
    // also covers that case.
    if (first_ == 0 && last_ + 1 == points.size()) {
      windowedPoints_ = points;
    } else if (first_ <= last_ && first_ < points.size()) {
      const uint64_t last = std::min<uint64_t>(last_, points.size() - 1);
      windowedPoints_.assign(points.begin() + static_cast<std::ptrdiff_t>(first_),
                             points.begin() + static_cast<std::ptrdiff_t>(last + 1));
    }
  }
  return windowedPoints_;
}

const std::vector<SAflPoint>& CAflNoiseData::GetNoisePoints() const {
  // Gives callers a valid reference to an empty list when the pair has no noise.
  static const std::vector<SAflPoint> none;
  return noise_ ? noise_->GetPoints() : none;
}

std::shared_ptr<CAflData> CAflNoiseData::ExtendOutsideWindow(const CIAflData& other) const {
  const SAflDataDescription& description = measurement_->GetDescription();
  if (!IsSameGrid(description, other.GetDescription())) throw CException("Incompabile frequencies", UnexpectedError);
  const std::vector<SAflPoint>& measured = measurement_->GetPoints();
  const std::vector<SAflPoint>& curve = other.GetPoints();
  // This check must come before the loops: it keeps the anchors inside both lists and stops k <=
  // last_ from running on when last_ holds the wrapped value.
  if (first_ > last_ || last_ >= measured.size() || last_ >= curve.size())
    return CreateAflData(measured, description, measurement_->GetTransfer(), measurement_->GetDelay());
  // Moves a curve point by the gap between measurement and curve at the anchor. A curve value of
  // 70, with 72 on the curve and 75 measured at the anchor, becomes 70 + 75 - 72 = 73.
  auto shifted = [&](size_t k, size_t anchor) {
    return SAflPoint{curve[k].Frequency, curve[k].Response + measured[anchor].Response - curve[anchor].Response,
                     curve[k].GroupDelay + measured[anchor].GroupDelay - curve[anchor].GroupDelay};
  };
  std::vector<SAflPoint> points;
  points.reserve(curve.size());
  for (size_t k = 0; k < first_; ++k) points.push_back(shifted(k, first_));
  for (size_t k = first_; k <= last_; ++k) points.push_back(measured[k]);
  for (size_t k = last_ + 1; k < curve.size(); ++k) points.push_back(shifted(k, last_));
  return CreateAflData(std::move(points), description, measurement_->GetTransfer(), measurement_->GetDelay());
}

std::pair<double, double> FindStimulusBand(const std::vector<SAflPoint>& points) {
  double low = std::numeric_limits<double>::min(), high = std::numeric_limits<double>::max();
  double peak = std::numeric_limits<double>::min();
  size_t index = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    if (points[k].Response > peak) peak = points[k].Response, index = k;
  }
  // Testing k before the decrement lets the walk reach index 0 without using a wrapped index. For
  // responses 10, 50, 80, 30, 15 the limit is 20, so low is the frequency of 50 and high that of
  // 30. A side where no neighbour qualifies keeps its initial limit and stays open.
  for (size_t k = index; k-- > 0 && points[k].Response > peak - 60.0;) low = points[k].Frequency;
  for (size_t k = index + 1; k < points.size() && points[k].Response > peak - 60.0; ++k) high = points[k].Frequency;
  return {low, high};
}

std::shared_ptr<CAflNoiseData> SubtractAflNoiseData(const CIAflNoiseData& a, const CIAflNoiseData& b) {
  std::shared_ptr<CAflNoiseData> difference(new CAflNoiseData());
  difference->measurement_ = SubtractAflData(a, b);
  difference->noise_ = SubtractAflData(a, b);
  difference->lowNoise_ = a.IsLowNoise() && b.IsLowNoise();
  // Windows that do not overlap give first_ > last_: 0 to 4 and 10 to 20 become 10 and 4.
  // GetWindowedPoints and ExtendOutsideWindow both treat that as an empty window.
  difference->first_ = std::max(a.GetWindowFirst(), b.GetWindowFirst());
  difference->last_ = std::min(a.GetWindowLast(), b.GetWindowLast());
  return difference;
}

std::shared_ptr<CIAflData> AverageAflNoiseData(const std::vector<std::shared_ptr<CIAflNoiseData>>& pairs) {
  struct Sum {
    double response = 0.0, groupDelay = 0.0;
    size_t lists = 0;  // lists that hold the frequency, each counted once
  };
  std::map<double, Sum> sums;
  for (size_t list = 0; list < pairs.size(); ++list) {
    for (const SAflPoint& point : pairs[list]->GetWindowedPoints()) {
      // NaN has no place in the map's ordering and would break its lookups.
      if (std::isnan(point.Frequency)) continue;
      Sum& sum = sums[point.Frequency];
      // A new entry has lists = 0, so it can be started only by list 0. After list 0 adds its
      // value lists is 1, which list 1 expects; a repeat within list 0 finds 1 instead of 0 and is
      // skipped.
      if (sum.lists != list) continue;  // a frequency missing from an earlier list, or repeated in this one
      sum.response += point.Response;
      sum.groupDelay += point.GroupDelay;
      sum.lists = list + 1;
    }
  }
  std::vector<SAflPoint> points;
  for (const auto& [frequency, sum] : sums) {
    if (sum.lists != pairs.size()) continue;
    const double count = static_cast<double>(pairs.size());
    points.push_back({frequency, sum.response / count, sum.groupDelay / count});
  }
  // Also catches an empty pairs list, which must return before pairs.front() is used.
  if (points.size() < 2) return nullptr;
  std::vector<double> frequencies;
  for (const SAflPoint& point : points) frequencies.push_back(point.Frequency);
  // The map yields the frequencies in ascending order, so the custom collection is sorted and free
  // of duplicates.
  const std::shared_ptr<CAflData> shared =
      CreateAflData(std::move(points), CreateCustomFrequencyCollection(std::move(frequencies)), 0.0, 0.0);
  return shared->Resample(pairs.front()->GetDescription(), InterpolationType::Cubic, EndCondition::RollOff,
                          EndCondition::Flat);
}
