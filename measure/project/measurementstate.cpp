/*
 * Stores room measurements, averages the two speaker-location readings into a speaker distance,
 * and finds the microphone by intersecting two circles around the speakers. LocateMicrophone reads
 * DistanceBetweenSpeakers, so UpdateSpeakerDistances or a project load has to set it first; while
 * it is 0, no position comes out.
 */
#include "measure/project/measurementstate.h"

#include <algorithm>
#include <cmath>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "measure/project/project.h"

using Kestrune::CException;
using Kestrune::UnexpectedError;

void CMeasurementState::AddRoomMeasurement(CRoomMeasurement measurement) {
  RoomMeasurements.push_back(std::move(measurement));
}

// The pointer refers into RoomMeasurements, so adding a measurement can invalidate it.
const CRoomMeasurement* CMeasurementState::FindRoomMeasurement(MeasurementType type) const {
  auto found = std::find_if(RoomMeasurements.begin(), RoomMeasurements.end(),
                            [type](const CRoomMeasurement& m) { return m.GetMeasurementType() == type; });
  return found == RoomMeasurements.end() ? nullptr : &*found;
}

bool CMeasurementState::UpdateSpeakerDistances(std::optional<double> distanceOverride) {
  const CRoomMeasurement* left = FindRoomMeasurement(MeasurementType::LeftSpeakerLocation);
  const CRoomMeasurement* right = FindRoomMeasurement(MeasurementType::RightSpeakerLocation);
  if (left == nullptr || right == nullptr) {
    throw CException("Failed to find the speaker location measurements", UnexpectedError);
  }
  // From the left speaker's position the right speaker is as far as the speakers are apart, and vice versa.
  const double fromLeft = left->GetChannelDistances()[1];
  const double fromRight = right->GetChannelDistances()[0];
  // Both distances are read before this first assignment, so a throw there changes no member.
  // Readings of 2.40 and 2.44 give 2.42.
  MeasuredDistanceBetweenSpeakers = (fromLeft + fromRight) * 0.5;
  DistanceBetweenSpeakers = distanceOverride.value_or(MeasuredDistanceBetweenSpeakers);
  HasSpeakerDistances = true;
  return true;
}

std::optional<SPoint2D> CMeasurementState::LocateMicrophone(std::vector<double> distances, double offset) const {
  if (distances.size() < 2) {
    throw CException(Kestrune::FormatString("Two speaker distances are needed, %zu given", distances.size()),
                     UnexpectedError);
  }
  for (double& distance : distances) distance += offset;
  const double d0 = distances[0], d1 = distances[1], b = DistanceBetweenSpeakers;
  if (!std::isfinite(d0) || !std::isfinite(d1) || !std::isfinite(b) || b <= 0.0) return std::nullopt;
  if (b >= d0 + d1) return std::nullopt;
  // f runs along the speaker axis from the left speaker: b = 2 and d0 = d1 = 2 give f = 1, g = 3
  // and the point (0, 1.73).
  const double f = (d0 * d0 - d1 * d1 + b * b) / (2.0 * b);
  double g = d0 * d0 - f * f;
  // A negative g would make sqrt return NaN; with 0 the point lies on the speaker axis.
  if (!(g > 0.0)) g = 0.0;
  return SPoint2D{f - b / 2.0, std::sqrt(g)};
}
