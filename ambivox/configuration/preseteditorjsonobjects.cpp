/*
 * Maps the preset editor's records to and from JSON, with one Serialize per record serving both
 * directions. Each opens a scope on the archive and hands it the members by key. A derived request
 * first lets its base add its members to the same JSON object, then adds its own. Records that
 * hold a calibration profile share one helper, which makes sure that there is an object to read
 * into.
 */
#include "ambivox/configuration/preseteditorjsonobjects.h"

#include "core/shared/json/jsonarchivescope.h"

using Kestrune::Serialization::Json::JsonArchiveScope;

namespace PresetEditorJsonObjects {

namespace {

// Written only when set; a record read always has one.
void ProfileField(JsonArchiveScope& scope, std::shared_ptr<CCalibrationProfile>& profile) {
  // Field gets an existing profile to fill, so a record without the key ends up with a default one
  // instead of null.
  if (scope.IsReading() && !profile) profile = std::make_shared<CCalibrationProfile>();
  scope.Field("CalibrationProfile", profile);
}

}  // namespace

void CPresetEditorObjectBase::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("IsTemporary", IsTemporary);
}

void CNewPreset::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  // The true asks the base to put its members into this record's object instead of opening one of
  // its own. The scope above is opened first for that reason, and IsTemporary comes before the
  // members below.
  CPresetEditorObjectBase::Serialize(archive, value, true);
  ProfileField(scope, CalibrationProfile);
  scope.Field("PresetName", PresetName);
  scope.Field("OutputDeviceId", OutputDeviceId);
  scope.Field("OutputDeviceName", OutputDeviceName);
  scope.Field("LeftChannel", LeftChannel);
  scope.Field("RightChannel", RightChannel);
}

void CCopyPreset::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  // This inlines two levels: IsTemporary, then the members of CNewPreset, with SourcePresetId
  // after them.
  CNewPreset::Serialize(archive, value, true);
  scope.Field("SourcePresetId", SourcePresetId);
}

void CEditPreset::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  CPresetEditorObjectBase::Serialize(archive, value, true);
  ProfileField(scope, CalibrationProfile);
  scope.Field("PresetName", PresetName);
  scope.Field("PresetId", PresetId);
}

void CAssignPreset::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  CPresetEditorObjectBase::Serialize(archive, value, true);
  // The request names the preset by id alone; no preset name or profile goes with it.
  scope.Field("PresetId", PresetId);
  scope.Field("OutputDeviceId", OutputDeviceId);
  scope.Field("OutputDeviceName", OutputDeviceName);
  scope.Field("LeftChannel", LeftChannel);
  scope.Field("RightChannel", RightChannel);
}

void CPresetObject::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("PresetId", PresetId);
  scope.Field("PresetName", PresetName);
  // Unlike in the requests, the profile comes last here, and there is no IsTemporary because the
  // class does not derive from their base.
  ProfileField(scope, CalibrationProfile);
}

void CPresetDeviceObject::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("Name", Name);
  scope.Field("LeftChannel", LeftChannel);
  scope.Field("RightChannel", RightChannel);
  scope.Field("IsOnline", IsOnline);
  scope.Field("IsActivePresetMapping", IsActivePresetMapping);
  scope.Field("IsActiveDevice", IsActiveDevice);
  scope.Field("LeftChannelName", LeftChannelName);
  scope.Field("RightChannelName", RightChannelName);
  // With DeviceId kept out of the JSON, this id is what identifies the mapping to a reader.
  scope.Field("PresetMappingId", PresetMappingId);
}

void CSidebarDevicesMappedDevice::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("DeviceId", DeviceId);
  scope.Field("DeviceName", DeviceName);
  scope.Field("IsActiveDevice", IsActiveDevice);
  scope.Field("IsDeviceOnline", IsDeviceOnline);
}

void CSidebarDevicesChannelPairPreset::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("PresetId", PresetId);
  scope.Field("PresetMappingId", PresetMappingId);
  scope.Field("PresetName", PresetName);
  scope.Field("IsHeadphone", IsHeadphone);
  scope.Field("IsActivePresetMapping", IsActivePresetMapping);
}

void CSidebarDevicesChannelPair::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  // The channel indexes are not among the fields, so reading leaves them as they were, -1 in a new
  // object.
  scope.Field("DeviceId", DeviceId);
  scope.Field("LeftChannelName", LeftChannelName);
  scope.Field("RightChannelName", RightChannelName);
  scope.Field("IsActiveDevice", IsActiveDevice);
  scope.Field("IsActiveChannelPair", IsActiveChannelPair);
  scope.Field("Presets", Presets);
}

}  // namespace PresetEditorJsonObjects
