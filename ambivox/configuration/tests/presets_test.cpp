// Presets and preset mappings: creation, edits, assignments, copies, deletes and the status rules.
#include <gtest/gtest.h>


#include "ambivox/configuration/compactguid.h"
#include "ambivox/configuration/tests/presetfixtures.h"
#include "core/shared/tests/patterns.h"
#include "core/shared/tests/expectexception.h"
#include "platform/win32/failureinjection.h"

using namespace AmbivoxConfigTesting;
using namespace PresetEditorJsonObjects;
using Kestrune::ExpectException;
using Kestrune::Literal;

namespace {

class PresetsTest : public PresetStoreTest {
 protected:
  void SetUp() override {
    PresetStoreTest::SetUp();
    AddDevice("dev-a");
    AddDevice("dev-b");
  }
  // The row counts of the tables a preset writes.
  std::string PresetRows() {
    return Count("DSP") + " " + Count("CalibrationProfiles") + " " + Count("Presets") + " " + Count("PresetMapping");
  }
  std::shared_ptr<CMidiHotkeyTarget> PresetHotkey(int64_t mapping) {
    auto target = std::make_shared<CMidiHotkeyTarget>();
    target->HotkeyType = "Preset";
    target->PresetMappingId = static_cast<int32_t>(mapping);
    return target;
  }
};

TEST_F(PresetsTest, CreatingWritesOneRowOfEachTable) {
  const SPresetIdentity first =
      Create({.name = "Studio", .profilePath = "/profiles/phones.kshp", .individual = true, .left = 2, .right = 3});
  const SPresetIdentity second = Create({.name = "Room", .profilePath = "/profiles/room.ksproj", .mode = 0});
  EXPECT_EQ(PresetRows(), "2 2 2 2");
  const std::string compact = "ss[0-9a-f]{32}";
  EXPECT_TRUE(Kestrune::Testing::MatchesPattern(first.Uuid, compact)) << first.Uuid;
  EXPECT_NE(first.Uuid, second.Uuid);
  EXPECT_EQ(Value("select PresetName, Status, Uuid from Presets where rowid = " + std::to_string(first.PresetId)),
            "Studio|0|" + first.Uuid);
  EXPECT_EQ(Value("select cp.ProfilePath, cp.IsIndividual, cp.DSPMode, d.DSPMode, d.IsKAEnabled, "
                  "d.IsHeadroomEnabled from Presets p, CalibrationProfiles cp, DSP d where p.profilerowid = cp.rowid "
                  "and p.dsprowid = d.rowid and p.rowid = " +
                  std::to_string(second.PresetId)),
            "/profiles/room.ksproj|0|0|0|0|1");
  EXPECT_EQ(Value("select pm.presetrowid, ds.DeviceId, pm.DeviceName, pm.LeftChannel, pm.RightChannel, "
                  "pm.LeftChannelName, pm.RightChannelName, pm.Status from PresetMapping pm, DeviceSettings ds "
                  "where pm.devicerowid = ds.rowid and pm.rowid = " +
                  std::to_string(first.PresetMappingId)),
            std::to_string(first.PresetId) + "|dev-a|dev-a name|2|3|L2|R3|0");
  // Both profiles are among the recent ones, the newest first.
  const auto recent = config_->GetRecentCalibrationProfiles();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]->path, "/profiles/room.ksproj");
  EXPECT_TRUE(recent[1]->isIndividual);

  auto onboarded = NewPreset({});
  onboarded->IsKAEnabled = true;
  const SPresetIdentity third = config_->CreatePreset(onboarded);
  EXPECT_EQ(Value("select d.IsKAEnabled from Presets p, DSP d where p.dsprowid = d.rowid and p.rowid = " +
                  std::to_string(third.PresetId)),
            "1");
}

