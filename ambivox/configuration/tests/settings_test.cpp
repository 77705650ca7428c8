// Main settings and device settings.
#include <gtest/gtest.h>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/tests/configtesting.h"
#include "core/shared/tests/expectexception.h"

using namespace AmbivoxConfigTesting;
using Kestrune::ExpectException;
using Kestrune::Literal;
using Kestrune::Audio::COutputDeviceParameters;
using Kestrune::Serialization::Sqlite::ChangedColumns;

namespace {

// Collects what the store reports through its callback, so that a test can check both a report and
// the absence of one.
class SettingsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    config_->settingsChangedCallback = [this](const ChangedColumns& changed) { reports_.push_back(changed); };
  }
  // SQLite counts the rows written through this one connection since it was opened. An UPDATE that
  // stores an equal value counts too, so a needless write shows up, while statements run through a
  // separate CDatabaseFile do not.
  int Changes() const { return sqlite3_total_changes(config_->connection.GetHandle()); }

  std::vector<ChangedColumns> reports_;
};

TEST_F(SettingsTest, ASetterWritesOnlyADifferentValueAndReportsIt) {
  // The setters and getters are held as member pointers, so the three switches run through the
  // same checks.
  const struct {
    const char* column;
    void (CAmbivoxConfig::*set)(bool);
    bool (CAmbivoxConfig::*get)();
  } cases[] = {
      {"AggressiveOvertakeEnabled", &CAmbivoxConfig::SetAggressiveOvertakeEnabled,
       &CAmbivoxConfig::IsAggressiveOvertakeEnabled},
      {"AdjustOutputDeviceGainEnabled", &CAmbivoxConfig::SetAdjustOutputDeviceGainEnabled,
       &CAmbivoxConfig::IsAdjustOutputDeviceGainEnabled},
      {"AggressiveOvertakeNotificationEnabled", &CAmbivoxConfig::SetAggressiveOvertakeNotificationEnabled,
       &CAmbivoxConfig::IsAggressiveOvertakeNotificationEnabled},
  };
  for (const auto& c : cases) {
    reports_.clear();
    EXPECT_TRUE((config_.get()->*c.get)()) << c.column;  // the defaults are on
    // The value is already true, so setting true again must leave both the row count and the
    // reports as they are.
    const int before = Changes();
    (config_.get()->*c.set)(true);
    EXPECT_EQ(Changes(), before) << c.column;
    EXPECT_TRUE(reports_.empty()) << c.column;
    (config_.get()->*c.set)(false);
    // Exactly one row is written and one report made, and the report names only the column that
    // was set.
    EXPECT_EQ(Changes(), before + 1) << c.column;
    ASSERT_EQ(reports_.size(), 1u) << c.column;
    EXPECT_EQ(reports_[0], (ChangedColumns{{"Main", {c.column}}}));
    EXPECT_FALSE((config_.get()->*c.get)()) << c.column;
  }
}

// The getters compare with 1 instead of testing for nonzero: a stored 2 reads as false.
TEST_F(SettingsTest, OnlyTheStoredOneReadsAsTrue) {
  CDatabaseFile file(DatabasePath());
  file.Run("UPDATE Main SET AdjustOutputDeviceGainEnabled = 2, AggressiveOvertakeEnabled = 1");
  EXPECT_FALSE(config_->IsAdjustOutputDeviceGainEnabled());
  EXPECT_TRUE(config_->IsAggressiveOvertakeEnabled());
}

// The dropped column is not the one these accessors ask for. They fail all the same, because the
// lookup covers the table's whole set of columns.
TEST_F(SettingsTest, AMissingColumnFailsEveryMainAccessor) {
  CDatabaseFile(DatabasePath()).Run("ALTER TABLE Main DROP COLUMN PreBufferedBufferCount");
  const std::string failure = Literal("Failed to find column (PreBufferedBufferCount) index in cache for table Main");
  ExpectException([&] { config_->IsAggressiveOvertakeEnabled(); }, failure, Kestrune::UnexpectedError);
  ExpectException([&] { config_->SetAdjustOutputDeviceGainEnabled(false); }, failure, Kestrune::UnexpectedError);
  ExpectException([&] { config_->GetMainTable(); }, failure, Kestrune::UnexpectedError);
  // The setter threw before it saved anything, so nothing may be reported.
  EXPECT_TRUE(reports_.empty());
}

