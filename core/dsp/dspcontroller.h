#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dsp/afresponse.h"
#include "core/dsp/settings.h"
#include "core/dsp/streamprocessor.h"

namespace Kestrune::DSP {

// The DSP part of a preset as the system-wide application stores it.
struct DspPresetSettings {
  int DSPMode = 0;  // 0 loudspeakers, 1 headphones
  bool IsKAEnabled = false;
  bool IsBoostAndTiltEnabled = false;
  int BoostValue = 0;
  int TiltValue = 0;
  bool IsPredefinedTargetCurveNameEnabled = false;
  std::string PredefinedTargetCurveName = "B&K 1974 Speaker Target";
  bool IsHeadroomEnabled = false;
  bool IsMonoEnabled = false;
  float GainValue = 0.0f;
  int FilterType = 0;  // 0 zero latency, 1 linear phase, 2 mixed phase
  float CustomLinearity = 0.0f;
  int LimitControlsCorrection = 12;
  int LimitControlsMaxLow = 0;
  int LimitControlsMaxHigh = 0;
  bool IsListeningSpotEnabled = false;
  int DryWetValue = 100;
  std::string ProfilePath;  // UTF-8

  bool operator==(const DspPresetSettings&) const = default;
};

enum class CurveType : int32_t {
  SimulatedAfter = 0,
  Before = 1,
  UpperErrorBand = 2,
  LowerErrorBand = 3,
  Calibration = 4,
  Phase = 5,  // degrees
  Limits = 6,
  Target = 7,
};

enum class CurveChannel : int32_t { None = 0, Left = 1, Right = 2 };

struct CalibrationCurve {
  CurveType type;
  CurveChannel channel;
  AFResponse values;
};

// Filter design of a stored FilterType and CustomLinearity (a fraction or a percentage).
FirDesignParameters FilterParametersFor(int filterType, float customLinearity);

// One correction chain of the system-wide application and the preset it applied last.
class CDspController {
 public:
  explicit CDspController(int mode);

  int mode;
  std::atomic<float> volumeLevel{1.0f};
  StreamProcessor streamProcessor;
  std::optional<DspPresetSettings> lastPreset;

  void SetVolumeLevel(float level);

  // Applies what differs from `lastApplied` (everything when it is empty) in one scope, then the gain, and lowers
  // preset.GainValue to the gain the engine applies. Returns {DSP settings changed, curves changed}.
  std::pair<bool, bool> ApplyPresetConfig(DspPresetSettings& preset,
                                          const std::optional<DspPresetSettings>& lastApplied);

  void SetSampleRate(uint32_t hz);

  // Gives both channels the target, one channel per scope.
  static void ApplyTargetResponse(StreamProcessor& processor, const AFResponse& target);

  std::vector<CalibrationCurve> GetCalibrationCurves();

 private:
  std::string m_keyText;
  bool m_averagedHeadphoneProfile = false;
};

}  // namespace Kestrune::DSP