TEST_F(PresetsTest, AnUnknownDeviceLeavesNoRows) {
  const std::string log = LoggedBy([&] {
    ExpectException([&] { Create({.device = "nowhere", .profilePath = "/p.kshp"}); },
                    Literal("Failed to select output device from DeviceSettings"), Kestrune::UnexpectedError);
  });
  EXPECT_EQ(PresetRows(), "0 0 0 0");
  EXPECT_EQ(Count("RecentCorrectionProfiles"), "0");
  EXPECT_NE(log.find("Caught exception:\n\tFailed to select output device from DeviceSettings"), std::string::npos);
  EXPECT_NE(log.find("Query failed: 101 - no more rows available. select rowid from DeviceSettings where DeviceId = ?"),
            std::string::npos)
      << log;
}

TEST_F(PresetsTest, TemporaryWinsOverTheStatusMember) {
  const struct {
    bool temporary;
    int status;
    const char* rows;  // preset status, mapping status, IsHeadroomEnabled
  } cases[] = {{false, 0, "0|0|1"}, {true, 0, "1|1|1"}, {true, 2, "1|1|0"}, {false, 2, "2|2|0"}};
  for (const auto& c : cases) {
    const SPresetIdentity made = Create({.temporary = c.temporary, .status = c.status});
    EXPECT_EQ(Value("select p.Status, pm.Status, d.IsHeadroomEnabled from Presets p, PresetMapping pm, DSP d "
                    "where pm.presetrowid = p.rowid and p.dsprowid = d.rowid and pm.rowid = " +
                    std::to_string(made.PresetMappingId)),
              c.rows)
        << c.temporary << " " << c.status;
  }
}

TEST_F(PresetsTest, TheDefaultPresetOfADevice) {
  const SPresetIdentity made = CreateDefault("dev-a");
  EXPECT_GT(made.PresetId, 0);
  EXPECT_GT(made.PresetMappingId, 0);
  EXPECT_EQ(Value("select p.PresetName, p.Status, cp.ProfilePath, cp.IsIndividual, cp.DSPMode, d.DSPMode, "
                  "d.IsKAEnabled, d.IsHeadroomEnabled, pm.LeftChannel, pm.RightChannel, pm.DeviceName, "
                  "pm.LeftChannelName, pm.RightChannelName, pm.Status from Presets p, CalibrationProfiles cp, DSP d, "
                  "PresetMapping pm where p.profilerowid = cp.rowid and p.dsprowid = d.rowid and pm.presetrowid = "
                  "p.rowid"),
            "|2||0|1|1|0|0|0|1||||2");
  EXPECT_TRUE(config_->GetRecentCalibrationProfiles().empty());
}

TEST_F(PresetsTest, DeletingADefaultIsRefusedWithOneErrorLine) {
  const SPresetIdentity made = CreateDefault("dev-a");
  const int before = sqlite3_total_changes(config_->connection.GetHandle());
  const std::string presetLog = LoggedBy([&] { config_->DeletePreset(made.PresetId); });
  const std::string mappingLog = LoggedBy([&] { config_->DeletePresetMapping(made.PresetMappingId); });
  EXPECT_EQ(sqlite3_total_changes(config_->connection.GetHandle()), before);
  EXPECT_EQ(PresetRows(), "1 1 1 1");
  EXPECT_EQ(Occurrences(presetLog, "Attempt to delete default preset " + std::to_string(made.PresetId) + "\n"), 1u);
  EXPECT_EQ(Occurrences(presetLog, "\n"), 1u) << presetLog;
  EXPECT_EQ(Occurrences(mappingLog,
                        "Attempt to delete default preset mapping " + std::to_string(made.PresetMappingId) + "\n"),
            1u);
  EXPECT_EQ(Occurrences(mappingLog, "\n"), 1u) << mappingLog;
  // Ids that do not exist: nothing, silently.
  EXPECT_EQ(LoggedBy([&] {
              config_->DeletePreset(99);
              config_->DeletePresetMapping(99);
            }),
            "");
}