// Reading works on an empty table and yields the defaults, 50 and true. The first save then writes
// a full row: the changed switch as 0 and the defaults beside it.
TEST_F(SettingsTest, AMainTableWithoutARowReadsTheDefaultsAndTheFirstSaveInsertsOne) {
  CDatabaseFile file(DatabasePath());
  file.Run("DELETE FROM Main");
  EXPECT_TRUE(config_->IsAdjustOutputDeviceGainEnabled());
  EXPECT_EQ(config_->GetMainTable()->VURefreshDelay, 50);
  config_->SetAggressiveOvertakeEnabled(false);
  EXPECT_EQ(file.Rows("SELECT VURefreshDelay, AggressiveOvertakeEnabled, AdjustOutputDeviceGainEnabled FROM Main"),
            (std::vector<std::string>{"50|0|1"}));
}

// The channels get values other than those a device read back shows (0 and 1), so the test can
// tell that they were not stored. supportsVolume is left unset and comes back as 0.
std::shared_ptr<COutputDeviceParameters> Device(const std::string& id, uint32_t bufferSize, double volume) {
  auto device = std::make_shared<COutputDeviceParameters>();
  device->deviceId = id;
  device->bufferSize = bufferSize;
  device->sampleRate = 96000;
  device->volume = volume;
  device->isMute = true;
  device->leftChannel = 4;  // not stored
  device->rightChannel = 5;
  return device;
}

TEST_F(SettingsTest, DeviceSettingsAreUpsertedAndReadBack) {
  config_->SaveDeviceSettings(Device("{a}", 256, 0.25));
  config_->SaveDeviceSettings(Device("{b}", 128, 1.0));
  config_->SaveDeviceSettings(Device("{a}", 1024, 0.5));  // the same device again
  CDatabaseFile file(DatabasePath());
  // Device {a} has one row with the values of its last save. typeof shows that Volume is kept as a
  // real even for a whole number such as 1.0.
  EXPECT_EQ(file.Rows("SELECT DeviceId, BufferSize, SampleRate, typeof(Volume), Volume, IsMute, SupportsVolume "
                      "FROM DeviceSettings ORDER BY DeviceId"),
            (std::vector<std::string>{"{a}|1024|96000|real|0.5|1|0", "{b}|128|96000|real|1.0|1|0"}));

  // An empty id selects every device. An unknown id gives an empty list here, and a null pointer
  // from GetDeviceSettings.
  EXPECT_EQ(config_->GetDeviceSettingsList("").size(), 2u);
  EXPECT_TRUE(config_->GetDeviceSettingsList("{none}").empty());
  EXPECT_FALSE(config_->GetDeviceSettings("{none}"));
  auto device = config_->GetDeviceSettings("{a}");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->ToString(),
            "deviceId={a};bufferSize=1024;sampleRate=96000;supportsVolume=0;isMute=1;volume=0.5;leftChannel=0;"
            "rightChannel=1");
  EXPECT_TRUE(reports_.empty());  // direct statements report nothing
}

TEST_F(SettingsTest, DeviceSettingsFailuresNameTheDevice) {
  CDatabaseFile file(DatabasePath());
  config_->SaveDeviceSettings(Device("{kept}", 64, 0.0));
  // The trigger fires on UPDATE only, so the first save could insert its row, and the second save
  // of the same device fails on the conflict path of its upsert.
  file.Run("CREATE TRIGGER refuse BEFORE UPDATE ON DeviceSettings BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string log = LoggedBy([&] {
    ExpectException([&] { config_->SaveDeviceSettings(Device("{kept}", 32, 0.5)); },
                    Literal("Failed to upsert device settings (DeviceId={kept})"), Kestrune::UnexpectedError);
  });
  EXPECT_NE(log.find("Caught exception:\n\tFailed to upsert device settings (DeviceId={kept})"), std::string::npos);
  EXPECT_NE(log.find("Query failed: 1811 - constraint failed. INSERT INTO DeviceSettings"), std::string::npos) << log;
  // The refused save leaves the earlier row untouched, at 64 and not 32.
  EXPECT_EQ(file.Value("SELECT BufferSize FROM DeviceSettings"), "64");

  // A query whose first step fails.
  file.Run("DROP TABLE DeviceSettings");
  // The view offers the expected columns, so the query can be prepared and fails only when a row
  // is computed: abs() of the smallest 64-bit integer overflows in SQLite. That integer is written
  // as a subtraction because its digits alone do not fit a positive 64-bit literal.
  file.Run("CREATE VIEW DeviceSettings AS SELECT 'x' AS DeviceId, abs(-9223372036854775807 - 1) AS BufferSize, 0 AS "
           "SampleRate, 0 AS Volume, 0 AS IsMute, 0 AS SupportsVolume");
  // The id equals the view's constant 'x', so the filter lets the failing row through.
  ExpectException([&] { config_->GetDeviceSettingsList("x"); },
                  Literal("Failed to query for device settings list (DeviceId=x)"), Kestrune::UnexpectedError);
}

}  // namespace
