// A new database, the update from every older step, the script runner and the dump.
#include <gtest/gtest.h>

#include <map>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/tests/configtesting.h"
#include "ambivox/configuration/tests/schemafixtures.h"
#include "core/shared/tests/expectexception.h"
#include "core/softwaremanagement/ostheme.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/peerprocess.h"
#include "platform/win32/scopedenvironmentvariable.h"

using namespace AmbivoxConfigTesting;
using Kestrune::ExpectException;
using Kestrune::Literal;

namespace {

// Each column as "name|type|notnull|default|pk".
std::vector<std::string> Columns(CDatabaseFile& file, const std::string& table) {
  // notnull is quoted because it is an SQL keyword. dflt_value is the SQL text of the default, so
  // a text default keeps its quotes ('light') and a column without one is listed as NULL. The
  // table name goes straight into the query, so it must not hold a quote.
  return file.Rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
}

// What a new file must look like, in order: tables as they are created, columns as they are
// declared. The new-file test compares the order too, while the update test sorts both sides and
// uses only the names. An empty type, as in NotifyOnUpdates||1|1|0, is a column declared without
// one.
const std::vector<std::pair<std::string, std::vector<std::string>>>& CurrentSchema() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> schema = {
      {"Main",
       {"VURefreshDelay|INT|1|50|0", "IsOnboardingCompleted|INT|1|0|0", "IsAmbivoxOnboardingCompleted|INT|1|0|0",
        "AdjustOutputDeviceGainEnabled|INT|1|1|0", "AggressiveOvertakeEnabled|INT|1|1|0",
        "AggressiveOvertakeNotificationEnabled|INT|1|1|0", "IsOldConfigMigrated|INT|1|0|0",
        "EnableAnalyticsDataCollection|INT|1|1|0", "DisableGpuProcess|INT|1|0|0",
        "PreBufferedBufferCount|INT|1|0|0"}},
      {"DSP",
       {"DSPMode|INT|1|0|0", "IsKAEnabled|INT|1|0|0", "IsBoostAndTiltEnabled|INT|1|0|0", "BoostValue|INT|1|0|0",
        "TiltValue|INT|1|0|0", "IsPredefinedTargetCurveNameEnabled|INT|1|0|0",
        "PredefinedTargetCurveName|TEXT|1|'B&K 1974 Speaker Target'|0", "IsHeadroomEnabled|INT|1|0|0",
        "IsMonoEnabled|INT|1|0|0", "GainValue|REAL|1|0|0", "FilterType|INT|1|0|0", "CustomLinearity|INT|1|0|0",
        "LimitControlsCorrection|INT|1|12|0", "LimitControlsMaxLow|INT|1|0|0", "LimitControlsMaxHigh|INT|1|0|0",
        "IsListeningSpotEnabled|INT|1|0|0", "DryWetValue|INT|1|100|0"}},
      {"DSPCommon", {"EnabledResponseCurves|TEXT|0|'correction,after,right,left'|0"}},
      {"DeviceSettings",
       {"DeviceId|TEXT|1|NULL|1", "BufferSize|INTEGER|1|512|0", "SampleRate|INTEGER|1|44100|0",
        "Volume|REAL|1|0.0|0", "IsMute|INTEGER|1|0|0", "SupportsVolume|INTEGER|1|0|0"}},
      {"CalibrationProfiles",
       {"ProfilePath|TEXT|0|NULL|0", "IsIndividual|INTEGER|1|0|0", "DSPMode|INTEGER|1|1|0"}},
      {"Presets",
       {"dsprowid|INTEGER|1|NULL|0", "profilerowid|INTEGER|1|NULL|0", "PresetName|TEXT|0|NULL|0",
        "Status|INTEGER|1|0|0", "Uuid|TEXT|1|NULL|0"}},
      {"PresetMapping",
       {"presetrowid|INTEGER|1|NULL|0", "devicerowid|INTEGER|1|NULL|0", "LeftChannel|INTEGER|1|0|0",
        "RightChannel|INTEGER|1|0|0", "DeviceName|TEXT|0|NULL|0", "LeftChannelName|TEXT|0|NULL|0",
        "RightChannelName|TEXT|0|NULL|0", "Status|INTEGER|1|0|0"}},
      {"PresetMappingHistory", {"presetmappingrowid|INTEGER|1|NULL|0"}},
      {"MidiHotkeyConfigs",
       {"MidiDeviceId|TEXT|0|NULL|0", "MidiKeyNumber|INTEGER|0|-1|0", "HotkeyType|TEXT|0|NULL|0",
        "DSPButtonId|TEXT|0|NULL|0", "PresetMappingId|INTEGER|0|-1|0"}},
      {"RecentCorrectionProfiles",
       {"ProfilePath|TEXT|1|NULL|0", "IsIndividual|INTEGER|1|0|0", "DSPMode|INTEGER|1|1|0",
        "InsertedDatetime|DATETIME|0|STRFTIME('%Y-%m-%d %H:%M:%f', 'NOW')|0"}},
      {"SettingsGeneral",
       {"LaunchOnStartup|INT|1|1|0", "BypassSysWhenPluginIsActive|INT|1|0|0", "NotifyOutputDeviceChanged|INT|1|1|0",
        "NotifyWhenPluginIsActive|INT|1|0|0", "NotifyOnExclusiveModeAccess||1|1|0", "NotifyOnUpdates||1|1|0",
        "ColorScheme|TEXT|1|'light'|0", "SyncColorSchemeWithOSSetting|INT|1|1|0",
        "DontShowNewDeviceDetected|INT|1|0|0", "AudioDeviceKind|INT|1|0|0",
        "WarnBeforeSwitchingAmbivoxAudioMode|INT|1|1|0"}},
      {"VersionTable", {"UpdateStep|INT|1|0|0"}},
  };
  return schema;
}