TEST_F(PresetsTest, DeletingAMappingTakesItsHistoryAndForANormalOneItsHotkeys) {
  const SPresetIdentity made = Create();
  const int64_t temporary = Assign(made.PresetId, "dev-b", 0, 1, true).PresetMappingId;
  for (int64_t mapping : {made.PresetMappingId, temporary}) {
    config_->PushPresetMappingHistory(mapping);
    config_->SaveMidiHotkey("usb", static_cast<int>(mapping), PresetHotkey(mapping));
  }
  config_->DeletePresetMapping(made.PresetMappingId);
  config_->DeletePresetMapping(temporary);
  EXPECT_EQ(Count("PresetMapping"), "0");
  EXPECT_EQ(Count("PresetMappingHistory"), "0");
  // A temporary mapping's hotkey stays.
  EXPECT_EQ(Rows("select PresetMappingId from MidiHotkeyConfigs"), std::vector<std::string>{std::to_string(temporary)});
  EXPECT_EQ(Count("Presets"), "1");
}

TEST_F(PresetsTest, DeletingAPresetTakesEveryMappingAndItsOwnRows) {
  const SPresetIdentity kept = Create({.name = "Kept"});
  const SPresetIdentity gone = Create({.name = "Gone", .profilePath = "/gone.kshp"});
  const int64_t second = Assign(gone.PresetId, "dev-b", 2, 3).PresetMappingId;
  const int64_t temporary = Assign(gone.PresetId, "dev-b", 4, 5, true).PresetMappingId;
  for (int64_t mapping : {kept.PresetMappingId, gone.PresetMappingId, second, temporary})
    config_->PushPresetMappingHistory(mapping);
  config_->DeletePreset(gone.PresetId);
  EXPECT_EQ(PresetRows(), "1 1 1 1");
  EXPECT_EQ(History(), std::vector<std::string>{std::to_string(kept.PresetMappingId)});
  EXPECT_EQ(Value("select PresetName from Presets"), "Kept");
  EXPECT_EQ(Count("CalibrationProfiles where ProfilePath = '/gone.kshp'"), "0");
}

TEST_F(PresetsTest, FindingAMappingSeesOnlyNormalMappingsOfNormalPresets) {
  const SPresetIdentity normal = Create();
  EXPECT_EQ(config_->FindPresetMapping("dev-a", 0, 1, normal.PresetId), normal.PresetMappingId);
  EXPECT_EQ(config_->FindPresetMapping("dev-a", 1, 0, normal.PresetId), 0);
  EXPECT_EQ(config_->FindPresetMapping("dev-b", 0, 1, normal.PresetId), 0);
  const SPresetIdentity temporaryMapping = Assign(normal.PresetId, "dev-b", 0, 1, true);
  EXPECT_EQ(config_->FindPresetMapping("dev-b", 0, 1, normal.PresetId), 0);
  const SPresetIdentity byDefault = CreateDefault("dev-b");
  EXPECT_EQ(config_->FindPresetMapping("dev-b", 0, 1, byDefault.PresetId), 0);
  const SPresetIdentity temporaryPreset = Create({.temporary = true});
  Assign(temporaryPreset.PresetId, "dev-a", 2, 3);
  EXPECT_EQ(config_->FindPresetMapping("dev-a", 2, 3, temporaryPreset.PresetId), 0);
  EXPECT_GT(temporaryMapping.PresetMappingId, normal.PresetMappingId);
}

TEST_F(PresetsTest, AssigningMakesAFurtherMappingEveryTime) {
  const SPresetIdentity made = Create();
  const SPresetIdentity first = Assign(made.PresetId, "dev-b", 0, 1);
  const SPresetIdentity second = Assign(made.PresetId, "dev-b", 0, 1);
  EXPECT_EQ(first.PresetId, made.PresetId);
  EXPECT_EQ(first.Uuid, made.Uuid);
  EXPECT_NE(first.PresetMappingId, second.PresetMappingId);
  EXPECT_EQ(Count("PresetMapping where presetrowid = " + std::to_string(made.PresetId)), "3");

  // A request read from JSON without "PresetId" names no preset.
  auto noPreset = std::make_shared<CAssignPreset>();
  noPreset->FromString("{\"OutputDeviceId\":\"dev-b\",\"LeftChannel\":0,\"RightChannel\":1}");
  ExpectException([&] { config_->AssignPresetToDevice(noPreset); },
                  Literal("Failed to assign device to preset: preset not found"), Kestrune::UnexpectedError);
  auto noDevice = std::make_shared<CAssignPreset>();
  noDevice->PresetId = made.PresetId;
  noDevice->OutputDeviceId = "nowhere";
  ExpectException([&] { config_->AssignPresetToDevice(noDevice); },
                  Literal("Failed to select output device from DeviceSettings"), Kestrune::UnexpectedError);
  EXPECT_EQ(Count("PresetMapping"), "3");
}

