/*
 * Holds, as plain SQL text, what creates the configuration database and what brings an older one
 * up to date. One script builds the full set of tables at once, while the others carry an existing
 * database forward in steps that count on each other. Step 2 adds columns that the copy in step 3
 * reads; step 3 moves old tables aside, builds new ones, copies the rows and drops the old; step 7
 * adds a column that step 10 uses up. A new column therefore needs a place both in the creating
 * script and in a step of its own.
 */
#include "ambivox/configuration/schemascripts.h"

namespace AmbivoxSchema {

// The tables and columns that the last step arrives at, except VersionTable, which has its own
// script. There is no IF NOT EXISTS, so the script fails on a database that already has one of the
// tables. Main, SettingsGeneral and DSPCommon get their single row here, from the column defaults.
// Presets and mappings are referred to by their implicit rowid, so rebuilding a referenced table
// must copy its rowids. The check on Presets requires a name only for status 0, and a plain insert
// of a recent profile whose path is already listed fails.
const char* const case_0_tables = R"sql(
CREATE TABLE Main (
  VURefreshDelay int NOT NULL DEFAULT 50,
  IsOnboardingCompleted int NOT NULL DEFAULT 0,
  IsAmbivoxOnboardingCompleted int NOT NULL DEFAULT 0,
  AdjustOutputDeviceGainEnabled int NOT NULL DEFAULT 1,
  AggressiveOvertakeEnabled int NOT NULL DEFAULT 1,
  AggressiveOvertakeNotificationEnabled int NOT NULL DEFAULT 1,
  IsOldConfigMigrated int NOT NULL DEFAULT 0,
  EnableAnalyticsDataCollection int NOT NULL DEFAULT 1,
  DisableGpuProcess int NOT NULL DEFAULT 0,
  PreBufferedBufferCount int NOT NULL DEFAULT 0
);

/* DSPMode: 0 speakers, 1 headphones */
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
  CustomLinearity int NOT NULL DEFAULT 0,
  LimitControlsCorrection int NOT NULL DEFAULT 12,
  LimitControlsMaxLow int NOT NULL DEFAULT 0,
  LimitControlsMaxHigh int NOT NULL DEFAULT 0,
  IsListeningSpotEnabled int NOT NULL DEFAULT 0,
  DryWetValue int NOT NULL DEFAULT 100
  CHECK (DSPMode in (0, 1))
);

CREATE TABLE DSPCommon (
  EnabledResponseCurves text DEFAULT 'correction,after,right,left'
);

