// The preset editor's lists and its device sidebar.
#include <gtest/gtest.h>

#include "ambivox/configuration/tests/presetfixtures.h"
#include "core/shared/tests/expectexception.h"

using namespace AmbivoxConfigTesting;
using namespace PresetEditorJsonObjects;
using Kestrune::ExpectException;
using Kestrune::Literal;

namespace {

// Exercises the queries behind the preset editor and its sidebar on a real database: lists of
// presets and their devices, renames of mappings and channels, and the merging of stored devices
// and channel pairs into a list that the caller brings. The two sidebar queries take that list by
// reference, holding what is present now, and append what only the database knows; the device
// query also writes names back. Most results are compared as the JSON text of ToString, so the
// order of keys matters. Temporary and default presets are mixed in to show which queries pass
// over them.
class EditorQueriesTest : public PresetStoreTest {
 protected:
  void SetUp() override {
    PresetStoreTest::SetUp();
    for (const char* device : {"dev-a", "dev-b"}) AddDevice(device);
  }
  // Both flags are set here, while entries that the store appends have them false, so the flags
  // tell where an entry came from.
  static std::shared_ptr<CSidebarDevicesMappedDevice> Present(const std::string& id, const std::string& name) {
    auto device = std::make_shared<CSidebarDevicesMappedDevice>();
    device->DeviceId = id;
    device->DeviceName = name;
    device->IsActiveDevice = true;
    device->IsDeviceOnline = true;
    return device;
  }
  // The names, such as "live L", differ from the stored "L0" and "R1", so a result shows which
  // side won. DeviceId stays empty until a query or the test fills it.
  static std::shared_ptr<CSidebarDevicesChannelPair> Pair(int left, int right, const std::string& names) {
    auto pair = std::make_shared<CSidebarDevicesChannelPair>();
    pair->LeftChannel = left;
    pair->RightChannel = right;
    pair->LeftChannelName = names + " L";
    pair->RightChannelName = names + " R";
    pair->IsActiveDevice = true;
    pair->IsActiveChannelPair = true;
    return pair;
  }
};

TEST_F(EditorQueriesTest, PresetsListsOnlyNormalPresets) {
  const SPresetIdentity a = Create({.name = "A", .profilePath = "/a.kshp", .individual = true});
  // A preset with an empty profile path is still listed, with "path" as an empty string.
  const SPresetIdentity b = Create({.name = "B", .profilePath = "", .mode = 0});
  const SPresetIdentity temporary = Create({.name = "T", .temporary = true});
  const SPresetIdentity byDefault = CreateDefault("dev-b");
  std::vector<std::string> listed;
  for (const auto& preset : config_->GetPresets({})) listed.push_back(preset->ToString());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "{\"PresetId\":" + std::to_string(a.PresetId) +
                            ",\"PresetName\":\"A\",\"CalibrationProfile\":{\"path\":\"/a.kshp\",\"isIndividual\":true,"
                            "\"mode\":1}}",
                        "{\"PresetId\":" + std::to_string(b.PresetId) +
                            ",\"PresetName\":\"B\",\"CalibrationProfile\":{\"path\":\"\",\"isIndividual\":false,"
                            "\"mode\":0}}"}));
  // Ids narrow the list but do not lift the status rule: of B and the temporary preset only B
  // comes back. The empty set used above means no narrowing.
  const auto chosen = config_->GetPresets({b.PresetId, temporary.PresetId});
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0]->PresetName, "B");
  EXPECT_TRUE(config_->GetPresets({temporary.PresetId, byDefault.PresetId}).empty());
}