TEST_F(PresetsTest, EditingReplacesTheProfileRowAndKeepsTheRest) {
  const SPresetIdentity made = Create({.profilePath = "/old.kshp"});
  const std::string oldProfile = Value("select profilerowid from Presets");
  auto edit = std::make_shared<CEditPreset>();
  edit->PresetId = made.PresetId;
  edit->PresetName = "Renamed";
  edit->CalibrationProfile = CCalibrationProfile::CreateFromPath("/new.ksproj");
  edit->CalibrationProfile->mode = 0;
  const SPresetIdentity edited = config_->UpdatePreset(edit);
  EXPECT_EQ(edited.PresetId, made.PresetId);
  EXPECT_EQ(edited.PresetMappingId, -1);
  EXPECT_EQ(edited.Uuid, made.Uuid);
  EXPECT_NE(Value("select profilerowid from Presets"), oldProfile);
  EXPECT_EQ(Rows("select ProfilePath, DSPMode from CalibrationProfiles"), std::vector<std::string>{"/new.ksproj|0"});
  EXPECT_EQ(Value("select PresetName, Status, Uuid from Presets"), "Renamed|0|" + made.Uuid);
  EXPECT_EQ(Count("PresetMapping"), "1");
  EXPECT_EQ(config_->GetRecentCalibrationProfiles().size(), 1u);  // only the created preset's profile

  edit->PresetId = 77;
  ExpectException([&] { config_->UpdatePreset(edit); }, Literal("Failed to select old profile row"),
                  Kestrune::UnexpectedError);
  EXPECT_EQ(Count("CalibrationProfiles"), "1");
}

TEST_F(PresetsTest, CopyingTakesTheSourceDSPRowAndTheRecordsOwnSettings) {
  const SPresetIdentity source = Create({.name = "Source", .profilePath = "/source.kshp"});
  File().Run("update DSP set GainValue = -2.5, IsMonoEnabled = 1, DryWetValue = 40, DSPMode = 0");
  auto copy = std::make_shared<CCopyPreset>();
  copy->FromString(
      "{\"PresetName\":\"Copy\",\"OutputDeviceId\":\"dev-b\",\"LeftChannel\":0,\"RightChannel\":1,"
      "\"CalibrationProfile\":{\"path\":\"/copy.kshp\",\"mode\":1},\"SourcePresetId\":" +
      std::to_string(source.PresetId) + "}");
  const SPresetIdentity made = config_->CopyPresetDSP(copy);
  EXPECT_NE(made.Uuid, source.Uuid);
  EXPECT_NE(made.PresetId, source.PresetId);
  EXPECT_EQ(Value("select p.PresetName, cp.ProfilePath, d.GainValue, d.IsMonoEnabled, d.DryWetValue, d.DSPMode, "
                  "ds.DeviceId from Presets p, CalibrationProfiles cp, DSP d, PresetMapping pm, DeviceSettings ds "
                  "where p.profilerowid = cp.rowid and p.dsprowid = d.rowid and pm.presetrowid = p.rowid and "
                  "pm.devicerowid = ds.rowid and p.rowid = " +
                  std::to_string(made.PresetId)),
            "Copy|/copy.kshp|-2.5|1|40|0|dev-b");
  EXPECT_EQ(Count("DSP"), "2");

  copy->SourcePresetId = 99;
  ExpectException([&] { config_->CopyPresetDSP(copy); }, Literal("Failed to select source dsp row"),
                  Kestrune::UnexpectedError);
  EXPECT_EQ(PresetRows(), "2 2 2 2");
}