CREATE TABLE DeviceSettings (
  DeviceId TEXT NOT NULL PRIMARY KEY,
  BufferSize INTEGER NOT NULL DEFAULT 512,
  SampleRate INTEGER NOT NULL DEFAULT 44100,
  Volume REAL NOT NULL DEFAULT 0.0,
  IsMute INTEGER NOT NULL DEFAULT 0,
  SupportsVolume INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE CalibrationProfiles (
  ProfilePath TEXT,
  IsIndividual INTEGER NOT NULL DEFAULT 0,
  DSPMode INTEGER NOT NULL DEFAULT 1
);

/* rowid of Presets = preset id */
CREATE TABLE Presets (
  dsprowid INTEGER NOT NULL,
  profilerowid INTEGER NOT NULL,
  PresetName TEXT, /* may be null for temporary presets */
  Status INTEGER NOT NULL DEFAULT 0,
  Uuid TEXT NOT NULL,
  FOREIGN KEY (dsprowid) REFERENCES DSP (rowid),
  FOREIGN KEY (profilerowid) REFERENCES CalibrationProfiles (rowid)
  CHECK ((Status == 0 and PresetName is not null) or Status != 0)
);

/* rowid of PresetMapping = preset mapping id */
CREATE TABLE PresetMapping (
  presetrowid INTEGER NOT NULL,
  devicerowid INTEGER NOT NULL,
  LeftChannel INTEGER NOT NULL DEFAULT 0,
  RightChannel INTEGER NOT NULL DEFAULT 0,
  DeviceName TEXT,
  LeftChannelName TEXT,
  RightChannelName TEXT,
  Status INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (presetrowid) REFERENCES Presets (rowid)
  FOREIGN KEY (devicerowid) REFERENCES DeviceSettings (rowid)
);

/* rowid of PresetMappingHistory = history sequence */
CREATE TABLE PresetMappingHistory (
  presetmappingrowid INTEGER NOT NULL
);

CREATE TABLE MidiHotkeyConfigs (
  MidiDeviceId TEXT,
  MidiKeyNumber INTEGER DEFAULT -1,
  HotkeyType TEXT,
  DSPButtonId TEXT,
  PresetMappingId INTEGER DEFAULT -1
);

/* DSPMode: 0 speaker profile, 1 headphone profile */
CREATE TABLE RecentCorrectionProfiles (
  ProfilePath TEXT NOT NULL,
  IsIndividual INTEGER NOT NULL DEFAULT 0,
  DSPMode INTEGER NOT NULL DEFAULT 1,
  InsertedDatetime DATETIME DEFAULT (STRFTIME('%Y-%m-%d %H:%M:%f', 'NOW')),
  UNIQUE (ProfilePath) ON CONFLICT ABORT
);

CREATE TABLE SettingsGeneral (
  LaunchOnStartup int NOT NULL DEFAULT 1,
  BypassSysWhenPluginIsActive int NOT NULL DEFAULT 0,
  NotifyOutputDeviceChanged int NOT NULL DEFAULT 1,
  NotifyWhenPluginIsActive int NOT NULL DEFAULT 0,
  NotifyOnExclusiveModeAccess NOT NULL DEFAULT 1,
  NotifyOnUpdates NOT NULL DEFAULT 1,
  ColorScheme text NOT NULL DEFAULT 'light',
  SyncColorSchemeWithOSSetting int NOT NULL DEFAULT 1,
  DontShowNewDeviceDetected int NOT NULL DEFAULT 0,
  AudioDeviceKind int NOT NULL DEFAULT 0,
  WarnBeforeSwitchingAmbivoxAudioMode int NOT NULL DEFAULT 1
);

INSERT INTO Main DEFAULT VALUES;
INSERT INTO SettingsGeneral DEFAULT VALUES;
INSERT INTO DSPCommon DEFAULT VALUES;
)sql";

// The row starts at 2 and not at the column default 0, which applies only to an insert that names
// no value. Running the script on a database that already has the table fails at the CREATE.
const char* const case_1_version_table = R"sql(
CREATE TABLE VersionTable (
  UpdateStep int NOT NULL DEFAULT 0
);
INSERT INTO VersionTable (UpdateStep) VALUES (2);
)sql";

// Rebuilds the recent profiles so that one column holds the whole path: folder "C:\P" and name
// "Room" become "C:\P\Room.ksproj" for DSPMode 0 and "C:\P\Room.kshp" otherwise. The opening
// select is a guard: once the table is rebuilt, ProfileName no longer exists and the select fails.
// Execution must stop at that error, because going on would fail at the INSERT as well and then
// drop the filled table in favour of the empty one. Two rows that build the same path violate
// UNIQUE and also stop the script.
const char* const step_2_recent_profiles = R"sql(
/* ends here once the profiles hold their full path */
select ProfileName from RecentCorrectionProfiles;
CREATE TABLE TMP_RecentCorrectionProfiles (
  ProfilePath TEXT NOT NULL,
  IsIndividual INTEGER NOT NULL DEFAULT 0,
  DSPMode INTEGER NOT NULL DEFAULT 1,
  InsertedDatetime DATETIME DEFAULT (STRFTIME('%Y-%m-%d %H:%M:%f', 'NOW')),
  UNIQUE (ProfilePath) ON CONFLICT ABORT
);
INSERT INTO TMP_RecentCorrectionProfiles (ProfilePath, IsIndividual, DSPMode, InsertedDatetime)
  SELECT ProfilePath || '\' || ProfileName || (CASE WHEN DSPMode = 0 THEN '.ksproj' ELSE '.kshp' END),
         IsIndividual, DSPMode, InsertedDatetime
  FROM RecentCorrectionProfiles;
