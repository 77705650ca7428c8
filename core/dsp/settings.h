#pragma once

// The numbered settings of the correction engine. A setting's number is its index in `Setting`;
// the numbers are part of the engine's interface and never change.

#include <cstdint>
#include <memory>
#include <variant>

#include "core/dsp/afresponse.h"

namespace Kestrune::DSP {

class CFirConfigurator;

enum FilterType : int32_t { MinPhase = 2, LinearPhase = 3, MixedPhase = 4 };

struct FirDesignParameters {
  FilterType type = MinPhase;
  float phaseFraction = 0.0f;
  uint64_t baseLength = 2000;

  bool operator==(const FirDesignParameters&) const = default;
};

namespace Processor {

struct ChannelCountSetting { uint32_t value = 2; };          // 1 or 2
struct SampleRateSetting { uint64_t value = 44100; };        // Hz, 1 .. 768000
struct BlockSizeSetting { uint64_t value = 512; };           // frames, 1 .. MaxBlockSize
struct EnabledSetting { bool value = false; };
struct BypassSetting { bool value = false; };
struct MonoMixSetting { bool value = false; };
struct ChannelBalanceSetting { bool value = false; };
struct AvoidClippingSetting { bool value = false; };
struct CorrectionAmountSetting { float value = 1.0f; };      // 0 .. 1
struct OutputGainSetting {                                   // the linear gain, with the decibels it came from
  float value = 1.0f;
  float decibels = 0.0f;
  static OutputGainSetting FromDecibels(float db);
};
struct CorrectionLimitsSetting {
  float maxBoostDb = 12.0f;
  float lowBoostDb = 0.0f;
  float highBoostDb = 0.0f;
  bool operator==(const CorrectionLimitsSetting&) const = default;
};
struct FilterParametersSetting { FirDesignParameters value; };
struct CalibrationProfileSetting { std::shared_ptr<const CFirConfigurator> value; };
struct LeftTargetSetting { AFResponse value; };
struct RightTargetSetting { AFResponse value; };
struct ResetSetting {};

using Setting = std::variant<ChannelCountSetting, SampleRateSetting, BlockSizeSetting, EnabledSetting, BypassSetting,
                             MonoMixSetting, ChannelBalanceSetting, AvoidClippingSetting, CorrectionAmountSetting,
                             OutputGainSetting, CorrectionLimitsSetting, FilterParametersSetting,
                             CalibrationProfileSetting, LeftTargetSetting, RightTargetSetting, ResetSetting>;

constexpr uint64_t MaxBlockSize = 16384;

// Throws Kestrune::CException (InvalidArgument) for a value the engine cannot run with.
void ValidateSetting(const Setting& setting);

}  // namespace Processor
}  // namespace Kestrune::DSP
