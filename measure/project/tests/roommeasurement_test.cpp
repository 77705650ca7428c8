/*
 * Checks a room measurement: the settings it keeps as text parameters, its room points for the two
 * channels, and the responses computed from recorded samples. Two fakes hand prepared vectors to
 * the code, so nothing is played or recorded. Computed responses are compared with
 * ReferencePoints, which calls the engine's functions directly on the same samples. Throughout,
 * channel 1 is left, 2 is right and 0 is the noise signal. Several tests also check that a refused
 * call leaves the measurement as it was.
 */
#include "measure/project/roommeasurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/shared/exception.h"
#include "measure/engine/analysis.h"
#include "measure/engine/frequencyresponsedata.h"
#include "measure/project/tests/measuretesting.h"
#include "platform/win32/clock.h"

namespace {

using Kestrune::CException;
using Kestrune::TestScenarios::IDistanceTest;
using Kestrune::TestScenarios::IFFTResponseTest;
using Kestrune::Testing::Noise;
using Kestrune::Testing::ThrownText;
using Signal = std::vector<float>;

constexpr uint32_t kRate = 48000;

// Time since 1970 in FILETIME units of 100 ns: the value for Unix time zero is subtracted from the
// system clock. The tests compare it with the time a measurement stores.
int64_t Now() {
  return static_cast<int64_t>(Platform::CClock::SystemNow() - Platform::UnixTimeToFileTimeUnits(0, 0));
}

// Stands for a distance test that has already finished. The vectors are set one by one, so a test
// can give them unequal lengths; inputLevels is what GetSensitivities returns.
struct FakeDistanceTest : IDistanceTest {
  std::vector<double> distances, outputLevels, inputLevels;
  std::vector<size_t> offsets;

  bool IsRunning() const override { return false; }
  int GetStatus() const override { return 100; }
  CDetectionStatus GetDetectionStatus() const override { return Finished; }
  void Start() override {}
  void Stop() override {}
  std::vector<double> GetDistances() const override { return distances; }
  std::vector<size_t> GetSignalOffsets() const override { return offsets; }
  std::vector<double> GetOutputLevels() const override { return outputLevels; }
  std::vector<double> GetSensitivities() const override { return inputLevels; }
};

// Returns its signals by reference, so the fake has to outlive their use. A signal that is not set
// stays empty.
struct FakeResponseTest : IFFTResponseTest {
  Signal left, right, noise, excitation;
  std::vector<double> gains;

  const Signal& GetLeftSignal() const override { return left; }
  const Signal& GetRightSignal() const override { return right; }
  const Signal& GetNoiseSignal() const override { return noise; }
  const Signal& GetExcitationSignal() const override { return excitation; }
  std::vector<double> GetOutputGains() const override { return gains; }
};

CRoomMeasurement TwoPoints() {
  CRoomMeasurement measurement;
  // The order is channel, sample offset, distance, output level, input level. The levels differ
  // between input and output so that a mix-up shows.
  measurement.roomPoints = {{1, 100, 2.0, 0.5, 0.1}, {2, 110, 2.2, 0.5, 0.2}};
  measurement.time = 123 * 10000000LL;
  return measurement;
}

CMeasurement Recorded(int32_t channel, Signal samples) {
  CMeasurement measurement;
  measurement.channel = channel;
  measurement.rawSamples = std::move(samples);
  return measurement;
}

// The response of `samples` against `excitation` as the chain computes it, with normalisation `weight`, both
// transformed at the power of two from `length`.
std::vector<SAflPoint> ReferencePoints(const Signal& samples, double weight, const Signal& excitation, size_t length) {
  using namespace Kestrune::DSP::Analysis;
  // The second argument is the sum of the window weights: the sample count for an unwindowed
  // signal, less for a windowed one. The excitation is not windowed, so its own length is used.
  // Both transforms need the same length, or their bins could not be divided one by one.
  SFrequencyResponseData recorded(ForwardFFTPadded(samples, length), weight, kRate);
  SFrequencyResponseData played(ForwardFFTPadded(excitation, length), static_cast<double>(excitation.size()), kRate);
  return CreateAflDataFromResponse(GetFFTResponse(recorded, played), CreateDefaultFrequencyCollection())->GetPoints();
}

void ExpectPointsNear(const std::vector<SAflPoint>& actual, const std::vector<SAflPoint>& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    // Frequencies must match exactly because both sides use the same grid; the tolerance covers
    // rounding in the computed values.
    EXPECT_EQ(actual[i].Frequency, expected[i].Frequency) << i;
    EXPECT_NEAR(actual[i].Response, expected[i].Response, tolerance) << i;
    EXPECT_NEAR(actual[i].GroupDelay, expected[i].GroupDelay, tolerance) << i;
  }
}

