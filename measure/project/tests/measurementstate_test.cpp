/*
 * Checks that a measurement state survives being written to a project file and read back, and
 * tests its time texts and speaker geometry on their own. FullState builds a populated state from
 * Location, MainPoint and Curve. The fixture's tests save it into a folder of their own, then
 * either load it into a second state or read the raw project to inspect the layout. WriteProject
 * bypasses the state to produce files with chosen gaps or bad values. The remaining tests need no
 * file, but those that change the time zone alter the whole process until ScopedTimeZone is
 * destroyed.
 */
#include "measure/project/measurementstate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "core/shared/encoding/base64.h"
#include "core/shared/exception.h"
#include "core/shared/tests/loggedby.h"
#include "core/shared/textconversion.h"
#include "measure/project/curvetype.h"
#include "measure/project/measurementproject.h"
#include "measure/project/tests/measuretesting.h"

namespace {

namespace fs = std::filesystem;

using Kestrune::CException;
using Kestrune::Testing::Noise;
using Kestrune::Testing::ThrownText;
using namespace Kestrune::Project;

// Times are counted in ticks of 100 ns, so one second is 10,000,000 ticks and adding 60 * kSecond
// moves a time by one minute.
constexpr int64_t kSecond = 10000000;
// 2026-12-10 14:12:00 UTC.
constexpr int64_t kDecember10 = 1796911920LL * kSecond;

// Sets a zone far from UTC for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the variable changes.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    // The C library caches the zone, so tzset has to follow each change of TZ for local-time
    // functions to see it.
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // A variable that was not set before is removed again. Setting it to an empty text instead
      // would leave a different environment for the tests that follow.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The points are for channel 1 (left) and channel 2 (right), in that order, with the distance as
// the third value. The distances test relies on the order when it erases the first point to lose
// the left channel.
CRoomMeasurement Location(MeasurementType type, double toLeft, double toRight, int64_t time) {
  CRoomMeasurement measurement;
  measurement.roomPoints = {{1, 100, toLeft, 0.5, 0.01}, {2, 120, toRight, 0.25, 0.02}};
  measurement.time = time;
  measurement.SetMeasurementType(type);
  measurement.SetSessionId(3);
  return measurement;
}

// A main position with analysed left, right and noise measurements, and one that was never analysed.
CRoomMeasurement MainPoint(int64_t time) {
  CRoomMeasurement measurement = Location(MeasurementType::MainPoint, 2.0, 2.1, time);
  measurement.SetPosition({0.25, 1.75});
  measurement.parameters["IsHighNoise"] = "true";
  const std::vector<float> excitation = Noise(1024, 11);
  // The order fixes the indexes the tests use: left at 0, right at 1, noise at 2 and the pending
  // one at 3. Each channel has its own seed, 20 + channel, so swapped samples would show up in a
  // comparison.
  for (int32_t channel : {1, 2, 0}) {
    CMeasurement recorded;
    recorded.channel = channel;
    recorded.rawSamples = Noise(1024, 20 + channel);
    recorded.time = time;
    recorded.parameters["Gain"] = "0.5";
    measurement.measurements.push_back(recorded);
  }
  // Responses are computed before the pending measurement is added. That leaves the pending one
  // without samples or response data, which is the case the round trip has to keep apart from the
  // analysed ones.
  measurement.ComputeResponses(excitation, 48000, CreateDefaultFrequencyCollection());
  CMeasurement pending;
  pending.channel = 1;
  pending.time = time;
  measurement.measurements.push_back(pending);
  return measurement;
}

// Type 0 is used here for microphone curves, while the correction types come from Corrections. The
// three points are enough to show that values and order are kept.
SAflFile Curve(int32_t type, const char* name, const char* id = "") {
  SAflFile file;
  file.Name = name;
  file.Id = id;
  file.CurveType = type;
  file.Points = {{20.0, -1.0, 0.0}, {1000.0, 0.5, 0.001}, {20000.0, 2.0, 0.0}};
  file.Header = {{"Transfer", "-1.000000"}, {"Delay", "0.003000"}};
  return file;
}

// A save needs these curves: FailedSaveLeavesNoFile passes none and expects an exception.
std::vector<SAflFile> Corrections() { return {Curve(CorrectionLeft, "Correction L"), Curve(CorrectionRight, "Correction R")}; }

CMeasurementState FullState() {
  CMeasurementState state;
  // 2147483655 is 2^31 + 7, too large for a signed 32-bit integer, so a save or load that went
  // through a signed type would not return the same id.
  state.SessionId = 2147483655u;
  state.SampleRate = 48000;
  state.RoomReverbation = 0.35;
  state.AddRoomMeasurement(Location(MeasurementType::LeftSpeakerLocation, 0.5, 2.2, kDecember10));
  state.AddRoomMeasurement(Location(MeasurementType::RightSpeakerLocation, 2.4, 0.6, kDecember10 + 60 * kSecond));
  state.AddRoomMeasurement(MainPoint(kDecember10 + 120 * kSecond));
  // Both speaker locations must have been added by now, or this call throws. The measured distance
  // is the mean of the two cross distances, (2.2 + 2.4) / 2 = 2.3, while 2.5 is the distance given
  // by the caller. The two differ so that a mix-up of the fields is noticed.
  state.UpdateSpeakerDistances(2.5);
  SAflFile microphone = Curve(0, "ECM 8000", "/mics/ecm8000 é.txt");
  microphone.Header["SoundPressureLevel"] = "94.000000";
  state.MicrophoneCorrection = microphone;
  return state;
}

// An ASSERT in this helper ends the helper but not the calling test, so the remaining room
// measurements are still compared.
void ExpectSameRoomMeasurement(const CRoomMeasurement& actual, const CRoomMeasurement& expected) {
  EXPECT_EQ(actual.time, expected.time);
  EXPECT_EQ(actual.parameters, expected.parameters);
  EXPECT_EQ(actual.roomPoints, expected.roomPoints);
  ASSERT_EQ(actual.measurements.size(), expected.measurements.size());
  for (size_t i = 0; i < actual.measurements.size(); ++i) {
    const CMeasurement& a = actual.measurements[i];
    const CMeasurement& e = expected.measurements[i];
    EXPECT_EQ(a.channel, e.channel) << i;
    EXPECT_EQ(a.transfer, e.transfer) << i;
    EXPECT_EQ(a.delay, e.delay) << i;
    // The reference is the time of the room measurement, not that of the single recording.
    // MainPoint gives both the same value, so a recording that came back with a different time
    // fails here.
    EXPECT_EQ(a.time, expected.time) << i;
    EXPECT_EQ(a.points, e.points) << i;
    EXPECT_EQ(a.rawSamples, e.rawSamples) << i;
    EXPECT_EQ(a.parameters, e.parameters) << i;
    // Both sides must agree on having response data before either pointer is used. The pending
    // measurement has none on both sides and skips the block below.
    ASSERT_EQ(a.responseData != nullptr, e.responseData != nullptr) << i;
    if (a.responseData) {
      EXPECT_EQ(a.responseData->GetPoints(), e.responseData->GetPoints()) << i;
      EXPECT_EQ(a.responseData->GetTransfer(), e.responseData->GetTransfer()) << i;
      EXPECT_EQ(a.responseData->GetDelay(), e.responseData->GetDelay()) << i;
      EXPECT_EQ(a.responseData->GetDescription().Frequencies, e.responseData->GetDescription().Frequencies) << i;
    }
  }
}

// Gives each test a fresh folder and removes it afterwards. The accented and Japanese characters
// in the subfolder make each save and load pass through the conversion of non-ASCII paths.
class MeasurementStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folders. A leftover folder with the same name is deleted first, so a test can rely
    // on starting empty.
    folder_ = fs::temp_directory_path() / ("measurementstate_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "Projekte é ü 測定");
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Folder() const { return folder_ / "Projekte é ü 測定"; }
  fs::path Path(const char* name) const { return Folder() / name; }

  CMeasurementProject ReadProject(const fs::path& path) const {
    CMeasurementProject project;
    project.Read(Kestrune::ToUtf16(path.string()), "");
    return project;
  }

  // A project written directly, for files the state would not write.
  fs::path WriteProject(CMeasurementProject project, const char* name) const {
    project.Version = "3.0.0.0";
    project.Compressed = true;
    project.Encrypted = true;
    for (const SAflFile& file : Corrections()) {
      CCurve curve;
      curve.CurveType = file.CurveType;
      curve.Name = file.Name;
      project.Project.Curves.push_back(curve);
    }
    project.Write(Kestrune::ToUtf16(Path(name).string()), "", "3.0.0.0");
    return Path(name);
  }

  fs::path folder_;
};

TEST_F(MeasurementStateTest, SaveAndLoadRoundTrip) {
  const ScopedTimeZone zone("XYZ-5:30");  // UTC+5:30: a time read back in another zone would move
  const CMeasurementState saved = FullState();
  SaveMeasurementProject(saved, Path("room é.ksproj"), Corrections());

  CMeasurementState loaded;
  loaded.AddRoomMeasurement(Location(MeasurementType::Table, 1, 1, 0));  // replaced, not kept
  loaded.SessionId = 1;
  loaded.LoadProject(Path("room é.ksproj"));

  EXPECT_EQ(loaded.SessionId, 2147483655u);
  EXPECT_EQ(loaded.SampleRate, 48000u);
  EXPECT_EQ(loaded.RoomReverbation, 0.35);
  EXPECT_EQ(loaded.DistanceBetweenSpeakers, 2.5);
  // Compared with a tolerance of a few units in the last place, because the mean of 2.2 and 2.4
  // need not be the exact double written as 2.3.
  EXPECT_DOUBLE_EQ(loaded.MeasuredDistanceBetweenSpeakers, 2.3);
  EXPECT_TRUE(loaded.HasSpeakerDistances);
  EXPECT_TRUE(loaded.IsLoadedFromProject);
  EXPECT_FALSE(saved.IsLoadedFromProject);
  EXPECT_EQ(loaded.FrequencyGrid.Name, "LOG_355_20_22000");
  EXPECT_EQ(loaded.FrequencyGrid.AssignedName, "Default 355");
  EXPECT_EQ(loaded.FrequencyGrid.Frequencies, saved.FrequencyGrid.Frequencies);
  ASSERT_TRUE(loaded.MicrophoneCorrection);
  EXPECT_EQ(loaded.MicrophoneCorrection->Name, "ECM 8000");
  EXPECT_EQ(loaded.MicrophoneCorrection->Id, "/mics/ecm8000 é.txt");
  EXPECT_EQ(loaded.MicrophoneCorrection->CurveType, 0);
  EXPECT_EQ(loaded.MicrophoneCorrection->Points, saved.MicrophoneCorrection->Points);
  EXPECT_EQ(loaded.MicrophoneCorrection->Header, saved.MicrophoneCorrection->Header);

  ASSERT_EQ(loaded.RoomMeasurements.size(), 3u);
  for (size_t i = 0; i < 3; ++i) ExpectSameRoomMeasurement(loaded.RoomMeasurements[i], saved.RoomMeasurements[i]);
  // The measurement saved without samples or analysis comes back without them.
  const CMeasurement& pending = loaded.RoomMeasurements[2].measurements[3];
  EXPECT_TRUE(pending.rawSamples.empty());
  EXPECT_EQ(pending.responseData, nullptr);

  // Saved again, the project is the same.
  SaveMeasurementProject(loaded, Path("again.ksproj"), Corrections());
  // Comparing the two project bodies also catches data that the load dropped without any field
  // check above noticing. File-level values such as the version are outside this comparison.
  EXPECT_EQ(ReadProject(Path("again.ksproj")).Project, ReadProject(Path("room é.ksproj")).Project);
}

TEST_F(MeasurementStateTest, SavedProjectLayout) {
  SaveMeasurementProject(FullState(), Path("layout.ksproj"), Corrections());
  const CMeasurementProject project = ReadProject(Path("layout.ksproj"));
  EXPECT_EQ(project.Version, "3.0.0.0");
  EXPECT_TRUE(project.Compressed);
  EXPECT_TRUE(project.Encrypted);
  EXPECT_FALSE(project.PasswordProtected);
  ASSERT_FALSE(project.Parts.empty());
  EXPECT_EQ(project.Parts[0].Type, "ksproj");
  EXPECT_EQ(project.Parts[0].Size, -1);

  const CProject& data = project.Project;
  EXPECT_EQ(data.Name, "New Project");
  EXPECT_EQ(data.Id, "");
  EXPECT_EQ(data.FrequencyName, "LOG_355_20_22000");
  ASSERT_EQ(data.FrequencyCollections.size(), 1u);
  EXPECT_EQ(data.FrequencyCollections[0].CollectionInfo,
            (CCollectionInfo{false, "LOG_355_20_22000", 20.0, 22000.0, 355, true, "Default 355"}));
  EXPECT_EQ(data.FrequencyCollections[0].Frequencies.size(), 355u);

  // The microphone curve comes last.
  ASSERT_EQ(data.Curves.size(), 3u);
  EXPECT_EQ(data.Curves[0].Name, "Correction L");
  EXPECT_EQ(data.Curves[1].CurveType, CorrectionRight);
  EXPECT_EQ(data.Curves[2].Name, "ECM 8000");
  EXPECT_EQ(data.Curves[2].Id, "/mics/ecm8000 é.txt");
  EXPECT_EQ(data.Curves[2].Parameters.at("SoundPressureLevel"), "94.000000");

  ASSERT_EQ(data.RoomMeasurementCollections.size(), 1u);
  const CRoomMeasurementCollection& collection = data.RoomMeasurementCollections[0];
  EXPECT_EQ(collection.FrequencyName, "LOG_355_20_22000");
  // The whole map is compared, so an unexpected extra key fails as well as a missing one. Real
  // numbers are written with six decimals and the session id as an unsigned integer.
  EXPECT_EQ(collection.Parameters, (CParameters{{"SampleRate", "48000"},
                                                {"RoomReverbation", "0.350000"},
                                                {"SessionId", "2147483655"},
                                                {"MeasuredDistanceBetweenSpeakers", "2.300000"},
                                                {"DistanceBetweenSpeakers", "2.500000"},
                                                {"MicCorrectionCurve", "/mics/ecm8000 é.txt"}}));
  ASSERT_EQ(collection.Measurements.size(), 3u);
  const CProjectRoomMeasurement& main = collection.Measurements[2];
  // FullState adds the main point 120 seconds after 14:12:00, which gives 14:14:00 in UTC.
  EXPECT_EQ(main.Time, "2026-12-10T14:14:00.000000");
  EXPECT_EQ(main.Parameters.at("MeasurementType"), "MainPoint");
  EXPECT_EQ(main.Parameters.at("Position_X"), "0.250000");
  ASSERT_EQ(main.Points.size(), 2u);
  // The project point holds its fields in another order than the state's room point: channel and
  // distance come first, then the 120, 0.25 and 0.02 that Location set for channel 2.
  EXPECT_EQ(main.Points[1], (CProjectRoomPoint{0, "", "", ChannelRight, 2.1, 120, 0.25, 0.02}));
  ASSERT_EQ(main.Measurements.size(), 4u);
  // Seed 21 is 20 + channel 1, the first recording MainPoint makes. The raw data is the Base64
  // text of the floats' bytes as they lie in memory.
  const std::vector<float> samples = Noise(1024, 21);
  EXPECT_EQ(main.Measurements[0].RawData, Kestrune::Base64Encode(samples.data(), samples.size() * sizeof(float)));
  EXPECT_EQ(main.Measurements[0].Time, "2026-12-10T14:14:00.000000");
  EXPECT_EQ(main.Measurements[0].Points.size(), 355u);
  EXPECT_EQ(main.Measurements[3].RawData, "");
  EXPECT_TRUE(main.Measurements[3].Points.empty());
}

TEST_F(MeasurementStateTest, EmptyStateSavesAnEmptyCollection) {
  const std::string log = Kestrune::Testing::LoggedBy(Kestrune::LogLevel::Info, [&] {
    SaveMeasurementProject(CMeasurementState(), Path("empty.ksproj"), Corrections());
  });
  EXPECT_NE(log.find("Convert project data to Kestrune project:"), std::string::npos);
  EXPECT_NE(log.find("\t- measurement data (0)"), std::string::npos);
  EXPECT_EQ(log.find("\t- microphone curves"), std::string::npos);

  const CProject data = ReadProject(Path("empty.ksproj")).Project;
  EXPECT_EQ(data.Curves.size(), 2u);
  ASSERT_EQ(data.RoomMeasurementCollections.size(), 1u);
  EXPECT_TRUE(data.RoomMeasurementCollections[0].Measurements.empty());
  // A reverberation that was never set is written as an empty text and is read back below as 0.0,
  // so the difference between unset and zero is lost in the file.
  EXPECT_EQ(data.RoomMeasurementCollections[0].Parameters.at("RoomReverbation"), "");
  EXPECT_EQ(data.RoomMeasurementCollections[0].Parameters.count("MicCorrectionCurve"), 0u);

  // Without speaker-location measurements the file's distances stay.
  CMeasurementState loaded;
  loaded.LoadProject(Path("empty.ksproj"));
  EXPECT_EQ(loaded.RoomReverbation, std::optional<double>(0.0));
  EXPECT_TRUE(loaded.RoomMeasurements.empty());
  EXPECT_FALSE(loaded.MicrophoneCorrection);
  EXPECT_EQ(loaded.DistanceBetweenSpeakers, 0.0);
  // The flag follows from the distances being present in the file, not from their size: a stored
  // distance of zero still counts as having them.
  EXPECT_TRUE(loaded.HasSpeakerDistances);
  EXPECT_TRUE(loaded.IsLoadedFromProject);
}

// Four files fail at different depths: no measurement collection, no measured distance, no given
// distance, and a speaker location without the channel needed to recompute the distance. The last
// one shows that loading recalculates from the location measurements when they are present.
TEST_F(MeasurementStateTest, ProjectsThatAreNoMeasurementAreRefused) {
  CMeasurementProject project;
  const fs::path empty = WriteProject(project, "empty.ksproj");
  CRoomMeasurementCollection collection;
  collection.Parameters = {{"SampleRate", "44100"}, {"DistanceBetweenSpeakers", "2.0"}};
  project.Project.RoomMeasurementCollections = {collection};
  const fs::path noMeasured = WriteProject(project, "nomeasured.ksproj");
  collection.Parameters = {{"SampleRate", "44100"}, {"MeasuredDistanceBetweenSpeakers", "2.0"}};
  project.Project.RoomMeasurementCollections = {collection};
  const fs::path noDistance = WriteProject(project, "nodistance.ksproj");
  // A speaker-location measurement that lost its right channel: found only after every measurement is built.
  collection.Parameters = {{"SampleRate", "44100"}, {"MeasuredDistanceBetweenSpeakers", "2.0"},
                           {"DistanceBetweenSpeakers", "2.0"}};
  CProjectRoomMeasurement left, right;
  left.Parameters = {{"MeasurementType", "LeftSpeakerLocation"}};
  right.Parameters = {{"MeasurementType", "RightSpeakerLocation"}};
  CProjectRoomPoint point;
  point.Channel = ChannelLeft;
  point.Distance = 1.0;
  // The left location keeps just its left point, so its distance to the right speaker is missing.
  // The right location below has both channels, stored right first.
  left.Points = {point};
  point.Channel = ChannelRight;
  right.Points = {point};
  point.Channel = ChannelLeft;
  right.Points.push_back(point);
  collection.Measurements = {left, right};
  project.Project.RoomMeasurementCollections = {collection};
  const fs::path noChannel = WriteProject(project, "nochannel.ksproj");

  for (const auto& [path, text] : std::vector<std::pair<fs::path, std::string>>{
           {empty, "The project is empty! Please load a valid project"},
           {noMeasured, "Project appears to be incomplete"},
           {noDistance, "Project appears to be incomplete"},
           {noChannel, "Failed to find channels in RoomPoints"}}) {
    // A fresh, filled state for each file makes a partial load visible: the sample rate must stay
    // 48000 although three of the files say 44100, and the three room measurements must remain.
    CMeasurementState state = FullState();
    try {
      state.LoadProject(path);
      ADD_FAILURE() << "no exception for " << path;
    } catch (const CException& e) {
      EXPECT_EQ(e.what(), text);
      EXPECT_EQ(e.GetErrorKind(), Kestrune::UnexpectedError);
    }
    // Nothing of a failed load reaches the state.
    EXPECT_EQ(state.SampleRate, 48000u) << path;
    EXPECT_EQ(state.RoomMeasurements.size(), 3u);
    EXPECT_FALSE(state.IsLoadedFromProject);
  }
}

// Each case spoils one parameter while both distance keys stay present, so the load gets past the
// completeness check and reaches the number conversion.
TEST_F(MeasurementStateTest, ParametersThatAreNoNumbers) {
  const struct {
    const char* key;
    const char* value;
    const char* error;
  } cases[] = {{"SampleRate", "fast", "invalid stoul argument"},
               {"SampleRate", "-1", "stoul argument out of range"},
               {"SessionId", "4294967296", "stoul argument out of range"},
               {"RoomReverbation", "long", "invalid stod argument"},
               {"DistanceBetweenSpeakers", "far", "invalid stod argument"}};
  for (const auto& c : cases) {
    CMeasurementProject project;
    CRoomMeasurementCollection collection;
    collection.Parameters = {{"MeasuredDistanceBetweenSpeakers", "2.0"}, {"DistanceBetweenSpeakers", "2.0"}};
    collection.Parameters[c.key] = c.value;
    project.Project.RoomMeasurementCollections = {collection};
    CMeasurementState state;
    const fs::path path = WriteProject(project, "numbers.ksproj");
    std::string error;
    try {
      state.LoadProject(path);
    } catch (const std::invalid_argument& e) {
      error = e.what();
    } catch (const std::out_of_range& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.key << " " << c.value;
    EXPECT_EQ(state.SampleRate, 0u);
  }
}

TEST_F(MeasurementStateTest, UnmatchedNamesLeaveGridAndMicrophone) {
  CMeasurementState saved = FullState();
  // The saved grid differs from the default one, so finding the default name after the load shows
  // that the stored grid was not picked up under the unmatched name.
  saved.FrequencyGrid = CreateLogFrequencyCollection(10.0, 20000.0, "Wide");
  SaveMeasurementProject(saved, Path("a.ksproj"), Corrections());
  CMeasurementProject project = ReadProject(Path("a.ksproj"));
  project.Project.FrequencyName = "Nothing";
  project.Project.RoomMeasurementCollections[0].Parameters["MicCorrectionCurve"] = "no such id";
  project.Parts.clear();
  project.Write(Kestrune::ToUtf16(Path("b.ksproj").string()), "", "3.0.0.0");

  CMeasurementState loaded;
  SAflFile microphone = Curve(0, "Previous microphone");
  loaded.MicrophoneCorrection = microphone;
  loaded.LoadProject(Path("b.ksproj"));
  EXPECT_EQ(loaded.FrequencyGrid.Name, "LOG_355_20_22000");
  EXPECT_EQ(loaded.MicrophoneCorrection->Name, "Previous microphone");
  const CMeasurement& left = loaded.RoomMeasurements[2].measurements[0];
  // MainPoint computed its responses on the default frequencies, so the loaded points still fit
  // the grid that stayed in place.
  EXPECT_EQ(left.responseData->GetDescription().Name, "LOG_355_20_22000");
}

TEST_F(MeasurementStateTest, PointsOffTheGridKeepTheirOwnFrequencies) {
  CMeasurementProject project;
  CProjectMeasurement measurement;
  measurement.Channel = ChannelLeft;
  measurement.Points = {{100.0, 1.0, 0.0}, {1000.0, 2.0, 0.0}, {10000.0, 3.0, 0.0}};
  CProjectRoomMeasurement room;
  room.Measurements = {measurement};
  CRoomMeasurementCollection collection;
  // The two distances are enough for a load. The sample rate and session id are left out here and
  // their absence is accepted.
  collection.Parameters = {{"MeasuredDistanceBetweenSpeakers", "2.0"}, {"DistanceBetweenSpeakers", "2.0"}};
  collection.Measurements = {room};
  project.Project.RoomMeasurementCollections = {collection};
  CMeasurementState state;
  state.LoadProject(WriteProject(project, "offgrid.ksproj"));
  const std::shared_ptr<CIAflData>& data = state.RoomMeasurements.at(0).measurements.at(0).responseData;
  ASSERT_NE(data, nullptr);
  // Three points cannot match a grid of 355, so the response gets a frequency list taken from the
  // points themselves instead of being forced onto the grid or dropped.
  EXPECT_EQ(data->GetDescription().Frequencies, (std::vector<double>{100.0, 1000.0, 10000.0}));
  EXPECT_EQ(data->GetPoints(), measurement.Points);
}

TEST_F(MeasurementStateTest, MicrophoneWithoutIdIsStillTheMicrophone) {
  CMeasurementState saved = FullState();
  saved.MicrophoneCorrection->Id = "";  // as the result curves' ids
  SaveMeasurementProject(saved, Path("a.ksproj"), Corrections());
  CMeasurementState loaded;
  loaded.LoadProject(Path("a.ksproj"));
  ASSERT_TRUE(loaded.MicrophoneCorrection);
  // The name tells the microphone from the two correction curves stored ahead of it; a lookup that
  // took the first curve would return Correction L.
  EXPECT_EQ(loaded.MicrophoneCorrection->Name, "ECM 8000");
}

TEST_F(MeasurementStateTest, FailedSaveLeavesNoFile) {
  EXPECT_THROW(SaveMeasurementProject(FullState(), Path("nocurves.ksproj"), {}), CException);
  // The whole folder is checked rather than the target name, so a temporary file left under
  // another name would fail too.
  EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST(MeasurementTimeTest, TextsInUtc) {
  // In POSIX notation a positive offset lies west of Greenwich, so this zone is UTC-7. Any use of
  // local time would shift the texts by seven hours.
  const ScopedTimeZone zone("ABC+7");
  const struct {
    int64_t ticks;
    const char* text;
    int64_t back;
  } cases[] = {{0, "1970-01-01T00:00:00.000000", 0},
               {kDecember10, "2026-12-10T14:12:00.000000", kDecember10},
               {kDecember10 + kSecond - 1, "2026-12-10T14:12:00.000000", kDecember10},
               {-1, "1969-12-31T23:59:59.000000", -kSecond}};
  for (const auto& c : cases) {
    EXPECT_EQ(MeasurementTimeToText(c.ticks), c.text) << c.ticks;
    EXPECT_EQ(MeasurementTimeFromText(c.text), c.back) << c.text;
  }
  EXPECT_EQ(MeasurementTimeFromText("2026-12-10T14:12:00"), kDecember10);
  // Text that cannot be read gives 0, the same value as the start of 1970, so a caller cannot tell
  // the two apart. The last text has a valid shape, but its year is far beyond what 64-bit ticks
  // can hold.
  EXPECT_EQ(MeasurementTimeFromText(""), 0);
  EXPECT_EQ(MeasurementTimeFromText("Thu Dec 10 14:12:00 2026\n"), 0);
  EXPECT_EQ(MeasurementTimeFromText("999999999-01-01T00:00:00.000000"), 0);
}

TEST(MeasurementStateDistancesTest, SpeakerDistancesFromTheLocationMeasurements) {
  CMeasurementState state;
  state.AddRoomMeasurement(Location(MeasurementType::MainPoint, 9, 9, 0));
  state.AddRoomMeasurement(Location(MeasurementType::LeftSpeakerLocation, 0.5, 2.2, 0));
  state.AddRoomMeasurement(Location(MeasurementType::RightSpeakerLocation, 2.4, 0.6, 0));
  // A second left location with a different cross distance must not count: the first one is used,
  // and the result stays (2.2 + 2.4) / 2 = 2.3. The main point's distances of 9 are ignored as
  // well.
  state.AddRoomMeasurement(Location(MeasurementType::LeftSpeakerLocation, 0.5, 8.0, 0));
  // Without a given distance the measured one is used for both fields. The later call with 1.9
  // replaces just the distance in use and leaves the measured 2.3.
  EXPECT_TRUE(state.UpdateSpeakerDistances(std::nullopt));
  EXPECT_DOUBLE_EQ(state.MeasuredDistanceBetweenSpeakers, 2.3);
  EXPECT_DOUBLE_EQ(state.DistanceBetweenSpeakers, 2.3);
  EXPECT_TRUE(state.HasSpeakerDistances);
  EXPECT_TRUE(state.UpdateSpeakerDistances(1.9));
  EXPECT_DOUBLE_EQ(state.MeasuredDistanceBetweenSpeakers, 2.3);
  EXPECT_EQ(state.DistanceBetweenSpeakers, 1.9);
}

TEST(MeasurementStateDistancesTest, SpeakerDistancesRefusedWithoutTheirMeasurements) {
  CMeasurementState state;
  state.AddRoomMeasurement(Location(MeasurementType::LeftSpeakerLocation, 0.5, 2.2, 0));
  EXPECT_EQ(ThrownText<CException>([&] { state.UpdateSpeakerDistances(2.0); }),
            "Failed to find the speaker location measurements");
  EXPECT_FALSE(state.HasSpeakerDistances);
  EXPECT_EQ(state.DistanceBetweenSpeakers, 0.0);

  CRoomMeasurement right = Location(MeasurementType::RightSpeakerLocation, 2.4, 0.6, 0);
  // Removes the left channel, which holds the distance from the right speaker location to the left
  // speaker. Both locations now exist, so the error changes from missing measurements to missing
  // channels.
  right.roomPoints.erase(right.roomPoints.begin());
  state.AddRoomMeasurement(right);
  EXPECT_EQ(ThrownText<CException>([&] { state.UpdateSpeakerDistances(2.0); }),
            "Failed to find channels in RoomPoints");
  EXPECT_FALSE(state.HasSpeakerDistances);
}

// The speakers lie on the x axis at -1 and 1 for a distance of 2, and the offset is added to both
// microphone distances. With a to the left and b to the right, x = (a² - b²) / (2 * 2) and y =
// sqrt(a² - (x + 1)²). For 1.5 and 2.0 that gives x = (2.25 - 4) / 4 = -0.4375 and x + 1 = 0.5625.
TEST(MeasurementStateDistancesTest, MicrophoneLocatedFromItsDistances) {
  CMeasurementState state;
  state.DistanceBetweenSpeakers = 2.0;
  const struct {
    std::vector<double> distances;
    double offset;
    std::optional<SPoint2D> expected;
  } cases[] = {{{1.5, 1.5}, 0.0, SPoint2D{0.0, std::sqrt(1.25)}},
               {{1.0, 1.0}, 0.5, SPoint2D{0.0, std::sqrt(1.25)}},
               {{1.5, 2.0}, 0.0, SPoint2D{-0.4375, std::sqrt(2.25 - 0.5625 * 0.5625)}},
               {{0.5, 2.5}, 0.0, SPoint2D{-1.5, 0.0}},  // on the line, beyond the left speaker
               {{1.0, 1.0}, 0.0, std::nullopt},
               {{0.5, 0.5}, 0.0, std::nullopt},
               {{NAN, 1.0}, 0.0, std::nullopt}};
  for (const auto& c : cases) {
    const std::optional<SPoint2D> position = state.LocateMicrophone(c.distances, c.offset);
    ASSERT_EQ(position.has_value(), c.expected.has_value()) << c.distances[0] << " " << c.distances[1];
    if (!position) continue;
    EXPECT_NEAR(position->x, c.expected->x, 1e-12);
    EXPECT_NEAR(position->y, c.expected->y, 1e-12);
  }
  // The plain number checks the result independently of the square roots used to build the table.
  EXPECT_NEAR(state.LocateMicrophone({1.5, 1.5}, 0.0)->y, 1.118034, 1e-6);

  state.DistanceBetweenSpeakers = 0.0;  // not measured yet
  EXPECT_FALSE(state.LocateMicrophone({1.5, 1.5}, 0.0));
  // A wrong number of distances throws even while the speaker distance is still zero, whereas two
  // distances in that state just give no position.
  EXPECT_THROW(state.LocateMicrophone({1.5}, 0.0), CException);
}

}  // namespace
