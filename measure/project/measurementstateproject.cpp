// The measurement state as a calibration project, and back.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/shared/encoding/base64.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/stringtonumber.h"
#include "core/shared/textconversion.h"
#include "measure/engine/analysis.h"
#include "measure/project/measurementproject.h"
#include "measure/project/measurementstate.h"
#include "measure/project/projectpassword.h"

using Kestrune::CException;
using Kestrune::FormatString;
using Kestrune::g_Logger;
using Kestrune::StringToDouble;
using Kestrune::StringToUInt32;
using Kestrune::UnexpectedError;
using namespace Kestrune::Project;

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
// The fraction is fixed text, so the part of a tick count below one second is dropped on saving.
constexpr const char* kTimeFormat = "%Y-%m-%dT%H:%M:%S.000000";
constexpr const char* kProjectVersion = "3.0.0.0";

void LogInfo(const char* text) { g_Logger.Print(Kestrune::LogLevel::Info, "%s", text); }

// LoadProject copies the same five fields back for the microphone curve, with Header travelling as
// Parameters. A field added here has to be added there too.
CCurve CurveFromFile(const SAflFile& file) {
  CCurve curve;
  curve.Name = file.Name;
  curve.Id = file.Id;
  curve.CurveType = file.CurveType;
  curve.Points = file.Points;
  curve.Parameters = file.Header;
  return curve;
}

// Without a time, raw samples or response data the matching field keeps its empty default.
// Measurement below takes empty RawData or Points to mean that the part is absent.
CProjectMeasurement ProjectMeasurement(const CMeasurement& measurement) {
  CProjectMeasurement element;
  element.Channel = measurement.channel;
  element.Transfer = measurement.transfer;
  element.Delay = measurement.delay;
  if (measurement.time) element.Time = MeasurementTimeToText(*measurement.time);
  if (!measurement.rawSamples.empty()) {
    // The samples are stored as the bytes they have in memory, four per float: 480 samples are
    // 1920 bytes and 2560 Base64 characters.
    element.RawData =
        Kestrune::Base64Encode(measurement.rawSamples.data(), measurement.rawSamples.size() * sizeof(float));
  }
  if (measurement.responseData) element.Points = measurement.responseData->GetPoints();
  element.Parameters = measurement.parameters;
  return element;
}

CProjectRoomMeasurement ProjectRoomMeasurement(const CRoomMeasurement& measurement) {
  CProjectRoomMeasurement element;
  element.Time = MeasurementTimeToText(measurement.time);
  element.Parameters = measurement.parameters;
  for (const SRoomPoint& point : measurement.roomPoints) {
    CProjectRoomPoint room;
    room.Channel = point.channel;
    room.Distance = point.distance;
    room.DistanceInSamples = point.distanceInSamples;
    room.OutputLevel = point.outputLevel;
    room.InputLevel = point.inputLevel;
    element.Points.push_back(room);
  }
  for (const CMeasurement& channel : measurement.measurements) element.Measurements.push_back(ProjectMeasurement(channel));
  return element;
}

// `time` is the time of the enclosing room measurement and is given to the channel as it is; the
// channel's own Time text is not read. Raw samples and response data are restored independently,
// so either can be missing.
CMeasurement Measurement(const CProjectMeasurement& element, int64_t time, const SAflDataDescription& grid) {
  CMeasurement measurement;
  measurement.channel = element.Channel;
  measurement.transfer = element.Transfer;
  measurement.delay = element.Delay;
  measurement.time = time;
  measurement.points = element.Points;
  measurement.parameters = element.Parameters;
  if (!element.RawData.empty()) {
    const std::vector<unsigned char> bytes = Kestrune::Base64Decode(element.RawData);
    measurement.rawSamples = Kestrune::DSP::Analysis::FloatVectorFromBytes(bytes.data(), bytes.size());
  }
  // A measurement saved without analysis comes back without it; points that are not on the session's grid
  // (a damaged or foreign file) keep a grid of their own frequencies.
  if (!element.Points.empty()) {
    // The four-iterator form also compares the lengths, so a list with one point too few is off
    // the grid. Frequencies are compared exactly: 1000.0 against 1000.0001 is a mismatch, and a
    // single one is enough.
    const bool onGrid = std::equal(element.Points.begin(), element.Points.end(), grid.Frequencies.begin(),
                                   grid.Frequencies.end(),
                                   [](const SAflPoint& point, double frequency) { return point.Frequency == frequency; });
    measurement.responseData = CreateAflData(element.Points, onGrid ? std::optional(grid) : std::nullopt,
                                             element.Transfer, element.Delay);
  }
  return measurement;
}

CRoomMeasurement RoomMeasurement(const CProjectRoomMeasurement& element, const SAflDataDescription& grid) {
  CRoomMeasurement measurement;
  // Has to come before the loop over the channels, which hands this time to Measurement.
  measurement.time = MeasurementTimeFromText(element.Time);
  measurement.parameters = element.Parameters;
  for (const CProjectRoomPoint& point : element.Points) {
    // The initializer is positional, with the samples ahead of the distance, while
    // CProjectRoomPoint declares them the other way round.
    measurement.roomPoints.push_back(
        {point.Channel, point.DistanceInSamples, point.Distance, point.OutputLevel, point.InputLevel});
  }
  for (const CProjectMeasurement& channel : element.Measurements) {
    measurement.measurements.push_back(Measurement(channel, measurement.time, grid));
  }
  return measurement;
}

