#pragma once

// The measurements of the wizard: one CRoomMeasurement per microphone position, holding the two speakers'
// room points and the per-channel responses recorded there. Times are 100-nanosecond ticks since
// 1970-01-01 00:00:00 UTC; positions and distances are metres. Nothing here locks: one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measure/engine/afldata.h"
#include "measure/engine/afldatadescription.h"
#include "measure/engine/aflpoint.h"
#include "measure/engine/itest.h"

// A position in the speakers' frame: x along the line from the left to the right speaker, y away from them.
struct SPoint2D {
  double x = 0.0;
  double y = 0.0;

  bool operator==(const SPoint2D&) const = default;
};

// One speaker channel as seen from a microphone position. The levels are linear amplitudes.
struct SRoomPoint {
  int32_t channel = 0;  // 1 left, 2 right
  uint64_t distanceInSamples = 0;
  double distance = 0.0;
  double outputLevel = 0.0;  // the level the speaker was driven with
  double inputLevel = 0.0;   // the level the microphone received at that output level

  bool operator==(const SRoomPoint&) const = default;
};

// One channel's response at a position. Copies share `responseData`.
struct CMeasurement {
  int32_t channel = 0;  // 0 the third, unassigned signal (background noise), 1 left, 2 right
  std::vector<SAflPoint> points;
  double transfer = 0.0;
  double delay = 0.0;
  std::optional<int64_t> time;
  std::vector<float> rawSamples;
  std::map<std::string, std::string> parameters;
  std::shared_ptr<CIAflData> responseData;  // the analysed response the points were taken from
  std::vector<float> pendingSamples;        // analysed instead of rawSamples when present, then dropped
};

// The "MeasurementType" of a position; the texts are stored in project files.
enum class MeasurementType : int32_t {
  None = 0,
  LeftSpeakerSubSweep = 1,
  RightSpeakerSubSweep = 2,
  LeftSpeakerLocation = 3,
  RightSpeakerLocation = 4,
  MainPoint = 5,
  LeftWall = 6,
  RightWall = 7,
  BackWall = 8,
  Table = 9,
  Incomplete = 10,
};

// "None", "LeftSpeakerSubSweep", ...; nullptr outside 0 to 10.
const char* MeasurementTypeToText(MeasurementType type);
// The type whose text equals `text` exactly; None when none does.
MeasurementType MeasurementTypeFromText(const std::string& text);

class CRoomMeasurement {
 public:
  std::vector<SRoomPoint> roomPoints;  // left, then right, as created
  std::vector<CMeasurement> measurements;
  int64_t time = 0;
  std::map<std::string, std::string> parameters;

  CRoomMeasurement() = default;
  // The room points of a finished distance test, time now, the type and the run's id.
  CRoomMeasurement(const Kestrune::TestScenarios::IDistanceTest& test, uint32_t runId, MeasurementType type);
  // A new position at the source's room points: time now, no measurements, and of the parameters only the
  // source's type and session id (an unknown type becomes "None", a missing id "0").
  static CRoomMeasurement CreateFromRoomPoints(CRoomMeasurement source);

  MeasurementType GetMeasurementType() const;
  // A value outside the table changes nothing.
  void SetMeasurementType(MeasurementType type);
  // The signed decimal of "SessionId" as 32 bits; 0 when missing. Texts that are no number throw the standard
  // conversion exceptions.
  uint32_t GetSessionId() const;
  // Written as the signed decimal of the 32 bits, so ids from 2^31 up read back unchanged.
  void SetSessionId(uint32_t id);
  // "IsHighNoise" is exactly "true".
  bool IsHighNoise() const;
  // (0, 0) unless both "Position_X" and "Position_Y" are there; texts that are no number throw.
  SPoint2D GetPosition() const;
  void SetPosition(SPoint2D position);
  // Without a position, removes both planned-position entries.
  void SetPlannedPosition(std::optional<SPoint2D> position);
  void SetSize(double width, double height);
  // The distances of the first room points of channels 1 and 2; CException "Failed to find channels in
  // RoomPoints" (kind 3) when either is missing.
  std::vector<double> GetChannelDistances() const;

  // New levels of the two room points from the test's gains (the input levels in proportion) and new
  // measurements, one per non-empty recording of the test (left 1, right 2, noise 0), at this time. A record
  // without both channels, or a test with fewer than two gains, is refused (CException, kind 3) unchanged.
  void ApplyTestLevels(const Kestrune::TestScenarios::IFFTResponseTest& test);
  // Every measurement's response against the excitation on the description's grid, in measurement order,
  // without storing it; pending samples are consumed. Measurements without samples are left out.
  std::vector<std::pair<CMeasurement*, std::shared_ptr<CIAflData>>> AnalyseMeasurements(
      const std::vector<float>& excitation, uint32_t sampleRate, SAflDataDescription description);
  // AnalyseMeasurements, then each response's transfer, delay, points and data stored in its measurement;
  // nothing is stored when an analysis fails.
  void ComputeResponses(const std::vector<float>& excitation, uint32_t sampleRate, SAflDataDescription description);

 private:
  // The first room point of the channel, nullptr when there is none.
  SRoomPoint* FindRoomPoint(int32_t channel);
  const SRoomPoint* FindRoomPoint(int32_t channel) const;
};
