#pragma once

// The microphone positions of the response-measurement step: a fixed pattern around the main measurement,
// moved away from the speakers where it comes too close to them. Positions are metres in the speakers' frame
// (x from the left to the right speaker, y away from them).

#include <cstdint>
#include <optional>
#include <vector>

#include "measure/configuration/audiosettingssectiongroup.h"
#include "measure/project/roommeasurement.h"

class CMeasurementPositionPlan {
 public:
  // The pattern around the main measurement's position; the settings give RoomModel.FrontMeasurementDistance.
  CMeasurementPositionPlan(const Kestrune::Configuration::CAudioSettingsSectionGroup& settings,
                           CRoomMeasurement mainMeasurement);

  // The positions not yet measured: high-noise measurements in the list count for nothing.
  int32_t GetRemainingPointCount(const std::vector<CRoomMeasurement>& measurements) const;
  // The next position to measure, none when every one has been.
  std::optional<SPoint2D> GetNextPosition(std::vector<CRoomMeasurement> measurements) const;

  SPoint2D Origin;
  double AreaWidth = 1.4;
  double AreaHeight = 1.6;
  double AreaMinX = -AreaWidth / 2;  // relative to Origin
  double AreaMinY = -AreaHeight / 2;
  double AreaMaxX = AreaWidth / 2;
  double AreaMaxY = AreaHeight / 2;
  std::vector<SPoint2D> Offsets;  // relative to Origin, in the order they are proposed
  double FrontShift = 0.0;        // how far positions too close to the speakers were moved back

 private:
  static size_t CountValid(const std::vector<CRoomMeasurement>& measurements);
};
