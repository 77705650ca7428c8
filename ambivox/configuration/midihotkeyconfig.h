#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/shared/json/jsonobject.h"

// What a MIDI hotkey does: switch to a preset mapping ("Preset") or toggle a DSP button ("DSPButton").
class CMidiHotkeyTarget : public Kestrune::Serialization::Json::JsonObject {
 public:
  void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                 const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;

  std::string HotkeyType;
  std::string DSPButtonId;       // such as "enable-ka" or "mono"
  int32_t PresetMappingId = -1;  // -1 for other hotkeys than "Preset"
};

// One key of one MIDI input device and its action. A record read from JSON always has a target.
class CMidiHotkeyConfig : public Kestrune::Serialization::Json::JsonObject {
 public:
  void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                 const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;

  std::string DeviceId;
  int32_t KeyNumber = 0;  // the second byte of the MIDI message
  std::shared_ptr<CMidiHotkeyTarget> HotkeyTarget;
};
