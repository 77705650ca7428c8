#pragma once

// The measurement session of the wizard and its conversions to and from a calibration project file.
// The state has no lock: its users reach it from one thread at a time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "measure/engine/afldatadescription.h"
#include "measure/engine/aflfile.h"
#include "measure/project/project.h"
#include "measure/project/roommeasurement.h"

class CMeasurementState {
 public:
  uint32_t SessionId = 0;  // given to the room measurements the wizard stores
  uint32_t SampleRate = 0;
  double DistanceBetweenSpeakers = 0.0;  // metres, what the results use
  double MeasuredDistanceBetweenSpeakers = 0.0;  // metres, from the speaker-location measurements
  bool HasSpeakerDistances = false;
  bool IsLoadedFromProject = false;
  std::optional<double> RoomReverbation;
  SAflDataDescription FrequencyGrid = CreateDefaultFrequencyCollection();
  std::vector<CRoomMeasurement> RoomMeasurements;  // in the order they were added
  std::optional<SAflFile> MicrophoneCorrection;

  // Replaces the session values and the room measurements with those of the project file. Throws CException
  // "The project is empty! Please load a valid project" or "Project appears to be incomplete" (kind 3), the
  // reader's errors, or the standard conversion exceptions for parameters that are no numbers; a failed load
  // leaves the state as it was.
  void LoadProject(const std::filesystem::path& path);
  // The same from the project data of a file already read.
  void LoadProject(const Kestrune::Project::CProject& project);
  void AddRoomMeasurement(CRoomMeasurement measurement);
  // MeasuredDistanceBetweenSpeakers from the first LeftSpeakerLocation and RightSpeakerLocation measurements,
  // DistanceBetweenSpeakers from the override or else the measured value; sets HasSpeakerDistances. Without
  // both measurements, throws CException "Failed to find the speaker location measurements" (kind 3) and
  // changes nothing; a measurement without both channels throws "Failed to find channels in RoomPoints".
  bool UpdateSpeakerDistances(std::optional<double> distanceOverride);
  // The microphone position from its distances to the left and right speaker (each plus `offset`), with the
  // speakers at (-b/2, 0) and (b/2, 0) for b = DistanceBetweenSpeakers; none when the distances cannot meet
  // (b >= d0 + d1), b is not above 0 or a value is not finite. Fewer than two distances throw CException.
  std::optional<SPoint2D> LocateMicrophone(std::vector<double> distances, double offset) const;

 private:
  const CRoomMeasurement* FindRoomMeasurement(MeasurementType type) const;
};

// Writes the state and the result curves as a calibration project file at `path`; the file appears complete
// or not at all. Throws the project writer's CException.
void SaveMeasurementProject(const CMeasurementState& state, const std::filesystem::path& path,
                            std::vector<SAflFile> curves);

// Ticks (100 ns since 1970 UTC) as the time text of project files, "%Y-%m-%dT%H:%M:%S.000000" in UTC, and
// back; a text that does not read gives 0.
std::string MeasurementTimeToText(int64_t ticks);
int64_t MeasurementTimeFromText(const std::string& text);
