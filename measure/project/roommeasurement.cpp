/*
 * Turns the results of the wizard's tests into the record of one microphone position and computes
 * the responses recorded there. A distance test supplies the two room points, ApplyTestLevels then
 * rescales their levels and replaces the recordings, and ComputeResponses analyses those
 * recordings against the excitation. Type, session id, position and size live as text in the
 * parameter map, so the getters parse and the setters format. The analysis hands out pointers into
 * the list of measurements, so that list must not change while they are in use.
 */
#include "measure/project/roommeasurement.h"

#include <algorithm>
#include <cmath>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/stringtonumber.h"
#include "measure/engine/analysis.h"
#include "measure/engine/frequencyresponsedata.h"
#include "measure/project/project.h"
#include "platform/win32/clock.h"

using Kestrune::CException;
using Kestrune::FormatString;
using Kestrune::UnexpectedError;
using Kestrune::Project::ChannelLeft;
using Kestrune::Project::ChannelNone;
using Kestrune::Project::ChannelRight;

namespace {

// Indexed by the enum's number, so the order here must follow MeasurementType, and both loops and
// bounds below take Incomplete as the last entry. The texts end up in project files: changing one
// makes stored records read as None.
const char* const kMeasurementTypeTexts[] = {
    "None",     "LeftSpeakerSubSweep", "RightSpeakerSubSweep", "LeftSpeakerLocation", "RightSpeakerLocation",
    "MainPoint", "LeftWall",           "RightWall",            "BackWall",            "Table",
    "Incomplete"};

constexpr const char* kMeasurementType = "MeasurementType";
constexpr const char* kSessionId = "SessionId";

int64_t Now() {
  return static_cast<int64_t>(Platform::CClock::SystemNow() - Platform::UnixTimeToFileTimeUnits(0, 0));
}

const std::string* Find(const std::map<std::string, std::string>& parameters, const char* key) {
  auto found = parameters.find(key);
  return found == parameters.end() ? nullptr : &found->second;
}

// The input level follows the output level in proportion. From an output level of 0 there is no proportion:
// the input level is kept.
void SetOutputLevel(SRoomPoint& point, double level) {
  // Worked out before the output level is overwritten, since it needs the old one: output 0.5 and
  // input 0.1 taken to 0.25 give 0.25 * 0.1 / 0.5 = 0.05. With an old output of 0 the division
  // gives infinity or NaN, which the next line drops.
  const double input = level * point.inputLevel / point.outputLevel;
  if (std::isfinite(input)) point.inputLevel = input;
  point.outputLevel = level;
}

}  // namespace

const char* MeasurementTypeToText(MeasurementType type) {
  const auto index = static_cast<int32_t>(type);
  return index >= 0 && index <= static_cast<int32_t>(MeasurementType::Incomplete) ? kMeasurementTypeTexts[index]
                                                                                   : nullptr;
}

// An unknown text and the stored text "None" give the same result, so a caller can't tell them
// apart.
MeasurementType MeasurementTypeFromText(const std::string& text) {
  for (int32_t i = 0; i <= static_cast<int32_t>(MeasurementType::Incomplete); ++i) {
    if (text == kMeasurementTypeTexts[i]) return static_cast<MeasurementType>(i);
  }
  return MeasurementType::None;
}

CRoomMeasurement::CRoomMeasurement(const Kestrune::TestScenarios::IDistanceTest& test, uint32_t runId,
                                   MeasurementType type)
    : time(Now()) {
  const std::vector<double>& distances = test.GetDistances();
  const std::vector<size_t>& offsets = test.GetSignalOffsets();
  const std::vector<double>& outputLevels = test.GetOutputLevels();
  const std::vector<double>& inputLevels = test.GetSensitivities();
  // The shortest of the four lists decides, because the loop below reads index 0 and 1 of each
  // one. Index 0 becomes channel 1 (left) and index 1 channel 2 (right).
  if (std::min({distances.size(), offsets.size(), outputLevels.size(), inputLevels.size()}) < 2) {
    throw CException("The distance test has no result for both channels", UnexpectedError);
  }
  for (size_t i = 0; i < 2; ++i) {
    roomPoints.push_back({static_cast<int32_t>(i + 1), offsets[i], distances[i], outputLevels[i], inputLevels[i]});
  }
  SetMeasurementType(type);
  SetSessionId(runId);
}

