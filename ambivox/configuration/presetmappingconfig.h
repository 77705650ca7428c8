#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ambivox/configuration/outputdeviceparameters.h"
#include "core/audio/audiodevice.h"
#include "core/dsp/dspcontroller.h"

// Everything needed to apply one preset mapping, read in one piece: the output device's stored settings
// (so a preset can serve as its device's output parameters), the channel pair, the profile's mode and path and
// the preset's DSP settings (so it can be handed to the DSP controller), the identifiers and the
// application-wide list of enabled response curves. The defaults equal the database's.
struct CPresetMappingConfig : Kestrune::Audio::COutputDeviceParameters, Kestrune::DSP::DspPresetSettings {
  int Status = 0;                     // of the mapping
  std::string EnabledResponseCurves;  // comma-separated curve names, one list for all presets
  int64_t PresetId = -1;
  int64_t PresetMappingId = -1;
  std::string Uuid;
  std::string PresetName;
};

// A device of a list and its current mapping; {null, -1} when nothing matched.
struct SDevicePresetMapping {
  std::shared_ptr<Kestrune::Audio::CAudioDevice> Device;
  int64_t PresetMappingId = -1;
};
