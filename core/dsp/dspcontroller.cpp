/*
 * Carries a preset's settings into the stream processor and reads the resulting curves back for
 * display. ApplyPresetConfig compares groups of fields with the last applied preset, resends the
 * costly groups only when they differ, and sets the output gain after its scope has closed.
 * Loading a profile also sets the averaged-headphone flag, which later decides whether
 * GetCalibrationCurves returns one set of curves or a left and a right one. SetSampleRate sends
 * the filter parameters again from the last preset.
 */
#include "core/dsp/dspcontroller.h"

#include <algorithm>
#include <tuple>

#include "core/dsp/firconfigurator.h"
#include "core/dsp/targetcurves.h"
#include "core/shared/logger.h"
#include "platform/crypto/profilekeytext.h"

namespace Kestrune::DSP {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// These helpers return tuples of references into p, to be compared while the preset is alive. A
// field missing from its group can change without that part being sent again.
auto ProfileFields(const DspPresetSettings& p) { return std::tie(p.ProfilePath, p.DSPMode); }
auto TargetFields(const DspPresetSettings& p) {
  return std::tie(p.IsBoostAndTiltEnabled, p.BoostValue, p.TiltValue, p.IsPredefinedTargetCurveNameEnabled,
                  p.PredefinedTargetCurveName);
}
auto FilterFields(const DspPresetSettings& p) { return std::tie(p.FilterType, p.CustomLinearity); }
auto LimitFields(const DspPresetSettings& p) {
  return std::tie(p.LimitControlsCorrection, p.LimitControlsMaxLow, p.LimitControlsMaxHigh);
}

AFResponse TargetFor(const DspPresetSettings& p) {
  // Boost and tilt win when both switches are on; with neither, the target is an empty response.
  if (p.IsBoostAndTiltEnabled) return MakeBoostAndTiltTarget(float(p.BoostValue), float(p.TiltValue));
  if (p.IsPredefinedTargetCurveNameEnabled) return FindPredefinedTarget(p.PredefinedTargetCurveName);
  return AFResponse();
}

AFResponse Offset(AFResponse curve, float db) {
  for (auto& point : curve.amplitude) point.second += db;
  // The stored extremes move with the points, or they would no longer match the curve.
  curve.maximum += db;
  curve.minimum += db;
  return curve;
}

AFResponse PhaseInDegrees(const AFResponse& filter) {
  std::vector<float> hz, values;
  for (const auto& [f, radians] : filter.phase) {
    hz.push_back(f);
    values.push_back(float(radians * kDegreesPerRadian));
  }
  return AFResponse::FromPoints(hz, values);
}

}  // namespace

FirDesignParameters FilterParametersFor(int filterType, float customLinearity) {
  // Types other than 0 and 1 get mixed phase. Its linearity is taken as a fraction up to 1 and as
  // a percentage above that: 0.5 and 50 both give 0.5, while 1 means 1.0, not 1%. Zero, negative
  // values, NaN and values over 100 fall back to 0.38.
  if (filterType == 0) return {MinPhase, 0.0f, 2000};
  if (filterType == 1) return {LinearPhase, 1.0f, 4000};
  float alpha = 0.38f;
  if (customLinearity > 0.0f && customLinearity <= 1.0f) {
    alpha = customLinearity;
  } else if (customLinearity > 1.0f && customLinearity <= 100.0f) {
    alpha = customLinearity / 100.0f;
  }
  return {MixedPhase, alpha, 4000};
}

CDspController::CDspController(int mode) : mode(mode), m_keyText(Platform::GetProfileKeyText()) {}

void CDspController::SetVolumeLevel(float level) {
  // The negated comparisons settle NaN too: it fails level < 1 and becomes 1. Otherwise 1.5 gives
  // 1, -0.2 gives 0 and 0.4 stays.
  volumeLevel.store(!(level < 1.0f) ? 1.0f : (!(level > 0.0f) ? 0.0f : level));
}