TEST(RoomMeasurementTest, MeasurementTypesReadByExactText) {
  const struct {
    const char* text;
    MeasurementType type;
  } cases[] = {{"None", MeasurementType::None},
               {"LeftSpeakerSubSweep", MeasurementType::LeftSpeakerSubSweep},
               {"RightSpeakerSubSweep", MeasurementType::RightSpeakerSubSweep},
               {"LeftSpeakerLocation", MeasurementType::LeftSpeakerLocation},
               {"RightSpeakerLocation", MeasurementType::RightSpeakerLocation},
               {"MainPoint", MeasurementType::MainPoint},
               {"LeftWall", MeasurementType::LeftWall},
               {"RightWall", MeasurementType::RightWall},
               {"BackWall", MeasurementType::BackWall},
               {"Table", MeasurementType::Table},
               {"Incomplete", MeasurementType::Incomplete},
               {"backwall", MeasurementType::None},
               {"BackWall ", MeasurementType::None},
               {"", MeasurementType::None}};
  for (const auto& c : cases) {
    CRoomMeasurement measurement;
    measurement.parameters["MeasurementType"] = c.text;
    EXPECT_EQ(measurement.GetMeasurementType(), c.type) << c.text;
    // Several texts read as None, so None has no single text to compare with and is left out of
    // the write check.
    if (c.type != MeasurementType::None) {
      CRoomMeasurement written;
      written.SetMeasurementType(c.type);
      EXPECT_EQ(written.parameters.at("MeasurementType"), c.text);
    }
  }
  EXPECT_EQ(CRoomMeasurement().GetMeasurementType(), MeasurementType::None);

  CRoomMeasurement measurement;
  measurement.SetMeasurementType(MeasurementType::Table);
  // Values outside the enumeration are ignored, and the text set before stays.
  measurement.SetMeasurementType(static_cast<MeasurementType>(11));
  measurement.SetMeasurementType(static_cast<MeasurementType>(-1));
  EXPECT_EQ(measurement.parameters.at("MeasurementType"), "Table");
}

TEST(RoomMeasurementTest, SessionIdsKeepAllThirtyTwoBits) {
  const struct {
    uint32_t id;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {2147483647u, "2147483647"},
               {2147483648u, "-2147483648"},
               {2147483655u, "-2147483641"},
               {4294967295u, "-1"}};
  for (const auto& c : cases) {
    CRoomMeasurement measurement;
    // The id is stored as the text of a signed 32-bit number, so ids from 2147483648 up turn
    // negative: 2147483655 - 4294967296 = -2147483641. Reading converts back to unsigned and
    // restores the id.
    measurement.SetSessionId(c.id);
    EXPECT_EQ(measurement.parameters.at("SessionId"), c.text);
    EXPECT_EQ(measurement.GetSessionId(), c.id) << c.text;
  }
  EXPECT_EQ(CRoomMeasurement().GetSessionId(), 0u);

  CRoomMeasurement bad;
  bad.parameters["SessionId"] = "abc";
  // The expected texts are those of Microsoft's standard library; others word them differently.
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { bad.GetSessionId(); }), "invalid stoi argument");
  // The unsigned form of the largest id does not fit an int and throws; it has to be stored as
  // "-1".
  bad.parameters["SessionId"] = "4294967295";
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { bad.GetSessionId(); }), "stoi argument out of range");
  // std::stoi skips leading blanks and stops at the first character that is not a digit.
  bad.parameters["SessionId"] = " 12 apples";
  EXPECT_EQ(bad.GetSessionId(), 12u);
}

