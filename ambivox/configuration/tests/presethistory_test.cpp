// Preset mapping configurations, the mapping history and the current-mapping queries.
#include <gtest/gtest.h>

#include "ambivox/configuration/tests/presetfixtures.h"
#include "core/shared/tests/expectexception.h"

using namespace AmbivoxConfigTesting;
using Kestrune::ExpectException;
using Kestrune::Literal;

namespace {

const std::vector<int> kAnyStatus = {2, 0, 1};

// A device of a list: only its id matters here.
class CListedDevice : public Kestrune::Audio::CAudioDevice {
 public:
  explicit CListedDevice(const std::string& id)
      : CAudioDevice(id, id, "", Kestrune::Audio::kAudioDeviceOutput, Kestrune::Audio::kAudioDeviceKindWasapi, false,
                     false) {}
  uint64_t GetChannelCount() override { return 2; }
  Kestrune::Audio::CAudioStreamFormat GetStreamFormat() override { return {}; }
  bool SetMute(bool) override { return false; }
  bool GetPeakValue(float*) override { return false; }
  int32_t IsCallbackDriven() override { return 0; }
  std::vector<uint32_t> GetSupportedSampleRates() override { return {}; }
  bool SetMasterVolumeScalar(float) override { return false; }
};

class PresetHistoryTest : public PresetStoreTest {
 protected:
  void SetUp() override {
    PresetStoreTest::SetUp();
    for (const char* device : {"dev-a", "dev-b"}) AddDevice(device);
  }
  // A normal preset's mapping on the device.
  int64_t Mapping(const std::string& device, int left = 0) {
    return Create({.device = device, .left = left, .right = left + 1}).PresetMappingId;
  }
  void Push(std::initializer_list<int64_t> mappings) {
    for (int64_t mapping : mappings) config_->PushPresetMappingHistory(mapping);
  }
  static std::vector<std::string> Texts(std::initializer_list<int64_t> ids) {
    std::vector<std::string> texts;
    for (int64_t id : ids) texts.push_back(std::to_string(id));
    return texts;
  }
};

TEST_F(PresetHistoryTest, AMappingReadsInOnePiece) {
  auto device = std::make_shared<Kestrune::Audio::COutputDeviceParameters>();
  device->deviceId = "dev-c";
  device->bufferSize = 256;
  device->sampleRate = 48000;
  device->volume = 0.25;
  device->isMute = true;
  device->supportsVolume = true;
  config_->SaveDeviceSettings(device);
  const SPresetIdentity made =
      Create({.name = "Phones", .device = "dev-c", .profilePath = "/Kopfhörer/é.kshp", .left = 4, .right = 5});
  File().Run(
      "update DSP set IsKAEnabled = 2, IsBoostAndTiltEnabled = -1, BoostValue = 3, TiltValue = -2, "
      "IsPredefinedTargetCurveNameEnabled = 1, PredefinedTargetCurveName = 'Flat', IsMonoEnabled = 0, "
      "GainValue = 1.5, FilterType = 2, CustomLinearity = 0.25, LimitControlsCorrection = 6, "
      "LimitControlsMaxLow = 7, LimitControlsMaxHigh = 8, IsListeningSpotEnabled = 1, DryWetValue = 60");
  const auto config = config_->GetPresetMappingConfig(made.PresetMappingId, PersistentPresetStatuses);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->ToString(),
            "deviceId=dev-c;bufferSize=256;sampleRate=48000;supportsVolume=1;isMute=1;volume=0.25;leftChannel=4;"
            "rightChannel=5");
  EXPECT_EQ(config->DSPMode, 1);
  EXPECT_TRUE(config->IsKAEnabled);             // 2
  EXPECT_FALSE(config->IsBoostAndTiltEnabled);  // -1
  EXPECT_EQ(config->BoostValue, 3);
  EXPECT_EQ(config->TiltValue, -2);
  EXPECT_TRUE(config->IsPredefinedTargetCurveNameEnabled);
  EXPECT_EQ(config->PredefinedTargetCurveName, "Flat");
  EXPECT_TRUE(config->IsHeadroomEnabled);
  EXPECT_FALSE(config->IsMonoEnabled);
  EXPECT_EQ(config->GainValue, 1.5f);
  EXPECT_EQ(config->FilterType, 2);
  EXPECT_EQ(config->CustomLinearity, 0.25f);
  EXPECT_EQ(config->LimitControlsCorrection, 6);
  EXPECT_EQ(config->LimitControlsMaxLow, 7);
  EXPECT_EQ(config->LimitControlsMaxHigh, 8);
  EXPECT_TRUE(config->IsListeningSpotEnabled);
  EXPECT_EQ(config->DryWetValue, 60);
  EXPECT_EQ(config->Status, 0);
  EXPECT_EQ(config->ProfilePath, "/Kopfhörer/é.kshp");
  EXPECT_EQ(config->EnabledResponseCurves, "correction,after,right,left");
  EXPECT_EQ(config->PresetId, made.PresetId);
  EXPECT_EQ(config->PresetMappingId, made.PresetMappingId);
  EXPECT_EQ(config->Uuid, made.Uuid);
  EXPECT_EQ(config->PresetName, "Phones");