std::pair<bool, bool> CDspController::ApplyPresetConfig(DspPresetSettings& preset,
                                                        const std::optional<DspPresetSettings>& lastApplied) {
  // Without a last preset every group counts as changed, and the || stops before lastApplied is
  // dereferenced.
  const bool all = !lastApplied.has_value();
  const bool profileChanged = all || ProfileFields(preset) != ProfileFields(*lastApplied);
  const bool targetChanged = all || TargetFields(preset) != TargetFields(*lastApplied);
  const bool filterChanged = all || FilterFields(preset) != FilterFields(*lastApplied);
  const bool limitsChanged = all || LimitFields(preset) != LimitFields(*lastApplied);
  const bool dspChanged = all || preset != *lastApplied;
  // The curves also depend on the amount, the channel balance and the bypass switch. A change of
  // gain or mono alone sets dspChanged but not this. profileChanged is true when there is no last
  // preset, which guards the dereferences below.
  const bool curvesChanged = profileChanged || targetChanged || filterChanged || limitsChanged ||
                             preset.DryWetValue != lastApplied->DryWetValue ||
                             preset.IsListeningSpotEnabled != lastApplied->IsListeningSpotEnabled ||
                             preset.IsKAEnabled != lastApplied->IsKAEnabled;
  {
    // Gathers the setters below so that the design commits when this block ends.
    auto scope = streamProcessor.OpenScope();
    if (profileChanged) {
      CFirConfigurator profile;
      profile.SetKeyText(m_keyText);
      const int result = profile.LoadFile(preset.ProfilePath, preset.DSPMode == 1);  // -1 for an empty path
      if (result == 0) {
        streamProcessor.SetCalibrationProfile(profile);
      } else {
        g_Logger.Print(LogLevel::Warning, "Failed to load calibration profile %s (%d)", preset.ProfilePath.c_str(),
                       result);
        // An empty profile replaces the old one, so a failed load does not leave the previous
        // correction playing under the new preset.
        streamProcessor.SetCalibrationProfile(CFirConfigurator());
      }
      // Kept for GetCalibrationCurves; a failed load clears it.
      m_averagedHeadphoneProfile = result == 0 && profile.IsHeadphone() && profile.IsAverage();
    }
    if (targetChanged) ApplyTargetResponse(streamProcessor, TargetFor(preset));
    if (filterChanged)
      streamProcessor.SetFilterParameters(FilterParametersFor(preset.FilterType, preset.CustomLinearity));
    if (limitsChanged) {
      streamProcessor.SetCorrectionLimits(float(preset.LimitControlsCorrection), float(preset.LimitControlsMaxLow),
                                          float(preset.LimitControlsMaxHigh));
    }
    // From here on the settings are sent on every call, changed or not.
    streamProcessor.SetAvoidClipping(preset.IsHeadroomEnabled);
    // The preset holds a percentage: 75 becomes 0.75, and 150 is held at 1.
    streamProcessor.SetCorrectionAmount(std::clamp(float(preset.DryWetValue) / 100.0f, 0.0f, 1.0f));
    streamProcessor.SetChannelBalance(preset.IsListeningSpotEnabled);
    streamProcessor.SetMonoMix(preset.IsMonoEnabled);
    streamProcessor.SetBypass(!preset.IsKAEnabled);
  }
  // After the design has committed, so that avoid clipping caps the gain at the new headroom, not the old one.
  streamProcessor.SetOutputGain(preset.GainValue);
  // Reads back the gain in force and writes it to the caller's preset if it was capped: asking for
  // 0 dB with a limit of -4 leaves -4 there. The flags returned were worked out before this, from
  // the gain asked for.
  const float applied = streamProcessor.GetOutputGain();
  if (applied < preset.GainValue) preset.GainValue = applied;
  return {dspChanged, curvesChanged};
}

void CDspController::SetSampleRate(uint32_t hz) {
  auto scope = streamProcessor.OpenScope();
  streamProcessor.SetSampleRate(hz);
  // Before a preset has been applied, the default settings supply the filter type.
  const DspPresetSettings filterSource = lastPreset.value_or(DspPresetSettings());
  streamProcessor.SetFilterParameters(FilterParametersFor(filterSource.FilterType, filterSource.CustomLinearity));
  streamProcessor.Reset();
}

void CDspController::ApplyTargetResponse(StreamProcessor& processor, const AFResponse& target) {
  {
    // The inner block closes the left curve's scope before the right one's opens. Called from
    // ApplyPresetConfig, both sit inside its outer scope.
    auto scope = processor.OpenScope();
    processor.SetLeftTargetCurve(target);
  }
  auto scope = processor.OpenScope();
  processor.SetRightTargetCurve(target);
}

std::vector<CalibrationCurve> CDspController::GetCalibrationCurves() {
  const SLatencyInfo latency = streamProcessor.GetLatencyInfo();
  const bool averaged = m_averagedHeadphoneProfile;
  // An averaged profile is drawn once, from the left channel's data, and labelled as belonging to
  // no channel.
  const CurveChannel first = averaged ? CurveChannel::None : CurveChannel::Left;

  std::vector<CalibrationCurve> curves;
  curves.push_back({CurveType::Limits, CurveChannel::None, streamProcessor.GetLimitCurve()});
  // Fetched once, since both the gain curve and the phase curve come from it.
  const AFResponse leftFilter = streamProcessor.GetLeftFilterResponse();
  curves.push_back({CurveType::Calibration, first, leftFilter});
  curves.push_back({CurveType::SimulatedAfter, first, streamProcessor.GetLeftSimulatedResponse()});
  // The level offset is taken off the measured curve: with an offset of 2 dB, a point at -8 is
  // drawn at -10.
  curves.push_back({CurveType::Before, first, Offset(streamProcessor.GetLeftMeasuredResponse(), -latency.leftLevelDb)});
  curves.push_back({CurveType::Phase, first, PhaseInDegrees(leftFilter)});
  // Error bands take the place of the right channel's curves here, so the list holds 8 curves for
  // an averaged profile and 10 otherwise.
  if (averaged) {
    curves.push_back({CurveType::UpperErrorBand, CurveChannel::None, streamProcessor.GetFirstErrorBand()});
    curves.push_back({CurveType::LowerErrorBand, CurveChannel::None, streamProcessor.GetSecondErrorBand()});
  } else {
    const AFResponse rightFilter = streamProcessor.GetRightFilterResponse();
    curves.push_back({CurveType::Calibration, CurveChannel::Right, rightFilter});
    curves.push_back({CurveType::SimulatedAfter, CurveChannel::Right, streamProcessor.GetRightSimulatedResponse()});
    curves.push_back({CurveType::Before, CurveChannel::Right,
                      Offset(streamProcessor.GetRightMeasuredResponse(), -latency.rightLevelDb)});
    curves.push_back({CurveType::Phase, CurveChannel::Right, PhaseInDegrees(rightFilter)});
  }
  curves.push_back({CurveType::Target, CurveChannel::None, streamProcessor.GetTargetCurve()});
  return curves;
}

}  // namespace Kestrune::DSP