std::vector<std::string> Tables(CDatabaseFile& file) {
  // In a new file the rowids follow the order of creation, which lets the result be compared with
  // CurrentSchema as it stands. The type filter leaves out indexes and triggers.
  return file.Rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid");
}

// The lines of `log` that name a script.
std::vector<std::string> ScriptLines(const std::string& log) {
  std::vector<std::string> lines;
  // Each line is cut at its line break. On a last line without one, find gives npos and the huge
  // length makes substr stop at the end of the log.
  for (size_t at = log.find(">> "); at != std::string::npos; at = log.find(">> ", at + 1))
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

// Text between the parts is allowed. ASSERT_NE leaves only this function on a missing part, so the
// calling test goes on with its next check.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t from = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, from);
    ASSERT_NE(found, std::string::npos) << "missing \"" << part << "\" in\n" << text;
    // The next search starts behind this match, so a part listed twice, such as "done!", needs two
    // occurrences in the text.
    from = found + part.size();
  }
}

class SchemaTest : public ConfigTest {};

TEST_F(SchemaTest, ANewDatabaseHasTheCurrentSchemaAndItsDefaultRows) {
  const std::string log = LoggedBy([] { CAmbivoxConfig config(""); });
  CDatabaseFile file(DatabasePath());
  std::vector<std::string> expectedTables;
  for (const auto& [table, columns] : CurrentSchema()) {
    expectedTables.push_back(table);
    EXPECT_EQ(Columns(file, table), columns) << table;
  }
  EXPECT_EQ(Tables(file), expectedTables);
  EXPECT_EQ(file.Value("SELECT UpdateStep FROM VersionTable"), "11");
  for (const char* table : {"Main", "SettingsGeneral", "DSPCommon", "VersionTable"})
    EXPECT_EQ(file.Value(std::string("SELECT count(*) FROM ") + table), "1") << table;
  EXPECT_EQ(file.Value("SELECT ColorScheme FROM SettingsGeneral"), "light");
  EXPECT_EQ(file.Value("PRAGMA encoding"), "UTF-16le");
  // Exactly two scripts: a new file goes from step 0 straight to 11 and does not run the scripts
  // of the steps between.
  EXPECT_EQ(ScriptLines(log), (std::vector<std::string>{">> case_0_tables.sqlite", ">> case_1_version_table.sqlite"}));
  ExpectInOrder(log, {"Start Ambivox config database update", "Perform database update; step 0",
                      ">> case_0_tables.sqlite", "About to run query (ContinueOnError=0)\nCREATE TABLE Main (", "done!",
                      "Update version table to 11", "Database update completed!"});
  EXPECT_EQ(log.find("Existing database file found"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(BackupFolder()));  // nothing to keep of a new file
}

TEST_F(SchemaTest, ANewDatabaseTakesTheDarkColourSchemeOfADarkSystem) {
  Platform::HKEY key = nullptr;
  ASSERT_EQ(Platform::RegCreateKeyExW(Platform::HKEY_CURRENT_USER, Kestrune::SoftwareManagement::kPersonalizeKey, 0,
                                      nullptr, 0, Platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            Platform::ERROR_SUCCESS);
  // Zero means that the system does not use the light theme. The value is in place before the
  // config is built, so the new database can take it up.
  const Platform::DWORD light = 0;
  ASSERT_EQ(Platform::RegSetValueExW(key, L"SystemUsesLightTheme", 0, Platform::REG_DWORD,
                                     reinterpret_cast<const Platform::BYTE*>(&light), sizeof light),
            Platform::ERROR_SUCCESS);
  Platform::RegCloseKey(key);
  int calls = 0;
  {
    CAmbivoxConfig config("");
    config.settingsChangedCallback = [&](const auto&) { ++calls; };
    EXPECT_EQ(config.GetSettingsGeneral()->ColorScheme, "dark");
  }
  // The callback is attached after construction, so this covers the read and the closing: neither
  // may report the dark scheme as a settings change.
  EXPECT_EQ(calls, 0);
}

// Every older step: the fixture is brought to its step by the update's own scripts, then opened.
class SchemaUpdateTest : public ConfigTest, public ::testing::WithParamInterface<int> {};

TEST_P(SchemaUpdateTest, AnOlderFileEndsAtTheCurrentStepWithItsDataKept) {
  const int step = GetParam();
  BuildFixtureAtStep(DatabasePath(), step);
  const std::string log = LoggedBy([] { CAmbivoxConfig config(""); });
  ExpectInOrder(log, {"Existing database file found", "Dumping database content before update",
                      "Perform database update; step " + std::to_string(step), "Update version table to 11",
                      "Database update completed!"});

  CDatabaseFile file(DatabasePath());
  EXPECT_EQ(file.Value("SELECT UpdateStep FROM VersionTable"), "11");
  // The same tables and columns as a new file; defaults and column order may differ.
  std::vector<std::string> expectedTables;
  for (const auto& [table, columns] : CurrentSchema()) {
    expectedTables.push_back(table);
    std::vector<std::string> names, expectedNames;
    // Keeps the part before the first bar: "VURefreshDelay|INT|1|50|0" becomes "VURefreshDelay".
    for (const std::string& column : Columns(file, table)) names.push_back(column.substr(0, column.find('|')));
    for (const std::string& column : columns) expectedNames.push_back(column.substr(0, column.find('|')));
    // Columns added to an existing table come last, where a new file may declare them elsewhere,
    // so both lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(names, expectedNames) << table;
  }
  std::vector<std::string> tables = Tables(file);
  std::sort(tables.begin(), tables.end());
  std::sort(expectedTables.begin(), expectedTables.end());
  // Equal lists also mean that no table set aside during the update is left behind.
  EXPECT_EQ(tables, expectedTables);

  ExpectFixtureData(file, step);
  // The file as it was is kept beside it.
  ASSERT_TRUE(std::filesystem::exists(BackupFolder()));
  const auto backup = std::filesystem::directory_iterator(BackupFolder())->path();
  // rfind with position 0 tests for a prefix. The dash after the number keeps the name for step 1
  // from matching one for step 10.
  EXPECT_EQ(backup.filename().string().rfind("AmbivoxConfigBeforeUpdate-" + std::to_string(step) + "-", 0), 0u);
  CDatabaseFile old(backup);
  // A file at step 1 has no version table; from step 2 on the table must be in the copy and hold
  // the step from before the update, which shows that the copy was taken first.
  EXPECT_EQ(old.Value("SELECT count(*) FROM sqlite_master WHERE name = 'VersionTable'"), step == 1 ? "0" : "1");
  if (step > 1) {
    EXPECT_EQ(old.Value("SELECT UpdateStep FROM VersionTable"), std::to_string(step));
  }
  // 75 is the fixture's value; the schema's default is 50, so a recreated row would show.
  EXPECT_EQ(old.Value("SELECT VURefreshDelay FROM Main"), "75");
}

// Range leaves out its end: the steps are 1 to 10, and 11 is the current one.
INSTANTIATE_TEST_SUITE_P(EveryStep, SchemaUpdateTest, ::testing::Range(1, 11));

TEST_F(SchemaTest, AFolderWithNonAsciiCharactersHoldsTheFileAndItsCopy) {
  // The new home is built from the path that holds before the variable is set; after that,
  // DatabasePath() is expected to lead into it.
  const std::filesystem::path home =
      DatabasePath().parent_path() / "J\xC3\xBCrgen \xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC";  // Jürgen Ω 日本
  Platform::CScopedEnvironmentVariable appData("KESTRUNE_LOCALAPPDATA", home.c_str());
  std::filesystem::create_directories(DatabasePath().parent_path());
  // Without this check a path that ignored the variable would let the test pass in the plain
  // folder.
  ASSERT_NE(DatabasePath().string().find("J\xC3\xBCrgen"), std::string::npos);
  BuildFixtureAtStep(DatabasePath(), 6);
  {
    CAmbivoxConfig config("");
    EXPECT_EQ(config.GetMainTable()->VURefreshDelay, 75);
  }
  CDatabaseFile file(DatabasePath());
  EXPECT_EQ(file.Value("SELECT UpdateStep FROM VersionTable"), "11");
  ExpectFixtureData(file, 6);
  ASSERT_TRUE(std::filesystem::is_directory(BackupFolder()));
  const auto backup = std::filesystem::directory_iterator(BackupFolder())->path();
  EXPECT_EQ(CDatabaseFile(backup).Value("SELECT UpdateStep FROM VersionTable"), "6");
}

// Without a place for the copy the update still runs, in its one transaction: a failed opening would make the
// application set the file aside and start with an empty store.
TEST_F(SchemaTest, AnUpdateThatCannotKeepACopyGoesOnAndSaysSo) {
  BuildFixtureAtStep(DatabasePath(), 5);
  std::ofstream(BackupFolder()) << "not a folder";
  const std::string log = LoggedBy([] { EXPECT_NO_THROW(CAmbivoxConfig config("")); });
  EXPECT_NE(log.find("Failed to back up the database to"), std::string::npos) << log;
  CDatabaseFile file(DatabasePath());
  EXPECT_EQ(file.Value("SELECT UpdateStep FROM VersionTable"), "11");
  ExpectFixtureData(file, 5);
  EXPECT_EQ(FileBytes(BackupFolder()), "not a folder");
}

// An update killed while it copies the file (a shutdown at start-up, say) leaves no file under the copy's name
// that is not a whole copy: the update itself is undone and runs again at the next start.
TEST_F(SchemaTest, AnUpdateKilledWhileItCopiesTheFileLeavesNoBrokenCopy) {
  const std::string answer = (DatabasePath().parent_path() / "answer.txt").string();
  // Where the kill lands in the copying varies, so three rounds give three chances to hit a bad
  // moment.
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove_all(BackupFolder());
    BuildFixtureAtStep(DatabasePath(), 5);
    // 2000 rows of 10000 random bytes make about 20 MB, so that the copying lasts long enough to
    // be interrupted.
    CDatabaseFile(DatabasePath())
        .Run("CREATE TABLE Filler (Bytes BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
             "WHERE i < 2000) INSERT INTO Filler SELECT randomblob(10000) FROM n");
    {
      // A separate process can be killed midway, without its destructors or a rollback being run.
      Platform::CPeerProcess peer(KESTRUNE_CONFIG_PEER, "read \"" + answer + "\"");
      ASSERT_TRUE(Platform::Eventually([&] {
        return std::filesystem::exists(BackupFolder()) && !std::filesystem::is_empty(BackupFolder());
      }));
    }  // killed as soon as the copy has begun
    for (const auto& entry : std::filesystem::directory_iterator(BackupFolder())) {
      // An unfinished copy may stay under another extension; a name ending in .db promises a whole
      // one.
      if (entry.path().extension() != ".db") continue;
      CDatabaseFile copy(entry.path());
      // Filler must be in the copy's schema and the integrity check must find no damaged pages:
      // together they tell a whole copy from a truncated one.
      EXPECT_EQ(copy.Value("SELECT count(*) FROM sqlite_master WHERE name = 'Filler'"), "1") << entry.path();
      EXPECT_EQ(copy.Value("PRAGMA integrity_check"), "ok") << entry.path();
    }
    std::filesystem::remove(DatabasePath());
    // A journal left by the killed process belongs to the old file. Beside the next round's
    // fixture SQLite could take it for an interrupted transaction and play it back into the new
    // file. remove accepts a path that does not exist.
    std::filesystem::remove(DatabasePath().string() + "-journal");
  }
}

TEST_F(SchemaTest, AFileOfTheCurrentOrANewerStepIsLeftAsItIs) {
  const std::pair<int, const char*> cases[] = {
      {11, "Existing database appears to be up to date. Not updating"},
      {12, "Existing database appears to be from newer Ambivox version. Not updating"},
  };
  for (const auto& [step, line] : cases) {
    std::filesystem::remove(DatabasePath());
    {
      CAmbivoxConfig config("");
    }
    CDatabaseFile(DatabasePath()).Run("update VersionTable set UpdateStep = " + std::to_string(step));
    const std::string before = FileBytes(DatabasePath());
    const std::string log = LoggedBy([] { CAmbivoxConfig config(""); });
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("Perform database update"), std::string::npos);
    EXPECT_EQ(FileBytes(DatabasePath()), before) << step;
  }
  EXPECT_FALSE(std::filesystem::exists(BackupFolder()));
}