TEST_F(EditorQueriesTest, PresetDevicesAreTheNormalMappingsWithTheActiveOneMarked) {
  const SPresetIdentity preset = Create({.name = "A", .left = 0, .right = 1});
  const int64_t second = Assign(preset.PresetId, "dev-b", 2, 3).PresetMappingId;
  // A third mapping, temporary, on channels 4 and 5; it must be missing from the list below.
  Assign(preset.PresetId, "dev-b", 4, 5, true);
  // The push is what makes the dev-b mapping the active one; the mapping on dev-a, never pushed,
  // is listed as inactive.
  config_->PushPresetMappingHistory(second);
  std::vector<std::string> listed;
  // ToString does not contain the device id, so it is put in front to be compared too.
  for (const auto& device : config_->GetPresetDevices(preset.PresetId))
    listed.push_back(device->DeviceId + " " + device->ToString());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "dev-a {\"Name\":\"dev-a name\",\"LeftChannel\":0,\"RightChannel\":1,\"IsOnline\":false,"
                        "\"IsActivePresetMapping\":false,\"IsActiveDevice\":false,\"LeftChannelName\":\"L0\","
                        "\"RightChannelName\":\"R1\",\"PresetMappingId\":" +
                            std::to_string(preset.PresetMappingId) + "}",
                        "dev-b {\"Name\":\"dev-b name\",\"LeftChannel\":2,\"RightChannel\":3,\"IsOnline\":false,"
                        "\"IsActivePresetMapping\":true,\"IsActiveDevice\":false,\"LeftChannelName\":\"\","
                        "\"RightChannelName\":\"\",\"PresetMappingId\":" +
                            std::to_string(second) + "}"}));
  // A default preset has a mapping as well, but it is not a normal one, so the list is empty.
  EXPECT_TRUE(config_->GetPresetDevices(CreateDefault("dev-b").PresetId).empty());
}

TEST_F(EditorQueriesTest, MappingNamesAreWrittenTogetherOrNotAtAll) {
  const SPresetIdentity preset = Create();
  // A temporary mapping is used as the second one to show that renaming goes by mapping id,
  // whatever the status.
  const int64_t temporary = Assign(preset.PresetId, "dev-b", 2, 3, true).PresetMappingId;
  auto first = std::make_shared<CPresetDeviceObject>();
  first->PresetMappingId = preset.PresetMappingId;
  first->Name = "Monitors";
  first->LeftChannelName = "Front L";
  first->RightChannelName = "Front R";
  // A copy of the first object: only the id and the name are changed, so both rows end up with the
  // same channel names.
  auto second = std::make_shared<CPresetDeviceObject>(*first);
  second->PresetMappingId = temporary;
  second->Name = "Phones";
  config_->UpdatePresetMappingNames({first, second});
  EXPECT_EQ(Rows("select DeviceName, LeftChannelName, RightChannelName from PresetMapping order by rowid"),
            (std::vector<std::string>{"Monitors|Front L|Front R", "Phones|Front L|Front R"}));

  // The trigger fires only for the name 'Refused', so the first object's update alone would pass
  // and the second one's fails.
  File().Run(
      "CREATE TRIGGER refuse BEFORE UPDATE ON PresetMapping WHEN NEW.DeviceName = 'Refused' BEGIN "
      "SELECT RAISE(ABORT, 'refused'); END");
  first->Name = "Changed";
  second->Name = "Refused";
  const std::string log = LoggedBy([&] {
    ExpectException(
        [&] {
          config_->UpdatePresetMappingNames({first, second});
        },
        Literal("Failed to update preset mapping device name"), Kestrune::UnexpectedError);
  });
  // The first row is the mapping that was to become "Changed". Still finding "Monitors" there
  // shows that no part of the failed call was kept.
  EXPECT_EQ(Value("select DeviceName from PresetMapping order by rowid"), "Monitors");
  EXPECT_NE(log.find("Query failed: 1811 - constraint failed. update PresetMapping set   DeviceName = ?"),
            std::string::npos)
      << log;
}

