#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ambivox/configuration/outputdeviceparameters.h"
#include "core/audio/audiodevice.h"

// Everything needed to apply one preset mapping, read in one piece: the output device's stored settings
// (the base, so a preset can serve as its device's output parameters), the channel pair, the profile, the
// preset's DSP settings, the identifiers and the application-wide list of enabled response curves. The
// defaults equal the database's.
struct CPresetMappingConfig : Kestrune::Audio::COutputDeviceParameters {
  int DSPMode = 0;  // of the calibration profile
  // The DSP settings that UpdateDSPConfig writes back, in DSPConfigField order.
  bool IsKAEnabled = false;
  bool IsBoostAndTiltEnabled = false;
  int BoostValue = 0;
  int TiltValue = 0;
  bool IsPredefinedTargetCurveNameEnabled = false;
  std::string PredefinedTargetCurveName = "B&K 1974 Speaker Target";
  bool IsHeadroomEnabled = false;
  bool IsMonoEnabled = false;
  float GainValue = 0.0f;
  int FilterType = 0;
  float CustomLinearity = 0.0f;
  int LimitControlsCorrection = 12;
  int LimitControlsMaxLow = 0;
  int LimitControlsMaxHigh = 0;
  bool IsListeningSpotEnabled = false;
  int DryWetValue = 100;

  int Status = 0;  // of the mapping
  std::filesystem::path ProfilePath;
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