TEST_F(SchemaTest, AnInvalidStepFailsAndLeavesTheFile) {
  // Step 0 is a file yet to be filled and step 1 one without a version table, so a version table
  // that holds either number contradicts itself.
  for (int step : {0, 1}) {
    std::filesystem::remove(DatabasePath());
    {
      CAmbivoxConfig config("");
    }
    CDatabaseFile(DatabasePath()).Run("update VersionTable set UpdateStep = " + std::to_string(step));
    const std::string before = FileBytes(DatabasePath());
    ExpectException([] { CAmbivoxConfig config(""); }, "Invalid update version step index", Kestrune::UnexpectedError);
    EXPECT_EQ(FileBytes(DatabasePath()), before) << step;
  }
}

TEST_F(SchemaTest, AFailedStepRollsTheWholeUpdateBack) {
  BuildFixtureAtStep(DatabasePath(), 3);
  CDatabaseFile(DatabasePath()).Run("CREATE TABLE Presets (x)");  // case_3_tables cannot create it
  const std::string before = FileBytes(DatabasePath());
  const std::string log = LoggedBy([] {
    // [\s\S] also matches line breaks, which a dot usually does not, so the text around the SQLite
    // error may span several lines.
    ExpectException([] { CAmbivoxConfig config(""); }, "[\\s\\S]*table \"Presets\" already exists[\\s\\S]*",
                    Kestrune::UnexpectedError);
  });
  EXPECT_NE(log.find("Failed to open the configuration database"), std::string::npos);
  CDatabaseFile file(DatabasePath());
  EXPECT_EQ(file.Value("SELECT UpdateStep FROM VersionTable"), "3");
  // No table may keep an OLD_3_ name after the rollback. In LIKE an underscore stands for any one
  // character, so the pattern is slightly wider than it looks.
  EXPECT_EQ(file.Value("SELECT count(*) FROM sqlite_master WHERE name LIKE 'OLD_3_%'"), "0");
  EXPECT_EQ(file.Value("SELECT VURefreshDelay FROM Main"), "75");
}

