/*
 * Builds small SQLite databases in an early table layout and checks that their rows survive an
 * update. One script creates the first tables and rows, the update's own scripts then raise the
 * file to the wanted step, and rows for tables that came later are added last. The check reads the
 * updated file with plain SQL and compares it with literal values that repeat those inserts, so a
 * changed insert needs the matching change in the expectations. Both halves switch at steps 4 and
 * 8, and a test has to pass the same step to each.
 */
#include "ambivox/configuration/tests/schemafixtures.h"

namespace AmbivoxConfigTesting {
namespace {

// The tables of a file from before the version table: Main without the switches that step 2 adds, DSP
// without CustomLinearity, recent profiles with their folder and name apart, SettingsGeneral without the
// columns of step 2.
const char* const kStepOne = R"sql(
CREATE TABLE Main (
  VURefreshDelay int NOT NULL DEFAULT 50,
  IsOnboardingCompleted int NOT NULL DEFAULT 0,
  IsAmbivoxOnboardingCompleted int NOT NULL DEFAULT 0,
  AdjustOutputDeviceGainEnabled int NOT NULL DEFAULT 1,
  IsOldConfigMigrated int NOT NULL DEFAULT 0
);
CREATE TABLE DSP (
  DSPMode int NOT NULL DEFAULT 0,
  IsKAEnabled int NOT NULL DEFAULT 0,
  IsBoostAndTiltEnabled int NOT NULL DEFAULT 0,
  BoostValue int NOT NULL DEFAULT 0,
  TiltValue int NOT NULL DEFAULT 0,
  IsPredefinedTargetCurveNameEnabled int NOT NULL DEFAULT 0,
  PredefinedTargetCurveName text NOT NULL DEFAULT 'B&K 1974 Speaker Target',
  IsHeadroomEnabled int NOT NULL DEFAULT 0,
  IsMonoEnabled int NOT NULL DEFAULT 0,
  GainValue REAL NOT NULL DEFAULT 0,
  FilterType int NOT NULL DEFAULT 0,
  LimitControlsCorrection int NOT NULL DEFAULT 12,
  LimitControlsMaxLow int NOT NULL DEFAULT 0,
  LimitControlsMaxHigh int NOT NULL DEFAULT 0,
  IsListeningSpotEnabled int NOT NULL DEFAULT 0,
  DryWetValue int NOT NULL DEFAULT 100
);
CREATE TABLE DeviceSettings (
  DeviceId TEXT NOT NULL PRIMARY KEY,
  BufferSize INTEGER NOT NULL DEFAULT 512,
  SampleRate INTEGER NOT NULL DEFAULT 44100,
  Volume REAL NOT NULL DEFAULT 0.0,
  IsMute INTEGER NOT NULL DEFAULT 0,
  SupportsVolume INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE RecentCorrectionProfiles (
  ProfilePath TEXT NOT NULL,
  ProfileName TEXT NOT NULL,
  IsIndividual INTEGER NOT NULL DEFAULT 0,
  DSPMode INTEGER NOT NULL DEFAULT 1,
  InsertedDatetime DATETIME DEFAULT (STRFTIME('%Y-%m-%d %H:%M:%f', 'NOW'))
);
CREATE TABLE SettingsGeneral (
  LaunchOnStartup int NOT NULL DEFAULT 1,
  BypassSysWhenPluginIsActive int NOT NULL DEFAULT 0,
  NotifyOutputDeviceChanged int NOT NULL DEFAULT 1,
  NotifyWhenPluginIsActive int NOT NULL DEFAULT 0,
  ColorScheme text NOT NULL DEFAULT 'light'
);
INSERT INTO Main (VURefreshDelay, IsOnboardingCompleted) VALUES (75, 1);
INSERT INTO DSP (DSPMode, IsKAEnabled, GainValue, DryWetValue) VALUES (1, 1, -3.5, 80);
INSERT INTO DeviceSettings VALUES ('{out-1}', 256, 48000, 0.5, 1, 1);
INSERT INTO RecentCorrectionProfiles (ProfilePath, ProfileName, IsIndividual, DSPMode, InsertedDatetime)
  VALUES ('C:\Profiles', 'Room', 0, 0, '2023-01-02 03:04:05.000'),
         ('C:\Profiles', 'Phones', 1, 1, '2023-01-02 03:04:06.000');
INSERT INTO SettingsGeneral (LaunchOnStartup, ColorScheme) VALUES (0, 'dark');
)sql";

}  // namespace

// For step 5 the scripts of steps 1 to 4 run; for step 1 the range is 1 to 0, so the file stays as
// kStepOne made it.
void BuildFixtureAtStep(const std::filesystem::path& path, int step) {
  CDatabaseFile file(path);
  file.Run(kStepOne);
  CAmbivoxConfig::RunUpdateSteps(file.connection(), 1, step - 1);
  // The number stored is one above the last script that ran. kStepOne creates no VersionTable, so
  // at step 1 there is no row to set.
  if (step > 1) file.Run("UPDATE VersionTable SET UpdateStep = " + std::to_string(step));
  // A preset of the device once the preset tables exist, and its model id once there is one.
  if (step >= 4) {
    // The path repeats the folder and name of the second recent profile.
    file.Run("INSERT INTO CalibrationProfiles (ProfilePath, DSPMode) VALUES ('C:\\Profiles\\Phones.kshp', 1)");
    // Both rowids are 1 because they point to the first rows of their tables: the DSP row of
    // kStepOne and the profile inserted just above. The profile therefore has to go in first.
    file.Run("INSERT INTO Presets (dsprowid, profilerowid, PresetName, Uuid) VALUES (1, 1, 'Studio', 'ss0123')");
    // devicerowid 1 is the only device of kStepOne, '{out-1}'.
    file.Run("INSERT INTO PresetMapping (presetrowid, devicerowid, DeviceName) VALUES (1, 1, 'Monitors')");
  }
  // The row is still found by its old id here; after an update from such a file that id is
  // expected to have become the model id.
  if (step >= 8) file.Run("UPDATE DeviceSettings SET ModelUID = 'model-A' WHERE DeviceId = '{out-1}'");
}

void ExpectFixtureData(CDatabaseFile& file, int step) {
  // 75 and the first 1 were inserted and the second 1 is a default of the old table. The last
  // three columns are not in kStepOne, so their values come from the update.
  EXPECT_EQ(file.Value("SELECT VURefreshDelay, IsOnboardingCompleted, AdjustOutputDeviceGainEnabled, "
                       "AggressiveOvertakeEnabled, DisableGpuProcess, PreBufferedBufferCount FROM Main"),
            "75|1|1|1|0|0");
  // The update may neither drop the single row nor insert a second one beside it.
  EXPECT_EQ(file.Value("SELECT count(*) FROM Main"), "1");
  EXPECT_EQ(file.Value("SELECT DSPMode, IsKAEnabled, GainValue, DryWetValue, CustomLinearity FROM DSP"),
            "1|1|-3.5|80|0");
  // From step 8 on the fixture has a ModelUID, and the update puts it in place of the device id:
  // step 5 gives "{out-1}|256|48000|0.5|1|1", step 8 "model-A|256|48000|0.5|1|1".
  EXPECT_EQ(file.Rows("SELECT DeviceId, BufferSize, SampleRate, Volume, IsMute, SupportsVolume FROM DeviceSettings"),
            (std::vector<std::string>{(step >= 8 ? "model-A" : "{out-1}") + std::string("|256|48000|0.5|1|1")}));
  // Folder and name are joined into one path, with an extension chosen by IsIndividual: 'Room'
  // with 0 becomes Room.ksproj, 'Phones' with 1 becomes Phones.kshp. The insert times lie one
  // second apart, which fixes the order of the rows.
  EXPECT_EQ(file.Rows("SELECT ProfilePath, IsIndividual, DSPMode, InsertedDatetime FROM RecentCorrectionProfiles "
                      "ORDER BY InsertedDatetime"),
            (std::vector<std::string>{"C:\\Profiles\\Room.ksproj|0|0|2023-01-02 03:04:05.000",
                                      "C:\\Profiles\\Phones.kshp|1|1|2023-01-02 03:04:06.000"}));
  // SyncColorSchemeWithOSSetting was added to the existing row as 0 when step 8 ran on it.
  EXPECT_EQ(file.Value("SELECT LaunchOnStartup, ColorScheme, NotifyOnExclusiveModeAccess, NotifyOnUpdates, "
                       "SyncColorSchemeWithOSSetting, WarnBeforeSwitchingAmbivoxAudioMode FROM SettingsGeneral"),
            "0|dark|1|1|0|1");
  EXPECT_EQ(file.Value("SELECT count(*) FROM DSPCommon"), "1");
  if (step >= 4) {
    // The join goes through the stored rowids, so it finds nothing if the update renumbers presets
    // or devices without adjusting the mapping.
    EXPECT_EQ(file.Value("SELECT PresetName, DeviceId, DeviceName FROM Presets JOIN PresetMapping ON presetrowid = "
                         "Presets.rowid JOIN DeviceSettings ON devicerowid = DeviceSettings.rowid"),
              std::string("Studio|") + (step >= 8 ? "model-A" : "{out-1}") + "|Monitors");
  }
}

}  // namespace AmbivoxConfigTesting