TEST_F(EditorQueriesTest, TheSidebarGainsAbsentDevicesAndPresentOnesRenameTheirMappings) {
  AddDevice("dev-c");
  Create({.name = "A1", .device = "dev-a"});
  Create({.name = "A2", .device = "dev-a", .left = 2, .right = 3});
  const SPresetIdentity b1 = Create({.name = "B1", .device = "dev-b"});
  const SPresetIdentity b2 = Create({.name = "B2", .device = "dev-b", .left = 2, .right = 3});
  // The two dev-b mappings get different stored names, so the result shows which one is taken:
  // 'Old B', from the lower rowid.
  File().Run("update PresetMapping set DeviceName = 'Old B' where rowid = " + std::to_string(b1.PresetMappingId));
  File().Run("update PresetMapping set DeviceName = 'Older B' where rowid = " + std::to_string(b2.PresetMappingId));
  Create({.name = "C", .device = "dev-c", .temporary = true});  // not considered
  // Only dev-a is passed in as present, so dev-b has to come from the database.
  std::vector<std::shared_ptr<CSidebarDevicesMappedDevice>> devices = {Present("dev-a", "Live A")};
  config_->GetSidebarMappedDevices(devices);
  std::vector<std::string> listed;
  for (const auto& device : devices) listed.push_back(device->ToString());
  EXPECT_EQ(listed,
            (std::vector<std::string>{
                "{\"DeviceId\":\"dev-a\",\"DeviceName\":\"Live A\",\"IsActiveDevice\":true,\"IsDeviceOnline\":true}",
                "{\"DeviceId\":\"dev-b\",\"DeviceName\":\"Old B\",\"IsActiveDevice\":false,\"IsDeviceOnline\":"
                "false}"}));
  // The present device's live name and the first stored name of the absent one are stored.
  EXPECT_EQ(Rows("select DeviceName from PresetMapping where Status = 0 order by rowid"),
            (std::vector<std::string>{"Live A", "Live A", "Old B", "Old B"}));
  // The temporary mapping has Status 1. Its device is not listed, and it keeps the name it was
  // created with.
  EXPECT_EQ(Value("select DeviceName from PresetMapping where Status = 1"), "dev-c name");
}