drop table RecentCorrectionProfiles;
ALTER TABLE TMP_RecentCorrectionProfiles RENAME TO RecentCorrectionProfiles;
)sql";

// Adds the columns that case_3_presets later selects by name from the renamed tables; without them
// that copy would fail. Existing rows take the defaults, which SQLite requires for a NOT NULL
// column added this way. Adding a column that is already there is an error, and it stops a script
// run as a whole at that statement.
const char* const step_2_columns = R"sql(
ALTER TABLE Main ADD COLUMN AggressiveOvertakeEnabled int NOT NULL DEFAULT 1;
ALTER TABLE Main ADD COLUMN AggressiveOvertakeNotificationEnabled int NOT NULL DEFAULT 1;
ALTER TABLE Main ADD COLUMN EnableAnalyticsDataCollection int NOT NULL DEFAULT 1;
ALTER TABLE DSP ADD COLUMN CustomLinearity int NOT NULL DEFAULT 0;
ALTER TABLE SettingsGeneral ADD COLUMN NotifyOnExclusiveModeAccess NOT NULL DEFAULT 1;
ALTER TABLE SettingsGeneral ADD COLUMN DontShowNewDeviceDetected int NOT NULL DEFAULT 0;
)sql";

// Frees the names of the five tables that case_3_tables creates anew, keeping their rows for the
// copy in case_3_presets. It must therefore run before both. The other tables of step 3 are not
// moved aside and must not exist yet.
const char* const step_3_rename = R"sql(
ALTER TABLE Main RENAME TO OLD_3_Main;
ALTER TABLE DSP RENAME TO OLD_3_DSP;
ALTER TABLE DeviceSettings RENAME TO OLD_3_DeviceSettings;
ALTER TABLE RecentCorrectionProfiles RENAME TO OLD_3_RecentCorrectionProfiles;
ALTER TABLE SettingsGeneral RENAME TO OLD_3_SettingsGeneral;
)sql";

// The schema as of step 3, to be left as it is. Columns and tables of later steps are missing on
// purpose, among them PreBufferedBufferCount, SyncColorSchemeWithOSSetting and MidiHotkeyConfigs:
// those steps add them, and would fail if they were already here. RecentCorrectionProfiles must
// keep the column order of step 2, since its rows are copied by position. The default rows
// inserted at the end are replaced by case_3_presets for Main and SettingsGeneral, while the one
// of DSPCommon stays.
const char* const case_3_tables = R"sql(
CREATE TABLE "Main" (
  "VURefreshDelay" int NOT NULL DEFAULT 50,
  "IsOnboardingCompleted" int NOT NULL DEFAULT 0,
  "IsAmbivoxOnboardingCompleted" int NOT NULL DEFAULT 0,
  "AdjustOutputDeviceGainEnabled" int NOT NULL DEFAULT 1,
  "AggressiveOvertakeEnabled" int NOT NULL DEFAULT 1,
  "AggressiveOvertakeNotificationEnabled" int NOT NULL DEFAULT 1,
  "IsOldConfigMigrated" int NOT NULL DEFAULT 0,
  "EnableAnalyticsDataCollection" int NOT NULL DEFAULT 1
);

CREATE TABLE "DSP" (
  "DSPMode" int NOT NULL DEFAULT 0,
  "IsKAEnabled" int NOT NULL DEFAULT 0,
  "IsBoostAndTiltEnabled" int NOT NULL DEFAULT 0,
  "BoostValue" int NOT NULL DEFAULT 0,
  "TiltValue" int NOT NULL DEFAULT 0,
  "IsPredefinedTargetCurveNameEnabled" int NOT NULL DEFAULT 0,
  "PredefinedTargetCurveName" text NOT NULL DEFAULT 'B&K 1974 Speaker Target',
  "IsHeadroomEnabled" int NOT NULL DEFAULT 1,
  "IsMonoEnabled" int NOT NULL DEFAULT 0,
  "GainValue" REAL NOT NULL DEFAULT 0,
  "FilterType" int NOT NULL DEFAULT 0,
  "CustomLinearity" int NOT NULL DEFAULT 0,
  "LimitControlsCorrection" int NOT NULL DEFAULT 12,
  "LimitControlsMaxLow" int NOT NULL DEFAULT 0,
  "LimitControlsMaxHigh" int NOT NULL DEFAULT 0,
  "IsListeningSpotEnabled" int NOT NULL DEFAULT 0,
  "DryWetValue" int NOT NULL DEFAULT 100
  CHECK ("DSPMode" in (0, 1))
);