TEST_F(PresetsTest, AFailedWriteLeavesNoPartialRows) {
  File().Run("CREATE TRIGGER refuse BEFORE INSERT ON PresetMapping BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string log = LoggedBy([&] {
    ExpectException([&] { Create({.profilePath = "/p.kshp"}); }, Literal("Failed to create PresetMapping row"),
                    Kestrune::UnexpectedError);
  });
  EXPECT_EQ(PresetRows(), "0 0 0 0");
  EXPECT_NE(log.find("Query failed: 1811 - constraint failed. INSERT INTO PresetMapping"), std::string::npos) << log;

  // No identifier can be made.
  File().Run("DROP TRIGGER refuse");
  Platform::CScopedFailure failure("CoCreateGuid", 0x80004005u);
  ExpectException([&] { Create(); }, Literal("Failed to generated session GUID"), Kestrune::UnexpectedError);
  EXPECT_EQ(PresetRows(), "0 0 0 0");
}

TEST_F(PresetsTest, ARecordWithoutAProfileMakesAPresetWithoutOne) {
  auto preset = NewPreset({});
  preset->CalibrationProfile.reset();
  const SPresetIdentity made = config_->CreatePreset(preset);
  EXPECT_EQ(Value("select cp.ProfilePath, cp.DSPMode from Presets p, CalibrationProfiles cp where p.profilerowid = "
                  "cp.rowid and p.rowid = " +
                  std::to_string(made.PresetId)),
            "|1");
}

TEST_F(PresetsTest, OpeningTheStoreRemovesTemporaryRowsOfEveryProcess) {
  const SPresetIdentity normal = Create({.name = "Normal"});
  const int64_t temporaryMapping = Assign(normal.PresetId, "dev-b", 0, 1, true).PresetMappingId;
  const SPresetIdentity temporary = Create({.temporary = true});
  Assign(temporary.PresetId, "dev-b", 2, 3);  // a normal mapping of a temporary preset goes with it
  config_->PushPresetMappingHistory(temporaryMapping);
  CAmbivoxConfig other(config_->GetMutexName());
  EXPECT_EQ(Count("Presets where Status = 1") + Count("PresetMapping where Status = 1"), "00");
  EXPECT_EQ(Rows("select rowid from PresetMapping"), std::vector<std::string>{std::to_string(normal.PresetMappingId)});
  EXPECT_EQ(Count("Presets"), "1");
  EXPECT_EQ(Count("PresetMappingHistory"), "0");
}

TEST_F(PresetsTest, AFailedCleanUpIsLoggedAndTheStoreOpens) {
  Create({.temporary = true});
  File().Run("CREATE TRIGGER keep BEFORE DELETE ON PresetMapping BEGIN SELECT RAISE(ABORT, 'kept'); END");
  std::unique_ptr<CAmbivoxConfig> other;
  const std::string log = LoggedBy([&] { other = std::make_unique<CAmbivoxConfig>(config_->GetMutexName()); });
  EXPECT_TRUE(other);
  EXPECT_NE(log.find("Caught exception:\n\tFailed to remove preset-device mapping with rowid 1"), std::string::npos)
      << log;
  EXPECT_EQ(Count("PresetMapping where Status = 1"), "1");
}

TEST(CompactGuidTest, TheCompactForm) {
  const struct {
    const char* text;
    const char* stripped;
    const char* compact;
  } cases[] = {
      {"", "", ""},
      {"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "6B29FC40CA471067B31D00DD010662DA",
       "ss6b29fc40ca471067b31d00dd010662da"},
      {"a-b}{c", "abc", "ssabc"},
  };
  for (const auto& c : cases) {
    std::string stripped = c.text;
    StripGuidDelimiters(stripped);
    EXPECT_EQ(stripped, c.stripped);
    std::string compact = c.text;
    FormatCompactGuid(compact);
    EXPECT_EQ(compact, c.compact);
  }
}

}  // namespace