TEST_F(EditorQueriesTest, AFailedRenameUndoesEveryRenameAndKeepsWhatWasAppended) {
  Create({.name = "A1"});
  const SPresetIdentity a2 = Create({.name = "A2", .left = 2, .right = 3});
  Create({.name = "B", .device = "dev-b"});
  // Only A2's mapping is guarded. A1 belongs to the same device and could be renamed, so its old
  // name below shows that the renames stand or fall together.
  File().Run("CREATE TRIGGER refuse BEFORE UPDATE ON PresetMapping WHEN OLD.rowid = " +
             std::to_string(a2.PresetMappingId) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<std::shared_ptr<CSidebarDevicesMappedDevice>> devices = {Present("dev-a", "Live A")};
  ExpectException([&] { config_->GetSidebarMappedDevices(devices); },
                  Literal("Failed to update preset mapping device name"), Kestrune::UnexpectedError);
  EXPECT_EQ(Rows("select DeviceName from PresetMapping order by rowid"),
            (std::vector<std::string>{"dev-a name", "dev-a name", "dev-b name"}));
  // The caller's vector is not restored with the database: dev-b was already appended when the
  // rename failed, so whoever catches the exception holds the longer list.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1]->DeviceId, "dev-b");
}

TEST_F(EditorQueriesTest, ChannelPairsTakeTheStoredNamesAndTheirPresets) {
  // Two presets share channels 0 and 1. Mode 0 is reported with IsHeadphone false, mode 1 with
  // true.
  const SPresetIdentity speakers = Create({.name = "Speakers", .mode = 0, .left = 0, .right = 1});
  const SPresetIdentity phones = Create({.name = "Phones", .mode = 1, .left = 0, .right = 1});
  const SPresetIdentity rear = Create({.name = "Rear", .left = 4, .right = 5});
  Create({.name = "Other device", .device = "dev-b"});
  Assign(rear.PresetId, "dev-a", 6, 7, true);  // temporary: not listed
  const SPresetIdentity byDefault = CreateDefault("dev-a");
  config_->PushPresetMappingHistory(phones.PresetMappingId);
  config_->PushPresetMappingHistory(byDefault.PresetMappingId);
  // The last push decides: Speakers is active, while Phones, pushed earlier for the same channels,
  // is not. The default preset pushed in between is not listed.
  config_->PushPresetMappingHistory(speakers.PresetMappingId);

  // The first pair has stored mappings, the second has none, and the stored pair 4/5 is left out
  // of the list.
  std::vector<std::shared_ptr<CSidebarDevicesChannelPair>> pairs = {Pair(0, 1, "live"), Pair(2, 3, "unmapped")};
  // Pair 0/1 swaps its live names for the stored ones and gains its presets. Pair 2/3 keeps its
  // own names, an empty DeviceId and no presets. Pair 4/5 is appended with both active flags
  // false.
  config_->GetSidebarChannelPairs("dev-a", pairs);
  std::vector<std::string> listed;
  // The channel numbers are not part of ToString, so they are put in front.
  for (const auto& pair : pairs)
    listed.push_back(std::to_string(pair->LeftChannel) + "/" + std::to_string(pair->RightChannel) + " " +
                     pair->ToString());
  const auto preset = [](const SPresetIdentity& id, const char* name, bool headphone, bool active) {
    return "{\"PresetId\":" + std::to_string(id.PresetId) +
           ",\"PresetMappingId\":" + std::to_string(id.PresetMappingId) + ",\"PresetName\":\"" + name +
           "\",\"IsHeadphone\":" + (headphone ? "true" : "false") +
           ",\"IsActivePresetMapping\":" + (active ? "true" : "false") + "}";
  };
  EXPECT_EQ(listed,
            (std::vector<std::string>{
                "0/1 {\"DeviceId\":\"dev-a\",\"LeftChannelName\":\"L0\",\"RightChannelName\":\"R1\","
                "\"IsActiveDevice\":true,\"IsActiveChannelPair\":true,\"Presets\":[" +
                    preset(speakers, "Speakers", false, true) + "," + preset(phones, "Phones", true, false) + "]}",
                "2/3 {\"DeviceId\":\"\",\"LeftChannelName\":\"unmapped L\",\"RightChannelName\":\"unmapped R\","
                "\"IsActiveDevice\":true,\"IsActiveChannelPair\":true,\"Presets\":[]}",
                "4/5 {\"DeviceId\":\"dev-a\",\"LeftChannelName\":\"L4\",\"RightChannelName\":\"R5\","
                "\"IsActiveDevice\":false,\"IsActiveChannelPair\":false,\"Presets\":[" +
                    preset(rear, "Rear", true, false) + "]}"}));
}

TEST_F(EditorQueriesTest, ChannelPairNamesGoToEveryMappingOfThePair) {
  const SPresetIdentity first = Create();
  // Together with the default preset made next, this puts three mappings of different status on
  // channels 0 and 1 of dev-a; all three must be renamed.
  Assign(first.PresetId, "dev-a", 0, 1, true);
  CreateDefault("dev-a");
  // This mapping differs in its channels and the next one in its device, so both must keep their
  // names.
  Create({.left = 2, .right = 3});
  Create({.device = "dev-b"});
  auto pair = Pair(0, 1, "Front");
  // Pair() leaves the device empty, and the channels alone would not be enough, since dev-b has a
  // mapping on 0 and 1 too.
  pair->DeviceId = "dev-a";
  config_->UpdateChannelPairNames({pair});
  EXPECT_EQ(Rows("select ds.DeviceId, pm.LeftChannel, pm.LeftChannelName, pm.RightChannelName from PresetMapping pm, "
                 "DeviceSettings ds where pm.devicerowid = ds.rowid order by pm.rowid"),
            (std::vector<std::string>{"dev-a|0|Front L|Front R", "dev-a|0|Front L|Front R", "dev-a|0|Front L|Front R",
                                      "dev-a|2|L2|R3", "dev-b|0|L0|R1"}));
}

}  // namespace