TEST(RoomMeasurementTest, HighNoiseOnlyForExactTrue) {
  for (const auto& [text, expected] : std::vector<std::pair<const char*, bool>>{
           {"true", true}, {"True", false}, {"1", false}, {"true ", false}, {"", false}}) {
    CRoomMeasurement measurement;
    measurement.parameters["IsHighNoise"] = text;
    EXPECT_EQ(measurement.IsHighNoise(), expected) << text;
  }
  // A missing parameter counts as false.
  EXPECT_FALSE(CRoomMeasurement().IsHighNoise());
}

TEST(RoomMeasurementTest, PositionsAndSizesAsFixedText) {
  CRoomMeasurement measurement;
  measurement.parameters["Other"] = "kept";
  measurement.SetPosition({1.5, -0.25});
  EXPECT_EQ(measurement.parameters.at("Position_X"), "1.500000");
  EXPECT_EQ(measurement.parameters.at("Position_Y"), "-0.250000");
  EXPECT_EQ(measurement.GetPosition(), (SPoint2D{1.5, -0.25}));

  // Six decimals are kept, so 0.1234567 is rounded to 0.123457 and a position read back can differ
  // slightly from the one set. 1.5 and -0.25 above survive exactly.
  measurement.SetPlannedPosition(SPoint2D{0.1234567, 2.0});
  EXPECT_EQ(measurement.parameters.at("PlannedPosition_X"), "0.123457");
  EXPECT_EQ(measurement.parameters.at("PlannedPosition_Y"), "2.000000");
  // An empty optional removes both keys and leaves the other parameters alone.
  measurement.SetPlannedPosition(std::nullopt);
  EXPECT_EQ(measurement.parameters.count("PlannedPosition_X"), 0u);
  EXPECT_EQ(measurement.parameters.count("PlannedPosition_Y"), 0u);
  EXPECT_EQ(measurement.parameters.at("Other"), "kept");
  EXPECT_EQ(measurement.parameters.at("Position_X"), "1.500000");

  measurement.SetSize(3, 0.5);
  EXPECT_EQ(measurement.parameters.at("Size_W"), "3.000000");
  EXPECT_EQ(measurement.parameters.at("Size_H"), "0.500000");

  CRoomMeasurement half;
  half.parameters["Position_X"] = "1.0";
  // With one coordinate missing the result is the origin, not (1, 0): the X that is there is not
  // used.
  EXPECT_EQ(half.GetPosition(), (SPoint2D{0, 0}));
  // Text after the number is ignored, so this reads as 2.5; a text with no number at all throws.
  half.parameters["Position_Y"] = "2.5e0m";
  EXPECT_EQ(half.GetPosition(), (SPoint2D{1.0, 2.5}));
  half.parameters["Position_Y"] = "m";
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { half.GetPosition(); }), "invalid stod argument");
}

TEST(RoomMeasurementTest, ChannelDistancesNeedBothChannels) {
  CRoomMeasurement measurement = TwoPoints();
  // A second point for channel 1 must not win: the first match, 2.0, is returned.
  measurement.roomPoints.push_back({1, 0, 9.0, 0, 0});
  EXPECT_EQ(measurement.GetChannelDistances(), (std::vector<double>{2.0, 2.2}));

  for (int32_t missing : {1, 2}) {
    CRoomMeasurement one = TwoPoints();
    std::erase_if(one.roomPoints, [missing](const SRoomPoint& p) { return p.channel == missing; });
    try {
      one.GetChannelDistances();
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "Failed to find channels in RoomPoints");
      EXPECT_EQ(e.GetErrorKind(), Kestrune::UnexpectedError);
    }
  }
}

TEST(RoomMeasurementTest, BuiltFromADistanceTest) {
  FakeDistanceTest test;
  test.distances = {2.1, 2.3};
  test.offsets = {98, 107};
  test.outputLevels = {0.5, 0.25};
  test.inputLevels = {0.01, 0.02};
  // The constructor takes the time from the clock itself, so it can only be checked against a
  // reading before and one after.
  const int64_t before = Now();
  const CRoomMeasurement measurement(test, 2147483650u, MeasurementType::MainPoint);
  EXPECT_GE(measurement.time, before);
  EXPECT_LE(measurement.time, Now());
  // Index 0 of the vectors becomes channel 1 and index 1 becomes channel 2.
  EXPECT_EQ(measurement.roomPoints,
            (std::vector<SRoomPoint>{{1, 98, 2.1, 0.5, 0.01}, {2, 107, 2.3, 0.25, 0.02}}));
  EXPECT_TRUE(measurement.measurements.empty());
  // 2147483650 - 4294967296 = -2147483646, the signed form of the id.
  EXPECT_EQ(measurement.parameters,
            (std::map<std::string, std::string>{{"MeasurementType", "MainPoint"}, {"SessionId", "-2147483646"}}));

  // Two distances with one input level are refused.
  test.inputLevels = {0.01};
  EXPECT_THROW(CRoomMeasurement(test, 1, MeasurementType::MainPoint), CException);
}