CREATE TABLE "DSPCommon" (
  "EnabledResponseCurves" text DEFAULT 'correction,after,right,left'
);

CREATE TABLE "DeviceSettings" (
  "DeviceId" TEXT NOT NULL PRIMARY KEY,
  "BufferSize" INTEGER NOT NULL DEFAULT 512,
  "SampleRate" INTEGER NOT NULL DEFAULT 44100,
  "Volume" REAL NOT NULL DEFAULT 0.0,
  "IsMute" INTEGER NOT NULL DEFAULT 0,
  "SupportsVolume" INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE "CalibrationProfiles" (
  "ProfilePath" TEXT,
  "IsIndividual" INTEGER NOT NULL DEFAULT 0,
  "DSPMode" INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE "Presets" (
  "dsprowid" INTEGER NOT NULL,
  "profilerowid" INTEGER NOT NULL,
  "PresetName" TEXT,
  "Status" INTEGER NOT NULL DEFAULT 0,
  "Uuid" TEXT NOT NULL,
  FOREIGN KEY ("dsprowid") REFERENCES "DSP" ("rowid"),
  FOREIGN KEY ("profilerowid") REFERENCES "CalibrationProfiles" ("rowid")
  CHECK (("Status" == 0 and "PresetName" is not null) or "Status" != 0)
);

CREATE TABLE "PresetMapping" (
  "presetrowid" INTEGER NOT NULL,
  "devicerowid" INTEGER NOT NULL,
  "LeftChannel" INTEGER NOT NULL DEFAULT 0,
  "RightChannel" INTEGER NOT NULL DEFAULT 0,
  "DeviceName" TEXT,
  "LeftChannelName" TEXT,
  "RightChannelName" TEXT,
  "Status" INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY ("presetrowid") REFERENCES "Presets" ("rowid")
  FOREIGN KEY ("devicerowid") REFERENCES "DeviceSettings" ("rowid")
);

CREATE TABLE "PresetMappingHistory" (
  "presetmappingrowid" INTEGER NOT NULL
);

CREATE TABLE "RecentCorrectionProfiles" (
  "ProfilePath" TEXT NOT NULL,
  "IsIndividual" INTEGER NOT NULL DEFAULT 0,
  "DSPMode" INTEGER NOT NULL DEFAULT 1,
  "InsertedDatetime" DATETIME DEFAULT (STRFTIME('%Y-%m-%d %H:%M:%f', 'NOW')),
  UNIQUE ("ProfilePath") ON CONFLICT ABORT
);

CREATE TABLE "SettingsGeneral" (
  "LaunchOnStartup" int NOT NULL DEFAULT 1,
  "BypassSysWhenPluginIsActive" int NOT NULL DEFAULT 0,
  "NotifyOutputDeviceChanged" int NOT NULL DEFAULT 1,
  "NotifyWhenPluginIsActive" int NOT NULL DEFAULT 0,
  "NotifyOnExclusiveModeAccess" NOT NULL DEFAULT 1,
  "NotifyOnUpdates" NOT NULL DEFAULT 1,
  "ColorScheme" text NOT NULL DEFAULT 'light',
  "DontShowNewDeviceDetected" int NOT NULL DEFAULT 0,
  "AudioDeviceKind" int NOT NULL DEFAULT 0
);

INSERT INTO Main DEFAULT VALUES;
INSERT INTO SettingsGeneral DEFAULT VALUES;
INSERT INTO DSPCommon DEFAULT VALUES;
)sql";

// Copies the rows of the renamed tables into the new ones. The default rows of Main and
// SettingsGeneral go first, or each table would end up with two rows. NotifyOnUpdates and
// AudioDeviceKind are not copied and start at their defaults, 1 and 0. The recent profiles are
// copied with select *, which relies on both tables having the same column order. Rowids of
// devices and DSP rows are not carried over, which does no harm at this point because the Presets
// and PresetMapping tables are new and still empty. No preset is made here, despite the name.
const char* const case_3_presets = R"sql(
delete from Main;
delete from SettingsGeneral;
INSERT INTO Main (VURefreshDelay, IsOnboardingCompleted, IsAmbivoxOnboardingCompleted, AdjustOutputDeviceGainEnabled,
                  AggressiveOvertakeEnabled, AggressiveOvertakeNotificationEnabled, IsOldConfigMigrated,
                  EnableAnalyticsDataCollection)
  SELECT VURefreshDelay, IsOnboardingCompleted, IsAmbivoxOnboardingCompleted, AdjustOutputDeviceGainEnabled,
         AggressiveOvertakeEnabled, AggressiveOvertakeNotificationEnabled, IsOldConfigMigrated,
         EnableAnalyticsDataCollection
  FROM OLD_3_Main;
INSERT INTO DeviceSettings (DeviceId, BufferSize, SampleRate, Volume, IsMute, SupportsVolume)
  SELECT DeviceId, BufferSize, SampleRate, Volume, IsMute, SupportsVolume FROM OLD_3_DeviceSettings;
insert into RecentCorrectionProfiles select * from OLD_3_RecentCorrectionProfiles;
INSERT INTO SettingsGeneral (LaunchOnStartup, BypassSysWhenPluginIsActive, NotifyOutputDeviceChanged,
                             NotifyWhenPluginIsActive, NotifyOnExclusiveModeAccess, ColorScheme,
                             DontShowNewDeviceDetected)
  SELECT LaunchOnStartup, BypassSysWhenPluginIsActive, NotifyOutputDeviceChanged, NotifyWhenPluginIsActive,
         NotifyOnExclusiveModeAccess, ColorScheme, DontShowNewDeviceDetected
  FROM OLD_3_SettingsGeneral;
INSERT INTO DSP (DSPMode, IsKAEnabled, IsBoostAndTiltEnabled, BoostValue, TiltValue,
                 IsPredefinedTargetCurveNameEnabled, PredefinedTargetCurveName, IsHeadroomEnabled, IsMonoEnabled,
                 GainValue, FilterType, CustomLinearity, LimitControlsCorrection, LimitControlsMaxLow,
                 LimitControlsMaxHigh, IsListeningSpotEnabled, DryWetValue)
  SELECT DSPMode, IsKAEnabled, IsBoostAndTiltEnabled, BoostValue, TiltValue, IsPredefinedTargetCurveNameEnabled,
         PredefinedTargetCurveName, IsHeadroomEnabled, IsMonoEnabled, GainValue, FilterType, CustomLinearity,
         LimitControlsCorrection, LimitControlsMaxLow, LimitControlsMaxHigh, IsListeningSpotEnabled, DryWetValue
  FROM OLD_3_DSP;
)sql";