  File().Run("update DSPCommon set EnabledResponseCurves = NULL");
  EXPECT_EQ(config_->GetPresetMappingConfig(made.PresetMappingId, {0})->EnabledResponseCurves, "");
}

TEST_F(PresetHistoryTest, TheStatusListSelects) {
  const SPresetIdentity preset = Create();
  const int64_t normal = preset.PresetMappingId;
  const int64_t temporary = Assign(preset.PresetId, "dev-a", 2, 3, true).PresetMappingId;
  const int64_t byDefault = CreateDefault("dev-b").PresetMappingId;
  const struct {
    int64_t mapping;
    std::vector<int> statuses;
    bool found;
  } cases[] = {{normal, PersistentPresetStatuses, true},
               {byDefault, PersistentPresetStatuses, true},
               {temporary, PersistentPresetStatuses, false},
               {temporary, kAnyStatus, true},
               {normal, {}, false},
               {byDefault, {0}, false},
               {99, kAnyStatus, false}};
  for (const auto& c : cases)
    EXPECT_EQ(config_->GetPresetMappingConfig(c.mapping, c.statuses) != nullptr, c.found) << c.mapping;

  std::vector<int64_t> listed;
  for (const auto& config : config_->GetDevicePresetMappingConfigs("dev-a", {0}))
    listed.push_back(config->PresetMappingId);
  EXPECT_EQ(listed, std::vector<int64_t>{normal});
  EXPECT_EQ(config_->GetDevicePresetMappingConfigs("dev-a", kAnyStatus).size(), 2u);
  EXPECT_TRUE(config_->GetDevicePresetMappingConfigs("dev-c", kAnyStatus).empty());
}

TEST_F(PresetHistoryTest, AnIdBelowOneAndFailuresGiveNothing) {
  const int64_t mapping = Mapping("dev-a");
  File().Run("drop table DSPCommon");
  EXPECT_EQ(LoggedBy([&] {
              EXPECT_FALSE(config_->GetPresetMappingConfig(0, kAnyStatus));
              EXPECT_FALSE(config_->GetPresetMappingConfig(-4, kAnyStatus));
            }),
            "");  // no query ran
  const std::string log = LoggedBy([&] {
    EXPECT_FALSE(config_->GetPresetMappingConfig(mapping, kAnyStatus));
    EXPECT_TRUE(config_->GetDevicePresetMappingConfigs("dev-a", kAnyStatus).empty());
  });
  EXPECT_NE(log.find("Failed to create prepared statement (select EnabledResponseCurves from DSPCommon limit 1): 1 - "
                     "no such table: DSPCommon"),
            std::string::npos)
      << log;
  File().Run("create table DSPCommon (EnabledResponseCurves text)");
  const std::string empty = LoggedBy([&] { EXPECT_FALSE(config_->GetPresetMappingConfig(mapping, kAnyStatus)); });
  EXPECT_NE(empty.find("Caught exception:\n\tFailed to retrieve preset for device (" + std::to_string(mapping) + ")"),
            std::string::npos)
      << empty;
}

TEST_F(PresetHistoryTest, PushingAndPrependingKeepEachMappingOnce) {
  const int64_t a = Mapping("dev-a"), b = Mapping("dev-a", 2), c = Mapping("dev-b"), d = Mapping("dev-b", 2);
  Push({a, b, c});
  config_->PushPresetMappingHistory(b);
  EXPECT_EQ(History(), Texts({a, c, b}));
  config_->PrependPresetMappingHistory(d);
  EXPECT_EQ(History(), Texts({d, a, c, b}));

  File().Run("delete from PresetMappingHistory");
  Push({a, b, c});
  config_->PrependPresetMappingHistory(a);
  EXPECT_EQ(History(), Texts({a, b, c}));
  config_->PushPresetMappingHistory(b);
  config_->PrependPresetMappingHistory(a);  // [A, C, B] stays, renumbered
  EXPECT_EQ(Rows("select rowid, presetmappingrowid from PresetMappingHistory order by rowid"),
            (std::vector<std::string>{"1|" + std::to_string(a), "2|" + std::to_string(c), "3|" + std::to_string(b)}));
}

