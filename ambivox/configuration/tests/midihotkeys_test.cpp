// The MIDI hotkey rows and their JSON records.
#include <gtest/gtest.h>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/tests/configtesting.h"
#include "core/shared/tests/expectexception.h"

using namespace AmbivoxConfigTesting;
using Kestrune::ExpectException;
using Kestrune::Literal;

namespace {

std::shared_ptr<CMidiHotkeyTarget> Target(const std::string& type, const std::string& button, int mapping) {
  auto target = std::make_shared<CMidiHotkeyTarget>();
  target->HotkeyType = type;
  target->DSPButtonId = button;
  target->PresetMappingId = mapping;
  return target;
}

class MidiHotkeysTest : public StoreTest {
 protected:
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (const auto& hotkey : config_->GetMidiHotkeys()) rows.push_back(hotkey->ToString());
    return rows;
  }

};

TEST_F(MidiHotkeysTest, ASaveReplacesTheBindingOfItsDeviceAndKey) {
  EXPECT_TRUE(config_->GetMidiHotkeys().empty());
  EXPECT_TRUE(config_->SaveMidiHotkey("usb-1", 60, Target("Preset", "", 3)));
  EXPECT_TRUE(config_->SaveMidiHotkey("usb-1", 61, Target("Preset", "", 4)));
  EXPECT_TRUE(config_->SaveMidiHotkey("usb-1", 60, Target("DSPButton", "mono", -1)));
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "{\"DeviceId\":\"usb-1\",\"KeyNumber\":61,\"HotkeyTarget\":{\"HotkeyType\":\"Preset\","
                        "\"DSPButtonId\":\"\",\"PresetMappingId\":4}}",
                        "{\"DeviceId\":\"usb-1\",\"KeyNumber\":60,\"HotkeyTarget\":{\"HotkeyType\":\"DSPButton\","
                        "\"DSPButtonId\":\"mono\",\"PresetMappingId\":-1}}"}));
  auto found = config_->FindMidiHotkey("usb-1", 60);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->DeviceId, "usb-1");
  EXPECT_EQ(found->KeyNumber, 60);
  EXPECT_EQ(found->HotkeyTarget->DSPButtonId, "mono");
  EXPECT_EQ(found->HotkeyTarget->PresetMappingId, -1);
  EXPECT_FALSE(config_->FindMidiHotkey("usb-1", 62));
  EXPECT_FALSE(config_->FindMidiHotkey("usb-2", 60));
}

TEST_F(MidiHotkeysTest, DeletesTakeThePresetRowsOfAMappingOrAll) {
  config_->SaveMidiHotkey("usb-1", 1, Target("Preset", "", 5));
  config_->SaveMidiHotkey("usb-1", 2, Target("Preset", "", 6));
  config_->SaveMidiHotkey("usb-2", 1, Target("Preset", "", 5));
  config_->SaveMidiHotkey("usb-2", 2, Target("DSPButton", "enable-ka", 5));
  config_->DeleteMidiHotkeysForPresetMapping(5);
  std::vector<std::string> left;
  for (const auto& hotkey : config_->GetMidiHotkeys())
    left.push_back(hotkey->DeviceId + " " + std::to_string(hotkey->KeyNumber));
  EXPECT_EQ(left, (std::vector<std::string>{"usb-1 2", "usb-2 2"}));
  config_->DeleteAllMidiHotkeys();
  EXPECT_TRUE(config_->GetMidiHotkeys().empty());
}

TEST_F(MidiHotkeysTest, NullColumnsReadAsEmptyAndZero) {
  CDatabaseFile(DatabasePath()).Run("INSERT INTO MidiHotkeyConfigs (MidiDeviceId, MidiKeyNumber, PresetMappingId) "
                                    "VALUES ('usb-3', 9, NULL)");
  const auto hotkeys = config_->GetMidiHotkeys();
  ASSERT_EQ(hotkeys.size(), 1u);
  EXPECT_EQ(hotkeys[0]->HotkeyTarget->HotkeyType, "");
  EXPECT_EQ(hotkeys[0]->HotkeyTarget->PresetMappingId, 0);
}

TEST_F(MidiHotkeysTest, AFailedSaveKeepsTheOldBindingAndFailedDeletesAreOnlyLogged) {
  config_->SaveMidiHotkey("usb-1", 60, Target("Preset", "", 3));
  CDatabaseFile file(DatabasePath());
  file.Run("CREATE TRIGGER refuse BEFORE INSERT ON MidiHotkeyConfigs BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ExpectException([&] { config_->SaveMidiHotkey("usb-1", 60, Target("DSPButton", "mono", -1)); },
                  Literal("Failed to insert MIDI config device usb-1; keyNumber 60; data "
                          "{\"HotkeyType\":\"DSPButton\",\"DSPButtonId\":\"mono\",\"PresetMappingId\":-1}"),
                  Kestrune::UnexpectedError);
  EXPECT_EQ(config_->FindMidiHotkey("usb-1", 60)->HotkeyTarget->PresetMappingId, 3);

  file.Run("CREATE TRIGGER keep BEFORE DELETE ON MidiHotkeyConfigs BEGIN SELECT RAISE(ABORT, 'kept'); END");
  const std::string log = LoggedBy([&] {
    config_->DeleteMidiHotkeysForPresetMapping(3);
    config_->DeleteAllMidiHotkeys();
  });
  EXPECT_NE(log.find("Caught exception:\n\tFailed to delete MIDI config; Preset Mapping ID 3"), std::string::npos);
  EXPECT_NE(log.find("Caught exception:\n\tFailed to erase all midi hotkeys"), std::string::npos);
  EXPECT_NE(log.find("Query failed: 1811 - constraint failed. delete from MidiHotkeyConfigs"), std::string::npos);
  EXPECT_EQ(config_->GetMidiHotkeys().size(), 1u);
}

TEST(MidiHotkeyRecordTest, ARecordReadFromJsonAlwaysHasATarget) {
  CMidiHotkeyConfig empty;
  EXPECT_EQ(empty.ToString(), "{\"DeviceId\":\"\",\"KeyNumber\":0}");
  CMidiHotkeyConfig read;
  read.FromString("{\"DeviceId\":\"usb-1\",\"KeyNumber\":7}");
  ASSERT_TRUE(read.HotkeyTarget);
  EXPECT_EQ(read.HotkeyTarget->HotkeyType, "");
  EXPECT_EQ(read.HotkeyTarget->DSPButtonId, "");
  EXPECT_EQ(read.HotkeyTarget->PresetMappingId, -1);
  EXPECT_EQ(read.KeyNumber, 7);
  read.FromString("{\"HotkeyTarget\":{\"HotkeyType\":\"Preset\",\"PresetMappingId\":12}}");
  EXPECT_EQ(read.HotkeyTarget->HotkeyType, "Preset");
  EXPECT_EQ(read.HotkeyTarget->PresetMappingId, 12);
  EXPECT_EQ(read.DeviceId, "usb-1");  // absent members keep their values
}

}  // namespace
