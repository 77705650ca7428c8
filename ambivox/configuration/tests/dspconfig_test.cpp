// The DSP settings update.
#include <gtest/gtest.h>

#include "ambivox/configuration/tests/presetfixtures.h"
#include "core/shared/tests/expectexception.h"
#include "platform/win32/tests/peerprocess.h"
#include "platform/win32/tests/polling.h"

using namespace AmbivoxConfigTesting;
using Kestrune::ExpectException;
using Kestrune::Literal;

namespace {

// Exercises UpdateDSPConfig on a real database: which columns a selection of fields writes, which
// mappings it accepts and what a failure leaves behind. The fixture makes one preset on each of
// two devices, and the tests pass in a changed record and compare the DSP rows, as text, with what
// was there before. The curve list is kept in DSPCommon, apart from the preset's own DSP row, and
// has its own write rule. The last test runs a second process, with marker files and the store's
// mutex fixing the order of the two writes.
constexpr const char* kDSPColumns =
    "IsKAEnabled, IsBoostAndTiltEnabled, BoostValue, TiltValue, IsPredefinedTargetCurveNameEnabled, "
    "PredefinedTargetCurveName, IsHeadroomEnabled, IsMonoEnabled, GainValue, FilterType, CustomLinearity, "
    "LimitControlsCorrection, LimitControlsMaxLow, LimitControlsMaxHigh, IsListeningSpotEnabled, DryWetValue, DSPMode";

int Field(DSPConfigField field) { return static_cast<int>(field); }

class DSPConfigTest : public PresetStoreTest {
 protected:
  void SetUp() override {
    PresetStoreTest::SetUp();
    AddDevice("dev-a");
    AddDevice("dev-b");
    // Without a device the preset goes to dev-a, so the two presets belong to different devices
    // and a write to the wrong one shows.
    made_ = Create();
    other_ = Create({.device = "dev-b"});
  }
  std::shared_ptr<CPresetMappingConfig> Read(int64_t mapping) {
    return config_->GetPresetMappingConfig(mapping, PersistentPresetStatuses);
  }
  // A record whose every setting differs from the new row's.
  std::shared_ptr<CPresetMappingConfig> Changed() {
    // Starting from the stored record gives the copy made_'s PresetMappingId, which the update
    // uses to find the row.
    auto config = Read(made_.PresetMappingId);
    config->IsKAEnabled = true;
    config->IsBoostAndTiltEnabled = true;
    config->BoostValue = 4;
    config->TiltValue = -3;
    config->IsPredefinedTargetCurveNameEnabled = true;
    config->PredefinedTargetCurveName = "Harman";
    config->IsHeadroomEnabled = false;
    config->IsMonoEnabled = true;
    // -3.5 and, below, 0.75 are exact in binary, so they read back from the database as the same
    // short texts.
    config->GainValue = -3.5f;
    config->FilterType = 2;
    config->CustomLinearity = 0.75f;
    config->LimitControlsCorrection = 9;
    config->LimitControlsMaxLow = 5;
    config->LimitControlsMaxHigh = 6;
    config->IsListeningSpotEnabled = true;
    config->DryWetValue = 70;
    config->EnabledResponseCurves = "after,target";
    return config;
  }
  // Finds the preset's settings through its dsprowid and returns them joined by "|" in the order
  // of kDSPColumns; a change of that order changes every expected row.
  std::string DSPRow(const SPresetIdentity& preset) {
    return Value(std::string("select ") + kDSPColumns + " from DSP, Presets p where p.dsprowid = DSP.rowid and " +
                 "p.rowid = " + std::to_string(preset.PresetId));
  }
  std::string Curves() { return Value("select EnabledResponseCurves from DSPCommon"); }