// Comes last in step 3: until case_3_presets has copied the rows, these tables are the only place
// that holds the user's settings.
const char* const step_3_drop = R"sql(
DROP TABLE OLD_3_Main;
DROP TABLE OLD_3_DSP;
DROP TABLE OLD_3_DeviceSettings;
DROP TABLE OLD_3_RecentCorrectionProfiles;
DROP TABLE OLD_3_SettingsGeneral;
)sql";

// An existing Main row takes 0, the same value that a newly created database starts with.
const char* const step_4_prebuffered_buffer_count =
    "ALTER TABLE Main ADD COLUMN PreBufferedBufferCount int NOT NULL DEFAULT 0";
// Added after PreBufferedBufferCount, whereas case_0_tables lists it before. Code that reads Main
// must therefore go by column name.
const char* const step_5_disable_gpu_process = "ALTER TABLE Main ADD COLUMN DisableGpuProcess int NOT NULL DEFAULT 0";
// The same definition as in case_0_tables, starting empty. PresetMappingId is a plain number
// without a foreign key, so the database itself does not tie a hotkey to an existing mapping.
const char* const step_6_midi_hotkeys = R"sql(
CREATE TABLE MidiHotkeyConfigs (
  MidiDeviceId TEXT,
  MidiKeyNumber INTEGER DEFAULT -1,
  HotkeyType TEXT,
  DSPButtonId TEXT,
  PresetMappingId INTEGER DEFAULT -1
);
)sql";
// A column for the time between two steps: case_10_drop_modelid moves its value into DeviceId and
// rebuilds the table without it. That is why case_0_tables has no such column.
const char* const step_7_model_uid = "ALTER TABLE DeviceSettings ADD COLUMN ModelUID TEXT NOT NULL DEFAULT ''";
// The default differs from case_0_tables: an updated database starts with 0, a newly created one
// with 1.
const char* const step_8_sync_color_scheme =
    "ALTER TABLE SettingsGeneral ADD COLUMN SyncColorSchemeWithOSSetting int NOT NULL DEFAULT 0";
