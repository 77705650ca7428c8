#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The Status of a Presets or PresetMapping row; a row keeps the status it was made with.
enum class PresetStatus : int {
  Normal = 0,     // made by the editor; the only status the editor lists
  Temporary = 1,  // deleted whenever a process opens the store
  Default = 2,    // one per output device, made when its settings are first stored; never deleted
};

// The statuses of the current-mapping queries, and the status list most readers of a mapping pass.
inline const std::vector<int> PersistentPresetStatuses = {static_cast<int>(PresetStatus::Normal),
                                                          static_cast<int>(PresetStatus::Default)};

// What creating, editing, assigning or copying a preset gives; -1 and empty when not set.
struct SPresetIdentity {
  int64_t PresetId = -1;
  int64_t PresetMappingId = -1;
  std::string Uuid;
};
