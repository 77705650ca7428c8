// The preset editor's JSON records.
#include <gtest/gtest.h>

#include <functional>

#include "ambivox/configuration/preseteditorjsonobjects.h"

using namespace PresetEditorJsonObjects;

namespace {

TEST(PresetEditorRecordsTest, DefaultRecordsAndTheirKeyOrder) {
  const struct {
    std::function<std::shared_ptr<Kestrune::Serialization::Json::JsonObject>()> make;
    const char* json;
  } cases[] = {
      {[] { return std::make_shared<CPresetEditorObjectBase>(); }, "{\"IsTemporary\":false}"},
      {[] { return std::make_shared<CNewPreset>(); },
       "{\"IsTemporary\":false,\"PresetName\":\"\",\"OutputDeviceId\":\"\",\"OutputDeviceName\":\"\","
       "\"LeftChannel\":-1,\"RightChannel\":-1}"},
      {[] { return std::make_shared<CCopyPreset>(); },
       "{\"IsTemporary\":false,\"PresetName\":\"\",\"OutputDeviceId\":\"\",\"OutputDeviceName\":\"\","
       "\"LeftChannel\":-1,\"RightChannel\":-1,\"SourcePresetId\":-1}"},
      {[] { return std::make_shared<CEditPreset>(); }, "{\"IsTemporary\":false,\"PresetName\":\"\",\"PresetId\":-1}"},
      {[] { return std::make_shared<CAssignPreset>(); },
       "{\"IsTemporary\":false,\"PresetId\":-1,\"OutputDeviceId\":\"\",\"OutputDeviceName\":\"\","
       "\"LeftChannel\":-1,\"RightChannel\":-1}"},
      {[] { return std::make_shared<CPresetObject>(); }, "{\"PresetId\":-1,\"PresetName\":\"\"}"},
      {[] { return std::make_shared<CPresetDeviceObject>(); },
       "{\"Name\":\"\",\"LeftChannel\":0,\"RightChannel\":0,\"IsOnline\":false,\"IsActivePresetMapping\":false,"
       "\"IsActiveDevice\":false,\"LeftChannelName\":\"\",\"RightChannelName\":\"\",\"PresetMappingId\":-1}"},
      {[] { return std::make_shared<CSidebarDevicesMappedDevice>(); },
       "{\"DeviceId\":\"\",\"DeviceName\":\"\",\"IsActiveDevice\":false,\"IsDeviceOnline\":false}"},
      {[] { return std::make_shared<CSidebarDevicesChannelPair>(); },
       "{\"DeviceId\":\"\",\"LeftChannelName\":\"\",\"RightChannelName\":\"\",\"IsActiveDevice\":false,"
       "\"IsActiveChannelPair\":false,\"Presets\":[]}"},
      {[] { return std::make_shared<CSidebarDevicesChannelPairPreset>(); },
       "{\"PresetId\":-1,\"PresetMappingId\":-1,\"PresetName\":\"\",\"IsHeadphone\":false,"
       "\"IsActivePresetMapping\":false}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.make()->ToString(), c.json);
}

TEST(PresetEditorRecordsTest, FilledRecordsWriteTheirValues) {
  CSidebarDevicesChannelPairPreset preset;
  preset.PresetId = 4;
  preset.PresetMappingId = 9;
  preset.PresetName = "Desk";
  preset.IsActivePresetMapping = true;
  EXPECT_EQ(preset.ToString(),
            "{\"PresetId\":4,\"PresetMappingId\":9,\"PresetName\":\"Desk\",\"IsHeadphone\":false,"
            "\"IsActivePresetMapping\":true}");

  CCopyPreset copy;
  copy.IsTemporary = true;
  copy.CalibrationProfile = CCalibrationProfile::CreateFromPath("/p/a.kshp");
  copy.PresetName = "A";
  copy.LeftChannel = 2;
  copy.LeftChannelName = "not written";
  copy.IsKAEnabled = true;
  copy.SourcePresetId = 1LL << 40;
  EXPECT_EQ(copy.ToString(),
            "{\"IsTemporary\":true,\"CalibrationProfile\":{\"path\":\"/p/a.kshp\",\"isIndividual\":false,\"mode\":1},"
            "\"PresetName\":\"A\",\"OutputDeviceId\":\"\",\"OutputDeviceName\":\"\",\"LeftChannel\":2,"
            "\"RightChannel\":-1,\"SourcePresetId\":1099511627776}");

  CSidebarDevicesChannelPair pair;
  pair.DeviceId = "dev";
  pair.Presets = {nullptr, std::make_shared<CSidebarDevicesChannelPairPreset>(preset)};  // an unset entry is skipped
  pair.LeftChannel = 3;
  EXPECT_EQ(pair.ToString(),
            "{\"DeviceId\":\"dev\",\"LeftChannelName\":\"\",\"RightChannelName\":\"\",\"IsActiveDevice\":false,"
            "\"IsActiveChannelPair\":false,\"Presets\":[{\"PresetId\":4,\"PresetMappingId\":9,\"PresetName\":"
            "\"Desk\",\"IsHeadphone\":false,\"IsActivePresetMapping\":true}]}");
}

TEST(PresetEditorRecordsTest, ReadingGivesEveryRecordAProfileAndKeepsWhatIsMissing) {
  CPresetObject listed;
  listed.PresetId = 3;
  const std::string text = listed.ToString();
  EXPECT_EQ(text.find("CalibrationProfile"), std::string::npos);
  CPresetObject read;
  read.FromString(text);
  ASSERT_TRUE(read.CalibrationProfile);
  EXPECT_EQ(read.CalibrationProfile->ToString(), "{\"path\":\"\",\"isIndividual\":false,\"mode\":1}");
  EXPECT_EQ(read.PresetId, 3);

  CNewPreset request;
  request.FromString(
      "{\"IsTemporary\":true,\"CalibrationProfile\":{\"path\":\"/x.ksproj\",\"mode\":0},"
      "\"PresetName\":7,\"OutputDeviceId\":\"dev\",\"LeftChannel\":\"1\",\"RightChannel\":5}");
  EXPECT_TRUE(request.IsTemporary);
  EXPECT_EQ(request.CalibrationProfile->path, "/x.ksproj");
  EXPECT_EQ(request.CalibrationProfile->mode, 0);
  EXPECT_EQ(request.OutputDeviceId, "dev");
  EXPECT_EQ(request.LeftChannel, -1);  // a value of the wrong type is not read
  EXPECT_EQ(request.RightChannel, 5);

  CEditPreset edit;
  edit.FromString("{\"PresetId\":12}");
  ASSERT_TRUE(edit.CalibrationProfile);
  EXPECT_EQ(edit.PresetId, 12);
}

TEST(PresetEditorRecordsTest, ReadPresetsAreAppended) {
  CSidebarDevicesChannelPair pair;
  pair.Presets.push_back(std::make_shared<CSidebarDevicesChannelPairPreset>());
  pair.Presets[0]->PresetId = 8;
  pair.FromString("{\"Presets\":[{},{}]}");
  ASSERT_EQ(pair.Presets.size(), 3u);
  EXPECT_EQ(pair.Presets[0]->PresetId, 8);
  EXPECT_EQ(pair.Presets[1]->PresetId, -1);
  EXPECT_EQ(pair.Presets[2]->PresetId, -1);
}

}  // namespace