// Returns a pointer into the map, valid while that entry exists. Null means that the key is
// missing, which lets callers tell it from a key with empty text.
const std::string* Find(const CParameters& parameters, const char* key) {
  auto found = parameters.find(key);
  return found == parameters.end() ? nullptr : &found->second;
}

double RequiredDistance(const CParameters& parameters, const char* key) {
  const std::string* text = Find(parameters, key);
  if (text == nullptr) throw CException("Project appears to be incomplete", UnexpectedError);
  return StringToDouble(*text);
}

}  // namespace

std::string MeasurementTimeToText(int64_t ticks) {
  int64_t seconds = ticks / kTicksPerSecond;
  // Integer division rounds towards zero, so times before 1970 need one second less: -1 tick gives
  // 0 with remainder -1, hence second -1 and 1969-12-31T23:59:59.
  if (ticks % kTicksPerSecond < 0) --seconds;
  const time_t calendarSeconds = static_cast<time_t>(seconds);
  std::tm calendar{};
  if (gmtime_r(&calendarSeconds, &calendar) == nullptr) return std::string();
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, kTimeFormat, &calendar));
}

int64_t MeasurementTimeFromText(const std::string& text) {
  std::tm calendar{};
  calendar.tm_year = 70;
  calendar.tm_mday = 1;
  // Parsing ends after the seconds, so the fraction and anything behind it are ignored.
  if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &calendar) == nullptr) return 0;
  int64_t ticks = 0;
  // timegm reads the fields as UTC, the counterpart of gmtime_r above. The start of 1970 also
  // gives 0, so a caller cannot tell it from unreadable text.
  if (__builtin_mul_overflow(static_cast<int64_t>(timegm(&calendar)), kTicksPerSecond, &ticks)) return 0;
  return ticks;
}

void SaveMeasurementProject(const CMeasurementState& state, const std::filesystem::path& path,
                            std::vector<SAflFile> curves) {
  LogInfo("Convert project data to Kestrune project:");
  CMeasurementProject project;
  CProject& data = project.Project;
  data.Name = "New Project";
  data.Id = "";
  // LoadProject finds the grid by comparing this name with CollectionInfo.Name, so both have to
  // come from the same grid.
  data.FrequencyName = state.FrequencyGrid.Name;

  LogInfo("\t- frequency data");
  const SAflDataDescription& grid = state.FrequencyGrid;
  CFrequencyCollection frequencies;
  // Positional, in the member order of CCollectionInfo, where AssignedName is last although the
  // XML has it right after Name.
  frequencies.CollectionInfo = {grid.Custom,      grid.Name,        grid.StartFrequency, grid.EndFrequency,
                                grid.PointCount, grid.Logarithmic, grid.AssignedName};
  frequencies.Frequencies = grid.Frequencies;
  data.FrequencyCollections.push_back(std::move(frequencies));

  LogInfo("\t- curves");
  for (const SAflFile& curve : curves) data.Curves.push_back(CurveFromFile(curve));

  CRoomMeasurementCollection collection;
  collection.FrequencyName = grid.Name;
  collection.Parameters["SampleRate"] = std::to_string(state.SampleRate);
  // An unset value is stored as empty text, which LoadProject turns into 0.0.
  collection.Parameters["RoomReverbation"] = state.RoomReverbation ? FormatString("%f", *state.RoomReverbation) : "";
  collection.Parameters["SessionId"] = std::to_string(state.SessionId);
  // Six decimals keep micrometres: 2.3456789 becomes 2.345679.
  collection.Parameters["MeasuredDistanceBetweenSpeakers"] = FormatString("%f", state.MeasuredDistanceBetweenSpeakers);
  collection.Parameters["DistanceBetweenSpeakers"] = FormatString("%f", state.DistanceBetweenSpeakers);

  if (state.MicrophoneCorrection) {
    LogInfo("\t- microphone curves");
    // Has to stay the last curve added, because LoadProject searches from the end. If a result
    // curve has the same id, the microphone curve is still met first.
    data.Curves.push_back(CurveFromFile(*state.MicrophoneCorrection));
    // The key is written only with a microphone curve; without the key, LoadProject keeps the
    // curve the session already has.
    collection.Parameters["MicCorrectionCurve"] = state.MicrophoneCorrection->Id;
  }

  g_Logger.Print(Kestrune::LogLevel::Info, "\t- measurement data (%zu)", state.RoomMeasurements.size());
  for (const CRoomMeasurement& measurement : state.RoomMeasurements) {
    collection.Measurements.push_back(ProjectRoomMeasurement(measurement));
  }
  data.RoomMeasurementCollections.push_back(std::move(collection));

  LogInfo("\t- fill headers");
  project.Version = kProjectVersion;
  project.Compressed = true;
  project.Encrypted = true;
  project.PasswordProtected = false;
  project.Parts = {{Kestrune::DSP::kProjectPartType, -1}};

  // Refers to the conversion; the write comes after it and can still throw.
  LogInfo("done");
  project.Write(Kestrune::ToUtf16(path.string()), "", kProjectVersion);
}

