#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ambivox/configuration/calibrationprofile.h"
#include "core/shared/json/jsonobject.h"

// The preset editor's JSON records: its requests to the store and the lists it shows. Each record's JSON keys
// follow the order of its Serialize; a missing key keeps the member. A "CalibrationProfile" member is written
// only when set and is never unset after reading.
namespace PresetEditorJsonObjects {

using Kestrune::Serialization::Json::JsonArchive;
using Kestrune::Serialization::Json::JsonValue;

class CPresetEditorObjectBase : public Kestrune::Serialization::Json::JsonObject {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  bool IsTemporary = false;  // the rows made are of status 1, temporary
};

// A request to create a preset and its mapping.
class CNewPreset : public CPresetEditorObjectBase {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  std::shared_ptr<CCalibrationProfile> CalibrationProfile;
  std::string PresetName;
  std::string OutputDeviceId;
  std::string OutputDeviceName;
  int LeftChannel = -1;
  int RightChannel = -1;
  // Filled by the bridge, not in JSON.
  std::string LeftChannelName;
  std::string RightChannelName;
  bool IsKAEnabled = false;
  int Status = 0;
};

// A new preset over a copy of another preset's DSP settings.
class CCopyPreset : public CNewPreset {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  int64_t SourcePresetId = -1;
};

class CEditPreset : public CPresetEditorObjectBase {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  std::shared_ptr<CCalibrationProfile> CalibrationProfile;
  std::string PresetName;
  int64_t PresetId = -1;
};

// A request to map an existing preset onto a device's channel pair.
class CAssignPreset : public CPresetEditorObjectBase {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  int64_t PresetId = -1;
  std::string OutputDeviceId;
  std::string OutputDeviceName;
  int LeftChannel = -1;
  int RightChannel = -1;
  // Filled by the bridge, not in JSON.
  std::string LeftChannelName;
  std::string RightChannelName;
};

// One preset of the editor's list.
class CPresetObject : public Kestrune::Serialization::Json::JsonObject {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  int64_t PresetId = -1;
  std::string PresetName;
  std::shared_ptr<CCalibrationProfile> CalibrationProfile;
};

// One mapping of a preset.
class CPresetDeviceObject : public Kestrune::Serialization::Json::JsonObject {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  std::string DeviceId;  // not in JSON
  std::string Name;
  int LeftChannel = 0;
  int RightChannel = 0;
  bool IsOnline = false;
  bool IsActivePresetMapping = false;
  bool IsActiveDevice = false;
  std::string LeftChannelName;
  std::string RightChannelName;
  int64_t PresetMappingId = -1;
};

// One device of the sidebar.
class CSidebarDevicesMappedDevice : public Kestrune::Serialization::Json::JsonObject {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  std::string DeviceId;
  std::string DeviceName;
  bool IsActiveDevice = false;
  bool IsDeviceOnline = false;
};

// One preset on a channel pair of the sidebar.
class CSidebarDevicesChannelPairPreset : public Kestrune::Serialization::Json::JsonObject {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  int64_t PresetId = -1;
  int64_t PresetMappingId = -1;
  std::string PresetName;
  bool IsHeadphone = false;
  bool IsActivePresetMapping = false;
};

// One channel pair of a sidebar device; "Presets" is written last.
class CSidebarDevicesChannelPair : public Kestrune::Serialization::Json::JsonObject {
 public:
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override;

  std::string DeviceId;
  std::string LeftChannelName;
  std::string RightChannelName;
  std::vector<std::shared_ptr<CSidebarDevicesChannelPairPreset>> Presets;
  bool IsActiveDevice = false;
  bool IsActiveChannelPair = false;
  int LeftChannel = -1;  // not in JSON
  int RightChannel = -1;
};

}  // namespace PresetEditorJsonObjects