TEST_F(SchemaTest, ADamagedOrForeignFileFailsWithoutBeingChanged) {
  // The first file lacks the SQLite header: it is 4096 times the letter Z. The second is a proper
  // database without a table Main, so SQLite opens it and the config itself has to turn it down.
  const struct {
    const char* what;
    std::function<void()> make;
    std::string pattern;
  } cases[] = {
      {"not a database",
       [] { std::ofstream(DatabasePath(), std::ios::binary) << std::string(4096, '\x5A'); },
       ".*file is not a database.*"},
      {"another program's tables",
       [] { CDatabaseFile(DatabasePath()).Run("CREATE TABLE Orders (Id INTEGER); INSERT INTO Orders VALUES (1)"); },
       "The configuration database holds tables of another program, not table Main"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(DatabasePath());
    c.make();
    const std::string before = FileBytes(DatabasePath());
    const std::string log =
        LoggedBy([&] { ExpectException([] { CAmbivoxConfig config(""); }, c.pattern, Kestrune::UnexpectedError); });
    EXPECT_NE(log.find("Caught exception"), std::string::npos) << c.what;
    EXPECT_EQ(FileBytes(DatabasePath()), before) << c.what;
  }
}

TEST_F(SchemaTest, ACanceledStepFourColumnIsLoggedAndSkipped) {
  BuildFixtureAtStep(DatabasePath(), 4);
  // The column the update would add is already there, with 3 where the schema's default is 0.
  // Finding 3 afterwards shows that the existing column stayed.
  CDatabaseFile(DatabasePath()).Run("ALTER TABLE Main ADD COLUMN PreBufferedBufferCount int NOT NULL DEFAULT 3");
  const std::string log = LoggedBy([] { CAmbivoxConfig config(""); });
  EXPECT_NE(log.find("duplicate column name: PreBufferedBufferCount"), std::string::npos);
  CDatabaseFile file(DatabasePath());
  EXPECT_EQ(file.Value("SELECT UpdateStep FROM VersionTable"), "11");
  EXPECT_EQ(file.Value("SELECT PreBufferedBufferCount FROM Main"), "3");
}

TEST_F(SchemaTest, DevicesSharingAModelIdKeepTheirSettingsAndTheirMappings) {
  // The update puts the model id in place of DeviceId, the primary key, so two rows cannot both
  // become model-A. The fixture's row 1 gets it and row 7 keeps {out-2}; row 9 is alone with its
  // model and becomes model-C.
  BuildFixtureAtStep(DatabasePath(), 10);
  {
    CDatabaseFile file(DatabasePath());
    // Rowids with a gap: the mappings refer to them.
    file.Run(
        "INSERT INTO DeviceSettings (rowid, DeviceId, BufferSize, ModelUID) VALUES (7, '{out-2}', 128, 'model-A')");
    file.Run("INSERT INTO DeviceSettings (rowid, DeviceId, BufferSize, ModelUID) VALUES (9, '{out-3}', 64, 'model-C')");
    // Refers to row 9. Were the devices copied without their rowids they would become 1, 2 and 3,
    // and this mapping would point at nothing.
    file.Run("INSERT INTO PresetMapping (presetrowid, devicerowid, DeviceName) VALUES (1, 9, 'Third')");
  }
  const std::string log = LoggedBy([] { CAmbivoxConfig config(""); });
  EXPECT_NE(log.find("Device settings {out-2} keep their id: another device has the model id model-A"),
            std::string::npos)
      << log;
  CDatabaseFile file(DatabasePath());
  EXPECT_EQ(file.Value("SELECT UpdateStep FROM VersionTable"), "11");
  EXPECT_EQ(file.Rows("SELECT rowid, DeviceId, BufferSize FROM DeviceSettings ORDER BY rowid"),
            (std::vector<std::string>{"1|model-A|256", "7|{out-2}|128", "9|model-C|64"}));
  EXPECT_EQ(file.Value("SELECT DeviceId FROM PresetMapping JOIN DeviceSettings ON devicerowid = DeviceSettings.rowid "
                       "WHERE DeviceName = 'Third'"),
            "model-C");
  // The mappings' reference still names the device table, not the one set aside.
  const std::string mapping = file.Value("SELECT sql FROM sqlite_master WHERE name = 'PresetMapping'");
  // Renaming a table in SQLite can also rewrite the foreign keys that name it, so the stored SQL
  // is checked, not only the join.
  EXPECT_NE(mapping.find("REFERENCES \"DeviceSettings\""), std::string::npos) << mapping;
}

TEST_F(SchemaTest, RunScriptRunsEachStatementOnce) {
  CDatabaseFile file(DatabasePath());
  file.Run("CREATE TABLE T (x)");
  const std::string log = LoggedBy([&] {
    // The script has an empty statement, comments before and inside a statement, and a last piece
    // with only a comment. Just the two inserts are to run.
    CAmbivoxConfig::RunScript(file.connection(), false,
                              "INSERT INTO T VALUES (1);; /* two */ INSERT INTO T /* in between */ VALUES (2);\n"
                              "  /* a comment alone */  \n;");
  });
  EXPECT_EQ(file.Rows("SELECT x FROM T"), (std::vector<std::string>{"1", "2"}));
  // The inner comment is cut out but the spaces on both sides of it stay, hence two spaces before
  // VALUES (2).
  ExpectInOrder(log, {"About to run query (ContinueOnError=0)\nINSERT INTO T VALUES (1)\n", "done!",
                      "About to run query (ContinueOnError=0)\nINSERT INTO T  VALUES (2)\n", "done!"});
  // ExpectInOrder allows extra text, so the runs are counted as well to rule out a third.
  size_t runs = 0;
  for (size_t at = log.find("About to run query"); at != std::string::npos; at = log.find("About to run query", at + 1))
    ++runs;
  EXPECT_EQ(runs, 2u);
}

TEST_F(SchemaTest, RunScriptStopsOrGoesOnAfterAFailure) {
  CDatabaseFile file(DatabasePath());
  file.Run("CREATE TABLE T (x)");
  // The first statement fails when it is prepared and the second is valid, so the row count of T
  // tells whether the script went on.
  const char* script = "INSERT INTO Missing VALUES (0); INSERT INTO T VALUES (1)";
  // With false the first failure ends the script and reaches the caller, so T stays empty. With
  // true, below, it is only logged and the insert runs.
  ExpectException(
      [&] { CAmbivoxConfig::RunScript(file.connection(), false, script); },
      Literal("Failed to create prepared statement (INSERT INTO Missing VALUES (0)): 1 - no such table: Missing"),
      Kestrune::UnexpectedError);
  EXPECT_EQ(file.Value("SELECT count(*) FROM T"), "0");
  const std::string log = LoggedBy([&] { CAmbivoxConfig::RunScript(file.connection(), true, script); });
  EXPECT_NE(log.find("Caught exception:\n\tFailed to create prepared statement"), std::string::npos);
  EXPECT_EQ(file.Value("SELECT count(*) FROM T"), "1");
  file.Run("CREATE TABLE U (x UNIQUE); INSERT INTO U VALUES (1)");
  // This statement prepares well and fails when run, hence the other message. 2067 is SQLite's
  // extended code for a broken UNIQUE constraint.
  ExpectException([&] { CAmbivoxConfig::RunScript(file.connection(), false, "INSERT INTO U VALUES (1)"); },
                  Literal("Failed execute query INSERT INTO U VALUES (1): 2067 - constraint failed"),
                  Kestrune::UnexpectedError);
}

TEST_F(SchemaTest, TheDumpIsATextTableOfEveryTablesColumns) {
  CDatabaseFile file(DatabasePath());
  // The type INTEGER, the long column name and the quoted default are each wider than their
  // headings, while cid, notnull and pk get their width from the heading, so both ways of finding
  // a width are covered.
  file.Run("CREATE TABLE Short (Id INTEGER PRIMARY KEY, LongColumnName text NOT NULL DEFAULT 'some default')");
  std::ostringstream dump;
  CAmbivoxConfig::DumpDatabase(file.connection(), dump);
  // Widths: cid 3, name 14, type 7, notnull 7, dflt_value 14, pk 2 (47 in all).
  EXPECT_EQ(dump.str(),
            std::string(23, ' ') + "Short\n" +
                "cid|           name|    type| notnull|     dflt_value| pk\n"
                "  0|             Id| INTEGER|       0|               |  1\n"
                "  1| LongColumnName|    TEXT|       1| 'some default'|  0\n");
}

}  // namespace