TEST(RoomMeasurementTest, CreatedFromRoomPointsKeepsOnlyTypeAndSession) {
  CRoomMeasurement source = TwoPoints();
  source.measurements.push_back(Recorded(1, {1.0f}));
  // "Sideways" is no known type, so the copy gets "None" rather than the source's text. The source
  // has no session id, and the copy gets an explicit "0". Position and noise flag are dropped.
  source.parameters = {{"MeasurementType", "Sideways"}, {"Position_X", "1.0"}, {"IsHighNoise", "true"}};
  const int64_t before = Now();
  CRoomMeasurement copy = CRoomMeasurement::CreateFromRoomPoints(source);
  EXPECT_EQ(copy.roomPoints, TwoPoints().roomPoints);
  EXPECT_TRUE(copy.measurements.empty());
  // The copy is stamped with the current time, not the source's 123 seconds.
  EXPECT_GE(copy.time, before);
  EXPECT_EQ(copy.parameters, (std::map<std::string, std::string>{{"MeasurementType", "None"}, {"SessionId", "0"}}));

  source.SetMeasurementType(MeasurementType::LeftWall);
  source.SetSessionId(4000000000u);
  copy = CRoomMeasurement::CreateFromRoomPoints(source);
  EXPECT_EQ(copy.GetMeasurementType(), MeasurementType::LeftWall);
  EXPECT_EQ(copy.GetSessionId(), 4000000000u);
}

TEST(RoomMeasurementTest, TestLevelsScaleInputLevelsAndReplaceMeasurements) {
  CRoomMeasurement measurement = TwoPoints();
  measurement.roomPoints[1] = {2, 110, 2.2, 0.0, 0.2};  // driven with nothing: no proportion to keep
  measurement.measurements.push_back(Recorded(1, {9.0f}));
  FakeResponseTest test;
  test.left = {0.1f, 0.2f};
  test.right = {0.3f};
  test.gains = {0.25, 0.5};
  measurement.ApplyTestLevels(test);

  // The input level follows the output level: 0.1 * 0.25 / 0.5 = 0.05.
  EXPECT_NEAR(measurement.roomPoints[0].inputLevel, 0.05, 1e-15);
  EXPECT_EQ(measurement.roomPoints[0].outputLevel, 0.25);
  // The old output level of 0 would be a division by zero, so the input level stays while the
  // output level is still replaced.
  EXPECT_EQ(measurement.roomPoints[1].inputLevel, 0.2);
  EXPECT_EQ(measurement.roomPoints[1].outputLevel, 0.5);
  ASSERT_EQ(measurement.measurements.size(), 2u);  // the empty third signal adds nothing
  EXPECT_EQ(measurement.measurements[0].channel, 1);
  EXPECT_EQ(measurement.measurements[0].rawSamples, test.left);
  EXPECT_EQ(measurement.measurements[1].channel, 2);
  EXPECT_EQ(measurement.measurements[1].rawSamples, test.right);
  for (const CMeasurement& m : measurement.measurements) {
    EXPECT_EQ(m.time, measurement.time);
    EXPECT_TRUE(m.points.empty());
    EXPECT_EQ(m.responseData, nullptr);
  }

  test.noise = {0.01f, 0.02f, 0.03f};
  // The second call replaces the two recordings of the first instead of adding to them: three
  // remain, not five.
  measurement.ApplyTestLevels(test);
  ASSERT_EQ(measurement.measurements.size(), 3u);
  EXPECT_EQ(measurement.measurements[2].channel, 0);
  EXPECT_EQ(measurement.measurements[2].rawSamples, test.noise);
}

