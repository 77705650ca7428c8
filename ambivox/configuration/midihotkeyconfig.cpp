/*
 * Maps a MIDI key and the action bound to it to and from JSON, with the action nested as an object
 * of its own under "HotkeyTarget".
 */
#include "ambivox/configuration/midihotkeyconfig.h"

#include "core/shared/json/jsonarchivescope.h"

using Kestrune::Serialization::Json::JsonArchive;
using Kestrune::Serialization::Json::JsonArchiveScope;
using Kestrune::Serialization::Json::JsonValue;

void CMidiHotkeyTarget::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("HotkeyType", HotkeyType);
  scope.Field("DSPButtonId", DSPButtonId);
  scope.Field("PresetMappingId", PresetMappingId);
}

void CMidiHotkeyConfig::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  // Made before the field is read, so that a record without the key still gets a default target.
  // When writing, a null target stays null.
  if (archive.IsReading() && !HotkeyTarget) HotkeyTarget = std::make_shared<CMidiHotkeyTarget>();
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("DeviceId", DeviceId);
  scope.Field("KeyNumber", KeyNumber);
  scope.Field("HotkeyTarget", HotkeyTarget);
}