CRoomMeasurement CRoomMeasurement::CreateFromRoomPoints(CRoomMeasurement source) {
  CRoomMeasurement result;
  result.roomPoints = std::move(source.roomPoints);
  result.time = Now();
  // Still valid after the move above: only the room points were moved out, and both getters read
  // the parameters.
  result.SetMeasurementType(source.GetMeasurementType());
  result.SetSessionId(source.GetSessionId());
  return result;
}

MeasurementType CRoomMeasurement::GetMeasurementType() const {
  const std::string* text = Find(parameters, kMeasurementType);
  return text == nullptr ? MeasurementType::None : MeasurementTypeFromText(*text);
}

void CRoomMeasurement::SetMeasurementType(MeasurementType type) {
  if (const char* text = MeasurementTypeToText(type)) parameters[kMeasurementType] = text;
}

uint32_t CRoomMeasurement::GetSessionId() const {
  const std::string* text = Find(parameters, kSessionId);
  return text == nullptr ? 0 : static_cast<uint32_t>(Kestrune::StringToInt32(*text));
}

// An id of 4294967295 is stored as "-1"; GetSessionId parses -1 and the cast back to unsigned
// gives 4294967295 again.
void CRoomMeasurement::SetSessionId(uint32_t id) { parameters[kSessionId] = std::to_string(static_cast<int32_t>(id)); }

bool CRoomMeasurement::IsHighNoise() const {
  const std::string* text = Find(parameters, "IsHighNoise");
  return text != nullptr && *text == "true";
}

SPoint2D CRoomMeasurement::GetPosition() const {
  const std::string* x = Find(parameters, "Position_X");
  const std::string* y = Find(parameters, "Position_Y");
  if (x == nullptr || y == nullptr) return {};
  return {Kestrune::StringToDouble(*x), Kestrune::StringToDouble(*y)};
}

void CRoomMeasurement::SetPosition(SPoint2D position) {
  // "%f" keeps six decimals, so a position survives to the micrometre: 0.1234567 is stored as
  // "0.123457".
  parameters["Position_X"] = FormatString("%f", position.x);
  parameters["Position_Y"] = FormatString("%f", position.y);
}

void CRoomMeasurement::SetPlannedPosition(std::optional<SPoint2D> position) {
  if (!position) {
    parameters.erase("PlannedPosition_X");
    parameters.erase("PlannedPosition_Y");
    return;
  }
  parameters["PlannedPosition_X"] = FormatString("%f", position->x);
  parameters["PlannedPosition_Y"] = FormatString("%f", position->y);
}

void CRoomMeasurement::SetSize(double width, double height) {
  parameters["Size_W"] = FormatString("%f", width);
  parameters["Size_H"] = FormatString("%f", height);
}

const SRoomPoint* CRoomMeasurement::FindRoomPoint(int32_t channel) const {
  auto found = std::find_if(roomPoints.begin(), roomPoints.end(),
                            [channel](const SRoomPoint& point) { return point.channel == channel; });
  return found == roomPoints.end() ? nullptr : &*found;
}

SRoomPoint* CRoomMeasurement::FindRoomPoint(int32_t channel) {
  // as_const picks the const overload; without it this method would call itself forever. Casting
  // the const away is well defined because this object is not const. The pointer lasts only until
  // roomPoints changes.
  return const_cast<SRoomPoint*>(std::as_const(*this).FindRoomPoint(channel));
}

std::vector<double> CRoomMeasurement::GetChannelDistances() const {
  const SRoomPoint* left = FindRoomPoint(ChannelLeft);
  const SRoomPoint* right = FindRoomPoint(ChannelRight);
  if (left == nullptr || right == nullptr) throw CException("Failed to find channels in RoomPoints", UnexpectedError);
  return {left->distance, right->distance};
}