TEST(RoomMeasurementTest, TestLevelsRefusedWithoutBothChannelsOrGains) {
  FakeResponseTest test;
  test.left = {0.1f};
  test.gains = {0.25, 0.5};
  CRoomMeasurement oneChannel = TwoPoints();
  oneChannel.roomPoints.pop_back();
  oneChannel.measurements.push_back(Recorded(1, {9.0f}));
  EXPECT_THROW(oneChannel.ApplyTestLevels(test), CException);
  // The channels are checked before anything is changed: neither the levels nor the old recording
  // are touched.
  EXPECT_EQ(oneChannel.roomPoints[0], TwoPoints().roomPoints[0]);
  EXPECT_EQ(oneChannel.measurements.size(), 1u);

  test.gains = {0.25};
  CRoomMeasurement fewGains = TwoPoints();
  EXPECT_THROW(fewGains.ApplyTestLevels(test), CException);
  EXPECT_EQ(fewGains.roomPoints, TwoPoints().roomPoints);
}

TEST(RoomMeasurementTest, AnalysisWindowsOnlyTheThirdSignal) {
  const Signal excitation = Noise(4096, 1);
  const Signal samples = {0.8f, -0.4f, 0.6f, 0.2f};
  CRoomMeasurement measurement;
  // The noise recording comes first here, which shows that the window is chosen by channel 0 and
  // not by the position in the list.
  measurement.measurements = {Recorded(0, samples), Recorded(1, samples), Recorded(2, samples)};
  const auto results = measurement.AnalyseMeasurements(excitation, kRate, CreateDefaultFrequencyCollection());
  ASSERT_EQ(results.size(), 3u);
  // The results point into the measurement's own vector, so it must not grow or shrink while they
  // are in use.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(results[i].first, &measurement.measurements[i]);

  // Hann weights of 4 samples: 0, 0.5, 1, 0.5, normalisation 2.
  const Signal weighted = {0.0f, -0.2f, 0.6f, 0.1f};
  // The weights turn 0.8, -0.4, 0.6, 0.2 into 0, -0.2, 0.6, 0.1. This is the periodic Hann window;
  // the symmetric one would give 0, 0.75, 0.75, 0. Its weights add up to 2, which replaces the
  // sample count of 4 used for the other channels.
  ExpectPointsNear(results[0].second->GetPoints(), ReferencePoints(weighted, 2.0, excitation, 4096), 1e-9);
  EXPECT_EQ(results[1].second->GetPoints(), ReferencePoints(samples, 4.0, excitation, 4096));
  EXPECT_EQ(results[2].second->GetPoints(), ReferencePoints(samples, 4.0, excitation, 4096));
  // The window is applied to a copy; the recording itself stays unweighted.
  EXPECT_EQ(measurement.measurements[0].rawSamples, samples);
  EXPECT_TRUE(measurement.measurements[0].points.empty());  // nothing stored
}

TEST(RoomMeasurementTest, PendingSamplesAreAnalysedAndConsumed) {
  const Signal excitation = Noise(2048, 2);
  // The pending signal is longer than the rest: 3000 samples need a transform of 4096, while 2048
  // would do for the others. Using the wrong signal or length therefore changes the result.
  const Signal raw = Noise(2048, 3), pending = Noise(3000, 4);
  CMeasurement measurement = Recorded(1, raw);
  measurement.pendingSamples = pending;
  CRoomMeasurement room;
  room.measurements = {measurement, Recorded(2, raw)};
  const auto results = room.AnalyseMeasurements(excitation, kRate, CreateDefaultFrequencyCollection());
  ASSERT_EQ(results.size(), 2u);
  // The longest pending signal sets the transform length for all of them.
  EXPECT_EQ(results[0].second->GetPoints(), ReferencePoints(pending, 3000.0, excitation, 3000));
  // This recording has nothing pending, so its raw samples are used, yet at the shared length.
  EXPECT_EQ(results[1].second->GetPoints(), ReferencePoints(raw, 2048.0, excitation, 3000));
  // Analysis empties the pending samples even though it stores no result; the raw recording is not
  // overwritten by them.
  EXPECT_TRUE(room.measurements[0].pendingSamples.empty());
  EXPECT_EQ(room.measurements[0].rawSamples, raw);
}