void CMeasurementState::LoadProject(const std::filesystem::path& path) {
  CMeasurementProject project;
  // Read fills a local project, so an error here reaches the caller before any member has changed.
  project.Read(Kestrune::ToUtf16(path.string()), GetProjectPassword());
  LoadProject(project.Project);
}

void CMeasurementState::LoadProject(const CProject& data) {
  if (data.RoomMeasurementCollections.empty()) {
    throw CException("The project is empty! Please load a valid project", UnexpectedError);
  }
  const CRoomMeasurementCollection& collection = data.RoomMeasurementCollections.front();
  const CParameters& parameters = collection.Parameters;

  // Built aside and taken over at the end, so that a failure leaves the state as it was.
  CMeasurementState loaded;
  // Values the file may lack start from the present session: a file without SampleRate keeps the
  // current rate, and one without a matching grid keeps the current grid.
  loaded.SessionId = SessionId;
  loaded.SampleRate = SampleRate;
  loaded.FrequencyGrid = FrequencyGrid;
  loaded.MicrophoneCorrection = MicrophoneCorrection;
  if (const std::string* text = Find(parameters, "SampleRate")) loaded.SampleRate = StringToUInt32(*text);
  const std::string* reverberation = Find(parameters, "RoomReverbation");
  // Both branches give a number, so RoomReverbation has a value after a load even if the file held
  // none.
  loaded.RoomReverbation = reverberation != nullptr && !reverberation->empty() ? StringToDouble(*reverberation) : 0.0;
  if (const std::string* text = Find(parameters, "SessionId")) loaded.SessionId = StringToUInt32(*text);
  loaded.MeasuredDistanceBetweenSpeakers = RequiredDistance(parameters, "MeasuredDistanceBetweenSpeakers");
  loaded.DistanceBetweenSpeakers = RequiredDistance(parameters, "DistanceBetweenSpeakers");

  for (const CFrequencyCollection& frequencies : data.FrequencyCollections) {
    // The first collection with the project's grid name wins. The grid has to be settled before
    // the measurements are converted below, since their points are compared with it.
    if (frequencies.CollectionInfo.Name != data.FrequencyName) continue;
    const CCollectionInfo& info = frequencies.CollectionInfo;
    loaded.FrequencyGrid = SAflDataDescription(
        {info.Custom, info.Name, info.StartFrequency, info.EndFrequency, info.PointCount, info.Logarithmic,
         info.AssignedName},
        frequencies.Frequencies);
    break;
  }

  // The microphone curve is written after the result curves, whose ids may be the same (often empty).
  if (const std::string* id = Find(parameters, "MicCorrectionCurve")) {
    for (auto curve = data.Curves.rbegin(); curve != data.Curves.rend(); ++curve) {
      // An id that matches no curve leaves the session's curve in place.
      if (curve->Id != *id) continue;
      SAflFile microphone;
      microphone.Name = curve->Name;
      microphone.Id = curve->Id;
      microphone.CurveType = curve->CurveType;
      microphone.Points = curve->Points;
      microphone.Header = curve->Parameters;
      loaded.MicrophoneCorrection = std::move(microphone);
      break;
    }
  }

  for (const CProjectRoomMeasurement& element : collection.Measurements) {
    loaded.AddRoomMeasurement(RoomMeasurement(element, loaded.FrequencyGrid));
  }

  // The distances of the file stay when the speaker-location measurements that give them are not there.
  if (loaded.FindRoomMeasurement(MeasurementType::LeftSpeakerLocation) != nullptr &&
      loaded.FindRoomMeasurement(MeasurementType::RightSpeakerLocation) != nullptr) {
    // The file's distance goes in as the override, so only the measured value is recomputed: with
    // 2.50 in the file and readings of 2.40 and 2.44, the measured distance becomes 2.42 and the
    // one in use stays 2.50.
    loaded.UpdateSpeakerDistances(loaded.DistanceBetweenSpeakers);
  }

  // Parsing and conversion, the steps that can reject a file, are finished here. A new member of
  // the state has to be taken over in this block and, if a file may lack it, given its session
  // value above.
  SessionId = loaded.SessionId;
  SampleRate = loaded.SampleRate;
  DistanceBetweenSpeakers = loaded.DistanceBetweenSpeakers;
  MeasuredDistanceBetweenSpeakers = loaded.MeasuredDistanceBetweenSpeakers;
  // Holds without speaker-location measurements too, because both distances were required
  // parameters above.
  HasSpeakerDistances = true;
  RoomReverbation = loaded.RoomReverbation;
  FrequencyGrid = std::move(loaded.FrequencyGrid);
  RoomMeasurements = std::move(loaded.RoomMeasurements);
  MicrophoneCorrection = std::move(loaded.MicrophoneCorrection);
  IsLoadedFromProject = true;
}