// Here the default is the same as in case_0_tables, so updated and new databases both start with
// the warning on.
const char* const step_9_warn_before_switching =
    "ALTER TABLE SettingsGeneral ADD COLUMN WarnBeforeSwitchingAmbivoxAudioMode int NOT NULL DEFAULT 1";

// Only the oldest row of each model id takes it, and only when no other row is already keyed by it: the
// others keep their id, so two devices of one model never stop the update. The rowids are copied, since
// preset mappings refer to them.
const char* const case_10_drop_modelid = R"sql(
UPDATE DeviceSettings SET DeviceId = ModelUID
  WHERE LENGTH(ModelUID) > 0
    AND rowid = (SELECT MIN(other.rowid) FROM DeviceSettings AS other WHERE other.ModelUID = DeviceSettings.ModelUID)
    AND NOT EXISTS (SELECT 1 FROM DeviceSettings AS other
                    WHERE other.DeviceId = DeviceSettings.ModelUID AND other.rowid != DeviceSettings.rowid);
ALTER TABLE DeviceSettings RENAME TO OLD_10_DeviceSettings;
CREATE TABLE DeviceSettings (
  DeviceId TEXT NOT NULL PRIMARY KEY,
  BufferSize INTEGER NOT NULL DEFAULT 512,
  SampleRate INTEGER NOT NULL DEFAULT 44100,
  Volume REAL NOT NULL DEFAULT 0.0,
  IsMute INTEGER NOT NULL DEFAULT 0,
  SupportsVolume INTEGER NOT NULL DEFAULT 0
);
INSERT INTO DeviceSettings (rowid, DeviceId, BufferSize, SampleRate, Volume, IsMute, SupportsVolume)
  SELECT rowid, DeviceId, BufferSize, SampleRate, Volume, IsMute, SupportsVolume FROM OLD_10_DeviceSettings;
DROP TABLE OLD_10_DeviceSettings;
)sql";

// Lists the devices that case_10_drop_modelid leaves under their old id, with the model id they
// did not get. It has to run before that script, which drops ModelUID. The condition is the exact
// opposite of the one in its UPDATE, so the two must be changed together. If rows 1 and 2 both
// have model id M, row 1 takes M and row 2 is listed; if a row 3 is already keyed by M, row 1 is
// listed as well. A row whose DeviceId already equals its own ModelUID does not block itself,
// thanks to the rowid comparison.
const char* const step_10_kept_device_ids = R"sql(
SELECT DeviceId, ModelUID FROM DeviceSettings
  WHERE LENGTH(ModelUID) > 0
    AND (rowid != (SELECT MIN(other.rowid) FROM DeviceSettings AS other WHERE other.ModelUID = DeviceSettings.ModelUID)
         OR EXISTS (SELECT 1 FROM DeviceSettings AS other
                    WHERE other.DeviceId = DeviceSettings.ModelUID AND other.rowid != DeviceSettings.rowid))
)sql";

}  // namespace AmbivoxSchema