TEST(RoomMeasurementTest, ComputedResponsesAreStored) {
  const Signal excitation = Noise(8192, 5);
  Signal half(excitation.size());
  for (size_t i = 0; i < half.size(); ++i) half[i] = excitation[i] * 0.5f;
  CRoomMeasurement room;
  room.measurements = {Recorded(1, half), Recorded(2, excitation)};
  room.ComputeResponses(excitation, kRate, CreateDefaultFrequencyCollection());
  for (const CMeasurement& m : room.measurements) {
    ASSERT_NE(m.responseData, nullptr);
    EXPECT_EQ(m.points, m.responseData->GetPoints());
    EXPECT_EQ(m.transfer, m.responseData->GetTransfer());
    EXPECT_EQ(m.delay, m.responseData->GetDelay());
    EXPECT_EQ(m.points.size(), 355u);
  }
  // A recording at half the excitation: -6.02 dB, flat (up to the engine's regularisation of the division).
  EXPECT_NEAR(room.measurements[1].transfer, 0.0, 0.02);
  // Taking the difference cancels the small bias common to both recordings, which allows a tighter
  // tolerance than the 0.02 above.
  EXPECT_NEAR(room.measurements[0].transfer - room.measurements[1].transfer, 20 * std::log10(0.5), 1e-3);
  // The overall level goes into transfer, and the points are relative to it: they lie near 0 dB
  // although the recording has half the amplitude.
  for (const SAflPoint& point : room.measurements[0].points) {
    EXPECT_NEAR(point.Response, 0.0, 0.02) << point.Frequency;
  }
}

TEST(RoomMeasurementTest, ResponsesOfRecordingsLongerThanTheExcitation) {
  const Signal excitation = Noise(2000, 6);
  Signal recording = excitation;
  // 3000 zeros follow the 2000 samples, so here the excitation has to be padded to the recording's
  // length, not the other way round.
  recording.resize(5000, 0.0f);
  CRoomMeasurement room;
  room.measurements = {Recorded(1, recording)};
  room.ComputeResponses(excitation, kRate, CreateDefaultFrequencyCollection());
  ASSERT_NE(room.measurements[0].responseData, nullptr);
  for (const SAflPoint& point : room.measurements[0].points) EXPECT_TRUE(std::isfinite(point.Response));
}

TEST(RoomMeasurementTest, MeasurementsWithoutSamplesKeepTheirResponse) {
  const Signal excitation = Noise(1024, 7);
  // Has a response but no samples, so there is nothing to compute it from again; overwriting it
  // would lose the values.
  CMeasurement loaded;
  loaded.channel = 1;
  loaded.points = {{100.0, 1.0, 0.0}};
  loaded.transfer = -3.0;
  loaded.responseData = CreateAflData(loaded.points);
  CRoomMeasurement room;
  room.measurements = {loaded, Recorded(2, excitation)};
  room.ComputeResponses(excitation, kRate, CreateDefaultFrequencyCollection());
  EXPECT_EQ(room.measurements[0].points, loaded.points);
  EXPECT_EQ(room.measurements[0].transfer, -3.0);
  // Compares pointers: it has to be the same object, not an equal one computed anew.
  EXPECT_EQ(room.measurements[0].responseData, loaded.responseData);
  EXPECT_EQ(room.measurements[1].points.size(), 355u);
}

TEST(RoomMeasurementTest, FailedAnalysisStoresNothing) {
  CRoomMeasurement room;
  room.measurements = {Recorded(1, Noise(256, 8))};
  room.measurements[0].pendingSamples = Noise(256, 9);
  // An empty excitation and, in the next call, a sample rate of 0 are both refused with an
  // exception.
  EXPECT_THROW(room.ComputeResponses({}, kRate, CreateDefaultFrequencyCollection()), CException);
  EXPECT_THROW(room.ComputeResponses(Noise(256, 8), 0, CreateDefaultFrequencyCollection()), CException);
  EXPECT_EQ(room.measurements[0].responseData, nullptr);
  EXPECT_TRUE(room.measurements[0].points.empty());
  // Pending samples are consumed on success alone, so a failed call can be repeated without losing
  // them.
  EXPECT_EQ(room.measurements[0].pendingSamples.size(), 256u);
}

}  // namespace
