/*
 * Turns a fixed pattern of 37 offsets into the list of places to measure, in the order they are
 * proposed. The constructor adjusts the offsets once for the distance to the speakers. After that
 * the plan keeps no progress of its own: the number of valid measurements passed in serves as the
 * index of the next offset.
 */
#include "measure/project/measurementpositionplan.h"

#include <algorithm>
#include <cmath>

namespace {

// The positions around the main one, before any adjustment. The last eight are not quite symmetric.
const std::vector<SPoint2D>& Pattern() {
  static const std::vector<SPoint2D> pattern = {
      {0.0, 0.0},       {-0.172, -0.416}, {-0.15, 0.0},     {0.172, -0.416},  {-0.106, -0.106}, {0.416, -0.172},
      {0.0, -0.15},     {0.416, 0.172},   {0.106, -0.106},  {0.172, 0.416},   {0.15, 0.0},      {-0.172, 0.416},
      {0.106, 0.106},   {-0.416, 0.172},  {0.0, 0.15},      {-0.416, -0.172}, {-0.106, 0.106},  {0.0, -0.35},
      {-0.075, 0.0},    {0.35, 0.0},      {0.0, -0.075},    {0.0, 0.35},      {0.075, 0.0},     {-0.35, 0.0},
      {0.0, 0.075},     {0.0, -0.225},    {0.225, 0.0},     {0.0, 0.225},     {-0.225, 0.0},    {0.113, -0.195},
      {0.195, 0.112},   {-0.113, 0.195},  {-0.113, -0.195}, {0.195, -0.112},  {0.113, 0.195},   {-0.195, 0.112},
      {-0.195, -0.112}};
  return pattern;
}

}  // namespace

CMeasurementPositionPlan::CMeasurementPositionPlan(const Kestrune::Configuration::CAudioSettingsSectionGroup& settings,
                                                   CRoomMeasurement mainMeasurement)
    : Origin(mainMeasurement.GetPosition()), Offsets(Pattern()) {
  // Absolute positions nearer to the speakers than this are too close.
  const double limit = settings.RoomModel.FrontMeasurementDistance + 0.05 - Origin.y;
  // The nearest offset sets the shift. With a limit of -0.25 the lowest y of -0.416 gives 0.166,
  // and the offsets below -0.25 all move by that amount while the others stay.
  for (const SPoint2D& offset : Offsets) FrontShift = std::max(FrontShift, limit - offset.y);
  if (FrontShift <= 0.0) return;
  for (SPoint2D& offset : Offsets) {
    if (!(offset.y < limit)) continue;
    // Outer points are also drawn in towards the middle: an x of 0.416 becomes 0.316, and 0.172
    // stays.
    if (std::abs(offset.x) > 0.2) offset.x += offset.x > 0.0 ? -0.1 : 0.1;
    offset.y += FrontShift;
  }
}

size_t CMeasurementPositionPlan::CountValid(const std::vector<CRoomMeasurement>& measurements) {
  return static_cast<size_t>(std::count_if(measurements.begin(), measurements.end(),
                                           [](const CRoomMeasurement& m) { return !m.IsHighNoise(); }));
}

int32_t CMeasurementPositionPlan::GetRemainingPointCount(const std::vector<CRoomMeasurement>& measurements) const {
  const size_t valid = CountValid(measurements);
  // Both sizes are unsigned, so more valid measurements than offsets would wrap around without
  // this test.
  return valid >= Offsets.size() ? 0 : static_cast<int32_t>(Offsets.size() - valid);
}

std::optional<SPoint2D> CMeasurementPositionPlan::GetNextPosition(std::vector<CRoomMeasurement> measurements) const {
  // A high-noise measurement does not advance the index, so its position is proposed again.
  const size_t index = CountValid(measurements);
  if (index >= Offsets.size()) return std::nullopt;
  return SPoint2D{Origin.x + Offsets[index].x, Origin.y + Offsets[index].y};
}