TEST_F(PresetHistoryTest, PromotingADeviceMovesItsEntriesToTheNewestEnd) {
  const int64_t x1 = Mapping("dev-a"), y1 = Mapping("dev-b"), x2 = Mapping("dev-a", 2), y2 = Mapping("dev-b", 2);
  Push({x1, y1, x2, y2});
  config_->PromoteDevicePresetHistory("dev-a");
  EXPECT_EQ(History(), Texts({y1, y2, x1, x2}));
  config_->PromoteDevicePresetHistory("dev-none");
  EXPECT_EQ(History(), Texts({y1, y2, x1, x2}));
}

TEST_F(PresetHistoryTest, TheCurrentMappingIsTheNewestPersistentEntry) {
  const int64_t a = Mapping("dev-a");
  const int64_t byDefault = CreateDefault("dev-b").PresetMappingId;
  const SPresetIdentity preset = Create({.device = "dev-b", .left = 2, .right = 3});
  const int64_t temporary = Assign(preset.PresetId, "dev-b", 4, 5, true).PresetMappingId;
  EXPECT_EQ(config_->GetLastPresetMappingId(""), -1);
  Push({byDefault, a, temporary});
  EXPECT_EQ(config_->GetLastPresetMappingId("dev-b"), byDefault);  // the temporary entry is passed over
  EXPECT_EQ(config_->GetLastPresetMappingId("dev-a"), a);
  EXPECT_EQ(config_->GetLastPresetMappingId(""), a);
  EXPECT_EQ(config_->GetLastPresetMappingId("dev-unknown"), -1);
  config_->PushPresetMappingHistory(preset.PresetMappingId);
  EXPECT_EQ(config_->GetLastPresetMappingId(""), preset.PresetMappingId);

  const auto devA = std::make_shared<CListedDevice>("dev-a");
  const auto devB = std::make_shared<CListedDevice>("dev-b");
  const auto devC = std::make_shared<CListedDevice>("dev-c");
  const SDevicePresetMapping none = config_->GetLastPresetMappingForDevices({});
  EXPECT_FALSE(none.Device);
  EXPECT_EQ(none.PresetMappingId, -1);
  EXPECT_EQ(config_->GetLastPresetMappingForDevices({devC}).PresetMappingId, -1);
  const SDevicePresetMapping found = config_->GetLastPresetMappingForDevices({devC, devA, devB});
  EXPECT_EQ(found.Device, devB);
  EXPECT_EQ(found.PresetMappingId, preset.PresetMappingId);
  config_->PushPresetMappingHistory(temporary);
  EXPECT_EQ(config_->GetLastPresetMappingForDevices({devA, devB}).PresetMappingId, preset.PresetMappingId);
  EXPECT_EQ(config_->GetLastPresetMappingForDevices({devA}).Device, devA);
}

TEST_F(PresetHistoryTest, AFailedPushIsReportedAndAFailedRewriteUndone) {
  const int64_t a = Mapping("dev-a"), b = Mapping("dev-a", 2);
  Push({a, b});
  File().Run("CREATE TRIGGER refuse BEFORE INSERT ON PresetMappingHistory WHEN NEW.presetmappingrowid = " +
             std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string log = LoggedBy([&] {
    ExpectException([&] { config_->PushPresetMappingHistory(b); },
                    Literal("Failed to update preset mapping history " + std::to_string(b)), Kestrune::UnexpectedError);
  });
  EXPECT_NE(log.find("Query failed: 1811 - constraint failed. insert into PresetMappingHistory (presetmappingrowid) "
                     "values (?)"),
            std::string::npos)
      << log;
  ExpectException([&] { config_->PrependPresetMappingHistory(a); },
                  Literal("Failed to update preset mapping history " + std::to_string(b)), Kestrune::UnexpectedError);
  EXPECT_EQ(History(), Texts({a, b}));  // the rewrite rolled back as a whole
}

}  // namespace