void CRoomMeasurement::ApplyTestLevels(const Kestrune::TestScenarios::IFFTResponseTest& test) {
  SRoomPoint* left = FindRoomPoint(ChannelLeft);
  SRoomPoint* right = FindRoomPoint(ChannelRight);
  if (left == nullptr || right == nullptr) throw CException("Failed to find channels in RoomPoints", UnexpectedError);
  // Channels and gains are checked before the first change, so a refused test leaves levels and
  // measurements as they were.
  const std::vector<double> gains = test.GetOutputGains();
  if (gains.size() < 2) {
    throw CException(FormatString("The response test has %zu output gains, one per channel needed", gains.size()),
                     UnexpectedError);
  }
  SetOutputLevel(*left, gains[0]);
  SetOutputLevel(*right, gains[1]);

  measurements.clear();
  const std::pair<int32_t, const std::vector<float>*> signals[] = {
      {ChannelLeft, &test.GetLeftSignal()}, {ChannelRight, &test.GetRightSignal()}, {ChannelNone, &test.GetNoiseSignal()}};
  // The order here becomes the order of the measurements, and a silent channel with no samples
  // gets no entry, so look measurements up by channel, not by index.
  for (const auto& [channel, samples] : signals) {
    if (samples->empty()) continue;
    CMeasurement measurement;
    measurement.channel = channel;
    measurement.rawSamples = *samples;
    measurement.time = time;
    measurements.push_back(std::move(measurement));
  }
}

std::vector<std::pair<CMeasurement*, std::shared_ptr<CIAflData>>> CRoomMeasurement::AnalyseMeasurements(
    const std::vector<float>& excitation, uint32_t sampleRate, SAflDataDescription description) {
  using namespace Kestrune::DSP::Analysis;
  if (excitation.empty() || sampleRate == 0) {
    throw CException("Measurements need an excitation signal and a sample rate", UnexpectedError);
  }
  // One transform length for every spectrum, so that each response meets the excitation at its size.
  auto samplesOf = [](const CMeasurement& m) -> const Signal& {
    return m.pendingSamples.empty() ? m.rawSamples : m.pendingSamples;
  };
  // The longest signal sets the length for the others too: an excitation of 48000 samples and a
  // recording of 60000 give 60000 for both.
  size_t length = excitation.size();
  for (const CMeasurement& measurement : measurements) length = std::max(length, samplesOf(measurement).size());

  const double rate = static_cast<double>(sampleRate);
  const SFrequencyResponseData excitationSpectrum(ForwardFFTPadded(excitation, length),
                                                  static_cast<double>(excitation.size()), rate);
  std::vector<std::pair<CMeasurement*, std::shared_ptr<CIAflData>>> results;
  for (CMeasurement& measurement : measurements) {
    // A copy, because samplesOf may refer to the pending samples that the next line clears.
    Signal samples = samplesOf(measurement);
    measurement.pendingSamples.clear();
    if (samples.empty()) continue;
    double weight = static_cast<double>(samples.size());
    // Only the noise signal is windowed; the speaker channels are transformed as recorded.
    if (measurement.channel == ChannelNone) samples = ApplyHannWindow(samples, weight);
    SFrequencyResponseData recorded(ForwardFFTPadded(samples, length), weight, rate);
    // The description is passed without a move, since the next measurement needs it as well.
    results.emplace_back(&measurement,
                         CreateAflDataFromResponse(GetFFTResponse(std::move(recorded), excitationSpectrum), description));
  }
  return results;
}

void CRoomMeasurement::ComputeResponses(const std::vector<float>& excitation, uint32_t sampleRate,
                                        SAflDataDescription description) {
  // The loop's range is evaluated once, so the whole analysis has finished before the first
  // measurement is changed. The data pointer is moved last because the three lines before it still
  // read through it.
  for (auto& [measurement, data] : AnalyseMeasurements(excitation, sampleRate, std::move(description))) {
    measurement->transfer = data->GetTransfer();
    measurement->delay = data->GetDelay();
    measurement->points = data->GetPoints();
    measurement->responseData = std::move(data);
  }
}