  SPresetIdentity made_;
  SPresetIdentity other_;
};

TEST_F(DSPConfigTest, AnEmptySelectionWritesEverySettingAndTheCurveList) {
  const std::string otherBefore = DSPRow(other_);
  // An empty set selects the whole record, not nothing.
  config_->UpdateDSPConfig("dev-a", Changed(), {});
  // Read along kDSPColumns: the fourth value, -3, is TiltValue and the ninth, -3.5, is GainValue.
  // The last, DSPMode, is not set by Changed() and is still 1.
  EXPECT_EQ(DSPRow(made_), "1|1|4|-3|1|Harman|0|1|-3.5|2|0.75|9|5|6|1|70|1");
  // The joined row would look the same if the gain were stored as text, so its storage class is
  // checked separately.
  EXPECT_EQ(Value("select typeof(DSP.GainValue) from DSP, Presets p where p.dsprowid = DSP.rowid and p.rowid = " +
                  std::to_string(made_.PresetId)),
            "real");
  EXPECT_EQ(Curves(), "after,target");
  EXPECT_EQ(DSPRow(other_), otherBefore);

  auto empty = Read(made_.PresetMappingId);
  empty->EnabledResponseCurves.clear();
  config_->UpdateDSPConfig("dev-a", empty, {});
  // An empty list must be stored as empty text. With NULL the whole concatenation would be NULL,
  // and Value would return "NULL" instead of "text:".
  EXPECT_EQ(Value("select typeof(EnabledResponseCurves) || ':' || EnabledResponseCurves from DSPCommon"), "text:");
}

TEST_F(DSPConfigTest, ASelectionWritesOnlyItsSettings) {
  const std::string before = DSPRow(made_);  // 0|0|0|0|0|B&K 1974 Speaker Target|1|0|0.0|0|0|12|0|0|0|100|1
  const struct {
    std::set<int> fields;
    const char* row;
  } cases[] = {
      {{Field(DSPConfigField::IsMonoEnabled)}, "0|0|0|0|0|B&K 1974 Speaker Target|1|1|0.0|0|0|12|0|0|0|100|1"},
      {{Field(DSPConfigField::IsKAEnabled)}, "1|0|0|0|0|B&K 1974 Speaker Target|1|0|0.0|0|0|12|0|0|0|100|1"},
      {{Field(DSPConfigField::GainValue)}, "0|0|0|0|0|B&K 1974 Speaker Target|1|0|-3.5|0|0|12|0|0|0|100|1"},
      {{Field(DSPConfigField::PredefinedTargetCurveName), Field(DSPConfigField::DryWetValue)},
       "0|0|0|0|0|Harman|1|0|0.0|0|0|12|0|0|0|70|1"},
  };
  for (const auto& c : cases) {
    // This text is neither the default list nor the one in Changed(), so any write of the list
    // would be noticed.
    File().Run("update DSPCommon set EnabledResponseCurves = 'set on a page'");
    config_->UpdateDSPConfig("dev-a", Changed(), c.fields);
    EXPECT_EQ(DSPRow(made_), c.row);
    // The curve list goes only with the whole record, so that a few settings written from an older copy
    // cannot undo a change of the list.
    EXPECT_EQ(Curves(), "set on a page");
    // Puts back each column that the cases touch. A case for another column needs that column here
    // too, or the check below fails.
    File().Run(
        "update DSP set IsKAEnabled = 0, IsMonoEnabled = 0, GainValue = 0.0, PredefinedTargetCurveName = "
        "'B&K 1974 Speaker Target', DryWetValue = 100");
    EXPECT_EQ(DSPRow(made_), before);
  }
}

TEST_F(DSPConfigTest, AMappingOfAnotherDeviceOrNoneWritesNothing) {
  const std::string mine = DSPRow(made_);
  const std::string theirs = DSPRow(other_);
  // Counts the rows changed through this connection, so it also catches an update that writes the
  // values already there, which comparing rows would miss.
  const int changes = sqlite3_total_changes(config_->connection.GetHandle());
  auto unknown = Changed();
  unknown->PresetMappingId = -1;
  config_->UpdateDSPConfig("dev-a", unknown, {});
  config_->UpdateDSPConfig("dev-b", Changed(), {});  // the mapping is dev-a's
  EXPECT_EQ(sqlite3_total_changes(config_->connection.GetHandle()), changes);
  EXPECT_EQ(DSPRow(made_), mine);
  EXPECT_EQ(DSPRow(other_), theirs);
  EXPECT_EQ(Curves(), "correction,after,right,left");
}

TEST_F(DSPConfigTest, AFailedCurveListWriteUndoesTheSettings) {
  const std::string before = DSPRow(made_);
  // Only the DSPCommon update is refused, so an unchanged DSP row shows that the settings are not
  // kept without the curve list.
  File().Run("CREATE TRIGGER refuse BEFORE UPDATE ON DSPCommon BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string log = LoggedBy([&] {
    ExpectException([&] { config_->UpdateDSPConfig("dev-a", Changed(), {}); },
                    Literal("Failed to update DSP config for device dev-a"), Kestrune::UnexpectedError);
  });
  EXPECT_EQ(DSPRow(made_), before);
  EXPECT_NE(log.find("Caught exception:\n\tFailed to update DSP config for device dev-a"), std::string::npos);
  EXPECT_NE(log.find("Query failed: 1811 - constraint failed. update DSPCommon set\nEnabledResponseCurves = ?"),
            std::string::npos)
      << log;
}

class DSPConfigProcessTest : public DSPConfigTest {};

// A page changes the curve list while the MIDI mono button of another process writes from a copy it read
// before: both changes survive, though the store's lock orders the two writes.
TEST_F(DSPConfigProcessTest, AButtonWriteFromAnOlderCopyKeepsThePagesCurveList) {
  const std::filesystem::path folder = DatabasePath().parent_path();
  std::optional<Platform::CPeerProcess> peer;
  // The peer gets this store's mutex name; without the same name the two processes would not lock
  // each other out.
  peer.emplace(KESTRUNE_CONFIG_PEER, "toggle-mono " + std::to_string(made_.PresetMappingId) + " dev-a \"" +
                                         folder.string() + "\" --dbmutex=" + config_->GetMutexName());
  // Once this marker exists the peer has read its copy, which is therefore older than the page's
  // change below.
  ASSERT_TRUE(Platform::Eventually([&] { return std::filesystem::exists(folder / "read"); }));
  {
    // The lock must be taken before the marker is written. The peer waits for the marker and then
    // for the lock, so its write has to come after this block; the other way round it could write
    // first.
    auto lock = config_->CreateLockGuard();
    std::ofstream(folder / "locked") << "locked";
    auto page = Read(made_.PresetMappingId);  // the page's setter: a fresh copy, the whole record written
    page->EnabledResponseCurves = "after,target";
    config_->UpdateDSPConfig("dev-a", page, {});
  }
  // The peer returns 3 if the mapping is missing or the marker never appears, so 0 means that it
  // got past its update.
  EXPECT_EQ(peer->ExitCode(), 0u);
  const auto stored = Read(made_.PresetMappingId);
  EXPECT_TRUE(stored->IsMonoEnabled);
  // The peer's copy still holds the old list. It selects IsMonoEnabled alone, so the page's list
  // is not overwritten.
  EXPECT_EQ(stored->EnabledResponseCurves, "after,target");
}

}  // namespace
